package deck;

import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.floatBuffer;
import static deck.DeckTestSupport.intBuffer;
import static deck.DeckTestSupport.length;
import static deck.DeckTestSupport.position;
import static deck.DeckTestSupport.waitUntil;
import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntToLongFunction;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=edge:stereo:rate=48000-48000:speed=4;edgephones:stereo:rate=48000-48000:speed=4
// File names outside ASCII need a UTF-8 locale in the JVM:
// ENV: LC_ALL=C.UTF-8

/**
 * The deck methods at their edges, seen from Java: the answers before
 * initialisation and for a deck that cannot exist, the direct-buffer rule,
 * loops during a frame search, the pitch methods, frequency-pitch clamping
 * and path arguments.
 */
class DeckRoutingEdgeCasesTest {
    private static final int SENTINEL = 0x5a5a5a5a;
    private static final float SENTINEL_FLOAT = -123.5f;

    @TempDir
    static Path songs;
    private static Path song;
    private static Path tone;

    private int mainCard;
    private int phonesCard;

    @BeforeAll
    static void loadEngineAndWriteSongs() throws IOException {
        PlayerNative.load();
        song = DeckTestSupport.writeWav(songs.resolve("beats.wav"), DeckTestSupport.beatSong(120, 20, 330, 1000));
        tone = DeckTestSupport.writeWav(songs.resolve("a4.wav"), DeckTestSupport.sine(440, 20, 0.8));
    }

    @BeforeEach
    @AfterEach
    void notInitialised() {
        PlayerNative.CleanupPlayer();
        PlayerNative.SetDebug(false);
    }

    private void initialise() {
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 48000));
        mainCard = card("edge");
        phonesCard = card("edgephones");
        assertTrue(mainCard >= 0 && phonesCard >= 0, PlayerNative.Command("GetSoundcards()"));
    }

    private void loadAudible(int deck, Path file) {
        assertEquals(1, PlayerNative.Load(deck, file.toString().getBytes(StandardCharsets.UTF_8), mainCard, phonesCard));
        assertEquals(1, PlayerNative.SetVolume(deck, 10000));
        assertEquals(1, PlayerNative.SetVolumeMonitor(deck, 10000));
    }

    private static String debugLog() throws IOException {
        return Files.readString(Path.of("VTPNdebug.log"), StandardCharsets.ISO_8859_1);
    }

    // ---- answers without a deck ------------------------------------------------------

    private record Routed(String method, IntToLongFunction call, long beforeInit, long missingDeck) {
    }

    private static final List<Routed> ROUTED = List.of(
            new Routed("Unload", PlayerNative::Unload, -2, -2),
            new Routed("IsPlaying", PlayerNative::IsPlaying, 0, 0),
            new Routed("GetChannelHandle", PlayerNative::GetChannelHandle, -1, 0),
            new Routed("SetBufferSize", d -> PlayerNative.SetBufferSize(d, 4096), -1, -2),
            new Routed("Play", d -> PlayerNative.Play(d, true), -2, -2),
            new Routed("Stop", PlayerNative::Stop, -2, -2),
            new Routed("SetPosition", d -> PlayerNative.SetPosition(d, 1000), 1, 1),
            new Routed("SetReverse", d -> PlayerNative.SetReverse(d, true), -1, -2),
            new Routed("SetScratchMode", d -> PlayerNative.SetScratchMode(d, false), -2, -2),
            new Routed("FrameSearchForward", d -> PlayerNative.FrameSearchForward(d, 500), 0, -2),
            new Routed("FrameSearchBackward", d -> PlayerNative.FrameSearchBackward(d, 500), 0, -2),
            new Routed("SetFrameSearchLength", d -> PlayerNative.SetFrameSearchLength(d, 100), 0, -2),
            new Routed("SetPitch", d -> PlayerNative.SetPitch(d, 10f), 0, -2),
            new Routed("SetPitchShifter", d -> PlayerNative.SetPitchShifter(d, 10f), 0, -2),
            new Routed("SetTimeStretcher", d -> PlayerNative.SetTimeStretcher(d, 5000), 0, -2),
            new Routed("SetFrequencyPitch", d -> PlayerNative.SetFrequencyPitch(d, 5000), -2, -2),
            new Routed("SetFrequencyPitchEx", d -> PlayerNative.SetFrequencyPitchEx(d, 100.0), -2, -2),
            new Routed("SetLoop", d -> PlayerNative.SetLoop(d, true, false), 1, 1),
            new Routed("SetLoopPoints", d -> PlayerNative.SetLoopPoints(d, 0, 1000), 1, 1),
            new Routed("IsLooping", PlayerNative::IsLooping, 0, -2),
            new Routed("SetEqLow", d -> PlayerNative.SetEqLow(d, 5000), -2, -2),
            new Routed("SetEqMid", d -> PlayerNative.SetEqMid(d, 5000), -2, -2),
            new Routed("SetEqHigh", d -> PlayerNative.SetEqHigh(d, 5000), -2, -2),
            new Routed("SetEqBandWidth", d -> PlayerNative.SetEqBandWidth(d, 1f), -2, -2),
            new Routed("SetEcho", d -> PlayerNative.SetEcho(d, true, 1, 1, 1, 1), -1, -2),
            new Routed("SetFlanger", d -> PlayerNative.SetFlanger(d, true, 0.5f, 0.5f, 0.5f, 0.1f), 0, -2),
            new Routed("SetCutOff", d -> PlayerNative.SetCutOff(d, 5000), -1, -2),
            new Routed("SetResonance", d -> PlayerNative.SetResonance(d, 5000), -1, -2),
            new Routed("SetHighPassCutOff", d -> PlayerNative.SetHighPassCutOff(d, 5000), -1, -2),
            new Routed("SetHighPassResonance", d -> PlayerNative.SetHighPassResonance(d, 5000), -1, -2),
            new Routed("EnableLowPass", d -> PlayerNative.EnableLowPass(d, true), -1, -2),
            new Routed("EnableHighPass", d -> PlayerNative.EnableHighPass(d, true), -1, -2),
            new Routed("SetGain", d -> PlayerNative.SetGain(d, 5000), 1, 1),
            new Routed("SetPan", d -> PlayerNative.SetPan(d, 5000), 1, 1),
            new Routed("SetVolume", d -> PlayerNative.SetVolume(d, 5000), -2, -2),
            new Routed("SetVolumeMonitor", d -> PlayerNative.SetVolumeMonitor(d, 5000), -2, -2),
            new Routed("SetMute", d -> PlayerNative.SetMute(d, false), -2, -2),
            new Routed("SetMuteMonitor", d -> PlayerNative.SetMuteMonitor(d, false), -2, -2),
            new Routed("AGCenable", d -> PlayerNative.AGCenable(d, true), -1, -2),
            new Routed("AGCsetAttackDelay", d -> PlayerNative.AGCsetAttackDelay(d, 10, 100), -1, -2),
            new Routed("AGCsetOutputLevel", d -> PlayerNative.AGCsetOutputLevel(d, -12f), -1, -2),
            new Routed("CalcSongLengthRaw", d -> PlayerNative.CalcSongLengthRaw(d, intBuffer(1), 1), -1, -2));

    @Test
    void deckMethodsAnswerTheirCodesBeforeInitialisationAndForDeckMinusOne() {
        List<Executable> checks = new ArrayList<>();
        for (Routed r : ROUTED) {
            long answer = r.call.applyAsLong(0);
            checks.add(() -> assertEquals(r.beforeInit, answer, r.method + " before InitPlayer"));
        }
        checks.addAll(engineWideAnswers(-1, "before InitPlayer"));

        initialise();
        for (Routed r : ROUTED) {
            long answer = r.call.applyAsLong(-1);
            checks.add(() -> assertEquals(r.missingDeck, answer, r.method + " for deck -1"));
        }
        checks.addAll(engineWideAnswers(1, "once initialised"));
        assertAll(checks);
    }

    /** GetTone for deck 0 (or -1) and the normaliser calls; called now, judged later. */
    private static List<Executable> engineWideAnswers(long expected, String when) {
        String tone = PlayerNative.GetTone(expected == 1 ? -1 : 0);
        long enable = PlayerNative.EnableNormalizer(false);
        long settings = PlayerNative.SetNormalizer(5000f, 0.1f, 20f);
        long gain = PlayerNative.SetNormalizerGain(1.0f);
        return List.of(
                () -> assertEquals("", tone, "GetTone without a deck " + when),
                () -> assertEquals(expected, enable, "EnableNormalizer " + when),
                () -> assertEquals(expected, settings, "SetNormalizer " + when),
                () -> assertEquals(expected, gain, "SetNormalizerGain " + when));
    }

    @Test
    void gettersWriteWhatTheCoreAnswersWithoutADeck() {
        IntBuffer volume = intBuffer(1);
        IntBuffer position = intBuffer(1);
        IntBuffer songLength = intBuffer(1);
        IntBuffer levels = intBuffer(2);
        FloatBuffer tempo = floatBuffer(1);
        volume.put(0, SENTINEL);
        position.put(0, SENTINEL);
        songLength.put(0, SENTINEL);
        levels.put(0, SENTINEL).put(1, SENTINEL);
        tempo.put(0, SENTINEL_FLOAT);

        assertEquals(1, PlayerNative.GetVolume(0, volume, 1));
        assertEquals(0, volume.get(0), "GetVolume before InitPlayer writes 0");
        assertEquals(1, PlayerNative.GetPosition(0, position, 1));
        assertEquals(0, position.get(0), "GetPosition before InitPlayer writes 0, not the core's -1");
        assertEquals(1, PlayerNative.GetLength(0, songLength, 1));
        assertEquals(0, songLength.get(0), "GetLength before InitPlayer writes 0");
        assertEquals(1, PlayerNative.GetLevels(0, levels, 2));
        assertEquals(SENTINEL, levels.get(0), "GetLevels before InitPlayer writes nothing");
        assertEquals(1, PlayerNative.GetBPM(0, tempo, 1));
        assertEquals(0.0f, tempo.get(0), "GetBPM before InitPlayer writes 0.0");

        initialise();
        volume.put(0, SENTINEL);
        assertEquals(1, PlayerNative.GetVolume(-1, volume, 1));
        assertEquals(0, volume.get(0), "GetVolume for deck -1 writes 0");
        assertEquals(1, PlayerNative.GetPosition(-1, position, 1));
        assertEquals(0, position.get(0), "GetPosition for deck -1 writes 0, not the core's -2");
        assertEquals(1, PlayerNative.GetLevels(-1, levels, 2));
        assertEquals(SENTINEL, levels.get(1), "GetLevels for deck -1 writes nothing");
        tempo.put(0, SENTINEL_FLOAT);
        assertEquals(1, PlayerNative.GetBPM(-1, tempo, 1));
        assertEquals(0.0f, tempo.get(0), "GetBPM for deck -1 writes 0.0");
    }

    @Test
    void setVolumeReachesADeckOnlyOnceInitialisedCreatingItOnFirstUse() {
        assertEquals(-2, PlayerNative.SetVolume(0, 7000), "before InitPlayer");
        initialise();
        assertEquals(1, PlayerNative.SetVolume(3, 7000), "deck 3 is created on first use");
        assertEquals(-2, PlayerNative.SetVolume(-1, 7000));
        // The stored volume is the one the deck's output starts with once a song plays.
        loadAudible(0, song);
        assertEquals(1, PlayerNative.SetVolume(0, 7000));
        assertEquals(7000, DeckTestSupport.volume(0), 1.0);
    }

    /** An empty deck does not start playing; transport on stray indices builds no decks. */
    @Test
    void emptyAndMissingDecksStayStoppedAndCostNothing() throws Exception {
        initialise();
        assertEquals(-5, PlayerNative.Play(0, true), "deck 0 has no song");
        assertEquals(0, PlayerNative.IsPlaying(0));
        // A setter on a deck never used keeps its value for the deck's first song.
        assertEquals(1, PlayerNative.SetVolume(7, 3000));
        assertEquals(1, PlayerNative.Load(7, song.toString().getBytes(StandardCharsets.UTF_8), mainCard, phonesCard));
        assertEquals(3000, DeckTestSupport.volume(7), 1.0);

        // Every deck costs its output ring (a megabyte) and its time stretcher:
        // a polling loop that stops stray indices must not build one each.
        long before = virtualMemoryKb();
        for (int deck = 8; deck < 256; deck++) {
            assertEquals(-5, PlayerNative.Play(deck, true));
            assertEquals(1, PlayerNative.Stop(deck));
            assertEquals(1, PlayerNative.Unload(deck));
            assertEquals(1, PlayerNative.SetVolume(deck, 5000), "a setter stores its value");
            assertEquals(0, PlayerNative.IsPlaying(deck));
        }
        long grownKb = virtualMemoryKb() - before;
        assertTrue(grownKb < 32 * 1024, "248 stray decks took " + grownKb + " kB");
    }

    /** The process's virtual size: a deck's ring is reserved when the deck is built. */
    private static long virtualMemoryKb() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmSize:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmSize in /proc/self/status");
    }

    // ---- output buffers ----------------------------------------------------------------

    @Test
    void countOrCapacityDecidesAndNothingIsWrittenPastABuffer() throws Exception {
        initialise();
        loadAudible(0, song);
        assertEquals(1, PlayerNative.SetVolume(0, 4000));

        // Capacity 1, count 5: the capacity matches.
        IntBuffer one = intBuffer(1);
        assertEquals(1, PlayerNative.GetVolume(0, one, 5));
        assertEquals(4000, one.get(0), 1.0);
        // Capacity 4, count 5: neither matches; -4 and nothing written.
        IntBuffer four = intBuffer(4);
        four.put(0, SENTINEL);
        assertEquals(-4, PlayerNative.GetVolume(0, four, 5));
        assertEquals(SENTINEL, four.get(0));
        // Capacity 4, count 1: the count matches; only element 0 is written.
        four.put(1, SENTINEL);
        assertEquals(1, PlayerNative.GetVolume(0, four, 1));
        assertEquals(4000, four.get(0), 1.0);
        assertEquals(SENTINEL, four.get(1));
        // A null buffer with the right count: nothing to write into; a wrong count: -4.
        assertEquals(1, PlayerNative.GetVolume(0, null, 1));
        assertEquals(-4, PlayerNative.GetVolume(0, null, 2));

        // Count 2 on a buffer of capacity 1 that sits in front of other data:
        // the count matches, but the second level would land on the neighbour.
        ByteBuffer block = ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder());
        block.putInt(4, SENTINEL);
        IntBuffer front = block.slice(0, 4).order(ByteOrder.nativeOrder()).asIntBuffer();
        assertEquals(1, front.capacity());
        assertEquals(-4, PlayerNative.GetLevels(0, front, 2));
        assertEquals(SENTINEL, block.getInt(4));
        IntBuffer two = intBuffer(2);
        assertEquals(1, PlayerNative.GetLevels(0, two, 7), "capacity 2 matches");

        // A heap buffer has no address: the getters answer 1 and write nothing,
        // CalcSongLengthRaw answers -4.
        IntBuffer heap = IntBuffer.allocate(1);
        heap.put(0, SENTINEL);
        assertEquals(1, PlayerNative.GetPosition(0, heap, 1));
        assertEquals(SENTINEL, heap.get(0));
        assertEquals(-4, PlayerNative.CalcSongLengthRaw(0, heap, 1));
        assertEquals(-4, PlayerNative.CalcSongLengthRaw(0, intBuffer(3), 2));

        // The raw length of 20 s of 16-bit stereo, and the length in ms.
        IntBuffer raw = intBuffer(1);
        assertEquals(1, PlayerNative.CalcSongLengthRaw(0, raw, 9));
        assertEquals(20 * 44100 * 4, raw.get(0));
        assertEquals(20000, length(0));
    }

    // ---- loops, pitch and speed -----------------------------------------------------------

    @Test
    void setLoopDuringAFrameSearchChangesNothingAndStillAnswersOne() {
        initialise();
        loadAudible(0, song);
        assertEquals(1, PlayerNative.SetPosition(0, 5000));
        assertEquals(1, PlayerNative.FrameSearchForward(0, 500));
        assertEquals(1, PlayerNative.IsLooping(0), "a frame search loops its frame");
        assertEquals(5500, position(0), "the position is frozen at the frame");

        assertEquals(1, PlayerNative.SetLoop(0, false, false));
        assertEquals(1, PlayerNative.IsLooping(0), "the loop of the frame search stays");
        assertEquals(1, PlayerNative.SetLoopPoints(0, 1000, 2000));
        assertEquals(5500, position(0));

        // Play ends the frame search and its loop; then SetLoop reaches the deck again.
        assertEquals(1, PlayerNative.Play(0, true));
        assertEquals(0, PlayerNative.IsLooping(0));
        assertEquals(1, PlayerNative.SetLoop(0, true, false));
        assertEquals(1, PlayerNative.IsLooping(0));
    }

    @Test
    void setPitchAndSetPitchShifterHaveTheSameEffect() throws Exception {
        initialise();
        loadAudible(0, tone);
        assertEquals(0, PlayerNative.SetPitchShifter(0, 50f), "the deck has no pitch shifter");
        assertEquals(0, PlayerNative.SetPitch(0, 50f));
        assertEquals(1, PlayerNative.Play(0, true));
        assertTrue(waitUntil(() -> position(0) > 3000, 20000), "the deck plays");
        assertEquals("A 4", audibleTone(0));

        // A key change of +50 % would play E 5; neither method changes the key.
        long pitch = PlayerNative.SetPitch(0, 50f);
        long shifter = PlayerNative.SetPitchShifter(0, 50f);
        assertEquals(shifter, pitch);
        int from = position(0);
        assertTrue(waitUntil(() -> position(0) > from + 2000, 20000));
        assertEquals("A 4", audibleTone(0));
    }

    /** The deck's note once its output carries sound ("C 0" is silence, as while a stream catches up). */
    private static String audibleTone(int deck) throws InterruptedException {
        String[] note = {""};
        waitUntil(() -> !(note[0] = PlayerNative.GetTone(deck)).equals("C 0"), 10000);
        return note[0];
    }

    /**
     * How fast deck 0 plays against deck 1 over about half a second. The decks
     * share one device, whose clock may wait for a late stream now and then:
     * against each other their speeds are exact.
     */
    private static double speedAgainstDeckOne() throws InterruptedException {
        int first0 = position(0);
        int first1 = position(1);
        Thread.sleep(500);
        int last0 = position(0);
        int last1 = position(1);
        return (double) (last0 - first0) / (last1 - first1);
    }

    @Test
    void frequencyPitchIsClampedBeforeItReachesTheDeck() throws Exception {
        initialise();
        loadAudible(0, song);
        loadAudible(1, song);
        PlayerNative.SetDebug(true);
        assertEquals(1, PlayerNative.Play(0, true));
        assertEquals(1, PlayerNative.Play(1, true));
        assertTrue(waitUntil(() -> position(0) > 500 && position(1) > 500, 20000));
        assertEquals(1.0, speedAgainstDeckOne(), 0.1, "the same speed");

        assertEquals(1, PlayerNative.SetFrequencyPitch(0, 20000));
        assertTrue(debugLog().contains("\n==========\nSetFrequencyPitch(0, 10000.000000)\n==========\n"),
                "20000 reaches the deck as 10000.0");
        assertEquals(2.0, speedAgainstDeckOne(), 0.2, "twice the speed");

        assertEquals(1, PlayerNative.SetFrequencyPitch(0, -5));
        assertTrue(debugLog().contains("\n==========\nSetFrequencyPitch(0, 0.000000)\n==========\n"),
                "-5 reaches the deck as 0.0");
        Thread.sleep(100); // blocks already mixed at the old speed
        assertEquals(0.0, speedAgainstDeckOne(), 0.02, "standing still");
    }

    // ---- paths -------------------------------------------------------------------------

    @Test
    void loadUnicodeWithANullPathRaisesAndLeavesTheDeckAlone() {
        assertThrows(NullPointerException.class, () -> PlayerNative.LoadUnicode(0, null, 0, 0), "before InitPlayer");
        initialise();
        loadAudible(0, song);
        assertThrows(NullPointerException.class, () -> PlayerNative.LoadUnicode(0, null, mainCard, phonesCard));
        // A load that reached the deck would have unloaded the song first.
        assertEquals(20000, length(0));
        assertNotEquals(0, PlayerNative.GetChannelHandle(0));
    }

    @Test
    void loadPassesPathBytesUnchangedAndAnEmptyArrayAsAnEmptyPath() throws Exception {
        initialise();
        PlayerNative.SetDebug(true);
        assertEquals(-16, PlayerNative.Load(0, new byte[0], mainCard, phonesCard), "an empty path opens nothing");
        assertTrue(debugLog().contains("\n==========\nfile loaded(0, )\n==========\n"));
        assertEquals(-16, PlayerNative.Load(0, null, mainCard, phonesCard), "a null array is an empty path");

        // A name outside ASCII: UTF-8 bytes from Load, and LoadUnicode's string.
        Path named = Files.copy(song, songs.resolve("sång för dj ♫.wav"));
        assertEquals(1, PlayerNative.Load(0, named.toString().getBytes(StandardCharsets.UTF_8), mainCard, phonesCard));
        assertEquals(20000, length(0));
        assertEquals(1, PlayerNative.LoadUnicode(1, named.toString(), mainCard, phonesCard));
        assertEquals(20000, length(1));
    }

    @Test
    void channelHandleNamesTheLoadedOutput() {
        initialise();
        assertEquals(0, PlayerNative.GetChannelHandle(0), "no song, no output channel");
        loadAudible(0, song);
        loadAudible(1, song);
        long first = PlayerNative.GetChannelHandle(0);
        long second = PlayerNative.GetChannelHandle(1);
        assertTrue(first > 0 && first <= 0xffffffffL, "a 32-bit handle: " + first);
        assertTrue(second > 0 && second <= 0xffffffffL, "a 32-bit handle: " + second);
        assertNotEquals(first, second);
        assertEquals(1, PlayerNative.Unload(0));
        assertEquals(0, PlayerNative.GetChannelHandle(0));
    }
    // ---- text commands -------------------------------------------------------------------

    @Test
    void deckCommandsReachTheDecks() {
        assertEquals("not Playing!", PlayerNative.Command("Play(0,true)"), "before InitPlayer");
        assertEquals("0.000000", PlayerNative.Command("GetBPM(0)"));
        initialise();
        assertEquals("File loaded", PlayerNative.Command("Load(0," + song + "," + mainCard + "," + phonesCard + ")"));
        assertEquals("File properly not loaded!", PlayerNative.Command("Load(1,,0,0)"));
        assertEquals("20000", PlayerNative.Command("GetLength(0)"));
        assertEquals("8000", PlayerNative.Command("SetVolume(0,8000)"));
        assertEquals(8000, Integer.parseInt(PlayerNative.Command("GetVolume(0)")), 1);
        assertEquals("Position set!", PlayerNative.Command("SetPosition(0,4000)"));
        assertEquals("4000", PlayerNative.Command("GetPosition(0)"));
        assertEquals("LoopPoints set!", PlayerNative.Command("SetLoopPoints(0,4000,6000)"));
        assertEquals("Loop set!", PlayerNative.Command("SetLoop(0,true,false)"));
        assertEquals(1, PlayerNative.IsLooping(0));
        assertEquals("EQ Low set!", PlayerNative.Command("SetEqLow(0,10000)"));
        assertEquals("10000", PlayerNative.Command("GetEqLow(0)"));
        assertEquals("FrequencyPitch (6000.000000) set!", PlayerNative.Command("SetFrequencyPitch(0,6000)"));
        assertEquals("", PlayerNative.Command("Play(0)"), "Play takes two arguments");
        assertEquals("Playing!", PlayerNative.Command("Play(0,true)"));
        assertEquals("true", PlayerNative.Command("IsPlaying(0)"));
        assertTrue(PlayerNative.Command("GetLevel(0)").matches("\\d+,\\d+"));
        assertEquals("Channel stopped!", PlayerNative.Command("Stop(0)"));
        assertEquals("false", PlayerNative.Command("IsPlaying(0)"));
        assertEquals("0", PlayerNative.Command("GetPosition(0)"));
    }
}
