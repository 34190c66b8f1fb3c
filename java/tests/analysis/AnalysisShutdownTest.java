package analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=shutdown:stereo:rate=44100-44100:speed=4

/**
 * CleanupPlayer while an analysis runs whose progress object calls back into
 * the engine, as a progress dialog that asks the engine for its state does:
 * both end, the analysis asked to stop.
 */
class AnalysisShutdownTest {
    private static final int RATE = 44100;
    private static final int MP3 = 2;

    /** Calls a native method that takes the lock "global" at every report. */
    static final class EngineCallingProgress {
        final CountDownLatch first = new CountDownLatch(1);
        volatile int last = -1;

        public void setValue(int value) {
            PlayerNative.Command("GetVersion()");
            last = value;
            first.countDown();
        }
    }

    @Test
    void cleanupEndsAnAnalysisWhoseProgressCallsTheEngine(@TempDir Path dir) throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        // A minute to encode as MP3: seconds of work, so the clean-up comes
        // while the conversion runs.
        Path source = AnalysisFiles.writeWav(dir.resolve("minute.wav"), AnalysisFiles.sweep(60 * RATE), 2, RATE);
        EngineCallingProgress progress = new EngineCallingProgress();
        AtomicLong converted = new AtomicLong(Long.MIN_VALUE);
        Thread analysis = new Thread(() -> converted.set(PlayerNative.ConvertFile(source.toString(),
                dir.resolve("minute.mp3").toString(), progress, null, MP3, 128)), "analysis");
        analysis.setDaemon(true);
        analysis.start();
        assertTrue(progress.first.await(120, TimeUnit.SECONDS), "the conversion reports progress");

        AtomicLong cleaned = new AtomicLong(Long.MIN_VALUE);
        Thread cleanup = new Thread(() -> cleaned.set(PlayerNative.CleanupPlayer()), "cleanup");
        cleanup.setDaemon(true);
        cleanup.start();
        // Bounds, not waits: each ends in well under a second when nothing hangs.
        cleanup.join(60_000);
        analysis.join(60_000);
        assertFalse(cleanup.isAlive(), "CleanupPlayer hung at progress " + progress.last);
        assertFalse(analysis.isAlive(), "the analysis hung at progress " + progress.last);
        assertEquals(1, cleaned.get());
        assertTrue(converted.get() != Long.MIN_VALUE, "the conversion answered");
        assertEquals(-1, PlayerNative.CalcReplayGain(source.toString().getBytes(), AnalysisFiles.floatBuffer(1), 1,
                null), "the engine is down");
    }
}
