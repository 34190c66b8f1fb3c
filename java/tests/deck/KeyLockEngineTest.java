package deck;

import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.position;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=main:stereo:rate=44100-44100:speed=4:capture=keylock-main.wav

/**
 * Rubber Band's R3 engine chosen through the text command row, then a deck
 * looping four seconds of song at tempo 1.08, driven only through
 * {@link PlayerNative}: the position stays inside the loop and wraps, and the
 * capture repeats every span / tempo and carries the pre-echo a phase
 * vocoder leaves before a click (SoundTouch leaves the silence silent), so
 * Rubber Band plays.
 */
@ExtendWith(EngineSession.class)
class KeyLockEngineTest {
    private static final Path MAIN_CAPTURE = Path.of("keylock-main.wav");
    private static final int SONG_SECONDS = 30;
    private static final int LOOP_START = 6000;
    private static final int LOOP_END = 8000;
    private static final double TEMPO = 1.08;

    @TempDir
    static Path songs;

    @BeforeAll
    static void start() throws IOException {
        Files.deleteIfExists(MAIN_CAPTURE);
    }

    /** Clicks (2 kHz, decaying over 4 ms) at random gaps of 70 to 150 ms: the envelope repeats only where the song does. */
    private static short[] irregularClicks() {
        int rate = DeckTestSupport.SONG_RATE;
        short[] pcm = new short[SONG_SECONDS * rate * 2];
        Random draw = new Random(12);
        int clickFrames = rate / 50;
        for (double at = 0.04; at < SONG_SECONDS - 0.05; at += 0.07 + 0.08 * draw.nextDouble()) {
            int from = (int) (at * rate);
            for (int i = 0; i < clickFrames; i++) {
                double env = Math.exp(-i / (0.004 * rate));
                short v = (short) Math.round(0.7 * 32767 * env * Math.sin(2 * Math.PI * 2000 * i / rate));
                pcm[2 * (from + i)] = v;
                pcm[2 * (from + i) + 1] = v;
            }
        }
        return pcm;
    }

    @Test
    void commandRowChoosesRubberBandAndALoopRepeatsItsSpanOfSong() throws Exception {
        Path song = DeckTestSupport.writeWav(songs.resolve("clicks.wav"), irregularClicks());
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        int main = card("main");
        assertTrue(main >= 0, PlayerNative.Command("GetSoundcards()"));

        assertEquals("KeyLockEngine (rubberband-fine) set!", PlayerNative.Command("SetKeyLockEngine(0,rubberband-fine)"));
        assertEquals("-4", PlayerNative.Command("SetKeyLockEngine(0,finest)"));
        assertEquals("File loaded", PlayerNative.Command("Load(0," + song + "," + main + "," + main + ")"));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.SetTimeStretcher(0, 4600)); // tempo 1.08, key kept
        assertEquals(1, PlayerNative.SetLoopPoints(0, LOOP_START, LOOP_END));
        assertEquals(1, PlayerNative.SetLoop(0, true, true));
        assertEquals(1, PlayerNative.Play(0, true));

        Thread.sleep(200); // the jump reaches the stream
        List<Integer> trail = new ArrayList<>();
        int wraps = 0;
        long until = System.nanoTime() + 30_000_000_000L;
        while (wraps < 3 && System.nanoTime() < until) {
            int p = position(0);
            if (!trail.isEmpty() && p < trail.get(trail.size() - 1) - 1000) {
                wraps++;
            }
            trail.add(p);
            Thread.sleep(15);
        }
        assertEquals(3, wraps, "the loop wrapped: " + trail);
        for (int p : trail) {
            assertTrue(p >= LOOP_START && p < LOOP_END, p + " outside the loop: " + trail);
        }
        assertEquals(1, PlayerNative.Stop(0));
        assertEquals(1, PlayerNative.Unload(0));
        assertEquals(1, PlayerNative.CleanupPlayer());

        Capture capture = DeckTestSupport.readWav(MAIN_CAPTURE);
        int first = capture.firstAbove(0, 0.001f);
        assertTrue(first >= 0, "the capture holds sound");

        // Period: the 1 ms envelope from the first pass matches itself two
        // passes later (2 x 1851.9 ms), to what hops move a pass's ends
        // (measured 8.3 ms on these clicks; a tempo 1 % off moves it by 37).
        int hop = capture.rate / 1000;
        double[] env = new double[capture.frames() / hop];
        for (int i = 0; i < env.length; i++) {
            for (int k = 0; k < hop; k++) {
                env[i] += Math.abs(capture.left[i * hop + k]);
            }
        }
        double passMs = (LOOP_END - LOOP_START) / TEMPO;
        int at = first / hop + 5;
        int window = (int) (passMs * 0.9);
        int bestLag = 0;
        double bestScore = -1;
        for (int lag = (int) (2 * passMs * 0.95); lag <= (int) (2 * passMs * 1.05); lag++) {
            if (at + lag + window > env.length) {
                break;
            }
            double xy = 0, xx = 0, yy = 0;
            for (int i = 0; i < window; i++) {
                xy += env[at + i] * env[at + lag + i];
                xx += env[at + i] * env[at + i];
                yy += env[at + lag + i] * env[at + lag + i];
            }
            double score = xy / Math.sqrt(xx * yy + 1e-12);
            if (score > bestScore) {
                bestScore = score;
                bestLag = lag;
            }
        }
        // Pre-echo: the loudest sample 30 to 5 ms before each click, against the loudest click.
        double peak = 0, pre = 0;
        int quiet = 0;
        for (int f = 0; f < capture.frames(); f++) {
            double v = Math.abs(capture.left[f]);
            peak = Math.max(peak, v);
            if (v > 0.3 && quiet > capture.rate / 20 && f > capture.rate / 20) {
                for (int i = f - capture.rate * 30 / 1000; i < f - capture.rate * 5 / 1000; i++) {
                    pre = Math.max(pre, Math.abs(capture.left[i]));
                }
            }
            quiet = v > 0.3 ? 0 : quiet + 1;
        }
        double preEchoDb = 20 * Math.log10(pre / peak + 1e-12);
        System.out.printf("two passes %d ms of %.1f (match %.3f), pre-echo %.1f dB%n", bestLag, 2 * passMs, bestScore,
                preEchoDb);
        assertEquals(2 * passMs, bestLag, 15.0, "the loop repeats every span / tempo");
        assertTrue(bestScore > 0.9, "the passes match: " + bestScore);
        // Measured -38 dB (R2: -39 dB, which deck_keylock_engine_test tells
        // apart by a chord); SoundTouch leaves the silence silent.
        assertTrue(preEchoDb > -60 && preEchoDb < -20, "a phase vocoder's pre-echo, not SoundTouch's silence: "
                + preEchoDb + " dB");
    }
}
