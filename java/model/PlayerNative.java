package model;

import java.nio.ByteBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.util.List;

import com.veltrane.model.pn.BeatEvent;

/**
 * The only door from Java into the audio engine ({@code libdeckengine64.so},
 * {@code libdeckengine.so} on a 32-bit runtime).
 *
 * <p>Every method answers the engine's own code: 1 for success, 0 where
 * nothing was done, negative for failures (-1 not initialised, -2 no deck,
 * -4 bad argument, ...); {@link ResultCodes} lists every code with its
 * meaning, and each method below names the codes it can answer. Results that are values land in the first elements
 * of the direct buffers passed in; each buffer is followed by its element
 * count, which must match what the method writes (or the buffer's capacity
 * must). Buffers must be direct: {@code ByteBuffer.allocateDirect(n)} or a
 * native-order view of one ({@code .order(ByteOrder.nativeOrder()).asIntBuffer()}).
 *
 * <p>Paths come as bytes ({@code byte[]}, passed unchanged) or as a
 * {@code String} (passed as UTF-8). A progress object is any object with a
 * public {@code void setValue(int percent)}; it is called on the calling
 * thread while an analysis runs. A stop buffer is a direct int buffer whose
 * first element the caller sets to 1 to end an analysis early.
 *
 * <p>Threads: every method may be called from any Java thread. Most take the
 * engine's call lock and so run one at a time; the analysis methods
 * ({@code Calc...}, {@code ConvertFile}) decode files for seconds without it,
 * beside deck control, and {@link #GetSamplePosition}, {@link #GetCDInfo} and
 * {@link #CalcSongLengthRaw} do without it too. Nothing is called back on
 * another thread than the caller's.
 *
 * <p>State: call {@link #load()}, then {@link #InitPlayer()} before anything
 * else but the information methods; a deck is made on its first use, and a
 * loaded deck is paused and silent until {@link #SetVolume} and {@link #Play}.
 */
public final class PlayerNative {
    private PlayerNative() {
    }

    /**
     * The engine library's name for this runtime's word size.
     *
     * @return "deckengine64", or "deckengine" on a 32-bit runtime (the file name without "lib" and ".so")
     */
    public static String libraryName() {
        return "32".equals(System.getProperty("sun.arch.data.model")) ? "deckengine" : "deckengine64";
    }

    /**
     * Loads the engine library from {@code java.library.path}. Call once before
     * any native method; calling again is harmless.
     *
     * @throws UnsatisfiedLinkError naming the library and the search path when it cannot be loaded
     */
    public static synchronized void load() {
        String name = libraryName();
        try {
            System.loadLibrary(name);
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError clear = new UnsatisfiedLinkError(
                    "cannot load the audio engine lib" + name + ".so (java.library.path="
                    + System.getProperty("java.library.path") + "): " + e.getMessage());
            clear.initCause(e);
            throw clear;
        }
    }

    // Engine set-up, clean-up, buffer sizes and debug logging
    /**
     * Starts the engine on ALSA (then OSS when ALSA has no device), at rate 44100 Hz with linear interpolation:
     * {@code InitPlayer2(0)}. Call once, before any deck, master, sampler or recorder method; a second call
     * without {@link #CleanupPlayer()} in between starts nothing new.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return 1; -13 out of memory; -14 wrong sound library version; -31 an output device in hardware emulation
     * (see {@link ResultCodes})
     */
    public static native long InitPlayer();
    /**
     * Starts the engine on the given output system at 44100 Hz with linear interpolation: {@code
     * InitPlayer3(outputType, 1, 44100)}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param outputType 0 ALSA then OSS, 1 OSS, 2 ALSA; any other value opens no output device (analysis only)
     * @return as {@link #InitPlayer()} (see {@link ResultCodes})
     */
    public static native long InitPlayer2(int outputType);
    /**
     * Starts the engine: opens the silent system used by analysis, checks the sound library's version, turns
     * every output device into logical cards (numbered from 0) and puts a master gain stage on each. Buffer
     * sizes set before this call ({@link #SetBufferSizes}, {@link #SetBufferSizesMS}) apply here.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param outputType 0 ALSA then OSS, 1 OSS, 2 ALSA; any other value opens no output device
     * @param interpolation the sound library's resampling method for the output devices (1, linear, is what
     * {@link #InitPlayer2} uses)
     * @param rateHz mixer rate of the output devices in Hz, e.g. 44100 or 48000
     * @return 1; -13 out of memory; -14 wrong sound library version; -31 an output device in hardware emulation
     * (see {@link ResultCodes})
     */
    public static native long InitPlayer3(int outputType, int interpolation, int rateHz);
    /**
     * Takes the engine down: closes a running recording, releases every deck, sample and output device.
     * Afterwards {@link #InitPlayer()} may start anew; calling it twice is harmless.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return always 1 (see {@link ResultCodes})
     */
    public static native long CleanupPlayer();
    /**
     * Buffer sizes for the next {@link #InitPlayer3}: the stream ring of each output and the mixer's blocks.
     * Values outside their range are brought into it and answered with -21 (the corrected values are kept). Call
     * before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param streamBytes bytes of each output's stream ring, up to 1048576 (about 6 s of 44.1 kHz 16-bit stereo)
     * @param blockSamples samples per mixer block, up to 16384
     * @param blockCount mixer blocks, up to 16
     * @return 1; -21 a value was corrected (see {@link ResultCodes})
     */
    public static native long SetBufferSizes(int streamBytes, int blockSamples, int blockCount);
    /**
     * Buffer sizes for the next {@link #InitPlayer3} in milliseconds: the stream ring, and a factor that spreads
     * rate times factor samples over four mixer blocks. 0 or values out of range are corrected and answered with
     * -21.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param streamMs milliseconds of each output's stream ring, 1..5000
     * @param factor mixer latency factor, 1..100
     * @return 1; -21 a value was corrected (see {@link ResultCodes})
     */
    public static native long SetBufferSizesMS(int streamMs, int factor);
    /**
     * Opens the ASIO driver's control panel: there is none on this platform.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return always -1 (see {@link ResultCodes})
     */
    public static native long ASIOControlPanel();
    /**
     * Switches the engine's debug log on or off. Allowed at any time, before {@code InitPlayer} too.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param on true to write the debug log
     * @return always 1 (see {@link ResultCodes})
     */
    public static native long SetDebug(boolean on);

    // Information about the engine and the machine; none of these touches engine state
    /**
     * The engine's version text: "2.5.0.4-64" from the 64-bit library, "2.5.0.4-32" from the 32-bit one. Needs
     * no initialisation.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @return the version text
     */
    public static native String GetVersion();
    /**
     * The file types the engine plays, as extensions separated by "|"
     * ("mp3|mp2|mp1|ogg|wav|mo3|it|xm|s3m|mtm|mod|umx|mid|flac|aiff|aif", with "|m4a|aac" once the AAC plug-in
     * is loaded). Needs no initialisation.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @return the list of extensions
     */
    public static native String GetSupportedFiles();
    /**
     * A new random identifier in the usual 8-4-4-4-12 form (36 lower-case hexadecimal characters and dashes),
     * different on every call.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @return the identifier
     */
    public static native String getUUID();
    /**
     * Reads a registry value: there is no registry on this platform.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @param key not read
     * @return always the empty string
     */
    public static native String getReg(String key);
    /**
     * Reads a registry value under a sub-key: there is no registry on this platform.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @param key not read
     * @param subKey not read
     * @return always the empty string
     */
    public static native String getRegSubKey(String key, String subKey);

    // Kept for older callers; each answers a fixed code and does nothing
    /**
     * Kept for older callers: memory dumps are not available on this platform; nothing is done.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @param directory not read
     * @return always -25 (see {@link ResultCodes})
     */
    public static native long SetMemDumpDirectory(String directory);
    /**
     * Kept for older callers: does nothing. Use {@link #CalcKeyUnicode} for a file's key.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @param path not read
     * @return always 0 (see {@link ResultCodes})
     */
    public static native int CalcKeyTone(byte[] path);
    /**
     * Kept for older callers: beat callbacks are not available; nothing is done. Beat events come from
     * {@link #CalcBPMUnicode}.
     * <p>Thread: any Java thread; takes no lock and touches no engine state.
     *
     * @param callback not read
     * @return always -5 (see {@link ResultCodes})
     */
    public static native long DefineBeatCallback(Object callback);

    // Deck loading and song information
    /**
     * Loads a song into a deck, replacing the song it holds; the old one stops. The path may also name a CD
     * track ("cd://device/discid/track").
     * <p>State: needs {@code InitPlayer}. The deck keeps its settings (equaliser, tempo, gain, pan...) across
     * loads. A freshly loaded deck is paused at 0 ms and silent until {@link #SetVolume} gives it a volume;
     * {@link #Play} starts it.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it). Decoding starts at once; a scratch-mode deck decodes the whole song during
     * the call.
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param card logical card (0..199) of the main output, from the card list of the command "GetSoundcards"
     * @param monitorCard logical card of the pre-listen (monitor) output; the same card as {@code card} is
     * allowed
     * @param path the file's name as bytes, passed unchanged (no terminating zero; a zero byte inside is
     * refused)
     * @return 1; -1 not initialised; -2 no deck; -3 no such file or CD track; -5 no disc or drive for a CD
     * track; -13 out of memory; -16 the file cannot be decoded or its format is not supported; -20 no disc (see
     * {@link ResultCodes})
     */
    public static native long Load(int deck, byte[] path, int card, int monitorCard);
    /**
     * Loads a song into a deck, as {@link #Load}, with the path as a Java string (passed as UTF-8).
     * <p>State: needs {@code InitPlayer}. The deck keeps its settings (equaliser, tempo, gain, pan...) across
     * loads. A freshly loaded deck is paused at 0 ms and silent until {@link #SetVolume} gives it a volume;
     * {@link #Play} starts it.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param card logical card (0..199) of the main output, from the card list of the command "GetSoundcards"
     * @param monitorCard logical card of the pre-listen (monitor) output; the same card as {@code card} is
     * allowed
     * @param path the file's name; null answers -4 after a NullPointerException is raised in the caller
     * @return as {@link #Load}; -4 for a null path (see {@link ResultCodes})
     */
    public static native long LoadUnicode(int deck, String path, int card, int monitorCard);
    /**
     * Takes the song out of the deck; the deck stays with its settings.
     * <p>State: a deck that holds nothing answers 1 all the same.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return 1; -2 no deck (also before {@code InitPlayer}) (see {@link ResultCodes})
     */
    public static native long Unload(int deck);
    /**
     * Whether the deck is playing.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return 1 playing; 0 paused, stopped, empty, no deck or not initialised (see {@link ResultCodes})
     */
    public static native int IsPlaying(int deck);
    /**
     * The length of the deck's song in milliseconds, into element 0 of {@code lengthMs}.
     * <p>State: 0 for an empty deck and before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param lengthMs direct int buffer receiving the length in ms
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1 (the length is in the buffer); -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetLength(int deck, IntBuffer lengthMs, int count);
    /**
     * The sound library's handle of the deck's main output channel, for diagnostics.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return the handle as an unsigned 32-bit value; 0 without a deck, song or output; -1 not initialised (see
     * {@link ResultCodes})
     */
    public static native long GetChannelHandle(int deck);
    /**
     * Kept for older callers: the decks' stream buffers are sized by {@link #SetBufferSizes}; nothing changes.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param size not used
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long SetBufferSize(int deck, int size);
    /**
     * The length of the deck's song in bytes of decoded audio, into element 0 of {@code lengthBytes}.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread; does not take the engine's call lock (it takes the engine core's lock
     * briefly).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param lengthBytes direct int buffer receiving the length in bytes
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; 0 no song; -1 not initialised; -2 no deck; -4 bad buffer; -8 no output channel
     * (see {@link ResultCodes})
     */
    public static native long CalcSongLengthRaw(int deck, IntBuffer lengthBytes, int count);

    // Deck transport, position, scratch and frame search
    /**
     * Starts or pauses the deck. Start and pause are ramped over a few milliseconds, so they never click; the
     * position is kept while paused.
     * <p>State: needs {@code InitPlayer} and a loaded song. A deck that is playing but has volume 0 is silent:
     * see {@link #SetVolume}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param play true to play, false to pause
     * @return 1; -1 the deck has no outputs (no song was ever loaded into it); -2 no deck (also before
     * {@code InitPlayer}); -5 nothing loaded (see {@link ResultCodes})
     */
    public static native long Play(int deck, boolean play);
    /**
     * Stops the deck and moves it back to the song's start.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return 1; -1 the deck has no outputs (no song was ever loaded into it); -2 no deck (also before
     * {@code InitPlayer}); -5 nothing loaded (see {@link ResultCodes})
     */
    public static native long Stop(int deck);
    /**
     * The deck's play position in milliseconds of the song, into element 0 of {@code positionMs}: the position
     * heard, also at a tempo other than 1 and in reverse.
     * <p>State: nothing is written for an empty deck.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param positionMs direct int buffer receiving the position in ms
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetPosition(int deck, IntBuffer positionMs, int count);
    /**
     * Moves the deck to a position; on a playing deck the jump is crossfaded.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param positionMs position in milliseconds of the song, 0..length
     * @return always 1 (the deck's own answer is not passed on) (see {@link ResultCodes})
     */
    public static native long SetPosition(int deck, int positionMs);
    /**
     * Plays the deck backwards or forwards again.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param reverse true to play backwards
     * @return 1; -1 not initialised; -2 no deck; -5 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetReverse(int deck, boolean reverse);
    /**
     * Switches scratch mode: the deck's songs are decoded into memory on load, so that reverse and scratching
     * are exact. Applies from the next {@link #Load}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param scratchMode true for scratch mode
     * @return 1; -2 no deck (also before {@code InitPlayer}) (see {@link ResultCodes})
     */
    public static native long SetScratchMode(int deck, boolean scratchMode);
    /**
     * Frame search: plays a short frame (see {@link #SetFrameSearchLength}) in a loop, moved forward by
     * {@code step} from the current frame (or back when that would pass the end). Loop changes are refused (-7)
     * while it runs; {@link #Play} ends it.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param step milliseconds to move
     * @return 1; 0 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long FrameSearchForward(int deck, int step);
    /**
     * Frame search backwards: as {@link #FrameSearchForward}, moved back by {@code step}.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param step milliseconds to move back
     * @return 1; 0 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long FrameSearchBackward(int deck, int step);
    /**
     * The length of the frame a frame search loops.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param length milliseconds, above 0 (a length shorter than one mixer block plays one block)
     * @return 1; 0 not initialised; -2 no deck; -4 length 0 or below (see {@link ResultCodes})
     */
    public static native long SetFrameSearchLength(int deck, int length);

    // Deck tempo, key, speed and loops
    /**
     * Same as {@link #SetPitchShifter} (kept for older callers).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value key shift; NaN or infinity answers -4
     * @return as {@link #SetPitchShifter} (see {@link ResultCodes})
     */
    public static native long SetPitch(int deck, float value);
    /**
     * Pitch shifter: not built on this platform; the key is set through the tempo functions
     * ({@link #SetTimeStretcher} keeps the key, {@link #SetFrequencyPitch} moves it with the speed).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value key shift; NaN or infinity answers -4
     * @return 0 (nothing done); -2 no deck; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long SetPitchShifter(int deck, float value);
    /**
     * Tempo with the key kept (time stretching): the deck plays at ratio {@code 2 - value / 5000}, so 5000 is
     * the song's own tempo, 2500 is 1.5 times, 7500 half speed (the ratio stays at least 0.05; values up to 50
     * play at 1.99).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value tempo control 0..10000, 5000 neutral
     * @return 1; 0 not initialised; -2 no deck; -4 above 10000 (see {@link ResultCodes})
     */
    public static native long SetTimeStretcher(int deck, int value);
    /**
     * Speed as a turntable's: tempo and key move together; the deck plays at {@code value / 5000} of its rate
     * (5000 the song's own speed, 10000 double).
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value speed control 0..10000, 5000 neutral; clamped into the range
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetFrequencyPitch(int deck, int value);
    /**
     * As {@link #SetFrequencyPitch}, with a fractional control value for fine tempo matching.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value speed control 0.0..10000.0, 5000.0 neutral; clamped into the range, NaN gives 5000
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetFrequencyPitchEx(int deck, double value);
    /**
     * Switches the loop between the points of {@link #SetLoopPoints} on or off. Loops are exact at any tempo,
     * and the seam is crossfaded.
     * <p>State: needs {@code InitPlayer} and a loaded song. Refused during a frame search.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param loop true to loop
     * @param jump true to jump to the loop's start at once, false to loop when the play position reaches the end
     * @return always 1 (the deck's answer, e.g. -7 during a frame search, is not passed on) (see
     * {@link ResultCodes})
     */
    public static native long SetLoop(int deck, boolean loop, boolean jump);
    /**
     * Sets the loop's start and end; they take effect with {@link #SetLoop}.
     * <p>State: needs {@code InitPlayer} and a loaded song. Refused during a frame search.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param startMs loop start in ms of the song (low 32 bits used)
     * @param endMs loop end in ms of the song, after the start (low 32 bits used)
     * @return always 1 (the deck's answer, e.g. -7 during a frame search, is not passed on) (see
     * {@link ResultCodes})
     */
    public static native long SetLoopPoints(int deck, long startMs, long endMs);
    /**
     * Whether the deck's loop is on.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return 1 looping; 0 not, or not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native int IsLooping(int deck);

    // Deck effects: equaliser, echo, flanger, filters, normaliser, gain
    /**
     * The deck's low equaliser band (around 100 Hz).
     * <p>State: a value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value gain control 0..10000, 5000 flat, 0 cuts the band
     * @return 1; -2 no deck (also before {@code InitPlayer}); -4 out of range; -5 no song or equaliser unit (see
     * {@link ResultCodes})
     */
    public static native long SetEqLow(int deck, int value);
    /**
     * The deck's mid equaliser band (around 700 Hz).
     * <p>State: a value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value gain control 0..10000, 5000 flat, 0 cuts the band
     * @return 1; -2 no deck (also before {@code InitPlayer}); -4 out of range; -5 no song or equaliser unit (see
     * {@link ResultCodes})
     */
    public static native long SetEqMid(int deck, int value);
    /**
     * The deck's high equaliser band (around 10 kHz).
     * <p>State: a value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value gain control 0..10000, 5000 flat, 0 cuts the band
     * @return 1; -2 no deck (also before {@code InitPlayer}); -4 out of range; -5 no song or equaliser unit (see
     * {@link ResultCodes})
     */
    public static native long SetEqHigh(int deck, int value);
    /**
     * Bandwidth of the deck's three equaliser bands.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param octaves bandwidth in octaves, e.g. 1.0; NaN or infinity answers -4
     * @return 1; -2 no deck (also before {@code InitPlayer}); -4 NaN or infinity; -5 no song (see
     * {@link ResultCodes})
     */
    public static native long SetEqBandWidth(int deck, float octaves);
    /**
     * Echo: not built on this platform; the call changes nothing.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param on not used
     * @param value1 not used
     * @param value2 not used
     * @param value3 not used
     * @param value4 not used
     * @return 1; -1 not initialised; -2 no deck; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long SetEcho(int deck, boolean on, double value1, double value2, double value3, double value4);
    /**
     * The deck's flanger. Settings on an empty deck are kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param on true to switch it on
     * @param dryMix share of the dry signal, 0.0..1.0 (passed to the sound library unchecked, as are the others)
     * @param wetMix share of the flanged signal, 0.0..1.0
     * @param depth modulation depth, 0.01..1.0
     * @param rate modulation rate in Hz, 0.0..20.0
     * @return 1; 0 not initialised; -2 no deck; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long SetFlanger(int deck, boolean on, float dryMix, float wetMix, float depth, float rate);
    /**
     * Cut-off frequency of the deck's low-pass filter. A value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value control 0..10000, 5000 neutral; clamped into the range
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long SetCutOff(int deck, int value);
    /**
     * Resonance of the deck's low-pass filter. A value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value control 0..10000, 5000 neutral; clamped into the range
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long SetResonance(int deck, int value);
    /**
     * Cut-off frequency of the deck's high-pass filter. A value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value control 0..10000, 5000 neutral; clamped into the range
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long SetHighPassCutOff(int deck, int value);
    /**
     * Resonance of the deck's high-pass filter. A value set on an empty deck is kept for the next load.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param value control 0..10000, 5000 neutral; clamped into the range
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long SetHighPassResonance(int deck, int value);
    /**
     * Switches the deck's low-pass filter on or off (set its values first).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param enable true to switch it on
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long EnableLowPass(int deck, boolean enable);
    /**
     * Switches the deck's high-pass filter on or off (set its values first).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param enable true to switch it on
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long EnableHighPass(int deck, boolean enable);
    /**
     * Switches the normaliser of every deck, and the master normaliser's make-up gain, on or off.
     * <p>State: needs {@code InitPlayer}; applies to the decks that exist.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param enable true to switch on
     * @return 1; -1 not initialised; otherwise the first deck's answer that was not 1 (see {@link ResultCodes})
     */
    public static native long EnableNormalizer(boolean enable);
    /**
     * Settings of every deck's normaliser.
     * <p>State: needs {@code InitPlayer}; applies to the decks that exist.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param fadeTime time in ms the normaliser takes to reach its gain, e.g. 5000
     * @param threshold level in 0.0..1.0 below which nothing is amplified, e.g. 0.1
     * @param maxAmplification largest gain as a factor, 1.0..100000.0, e.g. 20
     * @return 1; -1 not initialised; -4 NaN or infinity; otherwise the first deck's answer that was not 1 (see
     * {@link ResultCodes})
     */
    public static native long SetNormalizer(float fadeTime, float threshold, float maxAmplification);
    /**
     * Make-up gain of the master gain stage while the normaliser is on ({@link #EnableNormalizer}).
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param gain linear factor, 1.0 unity
     * @return 1; -1 not initialised; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long SetNormalizerGain(float gain);
    /**
     * The deck's gain (trim) before its volume.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param gain gain control 0..10000, 5000 neutral (unity)
     * @return always 1 (the deck's answer, e.g. -4 out of range, is not passed on) (see {@link ResultCodes})
     */
    public static native long SetGain(int deck, int gain);

    // Deck output: pan, volume, mute and automatic gain
    /**
     * The deck's balance on its main and monitor outputs.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param pan pan control 0..10000: 0 left, 5000 centre, 10000 right
     * @return always 1 (the deck's answer, e.g. -4 out of range, is not passed on) (see {@link ResultCodes})
     */
    public static native long SetPan(int deck, int pan);
    /**
     * The deck's volume on its main output. A freshly loaded deck is silent until this is called. Changes are
     * ramped over one block, so they never click.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param volume volume 0..10000, mapped to 0.0..1.0; clamped into the range
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetVolume(int deck, int volume);
    /**
     * The deck's volume on its pre-listen (monitor) output.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param volume volume 0..10000, mapped to 0.0..1.0; clamped into the range
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetVolumeMonitor(int deck, int volume);
    /**
     * The deck's main volume, 0..10000, into element 0 of {@code volume}; 0 for an empty deck, no deck, or
     * before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param volume direct int buffer receiving the volume
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetVolume(int deck, IntBuffer volume, int count);
    /**
     * The deck's monitor volume, 0..10000, into element 0 of {@code volume}; 0 for an empty deck, no deck, or
     * before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param volume direct int buffer receiving the volume
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetVolumeMonitor(int deck, IntBuffer volume, int count);
    /**
     * Mutes or unmutes the deck's main output; the volume is kept.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param mute true to mute
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetMute(int deck, boolean mute);
    /**
     * Mutes or unmutes the deck's monitor output.
     * <p>State: needs {@code InitPlayer} and a loaded song.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param mute true to mute
     * @return 1; -2 no deck (also before {@code InitPlayer}); -8 nothing loaded (see {@link ResultCodes})
     */
    public static native long SetMuteMonitor(int deck, boolean mute);
    /**
     * Switches the deck's automatic gain control on or off.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param enable true to switch on
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long AGCenable(int deck, boolean enable);
    /**
     * Timing of the deck's automatic gain control.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param attackMs attack time in ms, 0 up
     * @param delayMs delay (release) time in ms, 0 up
     * @return 1; -1 not initialised; -2 no deck (see {@link ResultCodes})
     */
    public static native long AGCsetAttackDelay(int deck, int attackMs, int delayMs);
    /**
     * Target output level of the deck's automatic gain control.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param level target level in dB
     * @return 1; -1 not initialised; -2 no deck; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long AGCsetOutputLevel(int deck, float level);

    // Deck meters, live tempo and key
    /**
     * The deck's meter, left into element 0 and right into element 1: 0 for silence up to about 10000 at full
     * scale, rising at once and falling slowly; weighted by the pan. Both 0 while paused.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it). Poll it from the UI thread; it does not wait on the audio.
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param leftRight direct int buffer receiving the two levels
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetLevels(int deck, IntBuffer leftRight, int count);
    /**
     * The deck's live tempo in beats per minute, into element 0 of {@code bpm}; 0.0 while none is known or
     * before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @param bpm direct float buffer receiving the tempo
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetBPM(int deck, FloatBuffer bpm, int count);
    /**
     * The note the deck is playing now, as text (the strongest note of its output); empty while none is found,
     * for no deck, or before {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param deck deck index, 0 up (a deck is made on first use; at most 256)
     * @return the note's name, or the empty string
     */
    public static native String GetTone(int deck);

    // Text commands of the form Name(argument,...)
    /**
     * Runs one text command of the form {@code Name(argument,...)} (e.g. {@code Play(0,true)}) and answers its
     * reply text; "GetFunctions()" lists the commands. Arguments are split at every "," and the text ends at the
     * first ")", so an argument cannot hold either character. Names are case-sensitive. The typed methods of
     * this class are the better way; commands are for scripts and the command shell.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param command the command text
     * @return the reply; "?" when the command set none, the empty string for an unknown command or a wrong
     * argument count
     */
    public static native String Command(String command);

    // Audio CD identification
    /**
     * Reads the disc in a CD drive: its track count, its CDDB disc identifier and CDDB query text.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread; it takes the engine core's lock itself, not the engine's call lock.
     *
     * @param drive the drive's device name as bytes (e.g. "/dev/cdrom"), from the command "GetCDDrives"
     * @param trackCount direct int buffer receiving the number of tracks
     * @param trackCountCount element count of {@code trackCount}: 1 (or a buffer of capacity 1)
     * @param discId direct byte buffer receiving the identifier ("%08x", 9 bytes with the terminating zero)
     * @param discIdCount 1; the buffer must hold at least 9 bytes
     * @param query direct byte buffer receiving the query text (up to 2048 bytes with the terminating zero)
     * @param queryCount 1; the buffer must hold at least 2048 bytes
     * @return 1 (also for a drive that cannot be read: no tracks then); -4 bad buffer; -5 no output system; -20
     * no disc (see {@link ResultCodes})
     */
    public static native long GetCDInfo(byte[] drive, IntBuffer trackCount, int trackCountCount,
            ByteBuffer discId, int discIdCount, ByteBuffer query, int queryCount);

    // Master bus of every output device
    /**
     * Gain of every card's master bus, ramped so that it never clicks.
     * <p>State: needs {@code InitPlayer}; applies to every output card.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param gain gain control 0..10000: 5000 unity, 10000 doubles, 0 silences; clamped into the range
     * @return 1; -1 not initialised (see {@link ResultCodes})
     */
    public static native long SetMasterGain(int gain);
    /**
     * Volume of every card's master bus.
     * <p>State: needs {@code InitPlayer}; applies to every output card.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param volume volume 0..10000, mapped to 0.0..1.0; clamped into the range
     * @return 1; -1 not initialised; -5 a card refused it (see {@link ResultCodes})
     */
    public static native long SetMasterVolume(int volume);
    /**
     * Gain of one master equaliser band (made by {@link #AddMasterEq}), on every card.
     * <p>State: needs {@code InitPlayer}; applies to every output card.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param band band number, 0 up to the bands added (at most 32)
     * @param value gain control 0..10000, 5000 neutral (flat)
     * @param enable true to apply the band, false to take it out
     * @return 1; -12 band out of range (also before {@code InitPlayer}, when no band exists) (see
     * {@link ResultCodes})
     */
    public static native long SetMasterEq(int band, int value, boolean enable);
    /**
     * Adds a band to the master equaliser; the bands are numbered 0, 1, ... in the order added.
     * <p>State: needs {@code InitPlayer}; applies to every output card.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param centreHz centre frequency in Hz, 20..22000
     * @param bandwidthOctaves bandwidth in octaves, 0.2..5.0
     * @return 1; -1 not initialised; -4 NaN or infinity; -13 out of memory (see {@link ResultCodes})
     */
    public static native long AddMasterEq(float centreHz, float bandwidthOctaves);
    /**
     * The master normaliser of every card.
     * <p>State: needs {@code InitPlayer}; applies to every output card.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param enable true to switch on
     * @param fadeTime time in ms to reach the gain, e.g. 5000
     * @param threshold level 0.0..1.0 below which nothing is amplified
     * @param maxAmplification largest gain as a factor, 1.0..100000.0
     * @return 1; -1 not initialised; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long SetMasterNormalize(boolean enable, float fadeTime, float threshold, float maxAmplification);
    /**
     * The master meter (the mix of the first cards' systems), left into element 0 and right into element 1, on
     * the scale of {@link #GetLevels}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param leftRight direct int buffer receiving the two levels
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @return 1; -4 bad buffer (see {@link ResultCodes})
     */
    public static native long GetMasterLevels(IntBuffer leftRight, int count);

    // Sampler slots
    /**
     * Puts the sampler on a card; loaded samples are reloaded there. Call once after {@code InitPlayer} and
     * before loading samples; it resets every slot's volume.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param card logical card 0..199
     * @return 1; -1 not initialised; -5 card out of range (see {@link ResultCodes})
     */
    public static native long SetupSampler(int card);
    /**
     * Loads a short sound (jingle, effect) into a slot, held compressed in memory.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param path the file's name as bytes, passed unchanged (a zero byte inside is refused with -16)
     * @return 1; -1 not initialised; -16 the file cannot be used; -20 no disc; -23 slot out of range (see
     * {@link ResultCodes})
     */
    public static native long LoadSample(int slot, byte[] path);
    /**
     * Loads a short sound into a slot, as {@link #LoadSample}, with the path as a Java string.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param path the file's name; null answers -4
     * @return as {@link #LoadSample}; -4 for a null path (see {@link ResultCodes})
     */
    public static native long LoadSampleUnicode(int slot, String path);
    /**
     * Empties a slot.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @return 1; -1 not initialised; -23 slot out of range; -24 empty slot (see {@link ResultCodes})
     */
    public static native long UnloadSample(int slot);
    /**
     * Plays a slot's sound from its start, or pauses it.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param paused true to pause, false to play
     * @return 1; -1 not initialised; -23 slot out of range; -24 empty slot (see {@link ResultCodes})
     */
    public static native long PlaySample(int slot, boolean paused);
    /**
     * A slot's volume.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param volume volume 0..10000, mapped to 0.0..1.0
     * @return 1; -1 not initialised; -23 slot out of range; -24 nothing playing in the slot (see
     * {@link ResultCodes})
     */
    public static native long SetSampleVolume(int slot, int volume);
    /**
     * Moves a playing slot's sound.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param position position in ms of the sample
     * @return 1; -1 not initialised; -23 slot out of range; -24 nothing playing in the slot (see
     * {@link ResultCodes})
     */
    public static native long SetSamplePosition(int slot, int position);
    /**
     * Whether a slot's sound loops.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param slot sampler slot 0..64
     * @param loop true to loop, false to play once
     * @return 1; -1 not initialised; -23 slot out of range; -24 empty slot (see {@link ResultCodes})
     */
    public static native long SetSampleMode(int slot, boolean loop);
    /**
     * A slot's play position in ms, into element 0 of {@code position}.
     * <p>State: needs {@code InitPlayer} and {@link #SetupSampler}; slots 0..64.
     * <p>Thread: any Java thread; does not take the engine's call lock, so it can be polled while other calls
     * run.
     *
     * @param slot sampler slot 0..64
     * @param position direct int buffer receiving the position in ms
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; -4 bad buffer; -23 slot out of range; -24 nothing playing in the slot (see {@link ResultCodes})
     */
    public static native long GetSamplePosition(int slot, IntBuffer position, int count);

    // Mix-down recording of the master output
    /**
     * Chooses what the recorder taps: the final mix of one card's system, or of two at once (the second
     * resampled to the first's rate). Call before {@link #MixDownopenFile}; refused while recording.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param firstCard logical card 0..199 of the first system
     * @param secondCard logical card 0..199 of the second system; the first card again records one system
     * @return 1; -1 not initialised; -13 out of memory; -28 no sound system for the card; -30 card out of range;
     * -34 recording (see {@link ResultCodes})
     */
    public static native long MixDownsetup(int firstCard, int secondCard);
    /**
     * Opens the recording's file. The file is stereo 16-bit at the first card's mixer rate.
     * <p>State: needs {@link #MixDownsetup}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param path the file's name (UTF-8); null answers -4
     * @param type 1 WAV, 2 MP3 (see {@link #MixDownqueryFormats()})
     * @param bitrate MP3 bit rate in kbit/s, one of {@link #MixDownqueryBitrates()}; not read for WAV
     * @return 1; -1 not initialised; -4 null path; -16 type not supported; -28 no file name; -29 file cannot be
     * created; -34 recording (see {@link ResultCodes})
     */
    public static native long MixDownopenFile(String path, int type, int bitrate);
    /**
     * Starts recording into the open file, or resumes a paused recording with a short fade-in. Captured audio is
     * written by the recorder's own thread; a slow disk loses nothing for several seconds.
     * <p>State: needs {@link #MixDownsetup} and {@link #MixDownopenFile}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return 1; -1 not initialised; -5 no set-up or no open file; -13 out of memory; -32 or -33 when the
     * recording has already failed (see {@link ResultCodes})
     */
    public static native long MixDownstart();
    /**
     * Pauses the recording with a short fade-out; the file stays open.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return 1; -1 not initialised (see {@link ResultCodes})
     */
    public static native long MixDownpause();
    /**
     * Stops the recording, writes every block captured so far and finishes the file (its header matches what it
     * holds, also after a failure).
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it). It waits for the writer to finish, which may take a moment on a slow disk.
     *
     * @return 1; -1 not initialised; otherwise what went wrong, worst first: -32 write failed, -29 no
     * continuation file, -13 out of memory, -33 frames lost; 19 or 66 from the writer (see {@link ResultCodes})
     */
    public static native long MixDownclose();
    /**
     * Gains of the two recorded systems in the file.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param firstGain linear factor for the first card's mix, 1.0 unity
     * @param secondGain linear factor for the second card's mix
     * @return 1; -1 not initialised; -4 NaN or infinity (see {@link ResultCodes})
     */
    public static native long MixDownsetGain(float firstGain, float secondGain);
    /**
     * The recording's meter, left into element 0 and right into element 1: 0 for silence up to 10000 at full
     * scale (the fourth root of the level written, times 10000).
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param leftRight direct int buffer receiving the two levels
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @return 1; -1 not initialised; -4 bad buffer; -13 out of memory (see {@link ResultCodes})
     */
    public static native long MixDowngetLevels(IntBuffer leftRight, int count);
    /**
     * The recorder's file types, as text.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return the formats with their type numbers for {@link #MixDownopenFile}
     */
    public static native String MixDownqueryFormats();
    /**
     * The MP3 bit rates the recorder writes, in kbit/s, as text.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return the bit rates
     */
    public static native String MixDownqueryBitrates();
    /**
     * The recorder's formats and bit rates as an XML description, for a settings dialog.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @return the XML text
     */
    public static native String MixDownqueryXMLDescription();

    // Analysis: files kept open under a handle, and song length
    /**
     * Opens a file for waveform requests ({@link #CalcWaveForm}) and keeps it open under a handle until
     * {@link #CloseFile}.
     * <p>State: needs {@code InitPlayer}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param path the file's name; null answers -4
     * @return the handle (above 0, never reused); 0 when the file cannot be opened or before {@code InitPlayer};
     * -4 for a null path (see {@link ResultCodes})
     */
    public static native long OpenFileUnicode(String path);
    /**
     * Closes a file opened with {@link #OpenFileUnicode}.
     * <p>Thread: any Java thread. It takes the engine's call lock, so it waits while another engine call runs
     * (an analysis does not hold it).
     *
     * @param handle the handle from {@code OpenFileUnicode}
     * @return 1; -1 not initialised; -3 handle not open; -28 handle 0 (see {@link ResultCodes})
     */
    public static native long CloseFile(long handle);
    /**
     * The length of a file in milliseconds, into element 0 of {@code lengthMs}, without loading it into a deck.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name as bytes
     * @param lengthMs direct int buffer receiving the length in ms
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return 1; 0 the file cannot be used; -1 not initialised; -4 bad buffer; -16 cannot be decoded; -20 no
     * disc (see {@link ResultCodes})
     */
    public static native long CalcSongLength(byte[] path, IntBuffer lengthMs, int count);
    /**
     * The length of a file in milliseconds, as {@link #CalcSongLength}, with the path as a Java string.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param lengthMs direct int buffer receiving the length in ms
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @return as {@link #CalcSongLength} (see {@link ResultCodes})
     */
    public static native long CalcSongLengthUnicode(String path, IntBuffer lengthMs, int count);

    // Analysis: silence at start and end
    /**
     * Finds the silence at the start and at the end of a file.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name as bytes
     * @param startEndMs direct int buffer receiving the end of the leading silence (element 0) and the start of
     * the trailing silence (element 1), in ms
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @param startThreshold level in percent of full scale (0..100) below which the start counts as silent
     * @param endThreshold level in percent of full scale below which the end counts as silent
     * @return 1; 0 more than two channels; -1 not initialised; -4 bad buffer; -3 no such file; -5 bad CD track;
     * -13 out of memory; -16 cannot be decoded; -20 no disc (see {@link ResultCodes})
     */
    public static native long CalcSilence(byte[] path, IntBuffer startEndMs, int count,
            float startThreshold, float endThreshold);
    /**
     * Finds the silence at the start and end of a file, as {@link #CalcSilence}, with the path as a Java string.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param startEndMs direct int buffer receiving the end of the leading silence (element 0) and the start of
     * the trailing silence (element 1), in ms
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @param startThreshold level in percent of full scale (0..100) below which the start counts as silent
     * @param endThreshold level in percent of full scale below which the end counts as silent
     * @return as {@link #CalcSilence} (see {@link ResultCodes})
     */
    public static native long CalcSilenceUnicode(String path, IntBuffer startEndMs, int count,
            float startThreshold, float endThreshold);
    /**
     * Finds the silence at the start and end of a file, with one threshold in dB.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param startEndMs direct int buffer receiving the end of the leading silence (element 0) and the start of
     * the trailing silence (element 1), in ms
     * @param count element count of the buffer: 2 (or a buffer of capacity 2)
     * @param thresholdDb level in dB of full scale (e.g. -48.0) below which audio counts as silent
     * @return as {@link #CalcSilence} (see {@link ResultCodes})
     */
    public static native long CalcSilenceDBUnicode(String path, IntBuffer startEndMs, int count, float thresholdDb);

    // Analysis: tempo and beat events
    /**
     * The tempo of a file in beats per minute, into element 0 of {@code bpm} (analysis mode 2, no beat events,
     * no stop).
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name as bytes
     * @param bpm direct float buffer receiving the tempo
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @return 1; 0 the beat detector refused; -1 not initialised; -4 bad buffer; -22 no beats found; -3 no such
     * file; -5 bad CD track; -13 out of memory; -16 cannot be decoded; -20 no disc (see {@link ResultCodes})
     */
    public static native long CalcBPM(byte[] path, FloatBuffer bpm, int count, Object progress);
    /**
     * The tempo of a file and its beat events.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param bpm direct float buffer receiving the tempo in beats per minute
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @param stop direct int buffer whose element 0 the caller sets to 1 from another thread to end the analysis
     * early; may be null
     * @param mode the beat detector's analysis mode (2 the usual one)
     * @param events list receiving one {@link com.veltrane.model.pn.BeatEvent} per beat found, in time order;
     * may be null
     * @return 1; 0 the beat detector refused (an unknown mode); -1 not initialised; -4 bad buffer; -22 no beats
     * found (events found are delivered); -3 no such file; -5 bad CD track; -13 out of memory; -16 cannot be
     * decoded; -20 no disc (see {@link ResultCodes})
     */
    public static native long CalcBPMUnicode(String path, FloatBuffer bpm, int count, Object progress,
            IntBuffer stop, int mode, List<? super BeatEvent> events);

    // Analysis: ReplayGain loudness
    /**
     * The ReplayGain of a file: the gain in dB that brings it to the reference loudness, into element 0 of
     * {@code gainDb}.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name as bytes
     * @param gainDb direct float buffer receiving the gain in dB (negative for a loud song)
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @return 1; 0 the file's rate or channels cannot be analysed; -1 not initialised; -4 bad buffer; -3 no such
     * file; -5 bad CD track; -13 out of memory; -16 cannot be decoded; -20 no disc (see {@link ResultCodes})
     */
    public static native long CalcReplayGain(byte[] path, FloatBuffer gainDb, int count, Object progress);
    /**
     * The ReplayGain of a file, as {@link #CalcReplayGain}, with the path as a Java string and a stop buffer.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param gainDb direct float buffer receiving the gain in dB
     * @param count element count of the buffer: 1 (or a buffer of capacity 1)
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @param stop direct int buffer whose element 0 the caller sets to 1 from another thread to end the analysis
     * early; may be null
     * @return as {@link #CalcReplayGain} (see {@link ResultCodes})
     */
    public static native long CalcReplayGainUnicode(String path, FloatBuffer gainDb, int count, Object progress,
            IntBuffer stop);

    // Analysis: key (1..12 C..B major, 13..24 C..B minor, 0 no clear key)
    /**
     * The musical key of a whole file, into element 0 of {@code key}: 1..12 C..B major, 13..24 C..B minor, 0
     * when no key is clear (drums, noise, silence).
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param path the file's name; null answers -4
     * @param key direct int buffer receiving the key code
     * @param count element count of the buffer, at least 1
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @return 1; -1 not initialised; -4 bad buffer or null path; -13 out of memory; -16 cannot be opened or
     * decoded (see {@link ResultCodes})
     */
    public static native long CalcKeyUnicode(String path, IntBuffer key, int count, Object progress);

    // Analysis: waveform overview of a file opened with OpenFileUnicode
    /**
     * A waveform overview of a stretch of a file opened with {@link #OpenFileUnicode}: one point of four signed
     * bytes per {@code msPerPoint} (smallest negative sample, largest positive, and two further levels, on an
     * 8-bit scale), written into {@code points}.
     * <p>State: needs {@code InitPlayer} and an open handle.
     * <p>Thread: any Java thread; without the engine's call lock, beside deck control.
     *
     * @param handle the handle from {@code OpenFileUnicode}
     * @param startMs where the overview starts, in ms of the file (low 32 bits used)
     * @param points direct byte buffer receiving the points
     * @param length bytes to fill, a multiple of 4 and at most the buffer's capacity
     * @param msPerPoint milliseconds each point covers (e.g. 10.0); below one frame gives points of zeros
     * @return 1; -1 not initialised; -3 handle not open; -4 bad buffer; -28 handle 0 (see {@link ResultCodes})
     */
    public static native long CalcWaveForm(long handle, long startMs, ByteBuffer points, int length, double msPerPoint);

    // Analysis: conversion to WAV or MP3
    /**
     * Converts an audio file of any format the engine reads into a WAV or MP3 file, with the source's rate and
     * channels.
     * <p>State: answers -1 before {@code InitPlayer}.
     * <p>Thread: any Java thread; it decodes the whole file on the calling thread (seconds for a song) beside
     * deck control, without the engine's call lock. Progress calls come on this thread.
     *
     * @param source the source file's name; null answers -4
     * @param destination the new file's name (at most 255 bytes as UTF-8, not the source); null answers -4
     * @param progress any object with a public {@code void setValue(int percent)}, called with 0..100 while the
     * analysis runs; may be null
     * @param stop direct int buffer whose element 0 the caller sets to 1 from another thread to end the analysis
     * early; may be null
     * @param format 1 WAV, 2 MP3
     * @param bitrate MP3 bit rate in kbit/s (e.g. 192); not read for WAV
     * @return 1; -1 not initialised; -4 bad name; the source's open codes (-3 no such file; -5 bad CD track; -13
     * out of memory; -16 cannot be decoded; -20 no disc; no file is made then); -16 format not written; -29
     * destination cannot be created; -32 the disk filled up (the file is finished with what was written); 19 or
     * 66 from the writer (see {@link ResultCodes})
     */
    public static native long ConvertFile(String source, String destination, Object progress, IntBuffer stop,
            int format, int bitrate);
}
