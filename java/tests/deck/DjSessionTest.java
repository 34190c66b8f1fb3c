package deck;

import static deck.DeckTestSupport.bpm;
import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.length;
import static deck.DeckTestSupport.levels;
import static deck.DeckTestSupport.position;
import static deck.DeckTestSupport.volume;
import static deck.DeckTestSupport.waitUntil;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// The main outputs and the headphones, each captured, with clocks four times real time:
// ENV: DECKENGINE_VIRTUAL_DEVICES=main:stereo:rate=44100-44100:speed=4:capture=dj-main.wav;phones:stereo:rate=44100-44100:speed=4:capture=dj-phones.wav

/**
 * A DJ's set on two decks, driven only through {@link PlayerNative}: deck 0
 * plays on the main outputs; deck 1 is tempo-matched and pre-listened on the
 * headphones, looped, moved, filtered, crossfaded in; both stop and unload.
 * Positions, levels and live tempo are checked as it goes, and the two
 * captures when it is over.
 */
@ExtendWith(EngineSession.class)
class DjSessionTest {
    private static final Path MAIN_CAPTURE = Path.of("dj-main.wav");
    private static final Path PHONES_CAPTURE = Path.of("dj-phones.wav");

    // Deck 0's song: 120 BPM, a 330 Hz tone and 1 kHz clicks; deck 1's: 111.1 BPM
    // (matched to deck 0 it plays at tempo 1.08), a 523 Hz tone and 2.5 kHz
    // clicks of random loudness. The tones tell the decks apart in a capture.
    private static final double BPM_A = 120;
    private static final double BPM_B = 120 / 1.08;
    // Deck 1's loop: four bars of its song, which at tempo 1.08 last 16 beats of deck 0.
    private static final int LOOP_BEATS = 16;
    // Live tempo: what a listener hears, to half a beat per minute.
    private static final double BPM_TOLERANCE = 0.5;
    private static final double TONE_A = 330;
    private static final double TONE_B = 523.25;
    private static final double CLICK_A = 1000;
    private static final double CLICK_B = 2500;
    private static final int SONG_SECONDS = 90;

    @TempDir
    static Path songs;

    @BeforeAll
    static void start() throws IOException {
        Files.deleteIfExists(MAIN_CAPTURE);
        Files.deleteIfExists(PHONES_CAPTURE);
    }

    @Test
    void twoDeckSetWithPrelistenLoopJumpEffectsAndCrossfade() throws Exception {
        Path songA = DeckTestSupport.writeWav(songs.resolve("a.wav"),
                DeckTestSupport.beatSong(BPM_A, SONG_SECONDS, TONE_A, CLICK_A));
        Path songB = DeckTestSupport.writeWav(songs.resolve("b.wav"),
                DeckTestSupport.beatSong(BPM_B, SONG_SECONDS, TONE_B, CLICK_B, 27));

        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        int main = card("main");
        int phones = card("phones");
        assertTrue(main >= 0 && phones >= 0, PlayerNative.Command("GetSoundcards()"));

        // Both decks play on the main card and pre-listen on the headphones.
        assertEquals(1, PlayerNative.Load(0, songA.toString().getBytes(StandardCharsets.UTF_8), main, phones));
        assertEquals(1, PlayerNative.LoadUnicode(1, songB.toString(), main, phones));
        for (int deck = 0; deck < 2; deck++) {
            assertEquals(SONG_SECONDS * 1000, length(deck));
            assertEquals(0, position(deck));
            assertEquals(0, PlayerNative.IsPlaying(deck));
        }
        // Deck 0 on air, not in the headphones; deck 1 in the headphones only.
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.SetVolumeMonitor(0, 0));
        assertEquals(1, PlayerNative.SetVolume(1, 0));
        assertEquals(1, PlayerNative.SetVolumeMonitor(1, 10000));

        // ---- deck 0 plays: its position only moves forward, its meters move,
        // and its live tempo settles on the song's.
        assertEquals(1, PlayerNative.Play(0, true));
        assertEquals(1, PlayerNative.IsPlaying(0));
        List<Integer> trail = new ArrayList<>();
        int maxLevel = 0;
        while (trail.isEmpty() || trail.get(trail.size() - 1) < 15000) {
            trail.add(position(0));
            int[] lr = levels(0);
            maxLevel = Math.max(maxLevel, Math.min(lr[0], lr[1]));
            assertTrue(trail.size() < 2000, "deck 0 does not reach 15 s: " + trail.get(trail.size() - 1));
            Thread.sleep(10);
        }
        for (int i = 1; i < trail.size(); i++) {
            assertTrue(trail.get(i) >= trail.get(i - 1), "position went back: " + trail);
        }
        assertTrue(maxLevel > 500, "deck 0's meters: " + maxLevel);
        float tempo0 = bpm(0);
        System.out.printf("deck 0: meter %d, live tempo %.2f%n", maxLevel, tempo0);
        assertEquals(BPM_A, tempo0, BPM_TOLERANCE, "live tempo of deck 0");

        // ---- deck 1: tempo matched to deck 0 before it plays (ratio 2 - v/5000),
        // then pre-listened.
        int match = (int) Math.round((2 - BPM_A / BPM_B) * 5000);
        assertEquals(4600, match, "tempo 1.08");
        assertEquals(1, PlayerNative.SetTimeStretcher(1, match));
        assertEquals(1, PlayerNative.Play(1, true));
        assertTrue(waitUntil(() -> position(1) >= 4000, 20000), "deck 1 plays");
        assertEquals(0, volume(1));
        IntBuffer monitor = DeckTestSupport.intBuffer(1);
        assertEquals(1, PlayerNative.GetVolumeMonitor(1, monitor, 1));
        assertEquals(10000, monitor.get(0), 1.0);

        // ---- a loop of 4 bars from the next beat, jumping there at once.
        double beatMs = 60000.0 / BPM_B;
        int loopStart = (int) Math.round(Math.ceil((position(1) + 500) / beatMs) * beatMs);
        int loopEnd = loopStart + (int) Math.round(LOOP_BEATS * beatMs);
        assertEquals(1, PlayerNative.SetLoopPoints(1, loopStart, loopEnd));
        int loopJumpedFrom = position(1);
        assertEquals(1, PlayerNative.SetLoop(1, true, true));
        assertEquals(1, PlayerNative.IsLooping(1));
        Thread.sleep(300); // the jump reaches the stream
        List<Integer> loopTrail = new ArrayList<>();
        boolean wrapped = false;
        long until = System.nanoTime() + 30_000_000_000L;
        while (System.nanoTime() < until) {
            int p = position(1);
            if (!loopTrail.isEmpty() && p < loopTrail.get(loopTrail.size() - 1) - 3000) {
                if (wrapped) {
                    break; // a second pass has begun
                }
                wrapped = true;
            }
            loopTrail.add(p);
            Thread.sleep(20);
        }
        assertTrue(wrapped, "the loop never wrapped: " + loopTrail);
        for (int p : loopTrail) {
            assertTrue(p >= loopStart - 100 && p <= loopEnd + 100,
                    p + " outside the loop " + loopStart + ".." + loopEnd + ": " + loopTrail);
        }
        float looped = bpm(1);
        System.out.printf("deck 1 looped %d..%d: live tempo %.2f%n", loopStart, loopEnd, looped);
        assertEquals(BPM_A, looped, BPM_TOLERANCE, "live tempo of deck 1 matches deck 0");

        // ---- out of the loop and a jump further into the song.
        assertEquals(1, PlayerNative.SetLoop(1, false, false));
        assertEquals(0, PlayerNative.IsLooping(1));
        assertEquals(1, PlayerNative.SetPosition(1, 30000));
        // The position is that of what the card plays: the jump shows once
        // what the card held before it has played (a buffer, 0.2 s at most);
        // a block or two may pass on the fast device clock before it is read.
        assertTrue(waitUntil(() -> position(1) >= 30000, 5000), "the jump is heard");
        int jumped = position(1);
        assertTrue(jumped >= 30000 && jumped < 31000, "the position after a jump starts at the jump's: " + jumped);
        assertTrue(waitUntil(() -> position(1) > 31000, 20000), "deck 1 plays on from the jump");
        assertTrue(position(1) < 40000);

        // ---- equaliser on deck 0, filters on deck 1: the meters follow the filters.
        assertEquals(1, PlayerNative.SetEqLow(0, 0));
        assertEquals(1, PlayerNative.SetEqMid(0, 6000));
        assertEquals(1, PlayerNative.SetEqHigh(0, 7000));
        assertEquals(1, PlayerNative.SetEqLow(0, 5000));
        int open = settledLevel(1);
        assertEquals(1, PlayerNative.SetResonance(1, 0));
        assertEquals(1, PlayerNative.SetCutOff(1, 0)); // 63 Hz
        assertEquals(1, PlayerNative.EnableLowPass(1, true));
        int lowPassed = settledLevel(1);
        assertEquals(1, PlayerNative.EnableLowPass(1, false));
        int reopened = settledLevel(1);
        assertEquals(1, PlayerNative.SetHighPassCutOff(1, 10000)); // 22050 Hz
        assertEquals(1, PlayerNative.EnableHighPass(1, true));
        int highPassed = settledLevel(1);
        assertEquals(1, PlayerNative.EnableHighPass(1, false));
        System.out.printf("deck 1 meter: open %d, low-pass %d, reopened %d, high-pass %d%n", open, lowPassed,
                reopened, highPassed);
        assertTrue(open > 500, "deck 1's meters: " + open);
        assertTrue(lowPassed < 0.3 * open, "low-pass at 63 Hz: " + open + " -> " + lowPassed);
        assertTrue(reopened > 0.6 * open, "low-pass off: " + open + " -> " + reopened);
        assertTrue(highPassed < 0.3 * open, "high-pass at 22 kHz: " + open + " -> " + highPassed);

        // ---- crossfade from deck 0 to deck 1 by their volumes.
        for (int step = 1; step <= 10; step++) {
            assertEquals(1, PlayerNative.SetVolume(0, 10000 - 1000 * step));
            assertEquals(1, PlayerNative.SetVolume(1, 1000 * step));
            assertEquals(10000 - 1000 * step, volume(0), 1.0);
            assertEquals(1000 * step, volume(1), 1.0);
            Thread.sleep(150);
        }
        assertEquals(1, PlayerNative.Stop(0));
        assertEquals(0, PlayerNative.IsPlaying(0));
        assertEquals(0, position(0), "Stop rewinds");
        assertArrayEquals(new int[] {0, 0}, levels(0), "a stopped deck shows no level");

        // Deck 1 alone on air for a while, at deck 0's tempo.
        int from = position(1);
        assertTrue(waitUntil(() -> position(1) > from + 6000, 20000));
        float onAir = bpm(1);
        System.out.printf("deck 1 on air: live tempo %.2f%n", onAir);
        assertEquals(BPM_A, onAir, BPM_TOLERANCE, "live tempo of deck 1 on air");
        assertEquals(1, PlayerNative.Stop(1));
        assertEquals(0, PlayerNative.IsPlaying(1));
        assertEquals(0, position(1));

        // ---- unload and clean up: the captures are complete on disk.
        for (int deck = 0; deck < 2; deck++) {
            assertEquals(1, PlayerNative.Unload(deck));
            assertEquals(0, PlayerNative.GetChannelHandle(deck));
        }
        assertEquals(1, PlayerNative.CleanupPlayer());

        checkMainCapture(DeckTestSupport.readWav(MAIN_CAPTURE));
        // Deck 1 played its song from the start at tempo 1.08 until the loop's jump.
        checkPhonesCapture(DeckTestSupport.readWav(PHONES_CAPTURE), loopJumpedFrom / 1000.0 * (BPM_B / BPM_A),
                (loopEnd - loopStart) / 1000.0 * (BPM_B / BPM_A));
    }

    /** Deck's meter once a change has settled: the mean of the smaller side over later reads. */
    private static int settledLevel(int deck) throws InterruptedException {
        long sum = 0;
        int reads = 0;
        for (int i = 0; i < 30; i++) {
            int[] lr = levels(deck);
            if (i >= 15) { // the meter falls slowly: let it
                sum += Math.min(lr[0], lr[1]);
                reads++;
            }
            Thread.sleep(15);
        }
        return (int) (sum / reads);
    }

    private static final float AUDIBLE = 0.01f;

    /**
     * The main outputs: deck 0 alone first (its tone, its 120 BPM clicks); at
     * the end deck 1 alone, at deck 0's tempo rather than its own 111 BPM.
     */
    private static void checkMainCapture(Capture c) {
        int rate = c.rate;
        int first = c.firstAbove(0, AUDIBLE);
        int last = c.lastAbove(AUDIBLE);
        assertTrue(first >= 0 && last - first > 30 * rate, "main capture audible from " + first + " to " + last);

        int start = first + rate;
        int span = 8 * rate;
        double a = c.toneAmplitude(TONE_A, start, span);
        double b = c.toneAmplitude(TONE_B, start, span);
        double beat = c.medianBeatFrames(start, start + span, CLICK_A);
        System.out.printf("main capture, start: tones %.4f / %.4f, beat %.0f frames%n", a, b, beat);
        assertTrue(a > 0.15 && b < 0.01, "main capture at the start: deck 0 " + a + ", deck 1 " + b);
        assertEquals(60.0 / BPM_A * rate, beat, 0.01 * rate, "deck 0's beat");

        int end = last - rate / 5;
        int tail = 4 * rate;
        a = c.toneAmplitude(TONE_A, end - tail, tail);
        b = c.toneAmplitude(TONE_B, end - tail, tail);
        beat = c.medianBeatFrames(end - tail, end, CLICK_B);
        System.out.printf("main capture, end: tones %.4f / %.4f, beat %.0f frames%n", a, b, beat);
        assertTrue(b > 0.15 && a < 0.01, "main capture at the end: deck 0 " + a + ", deck 1 " + b);
        assertEquals(60.0 / BPM_A * rate, beat, 0.01 * rate, "deck 1's beat, matched to deck 0");
    }

    /**
     * The headphones: deck 1 only, from its first pre-listened beat on, at the
     * matched tempo; deck 0 never. The ring between the two cards may drop a
     * block now and then, so levels are judged with room for short gaps. The
     * loop, which began {@code loopFromSeconds} after deck 1's first sound,
     * repeats its song span exactly: every {@code loopSeconds} (the span over
     * the tempo) of what the ring delivered.
     */
    private static void checkPhonesCapture(Capture c, double loopFromSeconds, double loopSeconds) {
        int rate = c.rate;
        int first = c.firstAbove(0, AUDIBLE);
        int last = c.lastAbove(AUDIBLE);
        assertTrue(first >= 0 && last - first > 10 * rate, "headphone capture audible from " + first + " to " + last);
        double gaps = c.silentFraction(first + rate / 2, first + rate / 2 + 3 * rate);
        assertTrue(gaps < 0.5, "the pre-listen feed keeps up: " + gaps);

        // Levels, tones and beats are judged on what the ring delivered: the
        // dry blocks in between would break the tone's phase and stretch the
        // beat by their share.
        Capture fed = c.withoutDropouts(32);
        first = fed.firstAbove(0, AUDIBLE);
        last = fed.lastAbove(AUDIBLE);
        int start = first + rate / 2;
        int span = 3 * rate;
        double a = fed.toneAmplitude(TONE_A, start, span);
        double b = fed.toneAmplitude(TONE_B, start, span);
        double beat = fed.medianBeatFrames(start, start + span, CLICK_B);
        double wholeA = fed.toneAmplitude(TONE_A, first, last - first);
        System.out.printf("headphone capture: tones %.4f / %.4f, beat %.0f frames, gaps %.3f, deck 0 overall %.5f%n",
                a, b, beat, gaps, wholeA);
        assertTrue(b > 0.02 && a < 0.01 && b > 10 * a, "headphones while pre-listening: deck 0 " + a + ", deck 1 " + b);
        assertEquals(60.0 / BPM_A * rate, beat, 0.01 * rate, "deck 1's beat in the headphones, matched to deck 0");

        assertTrue(wholeA < 0.005, "deck 0 never reaches the headphones: " + wholeA);

        // Windows well inside the first pass (the ring between the cards
        // delays the headphones by a fraction of a second), matched in the second.
        int firstPass = first + (int) ((loopFromSeconds + 1.5) * rate);
        double period = repeatPeriod(fed, firstPass, (int) (4.0 * rate), loopSeconds * rate) / rate;
        System.out.printf("headphone capture: the loop repeats every %.4f s (its span at tempo 1.08: %.4f s)%n",
                period, loopSeconds);
        assertEquals(loopSeconds, period, 0.006, "deck 1's loop at tempo 1.08 repeats exactly its span of song");
    }

    /**
     * The period, in frames within 10 % of {@code expected}, at which the
     * capture repeats itself best: the 1 ms envelope (mean taken off) of 2 s
     * windows starting every half second over {@code spread} frames from
     * {@code from}, against the envelope a period later.
     */
    private static double repeatPeriod(Capture c, int from, int spread, double expected) {
        int hop = c.rate / 1000;
        int to = Math.min(c.frames(), from + spread + (int) (1.1 * expected) + 3 * c.rate);
        int n = Math.max(0, (to - from) / hop);
        double[] env = new double[n];
        double mean = 0;
        for (int k = 0; k < n; k++) {
            for (int i = 0; i < hop; i++) {
                env[k] += Math.abs(c.left[from + k * hop + i]);
            }
            mean += env[k] / n;
        }
        for (int k = 0; k < n; k++) {
            env[k] -= mean;
        }
        int window = 2000;
        int lo = (int) (0.9 * expected / hop);
        int hi = (int) (1.1 * expected / hop) + 1;
        double bestScore = -2;
        int bestLag = 0;
        for (int at = 0; at <= spread / hop && at + hi + window <= n; at += 500) {
            for (int lag = lo; lag <= hi; lag++) {
                double xy = 0, xx = 0, yy = 0;
                for (int i = 0; i < window; i++) {
                    double x = env[at + i], y = env[at + lag + i];
                    xy += x * y;
                    xx += x * x;
                    yy += y * y;
                }
                double score = xx > 0 && yy > 0 ? xy / Math.sqrt(xx * yy) : 0;
                if (score > bestScore) {
                    bestScore = score;
                    bestLag = lag;
                }
            }
        }
        assertTrue(bestScore > 0.9, "the headphone capture holds no repeat near " + expected / c.rate + " s: " + bestScore);
        return (double) bestLag * hop;
    }
}
