package master;

import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.intBuffer;
import static deck.DeckTestSupport.sine;
import static deck.DeckTestSupport.waitUntil;
import static deck.DeckTestSupport.writeWav;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

import deck.EngineSession;

import model.PlayerNative;

// Two stereo cards with clocks four times real time:
// ENV: DECKENGINE_VIRTUAL_DEVICES=main:stereo:rate=44100-44100:speed=4;other:stereo:rate=44100-44100:speed=4

/**
 * A DJ's master section driven only through {@link PlayerNative}: a deck
 * plays a steady tone and every master control is moved while the master
 * meter is read.
 */
@ExtendWith(EngineSession.class)
class MasterBusMethodsTest {
    private static final int RATE = 44100;
    // Four whole cycles in the meter's 128-sample window: a steady reading.
    private static final double TONE_HZ = RATE * 4.0 / 128.0;

    @TempDir
    static Path songs;

    @Test
    void everyMasterControlIsHeardOnTheMasterMeter() throws Exception {
        assertEquals(-1, PlayerNative.SetMasterGain(10000), "before initialisation");
        assertEquals(-1, PlayerNative.SetMasterVolume(5000));
        assertEquals(-1, PlayerNative.AddMasterEq(1000f, 1f));
        assertEquals(-1, PlayerNative.SetMasterNormalize(true, 1000f, 0.1f, 20f));

        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        int main = card("main");
        assertTrue(main >= 0, PlayerNative.Command("GetSoundcards()"));
        assertEquals(1, PlayerNative.AddMasterEq((float) TONE_HZ, 1f));

        Path song = writeWav(songs.resolve("tone.wav"), sine(TONE_HZ, 60, 0.1));
        byte[] path = song.toString().getBytes(StandardCharsets.UTF_8);
        assertEquals(1, PlayerNative.Load(1, path, main, main));
        assertEquals(1, PlayerNative.SetVolume(1, 10000));
        assertArrayEquals(new int[] {0, 0}, levels(), "a loaded deck that does not play");
        assertEquals(1, PlayerNative.Play(1, true));
        assertTrue(waitUntil(() -> levels()[0] > 0, 5000), "the deck is heard");

        double plain = meter();
        // The meter follows the level's 0.55th power.
        assertEquals(Math.pow(2.0, 0.55), meterWith(() -> PlayerNative.SetMasterGain(10000)) / plain, 0.05,
                "master gain 2.0");
        assertEquals(1.0, meterWith(() -> PlayerNative.SetMasterGain(5000)) / plain, 0.03, "unity");
        assertEquals(0.0, meterWith(() -> PlayerNative.SetMasterGain(-1)), 0.0, "a negative gain silences");
        assertEquals(1, PlayerNative.SetMasterGain(5000));

        assertEquals(Math.pow(0.5, 0.55), meterWith(() -> PlayerNative.SetMasterVolume(5000)) / plain, 0.05,
                "master volume half");
        assertEquals(0.0, meterWith(() -> PlayerNative.SetMasterVolume(0)), 0.0, "master volume 0");
        assertEquals(1, PlayerNative.SetMasterVolume(10000));

        assertEquals(Math.pow(2.0, 0.55), meterWith(() -> PlayerNative.SetMasterEq(0, 10000, true)) / plain, 0.08,
                "a band at 2.0 on the tone");
        assertEquals(1.0, meterWith(() -> PlayerNative.SetMasterEq(0, 10000, false)) / plain, 0.03, "band off");
        assertEquals(-12, PlayerNative.SetMasterEq(1, 8000, true), "only one band was added");

        // A 0.1 tone under a 0.2 threshold is raised fivefold (1 / threshold).
        double normalised = meterWith(() -> PlayerNative.SetMasterNormalize(true, 1000f, 0.2f, 20f));
        assertEquals(Math.pow(5.0, 0.55), normalised / plain, 0.15, "master normaliser");
        assertEquals(1.0, meterWith(() -> PlayerNative.SetMasterNormalize(false, 1000f, 0.2f, 20f)) / plain, 0.03);

        assertEquals("1", PlayerNative.Command("SetMasterGain(10000)"));
        assertEquals("1", PlayerNative.Command("SetMasterVolume(10000)"));
        assertEquals(Math.pow(2.0, 0.55), meter() / plain, 0.05, "the text command reaches the same gain");
        assertEquals(1, PlayerNative.SetMasterGain(5000));
    }

    /** An EQ restored at start-up, before any deck is loaded, is heard once a deck plays. */
    @Test
    void equaliserSetBeforeAnyDeckIsLoadedIsHeard() throws Exception {
        PlayerNative.CleanupPlayer();
        try {
            assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
            int main = card("main");
            assertTrue(main >= 0, PlayerNative.Command("GetSoundcards()"));
            assertEquals(1, PlayerNative.AddMasterEq((float) TONE_HZ, 1f));
            assertEquals(1, PlayerNative.SetMasterEq(0, 10000, true));

            Path song = writeWav(songs.resolve("early.wav"), sine(TONE_HZ, 60, 0.1));
            assertEquals(1, PlayerNative.Load(1, song.toString().getBytes(StandardCharsets.UTF_8), main, main));
            assertEquals(1, PlayerNative.SetVolume(1, 10000));
            assertEquals(1, PlayerNative.Play(1, true));
            assertTrue(waitUntil(() -> levels()[0] > 0, 5000), "the deck is heard");
            double early = meter();
            double flat = meterWith(() -> PlayerNative.SetMasterEq(0, 5000, true));
            assertEquals(Math.pow(2.0, 0.55), early / flat, 0.08, "the band at 2.0 set before the load");
        } finally {
            PlayerNative.CleanupPlayer();
        }
    }

    @Test
    void masterMeterRefusesBuffersItCannotFill() {
        assertEquals(-4, PlayerNative.GetMasterLevels(intBuffer(1), 1), "a buffer of one element");
        IntBuffer heap = IntBuffer.allocate(2);
        heap.put(0, 7);
        assertEquals(1, PlayerNative.GetMasterLevels(heap, 2), "not direct: nothing written");
        assertEquals(7, heap.get(0));
        assertEquals(1, PlayerNative.GetMasterLevels(null, 2));
    }

    // ---- helpers ---------------------------------------------------------------

    private interface Control {
        long set();
    }

    /** Applies the control, lets a few blocks pass and reads the meter. */
    private static double meterWith(Control control) throws InterruptedException {
        assertEquals(1, control.set());
        Thread.sleep(150);
        return meter();
    }

    /** Median left level over many readings: each looks at the latest few milliseconds. */
    private static double meter() throws InterruptedException {
        int[] readings = new int[31];
        for (int i = 0; i < readings.length; i++) {
            readings[i] = levels()[0];
            Thread.sleep(4);
        }
        Arrays.sort(readings);
        return readings[readings.length / 2];
    }

    private static int[] levels() {
        IntBuffer out = intBuffer(2);
        assertEquals(1, PlayerNative.GetMasterLevels(out, 2));
        return new int[] {out.get(0), out.get(1)};
    }
}
