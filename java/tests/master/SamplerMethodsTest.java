package master;

import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.intBuffer;
import static deck.DeckTestSupport.sine;
import static deck.DeckTestSupport.waitUntil;
import static deck.DeckTestSupport.writeWav;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport;
import model.PlayerNative;

// One stereo card, captured, with a clock four times real time:
// ENV: DECKENGINE_VIRTUAL_DEVICES=main:stereo:rate=44100-44100:speed=4:capture=sampler-main.wav

/**
 * Jingles fired from the sampler over a playing deck, driven only through
 * {@link PlayerNative}, and judged from what the card played.
 */
class SamplerMethodsTest {
    private static final int RATE = 44100;
    private static final Path CAPTURE = Path.of("sampler-main.wav");
    private static final double DECK_HZ = 330;
    private static final double JINGLE_HZ = 1000;
    private static final int JINGLE_MS = 300;

    @TempDir
    static Path songs;

    @BeforeAll
    static void start() throws IOException {
        PlayerNative.load();
        Files.deleteIfExists(CAPTURE);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    @Test
    void jinglesFiredOverAPlayingDeckAreHeardEachTime() throws Exception {
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        int main = card("main");
        assertTrue(main >= 0, PlayerNative.Command("GetSoundcards()"));
        byte[] song = bytes(writeWav(songs.resolve("song.wav"), sine(DECK_HZ, 30, 0.2)));
        Path jingle = writeWav(songs.resolve("jingle-\u00fc.wav"), sine(JINGLE_HZ, JINGLE_MS / 1000.0, 0.3));

        assertEquals(1, PlayerNative.SetupSampler(main));
        assertEquals(1, PlayerNative.LoadSampleUnicode(4, jingle.toString()));
        assertEquals(1, PlayerNative.LoadSample(64, bytes(jingle)));
        assertEquals(1, PlayerNative.SetSampleVolume(4, 10000));

        assertEquals(1, PlayerNative.Load(0, song, main, main));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.Play(0, true));
        Thread.sleep(100);

        // Three shots from two slots, each left to finish.
        for (int slot : new int[] {4, 64, 4}) {
            assertEquals(1, PlayerNative.PlaySample(slot, false));
            assertTrue(waitUntil(() -> samplePosition(slot) == JINGLE_MS, 5000), "slot " + slot + " finishes");
            Thread.sleep(100);
        }
        // Prepared paused and never started: not heard.
        assertEquals(1, PlayerNative.PlaySample(4, true));
        Thread.sleep(150);
        assertEquals(0, samplePosition(4));
        assertEquals(1, PlayerNative.UnloadSample(4));
        assertEquals(-24, PlayerNative.GetSamplePosition(4, intBuffer(1), 1), "unloaded");
        PlayerNative.CleanupPlayer();

        DeckTestSupport.Capture capture = DeckTestSupport.readWav(CAPTURE);
        float[] left = capture.left;
        int window = RATE / 50;
        int bursts = 0;
        boolean inBurst = false;
        int deckWindows = 0;
        int windows = 0;
        for (int at = 0; at + window <= left.length; at += window) {
            boolean jingleHeard = capture.toneAmplitude(JINGLE_HZ, at, window) > 0.15;
            if (jingleHeard && !inBurst) {
                bursts++;
            }
            inBurst = jingleHeard;
            if (capture.toneAmplitude(DECK_HZ, at, window) > 0.15) {
                deckWindows++;
                if (jingleHeard) {
                    windows++;
                }
            }
        }
        assertEquals(3, bursts, "every shot is heard once, the paused one never");
        assertTrue(windows >= 2 * (JINGLE_MS / 20) && deckWindows > windows,
                "the jingles sound over the deck: " + windows + " of " + deckWindows);
    }

    /** A card without a device refuses the sampler, and the slots stay loaded where they were. */
    @Test
    void aCardWithoutADeviceKeepsTheSlots() throws Exception {
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        int main = card("main");
        assertTrue(main >= 0, PlayerNative.Command("GetSoundcards()"));
        Path jingle = writeWav(songs.resolve("kept.wav"), sine(JINGLE_HZ, JINGLE_MS / 1000.0, 0.3));
        assertEquals(1, PlayerNative.SetupSampler(main));
        assertEquals(1, PlayerNative.LoadSample(7, bytes(jingle)));
        int noDevice = 150;
        assertTrue(noDevice > main && !PlayerNative.Command("GetSoundcards()").contains(noDevice + "["));

        assertEquals(-5, PlayerNative.SetupSampler(noDevice));
        // Loaded and never played: still there, and the sampler still on its card.
        assertEquals(1, PlayerNative.PlaySample(7, true), "slot 7 kept its sound");
        assertEquals(0, samplePosition(7), "prepared paused");
        assertEquals(1, PlayerNative.UnloadSample(7));
        assertEquals(1, PlayerNative.LoadSample(8, bytes(jingle)), "the sampler stays on card " + main);
        PlayerNative.CleanupPlayer();
    }

    @Test
    void badArgumentsGetCodesNeverACrash() {
        assertEquals(-23, PlayerNative.PlaySample(65, false));
        assertEquals(-23, PlayerNative.UnloadSample(-1));
        assertEquals(-23, PlayerNative.GetSamplePosition(65, intBuffer(1), 1));
        assertEquals(-5, PlayerNative.SetupSampler(200));
        assertThrows(NullPointerException.class, () -> assertEquals(-4, PlayerNative.LoadSampleUnicode(1, null)));
        assertEquals(-4, PlayerNative.GetSamplePosition(1, intBuffer(2), 2), "a buffer of two for one value");
        assertEquals(1, PlayerNative.GetSamplePosition(1, IntBuffer.allocate(1), 1), "no address: nothing read");
        assertEquals(1, PlayerNative.GetSamplePosition(1, null, 1));
        long empty = PlayerNative.LoadSample(1, null);
        assertTrue(empty == -16 || empty == -1, "an empty path: " + empty);
    }

    /**
     * A byte path holding a 0 names no file; read up to the 0 it would name
     * the jingle before it, which loaded in its place.
     */
    @Test
    void aZeroByteNeverCutsASamplePathShort() throws Exception {
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        try {
            assertEquals(1, PlayerNative.SetupSampler(card("main")));
            byte[] jingle = bytes(writeWav(songs.resolve("cut.wav"), sine(JINGLE_HZ, 0.2, 0.3)));
            byte[] cut = Arrays.copyOf(jingle, jingle.length + 6);
            System.arraycopy("\0.flac".getBytes(StandardCharsets.UTF_8), 0, cut, jingle.length, 6);
            byte[] missing = bytes(songs.resolve("missing.wav"));

            assertEquals(-16, PlayerNative.LoadSample(7, missing));
            assertEquals(-16, PlayerNative.LoadSample(7, cut), "as a file that cannot be opened");
            assertEquals(-24, PlayerNative.PlaySample(7, true), "nothing was loaded");
            assertEquals(1, PlayerNative.LoadSample(7, jingle), "the jingle itself loads");
            assertEquals(1, PlayerNative.PlaySample(7, true));
        } finally {
            PlayerNative.CleanupPlayer();
        }
    }

    // ---- helpers ---------------------------------------------------------------

    private static int samplePosition(int slot) {
        IntBuffer out = intBuffer(1);
        long result = PlayerNative.GetSamplePosition(slot, out, 1);
        return result == 1 ? out.get(0) : (int) result;
    }

    private static byte[] bytes(Path path) {
        return path.toString().getBytes(StandardCharsets.UTF_8);
    }
}
