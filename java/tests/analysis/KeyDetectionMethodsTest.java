package analysis;

import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=keyroom:stereo:rate=44100-44100:speed=4

/**
 * CalcKeyUnicode and the CalcKey command from Java: songs in known keys in
 * every container and at every rate the decoders give, detuned as records
 * are, keyless audio, and the arguments the engine refuses.
 */
class KeyDetectionMethodsTest {
    @TempDir
    static Path dir;

    @BeforeAll
    static void start() {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    private static long calcKey(Path path, IntBuffer key) {
        return PlayerNative.CalcKeyUnicode(path.toString(), key, 1, null);
    }

    /** tonic, minor, cents off A = 440, rate, channels, format, drums. */
    static Stream<Arguments> songs() {
        return Stream.of(
                Arguments.of(0, false, 0.0, 44100, 2, "wav", true),      // C major
                Arguments.of(9, true, 0.0, 48000, 1, "wav", false),      // A minor
                Arguments.of(6, false, 28.0, 22050, 2, "flac", true),    // F# major, sharp
                Arguments.of(2, true, -27.0, 96000, 2, "flac", false),   // D minor, flat
                Arguments.of(3, false, -15.0, 44100, 2, "mp3", true),    // D# major
                Arguments.of(7, true, 20.0, 22050, 1, "mp3", true),      // G minor
                Arguments.of(11, false, 0.0, 88200, 1, "flac", false),   // B major
                Arguments.of(1, true, 12.0, 32000, 2, "mp3", false),     // C# minor
                Arguments.of(4, true, -30.0, 48000, 2, "mp3", true),     // E minor, flat
                Arguments.of(10, false, 25.0, 44100, 1, "wav", true));   // A# major, sharp
    }

    @ParameterizedTest(name = "{0} minor={1} {2} cents {3} Hz {4} ch {5} drums={6}")
    @MethodSource("songs")
    void songsInAKnownKey(int tonic, boolean minor, double cents, int rate, int channels, String format,
            boolean drums) throws Exception {
        int expected = KeySongs.code(tonic, minor);
        Path song = KeySongs.write(dir, "key" + expected + "-" + rate + "-" + format,
                KeySongs.song(tonic, minor, cents, rate, channels, drums), channels, rate, format);
        IntBuffer key = intBuffer(1);
        key.put(0, -99);
        assertEquals(1, calcKey(song, key));
        assertEquals(KeySongs.name(expected), KeySongs.name(key.get(0)), song.getFileName().toString());
    }

    @Test
    void keylessAudioAnswersZero() throws Exception {
        IntBuffer key = intBuffer(1);
        Path drums = KeySongs.write(dir, "drums", KeySongs.drumsOnly(16, 44100, 2), 2, 44100, "mp3");
        key.put(0, -99);
        assertEquals(1, calcKey(drums, key));
        assertEquals(0, key.get(0), "drums alone");
        Path silence = AnalysisFiles.writeWav(dir.resolve("silence.wav"), new short[2 * 44100 * 5], 2, 44100);
        key.put(0, -99);
        assertEquals(1, calcKey(silence, key));
        assertEquals(0, key.get(0), "silence");
    }

    @Test
    void filesThatCannotBeDecodedAnswerMinusSixteen() throws Exception {
        IntBuffer key = intBuffer(1);
        Path text = Files.writeString(dir.resolve("notes.mp3"), "not a song at all\n".repeat(200));
        assertEquals(-16, calcKey(text, key));
        assertEquals(-16, calcKey(dir.resolve("missing.flac"), key));
    }

    @Test
    void argumentsTheEngineCannotUse() throws Exception {
        Path song = KeySongs.write(dir, "args", KeySongs.song(0, false, 0, 44100, 2, false), 2, 44100, "wav");
        assertEquals(-4, PlayerNative.CalcKeyUnicode(null, intBuffer(1), 1, null), "null path, no exception");
        assertEquals(-4, PlayerNative.CalcKeyUnicode(song.toString(), intBuffer(1), 2, null), "buffer short of count");
        assertEquals(-4, PlayerNative.CalcKeyUnicode(song.toString(), intBuffer(1), 0, null), "count 0");
        assertEquals(-4, PlayerNative.CalcKeyUnicode(song.toString(), null, 1, null), "no buffer");
        assertEquals(-4, PlayerNative.CalcKeyUnicode(song.toString(), IntBuffer.allocate(1), 1, null), "not direct");
        // A larger buffer than the count is fine; only element 0 is written.
        IntBuffer four = intBuffer(4);
        four.put(1, 77);
        assertEquals(1, PlayerNative.CalcKeyUnicode(song.toString(), four, 2, null));
        assertEquals(1, four.get(0), "C major");
        assertEquals(77, four.get(1));
    }

    @Test
    void progressRunsFromZeroToOneHundred() throws Exception {
        Path song = KeySongs.write(dir, "progress", KeySongs.song(5, false, 0, 44100, 2, true), 2, 44100, "flac");
        Progress progress = new Progress();
        IntBuffer key = intBuffer(1);
        assertEquals(1, PlayerNative.CalcKeyUnicode(song.toString(), key, 1, progress));
        assertEquals(KeySongs.name(6), KeySongs.name(key.get(0)), "F major");
        assertEquals(0, progress.values.get(0));
        assertEquals(100, progress.values.get(progress.values.size() - 1));
        assertTrue(progress.values.size() > 5, "progress calls: " + progress.values);
        for (int i = 1; i < progress.values.size(); i++) {
            assertTrue(progress.values.get(i) > progress.values.get(i - 1), "monotonic: " + progress.values);
        }
        // An object without setValue changes nothing.
        assertEquals(1, PlayerNative.CalcKeyUnicode(song.toString(), key, 1, new Object()));
        assertEquals(6, key.get(0));
    }

    @Test
    void theCommandRowAnswersNumberNameAndCamelotCode() throws Exception {
        Path aMinor = KeySongs.write(dir, "command-a-minor", KeySongs.song(9, true, 0, 44100, 2, true), 2, 44100, "wav");
        Path eFlat = KeySongs.write(dir, "command-d-sharp", KeySongs.song(3, false, 10, 44100, 2, false), 2, 44100,
                "wav");
        Path drums = KeySongs.write(dir, "command-drums", KeySongs.drumsOnly(12, 44100, 1), 1, 44100, "wav");
        assertEquals("22 A minor 8A", PlayerNative.Command("CalcKey(" + aMinor + ")"));
        assertEquals("4 D# major 5B", PlayerNative.Command("CalcKey(" + eFlat + ")"));
        assertEquals("0 no key", PlayerNative.Command("CalcKey(" + drums + ")"));
        assertEquals("-16", PlayerNative.Command("CalcKey(" + dir.resolve("none.wav") + ")"));
        assertEquals("", PlayerNative.Command("CalcKey()"), "a path is needed");
        // Not among the words applications list.
        assertTrue(!List.of(PlayerNative.Command("GetFunctions()").split(",")).contains("CalcKey"));
    }

    @Test
    void analysesRunSideBySideWithAPlayingDeck() throws Exception {
        int[][] keys = {{0, 0}, {7, 1}, {2, 0}, {9, 1}, {5, 0}, {11, 1}};
        List<Path> files = new ArrayList<>();
        for (int[] k : keys) {
            files.add(KeySongs.write(dir, "side-" + k[0] + "-" + k[1], KeySongs.song(k[0], k[1] == 1, 0, 44100, 2,
                    true), 2, 44100, "wav"));
        }
        int card = -1;
        String[] cards = PlayerNative.Command("GetSoundcards()").split(",");
        for (int i = 0; i < cards.length; i++) {
            if (cards[i].contains("keyroom")) {
                card = i;
            }
        }
        assertTrue(card >= 0, String.join(",", cards));
        assertEquals(1, PlayerNative.Load(0, files.get(0).toString().getBytes(StandardCharsets.UTF_8), card, card));
        assertEquals(1, PlayerNative.Play(0, true));
        ExecutorService pool = Executors.newFixedThreadPool(3);
        try {
            List<Future<Integer>> answers = new ArrayList<>();
            for (int round = 0; round < 2; round++) {
                for (Path file : files) {
                    answers.add(pool.submit(() -> {
                        IntBuffer key = intBuffer(1);
                        long result = calcKey(file, key);
                        return result == 1 ? key.get(0) : (int) result;
                    }));
                }
            }
            // A ReplayGain analysis beside them.
            Future<Long> gain = pool.submit(() -> PlayerNative.CalcReplayGainUnicode(files.get(1).toString(),
                    AnalysisFiles.floatBuffer(1), 1, null, null));
            for (int i = 0; i < answers.size(); i++) {
                int[] k = keys[i % keys.length];
                assertEquals(KeySongs.name(KeySongs.code(k[0], k[1] == 1)), KeySongs.name(answers.get(i).get()),
                        files.get(i % keys.length).getFileName().toString());
            }
            assertEquals(1, gain.get());
            assertEquals(1, PlayerNative.IsPlaying(0), "the deck played on");
        } finally {
            pool.shutdown();
            PlayerNative.Stop(0);
            PlayerNative.Unload(0);
        }
    }
}
