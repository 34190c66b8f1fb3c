package model;

/**
 * The result codes the native methods of {@link PlayerNative} answer: one table
 * for the whole engine. The engine answers a signed 32-bit code that reaches
 * Java widened to a {@code long} with its sign; 1 is success, 0 means nothing
 * was done (or "no", for the methods that answer a state), negative codes are
 * failures. Three positive codes above 1 come from the recorder's file writer.
 *
 * <p>Each code below names, where the engine gives it a name, the engine's own
 * constant ({@link Code#engineName()}), so that a code seen in a log can be
 * found in the engine's sources. Some values have two engine names in different
 * subsystems (the same meaning seen from each).
 *
 * <table class="striped">
 * <caption>Result codes</caption>
 * <thead><tr><th>Code</th><th>Name</th><th>Engine name</th><th>Meaning</th></tr></thead>
 * <tbody>
 * <tr><td>1</td><td>{@link Code#OK}</td><td>kResultOk</td><td>success</td></tr>
 * <tr><td>0</td><td>{@link Code#NOTHING_DONE}</td><td></td><td>nothing was done, or "no" for a state query; before
 *     {@code InitPlayer} some deck methods answer 0 instead of -1</td></tr>
 * <tr><td>-1</td><td>{@link Code#NOT_INITIALISED}</td><td>kResultNotInitialised</td><td>the engine is not
 *     initialised: call {@code InitPlayer} first (or it has been cleaned up)</td></tr>
 * <tr><td>-2</td><td>{@link Code#NO_DECK}</td><td>kResultNoDeck</td><td>no deck for the index (a negative index, or
 *     the engine is not initialised)</td></tr>
 * <tr><td>-3</td><td>{@link Code#CANNOT_OPEN}</td><td>kAnalysisCannotOpen</td><td>the file or drive does not exist,
 *     a CD track is out of range, or a handle is not open</td></tr>
 * <tr><td>-4</td><td>{@link Code#BAD_ARGUMENT}</td><td>kResultBadArgument</td><td>bad argument: a null string, a
 *     buffer of the wrong element count and capacity, a missing buffer address, NaN or infinity, a value out of
 *     range</td></tr>
 * <tr><td>-5</td><td>{@link Code#NOT_AVAILABLE}</td><td>kResultNotAvailable, kAnalysisBadTrack</td><td>not
 *     available: no song, unit, state record or output system for the call, no CD drive or track, a CD address
 *     without a track number, a card number out of range, a method this platform does not have</td></tr>
 * <tr><td>-7</td><td>{@link Code#REFUSED_DURING_FRAME_SEARCH}</td><td>kRefusedDuringFrameSearch</td><td>refused
 *     while the deck is in a frame search</td></tr>
 * <tr><td>-8</td><td>{@link Code#NO_OUTPUT}</td><td>kEmptyDeckHasNoOutput</td><td>the deck has no output channel
 *     (nothing loaded)</td></tr>
 * <tr><td>-12</td><td>{@link Code#BAND_OUT_OF_RANGE}</td><td>kBandOutOfRange</td><td>master equaliser band number
 *     out of range</td></tr>
 * <tr><td>-13</td><td>{@link Code#OUT_OF_MEMORY}</td><td>kResultOutOfMemory</td><td>out of memory (or a thread
 *     could not be started)</td></tr>
 * <tr><td>-14</td><td>{@link Code#WRONG_SOUND_LIBRARY_VERSION}</td><td>kResultWrongSoundLibraryVersion</td><td>the
 *     sound library is not the version the engine was built for</td></tr>
 * <tr><td>-16</td><td>{@link Code#UNSUPPORTED_FILE}</td><td>kAnalysisUnsupportedFile, kMixDownUnsupported</td><td>the
 *     file cannot be opened or decoded, or the format is not supported</td></tr>
 * <tr><td>-20</td><td>{@link Code#NO_DISC}</td><td>kResultNoDisc, kAnalysisNoDisc</td><td>no disc in the CD
 *     drive</td></tr>
 * <tr><td>-21</td><td>{@link Code#BUFFER_SIZES_CORRECTED}</td><td>kResultBufferSizesCorrected</td><td>the buffer
 *     sizes were out of range and were corrected; the corrected sizes are kept</td></tr>
 * <tr><td>-22</td><td>{@link Code#BEATS_NOT_FOUND}</td><td>kBeatsNotFound</td><td>the beat analysis found no beats
 *     (events found are still delivered)</td></tr>
 * <tr><td>-23</td><td>{@link Code#SLOT_OUT_OF_RANGE}</td><td>kSlotOutOfRange</td><td>sampler slot outside
 *     0..64</td></tr>
 * <tr><td>-24</td><td>{@link Code#SLOT_WITHOUT_SOUND}</td><td>kSlotWithoutSound</td><td>the sampler slot has no
 *     sound (or no channel) for the call</td></tr>
 * <tr><td>-25</td><td>{@link Code#MEMORY_DUMP_NOT_AVAILABLE}</td><td></td><td>memory dumps are not available on this
 *     platform</td></tr>
 * <tr><td>-28</td><td>{@link Code#NO_HANDLE}</td><td>kAnalysisNoHandle, kMixDownNullFile</td><td>a zero analysis
 *     handle, no Java environment, or no file / sound system for the recorder</td></tr>
 * <tr><td>-29</td><td>{@link Code#CANNOT_CREATE}</td><td>kMixDownCannotCreate</td><td>the output file cannot be
 *     created</td></tr>
 * <tr><td>-30</td><td>{@link Code#BAD_CARD}</td><td>kBadCard</td><td>the recorder's card number is out of
 *     range</td></tr>
 * <tr><td>-31</td><td>{@link Code#HARDWARE_EMULATED}</td><td>kResultHardwareEmulated</td><td>the output device runs
 *     in hardware emulation</td></tr>
 * <tr><td>-32</td><td>{@link Code#WRITE_FAILED}</td><td>kMixDownWriteFailed</td><td>the recording or conversion could
 *     not be written whole (disk full, file-size limit, I/O error); the file holds what was written, with a header
 *     that matches it</td></tr>
 * <tr><td>-33</td><td>{@link Code#FRAMES_LOST}</td><td>kMixDownFramesLost</td><td>frames of the recording were lost
 *     while the writer was held up</td></tr>
 * <tr><td>-34</td><td>{@link Code#RECORDING}</td><td>kMixDownRecording</td><td>refused while a recording
 *     runs</td></tr>
 * <tr><td>19</td><td>{@link Code#SHORT_WRITE}</td><td>kMixDownShortWrite</td><td>a write to the file was
 *     short</td></tr>
 * <tr><td>44</td><td>{@link Code#ENCODER_BUFFER_MEMORY}</td><td>kMixDownEncoderBufferMemory</td><td>the MP3 encoder's
 *     buffer could not be allocated</td></tr>
 * <tr><td>66</td><td>{@link Code#ENCODER_ERROR}</td><td>kMixDownEncoderError</td><td>the MP3 encoder
 *     failed</td></tr>
 * </tbody>
 * </table>
 */
public final class ResultCodes {
    private ResultCodes() {
    }

    /** One result code: its value, the engine's name for it and what it means. */
    public enum Code {
        /** Success. */
        OK(1, "kResultOk", "success"),
        /** Nothing was done, or "no" for a state query. */
        NOTHING_DONE(0, "", "nothing was done"),
        /** The engine is not initialised. */
        NOT_INITIALISED(-1, "kResultNotInitialised", "the engine is not initialised"),
        /** No deck for the index. */
        NO_DECK(-2, "kResultNoDeck", "no deck for the index"),
        /** The file, drive, track or handle cannot be opened. */
        CANNOT_OPEN(-3, "kAnalysisCannotOpen", "the file, drive, track or handle cannot be opened"),
        /** Bad argument. */
        BAD_ARGUMENT(-4, "kResultBadArgument", "bad argument"),
        /** Not available. */
        NOT_AVAILABLE(-5, "kResultNotAvailable", "not available"),
        /** Refused during a frame search. */
        REFUSED_DURING_FRAME_SEARCH(-7, "kRefusedDuringFrameSearch", "refused during a frame search"),
        /** The deck has no output channel. */
        NO_OUTPUT(-8, "kEmptyDeckHasNoOutput", "the deck has no output channel"),
        /** Master equaliser band out of range. */
        BAND_OUT_OF_RANGE(-12, "kBandOutOfRange", "master equaliser band out of range"),
        /** Out of memory. */
        OUT_OF_MEMORY(-13, "kResultOutOfMemory", "out of memory"),
        /** Wrong sound library version. */
        WRONG_SOUND_LIBRARY_VERSION(-14, "kResultWrongSoundLibraryVersion", "wrong sound library version"),
        /** Unsupported or undecodable file. */
        UNSUPPORTED_FILE(-16, "kAnalysisUnsupportedFile", "the file cannot be decoded or its format is not supported"),
        /** No disc in the drive. */
        NO_DISC(-20, "kResultNoDisc", "no disc in the CD drive"),
        /** Buffer sizes corrected. */
        BUFFER_SIZES_CORRECTED(-21, "kResultBufferSizesCorrected", "buffer sizes out of range were corrected"),
        /** No beats found. */
        BEATS_NOT_FOUND(-22, "kBeatsNotFound", "no beats found"),
        /** Sampler slot out of range. */
        SLOT_OUT_OF_RANGE(-23, "kSlotOutOfRange", "sampler slot out of range"),
        /** Sampler slot without the sound or channel the call needs. */
        SLOT_WITHOUT_SOUND(-24, "kSlotWithoutSound", "the sampler slot holds no sound"),
        /** Memory dumps are not available. */
        MEMORY_DUMP_NOT_AVAILABLE(-25, "", "memory dumps are not available"),
        /** A zero handle or no Java environment. */
        NO_HANDLE(-28, "kAnalysisNoHandle", "a zero handle, or no Java environment"),
        /** The output file cannot be created. */
        CANNOT_CREATE(-29, "kMixDownCannotCreate", "the output file cannot be created"),
        /** The recorder's card is out of range. */
        BAD_CARD(-30, "kBadCard", "card number out of range"),
        /** The output device runs in hardware emulation. */
        HARDWARE_EMULATED(-31, "kResultHardwareEmulated", "the output device runs in hardware emulation"),
        /** The file could not be written whole. */
        WRITE_FAILED(-32, "kMixDownWriteFailed", "the file could not be written whole"),
        /** Frames of the recording were lost. */
        FRAMES_LOST(-33, "kMixDownFramesLost", "frames of the recording were lost"),
        /** Refused while a recording runs. */
        RECORDING(-34, "kMixDownRecording", "refused while a recording runs"),
        /** A short write. */
        SHORT_WRITE(19, "kMixDownShortWrite", "a write to the file was short"),
        /** The encoder's buffer could not be allocated. */
        ENCODER_BUFFER_MEMORY(44, "kMixDownEncoderBufferMemory", "the MP3 encoder's buffer could not be allocated"),
        /** The encoder failed. */
        ENCODER_ERROR(66, "kMixDownEncoderError", "the MP3 encoder failed");

        private final int value;
        private final String engineName;
        private final String description;

        Code(int value, String engineName, String description) {
            this.value = value;
            this.engineName = engineName;
            this.description = description;
        }

        /**
         * The value a native method answers.
         *
         * @return the code
         */
        public int value() {
            return value;
        }

        /**
         * The engine's constant for this code.
         *
         * @return the name, empty where the engine has none
         */
        public String engineName() {
            return engineName;
        }

        /**
         * What the code means.
         *
         * @return a few words
         */
        public String description() {
            return description;
        }
    }

    /**
     * The code with this value.
     *
     * @param value a native method's answer
     * @return the code, or null for a value that is no result code
     */
    public static Code of(long value) {
        for (Code code : Code.values()) {
            if (code.value == value) {
                return code;
            }
        }
        return null;
    }

    /**
     * A result for logs and messages.
     *
     * @param value a native method's answer
     * @return the value with a few words, e.g. "-4 bad argument", or the number alone
     */
    public static String describe(long value) {
        Code code = of(value);
        return code == null ? Long.toString(value) : value + " " + code.description;
    }
}
