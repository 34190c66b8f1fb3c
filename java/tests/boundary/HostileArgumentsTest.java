package boundary;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=hostile:stereo:rate=44100-44100:speed=4;hostilephones:stereo:rate=44100-44100:speed=4

/**
 * Every exported native method of {@link PlayerNative}, called through the
 * real JVM with hostile arguments: null strings, arrays and buffers,
 * undersized and non-direct buffers, counts that match nothing, negative,
 * huge and never-issued deck, card, band, slot and handle numbers, NaN and
 * infinite floats. Each call must answer one of its codes (or raise the
 * NullPointerException a null path raises), nothing may crash or allocate
 * without bound, and a deck playing meanwhile must still play afterwards.
 *
 * <p>The table runs twice: before {@code InitPlayer} and with the engine
 * running and deck 0 playing a song. The engine set-up methods run on their
 * own in between (they start and stop the engine).
 */
class HostileArgumentsTest {
    // ---------------------------------------------------------------------------------
    // HOW TO ADD A NATIVE METHOD: add one row to ROWS (or to LIFECYCLE_ROWS if it starts
    // or stops the engine):
    //
    //     row("SetSampleVolume", a -> PlayerNative.SetSampleVolume(a.slot(), a.anyInt()), CODES),
    //
    // The lambda calls the method once with the hostile values of the argument set `a`
    // (a.deck(), a.card(), a.slot(), a.band(), a.handle(), a.anyInt(), a.anyFloat(),
    // a.anyDouble(), a.anyLong(), a.bool(), a.bytes(), a.text(), a.object(), and the
    // buffers a.intBuffer(n, count)... where n is how many elements the method writes)
    // and answers what the method answers. The last argument lists every code the method
    // may answer for such values; strings and other objects are not checked by value.
    // Add .raisesOnNullText() when a null String must raise NullPointerException,
    // .needsBufferAddress() when a null or non-direct buffer answers -4 as well,
    // .bufferRuleAnswer(code) when a refused buffer answers something other than -4, and
    // .buffersCheckedByTheMethod() when the method's buffers follow rules of their own
    // (their -4 then belongs in the list of codes).
    // A method exported without a row fails everyExportedMethodHasARow.
    // ---------------------------------------------------------------------------------

    /** Codes a deck method may answer: its deck's codes and the routing's (-1, -2, -7). */
    private static final long[] DECK_CODES = {1, 0, -1, -2, -4, -5, -7, -8};
    private static final long[] ANSWERS_ONE = {1};

    private static final List<Row> ROWS = List.of(
            // engine and information
            row("SetBufferSizes", a -> PlayerNative.SetBufferSizes(a.anyInt(), a.anyInt(), a.anyInt()), 1, -21),
            row("SetBufferSizesMS", a -> PlayerNative.SetBufferSizesMS(a.anyInt(), a.anyInt()), 1, -21),
            row("ASIOControlPanel", a -> PlayerNative.ASIOControlPanel(), -1),
            row("SetDebug", a -> PlayerNative.SetDebug(false), ANSWERS_ONE),
            row("GetVersion", a -> PlayerNative.GetVersion()),
            row("GetSupportedFiles", a -> PlayerNative.GetSupportedFiles()),
            row("getUUID", a -> PlayerNative.getUUID()),
            row("getReg", a -> PlayerNative.getReg(a.text())),
            row("getRegSubKey", a -> PlayerNative.getRegSubKey(a.text(), a.text())),
            row("SetMemDumpDirectory", a -> PlayerNative.SetMemDumpDirectory(a.text()), -25),
            row("CalcKeyTone", a -> PlayerNative.CalcKeyTone(a.bytes()), 0),
            row("DefineBeatCallback", a -> PlayerNative.DefineBeatCallback(a.object()), -5),
            row("Command", a -> PlayerNative.Command(a.command())).raisesOnNullText(),

            // deck loading and song information; -5: the card the deck would play on does not exist
            row("Load", a -> PlayerNative.Load(a.deck(), a.bytes(), a.card(), a.card()), -1, -2, -4, -5, -13, -16),
            row("LoadUnicode", a -> PlayerNative.LoadUnicode(a.deck(), a.text(), a.card(), a.card()),
                    -1, -2, -4, -5, -13, -16).raisesOnNullText(),
            row("Unload", a -> PlayerNative.Unload(a.deck()), DECK_CODES),
            row("IsPlaying", a -> (long) PlayerNative.IsPlaying(a.deck()), 0),
            row("GetLength", a -> PlayerNative.GetLength(a.deck(), a.intBuffer(1, 1), a.count()), ANSWERS_ONE),
            row("GetChannelHandle", a -> PlayerNative.GetChannelHandle(a.deck()), 0, -1),
            row("SetBufferSize", a -> PlayerNative.SetBufferSize(a.deck(), a.anyInt()), DECK_CODES),
            row("CalcSongLengthRaw", a -> PlayerNative.CalcSongLengthRaw(a.deck(), a.intBuffer(1, 1), a.count()),
                    DECK_CODES).needsBufferAddress(),

            // transport, position, frame search
            row("Play", a -> PlayerNative.Play(a.deck(), a.bool()), DECK_CODES),
            row("Stop", a -> PlayerNative.Stop(a.deck()), DECK_CODES),
            row("GetPosition", a -> PlayerNative.GetPosition(a.deck(), a.intBuffer(1, 1), a.count()), ANSWERS_ONE),
            row("SetPosition", a -> PlayerNative.SetPosition(a.deck(), a.anyInt()), ANSWERS_ONE),
            row("SetReverse", a -> PlayerNative.SetReverse(a.deck(), a.bool()), DECK_CODES),
            row("SetScratchMode", a -> PlayerNative.SetScratchMode(a.deck(), a.bool()), DECK_CODES),
            row("FrameSearchForward", a -> PlayerNative.FrameSearchForward(a.deck(), a.anyInt()), DECK_CODES),
            row("FrameSearchBackward", a -> PlayerNative.FrameSearchBackward(a.deck(), a.anyInt()), DECK_CODES),
            row("SetFrameSearchLength", a -> PlayerNative.SetFrameSearchLength(a.deck(), a.anyInt()), DECK_CODES),

            // tempo, key, speed, loops
            row("SetPitch", a -> PlayerNative.SetPitch(a.deck(), a.anyFloat()), DECK_CODES),
            row("SetPitchShifter", a -> PlayerNative.SetPitchShifter(a.deck(), a.anyFloat()), DECK_CODES),
            row("SetTimeStretcher", a -> PlayerNative.SetTimeStretcher(a.deck(), a.anyInt()), DECK_CODES),
            row("SetFrequencyPitch", a -> PlayerNative.SetFrequencyPitch(a.deck(), a.anyInt()), DECK_CODES),
            row("SetFrequencyPitchEx", a -> PlayerNative.SetFrequencyPitchEx(a.deck(), a.anyDouble()), DECK_CODES),
            row("SetLoop", a -> PlayerNative.SetLoop(a.deck(), a.bool(), a.bool()), ANSWERS_ONE),
            row("SetLoopPoints", a -> PlayerNative.SetLoopPoints(a.deck(), a.anyLong(), a.anyLong()), ANSWERS_ONE),
            row("IsLooping", a -> (long) PlayerNative.IsLooping(a.deck()), 0, 1, -2),

            // effects
            row("SetEqLow", a -> PlayerNative.SetEqLow(a.deck(), a.anyInt()), DECK_CODES),
            row("SetEqMid", a -> PlayerNative.SetEqMid(a.deck(), a.anyInt()), DECK_CODES),
            row("SetEqHigh", a -> PlayerNative.SetEqHigh(a.deck(), a.anyInt()), DECK_CODES),
            row("SetEqBandWidth", a -> PlayerNative.SetEqBandWidth(a.deck(), a.anyFloat()), DECK_CODES),
            row("SetEcho", a -> PlayerNative.SetEcho(a.deck(), a.bool(), a.anyDouble(), a.anyDouble(),
                    a.anyDouble(), a.anyDouble()), DECK_CODES),
            row("SetFlanger", a -> PlayerNative.SetFlanger(a.deck(), a.bool(), a.anyFloat(), a.anyFloat(),
                    a.anyFloat(), a.anyFloat()), DECK_CODES),
            row("SetCutOff", a -> PlayerNative.SetCutOff(a.deck(), a.anyInt()), DECK_CODES),
            row("SetResonance", a -> PlayerNative.SetResonance(a.deck(), a.anyInt()), DECK_CODES),
            row("SetHighPassCutOff", a -> PlayerNative.SetHighPassCutOff(a.deck(), a.anyInt()), DECK_CODES),
            row("SetHighPassResonance", a -> PlayerNative.SetHighPassResonance(a.deck(), a.anyInt()), DECK_CODES),
            row("EnableLowPass", a -> PlayerNative.EnableLowPass(a.deck(), a.bool()), DECK_CODES),
            row("EnableHighPass", a -> PlayerNative.EnableHighPass(a.deck(), a.bool()), DECK_CODES),
            row("SetGain", a -> PlayerNative.SetGain(a.deck(), a.anyInt()), ANSWERS_ONE),

            // output levels and automatic gain; the normaliser calls reach every deck
            row("SetPan", a -> PlayerNative.SetPan(a.deck(), a.anyInt()), ANSWERS_ONE),
            row("SetVolume", a -> PlayerNative.SetVolume(a.deck(), a.anyInt()), DECK_CODES),
            row("SetVolumeMonitor", a -> PlayerNative.SetVolumeMonitor(a.deck(), a.anyInt()), DECK_CODES),
            row("GetVolume", a -> PlayerNative.GetVolume(a.deck(), a.intBuffer(1, 1), a.count()), ANSWERS_ONE),
            row("GetVolumeMonitor", a -> PlayerNative.GetVolumeMonitor(a.deck(), a.intBuffer(1, 1), a.count()),
                    ANSWERS_ONE),
            row("SetMute", a -> PlayerNative.SetMute(a.deck(), a.bool()), DECK_CODES),
            row("SetMuteMonitor", a -> PlayerNative.SetMuteMonitor(a.deck(), a.bool()), DECK_CODES),
            row("AGCenable", a -> PlayerNative.AGCenable(a.deck(), a.bool()), DECK_CODES),
            row("AGCsetAttackDelay", a -> PlayerNative.AGCsetAttackDelay(a.deck(), a.anyInt(), a.anyInt()),
                    DECK_CODES),
            row("AGCsetOutputLevel", a -> PlayerNative.AGCsetOutputLevel(a.deck(), a.anyFloat()), DECK_CODES),
            row("EnableNormalizer", a -> PlayerNative.EnableNormalizer(a.bool()), DECK_CODES),
            row("SetNormalizer", a -> PlayerNative.SetNormalizer(a.anyFloat(), a.anyFloat(), a.anyFloat()),
                    DECK_CODES),
            row("SetNormalizerGain", a -> PlayerNative.SetNormalizerGain(a.anyFloat()), 1, -1, -4),

            // meters, live tempo, key
            row("GetLevels", a -> PlayerNative.GetLevels(a.deck(), a.intBuffer(2, 2), a.count()), ANSWERS_ONE),
            row("GetBPM", a -> PlayerNative.GetBPM(a.deck(), a.floatBuffer(1, 1), a.count()), ANSWERS_ONE),
            row("GetTone", a -> PlayerNative.GetTone(a.deck())),

            // master bus
            row("SetMasterGain", a -> PlayerNative.SetMasterGain(a.anyInt()), 1, -1),
            row("SetMasterVolume", a -> PlayerNative.SetMasterVolume(a.anyInt()), 1, -1, -5),
            row("AddMasterEq", a -> PlayerNative.AddMasterEq(a.anyFloat(), a.anyFloat()), 1, -1, -4, -13),
            row("SetMasterEq", a -> PlayerNative.SetMasterEq(a.band(), a.anyInt(), a.bool()), 1, -12),
            row("SetMasterNormalize", a -> PlayerNative.SetMasterNormalize(a.bool(), a.anyFloat(), a.anyFloat(),
                    a.anyFloat()), 1, -1, -4),
            row("GetMasterLevels", a -> PlayerNative.GetMasterLevels(a.intBuffer(2, 2), a.count()), ANSWERS_ONE),

            // sampler: slot 64 is the last slot, the paths lead nowhere
            row("SetupSampler", a -> PlayerNative.SetupSampler(a.card()), 1, -5),
            row("LoadSample", a -> PlayerNative.LoadSample(a.slot(), a.bytes()), -1, -5, -13, -16, -20, -23),
            row("LoadSampleUnicode", a -> PlayerNative.LoadSampleUnicode(a.slot(), a.text()),
                    -1, -4, -5, -16, -20, -23).raisesOnNullText(),
            row("UnloadSample", a -> PlayerNative.UnloadSample(a.slot()), 1, -23, -24),
            row("PlaySample", a -> PlayerNative.PlaySample(a.slot(), a.bool()), 1, -23, -24),
            row("SetSampleVolume", a -> PlayerNative.SetSampleVolume(a.slot(), a.anyInt()), 1, -23, -24),
            row("SetSamplePosition", a -> PlayerNative.SetSamplePosition(a.slot(), a.anyInt()), 1, -23, -24),
            row("SetSampleMode", a -> PlayerNative.SetSampleMode(a.slot(), a.bool()), 1, -23, -24),
            row("GetSamplePosition", a -> PlayerNative.GetSamplePosition(a.slot(), a.intBuffer(1, 1), a.count()),
                    1, -23, -24),

            // mix-down: no hostile type is 1 or 2, so no file is ever created here
            row("MixDownsetup", a -> PlayerNative.MixDownsetup(a.card(), a.card()), 1, -1, -30),
            row("MixDownopenFile", a -> PlayerNative.MixDownopenFile(a.text(), a.anyInt(), a.anyInt()),
                    1, -1, -4, -16, -29).raisesOnNullText(),
            // -5: nothing to record into (no file is ever open here)
            row("MixDownstart", a -> PlayerNative.MixDownstart(), 1, -1, -5),
            row("MixDownpause", a -> PlayerNative.MixDownpause(), 1, -1),
            row("MixDownclose", a -> PlayerNative.MixDownclose(), 1, -1),
            row("MixDownsetGain", a -> PlayerNative.MixDownsetGain(a.anyFloat(), a.anyFloat()), 1, -1, -4),
            row("MixDowngetLevels", a -> PlayerNative.MixDowngetLevels(a.intBuffer(2, 2), a.count()), ANSWERS_ONE),
            row("MixDownqueryFormats", a -> PlayerNative.MixDownqueryFormats()),
            row("MixDownqueryBitrates", a -> PlayerNative.MixDownqueryBitrates()),
            row("MixDownqueryXMLDescription", a -> PlayerNative.MixDownqueryXMLDescription()),

            // audio CD: the drive name is a path; its three buffers have rules of their own
            row("GetCDInfo", a -> PlayerNative.GetCDInfo(a.bytes(), a.intBuffer(1, 1), a.count(),
                    a.byteBuffer(9, 1), a.count(), a.byteBuffer(2048, 1), a.count()), 1, -4, -5, -20)
                    .buffersCheckedByTheMethod(),

            // offline analysis: files kept under a handle, song length, silence, waveform
            row("OpenFileUnicode", a -> PlayerNative.OpenFileUnicode(a.text()), 0).raisesOnNullText(),
            row("CloseFile", a -> PlayerNative.CloseFile(a.handle()), -1, -3, -28),
            row("CalcSongLength", a -> PlayerNative.CalcSongLength(a.bytes(), a.intBuffer(1, 1), a.count()),
                    1, 0, -1, -16).needsBufferAddress(),
            row("CalcSongLengthUnicode", a -> PlayerNative.CalcSongLengthUnicode(a.text(), a.intBuffer(1, 1),
                    a.count()), 1, 0, -1, -16).raisesOnNullText().needsBufferAddress(),
            row("CalcSilence", a -> PlayerNative.CalcSilence(a.bytes(), a.intBuffer(2, 2), a.count(), a.anyFloat(),
                    a.anyFloat()), 1, 0, -1, -3, -4, -16).needsBufferAddress(),
            row("CalcSilenceUnicode", a -> PlayerNative.CalcSilenceUnicode(a.text(), a.intBuffer(2, 2), a.count(),
                    a.anyFloat(), a.anyFloat()), 1, 0, -1, -3, -4, -16).raisesOnNullText().needsBufferAddress(),
            row("CalcSilenceDBUnicode", a -> PlayerNative.CalcSilenceDBUnicode(a.text(), a.intBuffer(2, 2),
                    a.count(), a.anyFloat()), 1, 0, -1, -3, -4, -16).raisesOnNullText().needsBufferAddress(),
            row("CalcBPM", a -> PlayerNative.CalcBPM(a.bytes(), a.floatBuffer(1, 1), a.count(), a.object()),
                    1, 0, -1, -3, -16, -22).needsBufferAddress(),
            row("CalcBPMUnicode", a -> PlayerNative.CalcBPMUnicode(a.text(), a.floatBuffer(1, 1), a.count(),
                    a.object(), null, a.anyInt(), new ArrayList<>()), 1, 0, -1, -3, -16, -22)
                    .raisesOnNullText().needsBufferAddress(),
            row("CalcReplayGain", a -> PlayerNative.CalcReplayGain(a.bytes(), a.floatBuffer(1, 1), a.count(),
                    a.object()), 1, 0, -1, -3, -16).needsBufferAddress(),
            row("CalcReplayGainUnicode", a -> PlayerNative.CalcReplayGainUnicode(a.text(), a.floatBuffer(1, 1),
                    a.count(), a.object(), null), 1, 0, -1, -3, -16).raisesOnNullText().needsBufferAddress(),
            // key: -4 for a null path too (no exception), and for a buffer smaller than its count
            row("CalcKeyUnicode", a -> PlayerNative.CalcKeyUnicode(a.text(), a.intBuffer(1, 1), a.count(),
                    a.object()), 1, -1, -4, -5, -13, -16).buffersCheckedByTheMethod(),
            // The points buffer must be direct and hold the length asked for.
            row("CalcWaveForm", a -> PlayerNative.CalcWaveForm(a.handle(), a.anyLong(), a.byteBuffer(400, 400),
                    a.anyInt(), a.anyDouble()), -1, -3, -4, -28).buffersCheckedByTheMethod(),
            // conversion: the stop buffer may be null, else direct with room for its integer
            row("ConvertFile", a -> PlayerNative.ConvertFile(a.text(), a.text(), a.object(), a.intBuffer(1, 1),
                    a.anyInt(), a.anyInt()), -1, -3, -4, -5, -16, -29).raisesOnNullText()
                    .buffersCheckedByTheMethod());

    /** Rows that start or stop the engine: run on their own, each followed by a clean-up. */
    private static final List<Row> LIFECYCLE_ROWS = List.of(
            row("InitPlayer", a -> PlayerNative.InitPlayer(), 1, -31),
            row("InitPlayer2", a -> PlayerNative.InitPlayer2(a.anyInt()), 1, -31),
            row("InitPlayer3", a -> PlayerNative.InitPlayer3(a.anyInt(), a.anyInt(), a.anyInt()), 1, -31),
            row("CleanupPlayer", a -> PlayerNative.CleanupPlayer(), ANSWERS_ONE));

    // ---- the hostile values; argument set i takes element i modulo each length --------

    private static final int[] DECKS = {-1, Integer.MIN_VALUE, 255, 256, 999, Integer.MAX_VALUE, 1 << 20, 254};
    private static final int[] CARDS = {-1, 200, Integer.MIN_VALUE, Integer.MAX_VALUE, 199, 1000};
    private static final int[] SLOTS = {-1, 65, 64, Integer.MIN_VALUE, Integer.MAX_VALUE};
    private static final int[] BANDS = {-1, 1000, Integer.MIN_VALUE, Integer.MAX_VALUE, 100};
    private static final long[] HANDLES = {0, -1, Long.MIN_VALUE, Long.MAX_VALUE, 0xdeadbeefL, 8};
    private static final int[] INTS = {Integer.MIN_VALUE, -1, Integer.MAX_VALUE, 0, 10001, -10000, 1 << 30};
    private static final float[] FLOATS = {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY,
        -Float.MAX_VALUE, Float.MAX_VALUE, Float.MIN_VALUE, -0.0f};
    private static final double[] DOUBLES = {Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY,
        -Double.MAX_VALUE, Double.MAX_VALUE, Double.MIN_VALUE};
    private static final long[] LONGS = {Long.MIN_VALUE, -1, Long.MAX_VALUE, 0x1_0000_0000L, 0x8000_0000L};
    private static final int[] COUNTS = {1, -1, 0, Integer.MAX_VALUE, 2, Integer.MIN_VALUE, 5};
    private static final String[] COMMANDS = {null, "", "GetVolume(999)", "IsPlaying(255)", "SetVolume(-1,NaN)",
        "GetPosition(2147483647)", "Play(", ")))(((", "SetEqLow(0,99999999999999999999)", "GetLength(-2147483648)",
        "x".repeat(5_000), "Load(7,/no/such/file.mp3,-1,-1)", "GetTone(256)", "SetPan(1e400,NaN)"};
    private static final int ARGUMENT_SETS = 16;

    @TempDir
    static Path work;
    private static int mainCard;
    private static int phonesCard;
    private static Path song;

    @BeforeAll
    static void start() throws IOException {
        PlayerNative.load();
        PlayerNative.CleanupPlayer();
        // Long enough to outlast the table under an emulated, interpreting JVM on a
        // busy machine: a deck that reached the song's end would fall silent and
        // prove nothing about the hostile calls.
        song = writeTone(work.resolve("tone.wav"), 440, 240);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
        PlayerNative.SetBufferSizes(8192, 1024, 8);
    }

    @Test
    void everyMethodAnswersItsCodesAndADeckPlaysOn() throws Exception {
        List<String> faults = new ArrayList<>();
        long rssBefore = residentKiB();

        // Not initialised: every method answers without an engine.
        runTable(ROWS, "not initialised", faults);
        // The set-up methods with hostile arguments, each engine taken down again.
        for (Row row : LIFECYCLE_ROWS) {
            for (int i = 0; i < ARGUMENT_SETS; i++) {
                runOne(row, new Arguments(i), "lifecycle", faults);
                PlayerNative.CleanupPlayer();
            }
        }
        // Whatever the buffer rows stored (the last set was corrected into its bounds)
        // is what the engine now starts with.
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        mainCard = card("hostile");
        phonesCard = card("hostilephones");
        assertTrue(mainCard >= 0 && phonesCard >= 0, PlayerNative.Command("GetSoundcards()"));
        assertEquals(1, PlayerNative.Load(0, song.toString().getBytes(StandardCharsets.UTF_8), mainCard, phonesCard));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.Play(0, true));
        assertTrue(waitUntil(() -> position(0) > 200, 5000), "deck 0 starts playing");

        runTable(ROWS, "deck 0 playing", faults);

        if (!faults.isEmpty()) {
            fail(faults.size() + " hostile calls misbehaved:\n" + String.join("\n", faults));
        }
        // A stray index builds one deck at most; asking about one builds none.
        long grownMiB = (residentKiB() - rssBefore) / 1024;
        // The sanitizer build keeps up to 256 MiB of freed memory in quarantine
        // and pads every allocation, so its resident size grows more for the same work.
        long boundMiB = System.getenv("DECKENGINE_SANITIZED") != null ? 512 : 256;
        assertTrue(grownMiB < boundMiB, "resident memory grew by " + grownMiB + " MiB");

        // Deck 0 plays on, audibly, from where it was: the normaliser, echo and the
        // like only reached decks that do not exist.
        assertEquals(1, PlayerNative.IsPlaying(0));
        int before = position(0);
        assertTrue(waitUntil(() -> position(0) > before + 200, 5000), "deck 0 still advances from " + before);
        assertTrue(waitUntil(() -> levels(0)[0] > 0, 5000), "deck 0 still sounds at " + position(0) + " ms");
    }

    /** Getters write values, never codes: no engine, or no deck, reads as 0. */
    @Test
    void gettersWriteZeroWhereTheyAnswerACode() {
        PlayerNative.CleanupPlayer();
        record Getter(String name, GetterCall call) {
        }
        List<Getter> getters = List.of(
                new Getter("GetPosition", (deck, out) -> PlayerNative.GetPosition(deck, out, 1)),
                new Getter("GetLength", (deck, out) -> PlayerNative.GetLength(deck, out, 1)),
                new Getter("GetVolume", (deck, out) -> PlayerNative.GetVolume(deck, out, 1)),
                new Getter("GetVolumeMonitor", (deck, out) -> PlayerNative.GetVolumeMonitor(deck, out, 1)));
        List<String> wrong = new ArrayList<>();
        for (boolean initialised : new boolean[] {false, true}) {
            if (initialised) {
                assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
            }
            for (Getter g : getters) {
                for (int deck : new int[] {0, -1, Integer.MIN_VALUE, 255, Integer.MAX_VALUE}) {
                    IntBuffer out = intBuffer(1);
                    out.put(0, 0x5a5a5a5a);
                    long answer = g.call.get(deck, out);
                    if (answer != 1 || out.get(0) != 0) {
                        wrong.add(g.name + "(" + deck + ") " + (initialised ? "initialised" : "not initialised")
                                + ": answered " + answer + ", wrote " + out.get(0));
                    }
                }
            }
        }
        PlayerNative.CleanupPlayer();
        assertTrue(wrong.isEmpty(), String.join("\n", wrong));
    }

    /**
     * Every native method the library exports has a row: a method without one
     * answers UnsatisfiedLinkError when called, so calling each row-less method
     * once with empty arguments finds the ones exported since the table was
     * last extended.
     */
    @Test
    void everyExportedMethodHasARow() throws Exception {
        Set<String> tabled = new HashSet<>();
        for (Row row : ROWS) {
            tabled.add(row.method);
        }
        for (Row row : LIFECYCLE_ROWS) {
            tabled.add(row.method);
        }
        PlayerNative.CleanupPlayer();
        Set<String> missing = new TreeSet<>();
        for (Method m : PlayerNative.class.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers()) || tabled.contains(m.getName())) {
                continue;
            }
            Object[] empty = new Object[m.getParameterCount()];
            Class<?>[] types = m.getParameterTypes();
            for (int i = 0; i < types.length; i++) {
                empty[i] = emptyValue(types[i]);
            }
            try {
                m.invoke(null, empty);
                missing.add(m.getName());
            } catch (java.lang.reflect.InvocationTargetException e) {
                if (!(e.getCause() instanceof UnsatisfiedLinkError)) {
                    missing.add(m.getName() + " (raised " + e.getCause() + ")");
                }
            }
        }
        PlayerNative.CleanupPlayer();
        assertTrue(missing.isEmpty(), "exported native methods without a row in HostileArgumentsTest: " + missing);
    }

    // ---- running the table -------------------------------------------------------------

    private static void runTable(List<Row> rows, String phase, List<String> faults) {
        for (Row row : rows) {
            for (int i = 0; i < ARGUMENT_SETS; i++) {
                runOne(row, new Arguments(i), phase, faults);
            }
        }
    }

    private static void runOne(Row row, Arguments a, String phase, List<String> faults) {
        Object answer;
        String where;
        try {
            answer = row.call.call(a);
        } catch (NullPointerException e) {
            where = row.method + " [" + phase + ", set " + a.index + ": " + a.describe() + "]";
            if (!(row.raisesOnNullText && a.gaveNullText)) {
                faults.add(where + ": raised " + e);
            }
            return;
        } catch (Throwable t) {
            faults.add(row.method + " [" + phase + ", set " + a.index + ": " + a.describe() + "]: raised " + t);
            return;
        }
        where = row.method + " [" + phase + ", set " + a.index + ": " + a.describe() + "]";
        if (row.raisesOnNullText && a.gaveNullText) {
            faults.add(where + ": a null text raised no NullPointerException (answered " + answer + ")");
            return;
        }
        if (!(answer instanceof Long code)) {
            return;  // strings and objects: answering at all is the test
        }
        if (!row.ownBufferRule && (a.refusedBuffer || (row.needsBufferAddress && a.bufferWithoutAddress))) {
            if (code != row.bufferRuleAnswer) {
                faults.add(where + ": a refused buffer answered " + code + ", not " + row.bufferRuleAnswer);
            }
            return;
        }
        if (!row.answers.contains(code)) {
            faults.add(where + ": answered " + code + ", not one of " + row.answers);
        }
    }

    // ---- rows ----------------------------------------------------------------------------

    @FunctionalInterface
    private interface NativeCall {
        Object call(Arguments a) throws Throwable;
    }

    @FunctionalInterface
    private interface GetterCall {
        long get(int deck, IntBuffer out);
    }

    private static final class Row {
        final String method;
        final NativeCall call;
        final Set<Long> answers;
        boolean raisesOnNullText;
        boolean needsBufferAddress;
        boolean ownBufferRule;
        long bufferRuleAnswer = -4;

        Row(String method, NativeCall call, long[] answers) {
            this.method = method;
            this.call = call;
            this.answers = new HashSet<>();
            for (long code : answers) {
                this.answers.add(code);
            }
        }

        Row raisesOnNullText() {
            raisesOnNullText = true;
            return this;
        }

        Row needsBufferAddress() {
            needsBufferAddress = true;
            return this;
        }

        Row buffersCheckedByTheMethod() {
            ownBufferRule = true;
            return this;
        }

        Row bufferRuleAnswer(long code) {
            bufferRuleAnswer = code;
            return this;
        }
    }

    private static Row row(String method, NativeCall call, long... answers) {
        return new Row(method, call, answers);
    }

    /**
     * One set of hostile values; the call takes what it needs. Buffers follow
     * the count-or-capacity rule: a buffer is refused when neither the count nor
     * its capacity is the element count the method expects, or when it is direct
     * and too small for what the method writes; a method then answers -4
     * without doing anything. Null and heap buffers have no capacity as far as
     * the engine can tell.
     */
    static final class Arguments {
        final int index;
        boolean gaveNullText;
        boolean refusedBuffer;
        boolean bufferWithoutAddress;
        private final Map<String, Object> used = new LinkedHashMap<>();

        Arguments(int index) {
            this.index = index;
        }

        private <T> T note(String name, T value) {
            used.put(name, value);
            return value;
        }

        private static int pick(int[] values, int i) {
            return values[i % values.length];
        }

        int deck() {
            return note("deck", pick(DECKS, index));
        }

        int card() {
            return note("card", pick(CARDS, index));
        }

        int slot() {
            return note("slot", pick(SLOTS, index));
        }

        int band() {
            return note("band", pick(BANDS, index));
        }

        long handle() {
            return note("handle", HANDLES[index % HANDLES.length]);
        }

        int anyInt() {
            return note("int", pick(INTS, index + used.size()));
        }

        float anyFloat() {
            return note("float", FLOATS[(index + used.size()) % FLOATS.length]);
        }

        double anyDouble() {
            return note("double", DOUBLES[(index + used.size()) % DOUBLES.length]);
        }

        long anyLong() {
            return note("long", LONGS[(index + used.size()) % LONGS.length]);
        }

        boolean bool() {
            return note("bool", index % 2 == 0);
        }

        int count() {
            return note("count", pick(COUNTS, index));
        }

        /** Paths as bytes: null, empty, zeros, bytes that are no UTF-8, a very long one, a missing file. */
        byte[] bytes() {
            byte[] value = switch (index % 6) {
                case 0 -> null;
                case 1 -> new byte[0];
                case 2 -> new byte[] {0, 0, 0};
                case 3 -> new byte[] {(byte) 0xff, (byte) 0xfe, (byte) 0xc0, (byte) 0x80, 0x25, 0x73, 0x25, 0x6e};
                case 4 -> "a".repeat(100_000).getBytes(StandardCharsets.US_ASCII);
                default -> "/no/such/folder/song.mp3".getBytes(StandardCharsets.US_ASCII);
            };
            return note("bytes", value == null ? null : value.length + " bytes", value);
        }

        /** Texts: null, empty, a zero character, printf directives, a very long one, a missing file. */
        String text() {
            String value = switch (index % 6) {
                case 0 -> null;
                case 1 -> "";
                case 2 -> "\u0000";
                case 3 -> "%s%n%s%n\uFFFF\uD800";
                case 4 -> "b".repeat(100_000);
                default -> "/no/such/folder/song.ogg";
            };
            if (value == null) {
                gaveNullText = true;
            }
            return note("text", value == null ? null : value.length() + " chars", value);
        }

        String command() {
            String value = COMMANDS[index % COMMANDS.length];
            if (value == null) {
                gaveNullText = true;
            }
            return note("command", value == null ? null : value.length() > 40 ? value.length() + " chars" : value, value);
        }

        Object object() {
            return note("object", index % 2 == 0 ? null : new Object());
        }

        /**
         * An int buffer for a method that writes {@code writes} elements and
         * expects the count {@code expected}: null, empty, undersized, not
         * direct, or right; the count comes from {@link #count()} and decides
         * with the capacity whether the buffer is refused.
         */
        IntBuffer intBuffer(int writes, int expected) {
            IntBuffer value = switch (index % 5) {
                case 0 -> null;
                case 1 -> intBufferOf(0);
                case 2 -> writes > 1 ? intBufferOf(writes - 1) : intBufferOf(0);
                case 3 -> IntBuffer.allocate(writes);
                default -> intBufferOf(writes);
            };
            judge(value, writes, expected);
            return note("intBuffer", describeBuffer(value), value);
        }

        FloatBuffer floatBuffer(int writes, int expected) {
            FloatBuffer value = switch (index % 5) {
                case 0 -> null;
                case 1 -> floatBufferOf(0);
                case 2 -> writes > 1 ? floatBufferOf(writes - 1) : floatBufferOf(0);
                case 3 -> FloatBuffer.allocate(writes);
                default -> floatBufferOf(writes);
            };
            judge(value, writes, expected);
            return note("floatBuffer", describeBuffer(value), value);
        }

        ByteBuffer byteBuffer(int writes, int expected) {
            ByteBuffer value = switch (index % 5) {
                case 0 -> null;
                case 1 -> ByteBuffer.allocateDirect(0);
                case 2 -> ByteBuffer.allocateDirect(Math.max(0, writes - 1));
                case 3 -> ByteBuffer.allocate(writes);
                default -> ByteBuffer.allocateDirect(writes);
            };
            judge(value, writes, expected);
            return note("byteBuffer", describeBuffer(value), value);
        }

        // The count is read from the same set, so it is known here already.
        private void judge(java.nio.Buffer buffer, int writes, int expected) {
            boolean direct = buffer != null && buffer.isDirect();
            int capacity = direct ? buffer.capacity() : -1;
            int count = pick(COUNTS, index);
            if ((count != expected && capacity != expected) || (direct && capacity < writes)) {
                refusedBuffer = true;
            }
            if (!direct) {
                bufferWithoutAddress = true;
            }
        }

        private <T> T note(String name, Object shown, T value) {
            used.put(name, shown);
            return value;
        }

        private static String describeBuffer(java.nio.Buffer b) {
            if (b == null) {
                return "null";
            }
            return (b.isDirect() ? "direct " : "heap ") + b.capacity();
        }

        String describe() {
            return used.toString();
        }
    }

    // ---- helpers ---------------------------------------------------------------------------

    private static Object emptyValue(Class<?> type) {
        if (type == int.class) {
            return 0;
        }
        if (type == long.class) {
            return 0L;
        }
        if (type == float.class) {
            return 0f;
        }
        if (type == double.class) {
            return 0.0;
        }
        if (type == boolean.class) {
            return false;
        }
        return null;
    }

    static IntBuffer intBufferOf(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asIntBuffer();
    }

    static FloatBuffer floatBufferOf(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }

    private static IntBuffer intBuffer(int capacity) {
        return intBufferOf(capacity);
    }

    private static int position(int deck) {
        IntBuffer out = intBuffer(1);
        PlayerNative.GetPosition(deck, out, 1);
        return out.get(0);
    }

    private static int[] levels(int deck) {
        IntBuffer out = intBuffer(2);
        PlayerNative.GetLevels(deck, out, 2);
        return new int[] {out.get(0), out.get(1)};
    }

    private static boolean waitUntil(java.util.function.BooleanSupplier condition, long timeoutMs)
            throws InterruptedException {
        long until = System.nanoTime() + timeoutMs * 1_000_000L;
        while (System.nanoTime() < until) {
            if (condition.getAsBoolean()) {
                return true;
            }
            Thread.sleep(5);
        }
        return condition.getAsBoolean();
    }

    /** The logical card of the device called {@code name}, from the engine's card list; -1 when absent. */
    private static int card(String name) {
        for (String entry : PlayerNative.Command("GetSoundcards()").split("(?<!\\\\),")) {
            int open = entry.indexOf('[');
            if (open > 0 && entry.startsWith("[" + name + "]", open)) {
                return Integer.parseInt(entry.substring(0, open));
            }
        }
        return -1;
    }

    private static long residentKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }

    /** A 16-bit stereo WAV of a sine at 44.1 kHz. */
    private static Path writeTone(Path file, int hz, int seconds) throws IOException {
        int frames = 44100 * seconds;
        int dataBytes = frames * 4;
        ByteBuffer out = ByteBuffer.allocate(44 + dataBytes).order(ByteOrder.LITTLE_ENDIAN);
        out.put("RIFF".getBytes(StandardCharsets.US_ASCII)).putInt(36 + dataBytes);
        out.put("WAVEfmt ".getBytes(StandardCharsets.US_ASCII)).putInt(16);
        out.putShort((short) 1).putShort((short) 2).putInt(44100).putInt(44100 * 4);
        out.putShort((short) 4).putShort((short) 16);
        out.put("data".getBytes(StandardCharsets.US_ASCII)).putInt(dataBytes);
        // Whole cycles in a second (hz is whole): one second repeats seamlessly.
        ByteBuffer second = ByteBuffer.allocate(44100 * 4).order(ByteOrder.LITTLE_ENDIAN);
        for (int i = 0; i < 44100; i++) {
            short v = (short) Math.round(0.5 * 32767 * Math.sin(2 * Math.PI * hz * i / 44100));
            second.putShort(v).putShort(v);
        }
        byte[] data = out.array();
        for (int s = 0; s < seconds; s++) {
            System.arraycopy(second.array(), 0, data, 44 + s * second.capacity(), second.capacity());
        }
        Files.write(file, data);
        return file;
    }
}
