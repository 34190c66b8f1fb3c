package deck;

import static deck.DeckTestSupport.card;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.FloatBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReferenceArray;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// Two cards at real-time speed: the decks play on "club"
// and pre-listen on "booth".
// ENV: DECKENGINE_VIRTUAL_DEVICES=club:stereo:rate=44100-44100;booth:stereo:rate=44100-44100

/**
 * Four Java threads call deck methods on four playing decks at random. The
 * engine must not crash or lock up, every answer must be one a deck gives
 * (never "not initialised", "no deck" or an exception's code), and neither
 * card's mixer may miss a deadline.
 *
 * <p>The run lasts {@code DECKENGINE_CONCURRENCY_SECONDS} (default 60) of wall
 * time; the seed of each run is printed, and {@code DECKENGINE_CONCURRENCY_SEED}
 * repeats one.
 */
class DeckConcurrencyTest {
    private static final int DECKS = 4;
    private static final int THREADS = 4;
    private static final int SONG_SECONDS = 40;

    @TempDir
    static Path dir;
    private static final List<Path> SONGS = new ArrayList<>();
    private static int club;
    private static int booth;

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        for (int i = 0; i < DECKS; i++) {
            SONGS.add(DeckTestSupport.writeWav(dir.resolve("song" + i + ".wav"),
                    DeckTestSupport.beatSong(110 + 7 * i, SONG_SECONDS, 200 + 110 * i, 1500)));
        }
    }

    // Set when a caller never came back: it may hold the engine's lock, so
    // clean-up would wait for ever; the launcher's exit ends the process.
    private static volatile boolean stuck;

    @AfterAll
    static void stop() {
        if (!stuck) {
            PlayerNative.CleanupPlayer();
        }
    }

    /**
     * One deck method with arguments drawn at random; answers the method's
     * result. Weights are in tenths: GetTone is rare because every call of it
     * prints a line.
     */
    private interface Call {
        long run(int deck, Random random);
    }

    private record Op(String name, int weight, Call call) {
    }

    private static long load(int deck, Random random) {
        byte[] path = SONGS.get(random.nextInt(DECKS)).toString().getBytes(StandardCharsets.UTF_8);
        long result = PlayerNative.Load(deck, path, club, booth);
        PlayerNative.Play(deck, true);
        return result;
    }

    private static final List<Op> OPS = List.of(
            // Reads a user interface makes many times a second.
            new Op("GetPosition", 120, (d, r) -> PlayerNative.GetPosition(d, DeckTestSupport.intBuffer(1), 1)),
            new Op("GetLevels", 120, (d, r) -> PlayerNative.GetLevels(d, DeckTestSupport.intBuffer(2), 2)),
            new Op("GetBPM", 60, (d, r) -> {
                FloatBuffer out = DeckTestSupport.floatBuffer(1);
                return PlayerNative.GetBPM(d, out, 1);
            }),
            new Op("GetVolume", 30, (d, r) -> PlayerNative.GetVolume(d, DeckTestSupport.intBuffer(1), 1)),
            new Op("GetVolumeMonitor", 20, (d, r) -> PlayerNative.GetVolumeMonitor(d, DeckTestSupport.intBuffer(1), 1)),
            new Op("GetLength", 20, (d, r) -> PlayerNative.GetLength(d, DeckTestSupport.intBuffer(1), 1)),
            new Op("IsPlaying", 30, (d, r) -> PlayerNative.IsPlaying(d)),
            new Op("IsLooping", 20, (d, r) -> PlayerNative.IsLooping(d)),
            new Op("GetChannelHandle", 20, (d, r) -> PlayerNative.GetChannelHandle(d) >= 0 ? 1 : -99),
            new Op("CalcSongLengthRaw", 20, (d, r) -> PlayerNative.CalcSongLengthRaw(d, DeckTestSupport.intBuffer(1), 1)),
            new Op("GetTone", 1, (d, r) -> PlayerNative.GetTone(d).length() == 3 ? 1 : -99),
            // Transport, position, loops.
            new Op("Play", 60, (d, r) -> PlayerNative.Play(d, true)),
            new Op("Pause", 10, (d, r) -> PlayerNative.Play(d, false)),
            new Op("Stop", 10, (d, r) -> PlayerNative.Stop(d)),
            new Op("SetPosition", 40, (d, r) -> PlayerNative.SetPosition(d, r.nextInt(SONG_SECONDS * 1000 + 2000) - 1000)),
            new Op("SetReverse", 10, (d, r) -> PlayerNative.SetReverse(d, r.nextInt(4) == 0)),
            new Op("FrameSearchForward", 10, (d, r) -> PlayerNative.FrameSearchForward(d, r.nextInt(1000))),
            new Op("FrameSearchBackward", 10, (d, r) -> PlayerNative.FrameSearchBackward(d, r.nextInt(1000))),
            new Op("SetFrameSearchLength", 10, (d, r) -> PlayerNative.SetFrameSearchLength(d, 50 + r.nextInt(200))),
            new Op("SetLoopPoints", 20, (d, r) -> {
                int start = r.nextInt(SONG_SECONDS * 1000);
                return PlayerNative.SetLoopPoints(d, start, start + r.nextInt(8000) - 1000);
            }),
            new Op("SetLoop", 20, (d, r) -> PlayerNative.SetLoop(d, r.nextBoolean(), r.nextBoolean())),
            // Tempo, key and speed.
            new Op("SetTimeStretcher", 30, (d, r) -> PlayerNative.SetTimeStretcher(d, 3000 + r.nextInt(4000))),
            new Op("SetPitch", 20, (d, r) -> PlayerNative.SetPitch(d, r.nextFloat() * 40 - 20)),
            new Op("SetFrequencyPitch", 20, (d, r) -> PlayerNative.SetFrequencyPitch(d, 3500 + r.nextInt(3000))),
            new Op("SetFrequencyPitchEx", 10, (d, r) -> PlayerNative.SetFrequencyPitchEx(d, r.nextDouble() * 240 - 40)),
            // Effects and outputs.
            new Op("SetEqLow", 20, (d, r) -> PlayerNative.SetEqLow(d, r.nextInt(10001))),
            new Op("SetEqMid", 20, (d, r) -> PlayerNative.SetEqMid(d, r.nextInt(10001))),
            new Op("SetEqHigh", 20, (d, r) -> PlayerNative.SetEqHigh(d, r.nextInt(10001))),
            new Op("SetEqBandWidth", 10, (d, r) -> PlayerNative.SetEqBandWidth(d, 0.5f + 2 * r.nextFloat())),
            new Op("SetEcho", 10, (d, r) -> PlayerNative.SetEcho(d, r.nextBoolean(), 1, 2, 3, 4)),
            new Op("SetFlanger", 10, (d, r) -> PlayerNative.SetFlanger(d, r.nextBoolean(), 0.5f, 0.5f, r.nextFloat(), r.nextFloat())),
            new Op("SetCutOff", 20, (d, r) -> PlayerNative.SetCutOff(d, r.nextInt(12000) - 1000)),
            new Op("SetResonance", 10, (d, r) -> PlayerNative.SetResonance(d, r.nextInt(10001))),
            new Op("SetHighPassCutOff", 20, (d, r) -> PlayerNative.SetHighPassCutOff(d, r.nextInt(10001))),
            new Op("SetHighPassResonance", 10, (d, r) -> PlayerNative.SetHighPassResonance(d, r.nextInt(10001))),
            new Op("EnableLowPass", 10, (d, r) -> PlayerNative.EnableLowPass(d, r.nextBoolean())),
            new Op("EnableHighPass", 10, (d, r) -> PlayerNative.EnableHighPass(d, r.nextBoolean())),
            new Op("EnableNormalizer", 10, (d, r) -> PlayerNative.EnableNormalizer(r.nextBoolean())),
            new Op("SetNormalizer", 10, (d, r) -> PlayerNative.SetNormalizer(1000 + r.nextInt(5000), 0.1f, 1 + r.nextInt(20))),
            new Op("SetNormalizerGain", 10, (d, r) -> PlayerNative.SetNormalizerGain(0.5f + r.nextFloat())),
            new Op("SetGain", 20, (d, r) -> PlayerNative.SetGain(d, r.nextInt(10001))),
            new Op("SetPan", 20, (d, r) -> PlayerNative.SetPan(d, r.nextInt(10001))),
            new Op("SetVolume", 30, (d, r) -> PlayerNative.SetVolume(d, r.nextInt(10001))),
            new Op("SetVolumeMonitor", 20, (d, r) -> PlayerNative.SetVolumeMonitor(d, r.nextInt(10001))),
            new Op("SetMute", 10, (d, r) -> PlayerNative.SetMute(d, r.nextInt(5) == 0)),
            new Op("SetMuteMonitor", 10, (d, r) -> PlayerNative.SetMuteMonitor(d, r.nextInt(5) == 0)),
            new Op("AGCenable", 10, (d, r) -> PlayerNative.AGCenable(d, r.nextBoolean())),
            new Op("AGCsetAttackDelay", 10, (d, r) -> PlayerNative.AGCsetAttackDelay(d, r.nextInt(100), r.nextInt(1000))),
            new Op("AGCsetOutputLevel", 10, (d, r) -> PlayerNative.AGCsetOutputLevel(d, -20 * r.nextFloat())),
            // Songs change now and then.
            new Op("SetScratchMode", 10, (d, r) -> PlayerNative.SetScratchMode(d, r.nextInt(4) == 0)),
            new Op("Load", 10, DeckConcurrencyTest::load),
            new Op("Unload", 10, (d, r) -> PlayerNative.Unload(d)));

    /** Answers that only a broken route gives: not initialised, no deck, an exception, or a bad check above. */
    private static boolean routeBroken(Op op, long result) {
        if (op.name.equals("Load")) {
            return result != 1;
        }
        return result == -1 || result == -2 || result == -13 || result == -99;
    }

    private static long envLong(String name, long fallback) {
        String value = System.getenv(name);
        return value == null || value.isEmpty() ? fallback : Long.parseLong(value);
    }

    @Test
    void fourThreadsOnFourPlayingDecks() throws Exception {
        long seconds = envLong("DECKENGINE_CONCURRENCY_SECONDS", 60);
        long seed = envLong("DECKENGINE_CONCURRENCY_SEED", System.nanoTime());
        System.out.println("seed " + seed + ", " + seconds + " s");

        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        club = card("club");
        booth = card("booth");
        assertTrue(club >= 0 && booth >= 0, PlayerNative.Command("GetSoundcards()"));
        for (int deck = 0; deck < DECKS; deck++) {
            assertEquals(1, PlayerNative.Load(deck, SONGS.get(deck).toString().getBytes(StandardCharsets.UTF_8),
                    club, booth));
            assertEquals(1, PlayerNative.SetVolume(deck, 5000));
            assertEquals(1, PlayerNative.SetVolumeMonitor(deck, 5000));
            assertEquals(1, PlayerNative.Play(deck, true));
        }
        MixerProbe.startCanary(2000);
        MixerProbe.Stats clubBefore = MixerProbe.stats(club);
        MixerProbe.Stats boothBefore = MixerProbe.stats(booth);
        assertNotNull(clubBefore);
        assertNotNull(boothBefore);

        int totalWeight = OPS.stream().mapToInt(Op::weight).sum();
        AtomicReferenceArray<String> current = new AtomicReferenceArray<>(THREADS);
        ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
        AtomicLong calls = new AtomicLong();
        long start = System.nanoTime();
        long end = start + seconds * 1_000_000_000L;
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            final Random random = new Random(seed + t);
            Thread thread = new Thread(() -> {
                try {
                    while (System.nanoTime() < end && failures.size() < 20) {
                        int deck = random.nextInt(DECKS);
                        int pick = random.nextInt(totalWeight);
                        Op op = OPS.get(0);
                        for (Op candidate : OPS) {
                            pick -= candidate.weight;
                            if (pick < 0) {
                                op = candidate;
                                break;
                            }
                        }
                        current.set(id, op.name + "(" + deck + ")");
                        long result = op.call.run(deck, random);
                        calls.incrementAndGet();
                        if (routeBroken(op, result)) {
                            failures.add(op.name + "(" + deck + ") answered " + result);
                        }
                    }
                    current.set(id, "done");
                } catch (Throwable e) {
                    failures.add("thread " + id + " in " + current.get(id) + ": " + e);
                }
            }, "deck-caller-" + t);
            thread.setDaemon(true);
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join(Math.max(1, (end - System.nanoTime()) / 1_000_000) + 30_000);
        }
        StringBuilder stuckCallers = new StringBuilder();
        for (int t = 0; t < THREADS; t++) {
            Thread thread = threads.get(t);
            if (thread.isAlive()) {
                stuckCallers.append("\n").append(thread.getName()).append(" is stuck in ").append(current.get(t));
                for (StackTraceElement frame : thread.getStackTrace()) {
                    stuckCallers.append("\n    at ").append(frame);
                }
            }
        }
        if (stuckCallers.length() > 0) {
            stuck = true;
            fail("seed " + seed + ":" + stuckCallers);
        }
        assertTrue(failures.isEmpty(), "seed " + seed + ": " + failures);

        MixerProbe.Stats clubRun = MixerProbe.stats(club).since(clubBefore);
        MixerProbe.Stats boothRun = MixerProbe.stats(booth).since(boothBefore);
        long canaryWorstNs = MixerProbe.stopCanary();
        double wallSeconds = (System.nanoTime() - start) / 1e9;
        System.out.printf("%d calls in %.1f s; club %s; booth %s; canary worst %.1f ms%n", calls.get(), wallSeconds,
                clubRun, boothRun, canaryWorstNs / 1e6);

        // Every deck still answers, and the engine comes down cleanly.
        for (int deck = 0; deck < DECKS; deck++) {
            assertEquals(1, PlayerNative.GetPosition(deck, DeckTestSupport.intBuffer(1), 1));
            // A deck the last Unload left empty has nothing to play, and stays stopped.
            long played = PlayerNative.Play(deck, true);
            assertTrue(played == 1 || played == -5 && PlayerNative.IsPlaying(deck) == 0, "Play answered " + played);
        }
        assertEquals(1, PlayerNative.CleanupPlayer());

        // The cards run at real-time speed, so their mixers run at real-time
        // priority as on a DJ's machine. They kept going (at least half the
        // blocks the clock asks for), mixing took a small part of each block's
        // time, and no deadline was missed. A block is due when the device's
        // buffer of 7 further blocks has run dry; a miss is the mixer's fault
        // unless the machine kept a thread of the mixer's priority (the canary)
        // waiting that long as well.
        double blockNs = 1024 / 44100.0 * 1e9;
        double bufferNs = 7 * blockNs;
        long expectedBlocks = (long) (wallSeconds * 1e9 / blockNs);
        for (MixerProbe.Stats run : List.of(clubRun, boothRun)) {
            assertTrue(run.blocksMixed() > expectedBlocks / 2, "mixer blocks: " + run + ", expected about " + expectedBlocks);
            double mixPerBlock = (double) run.mixNs() / run.blocksMixed();
            assertTrue(mixPerBlock < 0.25 * blockNs, "mixing takes " + mixPerBlock / 1e6 + " ms of a block's "
                    + blockNs / 1e6 + " ms: " + run);
            if (run.missedDeadlines() > 0 && canaryWorstNs >= bufferNs) {
                System.out.printf("%d missed deadlines while the machine stalled threads for %.1f ms%n",
                        run.missedDeadlines(), canaryWorstNs / 1e6);
                continue;
            }
            assertEquals(0, run.missedDeadlines(), "missed deadlines: " + run + ", canary worst "
                    + canaryWorstNs / 1e6 + " ms (seed " + seed + ")");
        }
    }
}
