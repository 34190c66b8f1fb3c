package analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=fiforoom:stereo:rate=44100-44100:speed=4

/**
 * A FIFO where a song or an output file is expected is refused at once:
 * opening one waits for its other end for ever, and the engine did so
 * holding the lock "global", so every other native method (and the JVM's
 * exit through CleanupPlayer) waited too.
 */
class FifoPathsTest {
    // The point of the bound: without a reader or writer at the FIFO's other
    // end the old engine never came back. A refusal takes microseconds.
    private static final long BOUND_SECONDS = 20;

    @TempDir
    static Path dir;
    private static Path fifo;
    private static Path song;
    private static final ExecutorService CALLER = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r, "fifo-caller");
        t.setDaemon(true); // a hung call must not keep the test JVM alive
        return t;
    });

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        fifo = dir.resolve("not-a-song.wav");
        Process mkfifo = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start();
        assertEquals(0, mkfifo.waitFor());
        song = AnalysisFiles.writeWav(dir.resolve("song.wav"), AnalysisFiles.sweep(44100), 2, 44100);
    }

    @AfterAll
    static void stop() throws Exception {
        assertEquals(1L, (long) within(() -> PlayerNative.CleanupPlayer(), "CleanupPlayer"));
    }

    private interface Call {
        long run() throws Exception;
    }

    private static Long within(Call call, String what) throws Exception {
        Future<Long> answer = CALLER.submit(call::run);
        try {
            return answer.get(BOUND_SECONDS, TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            throw new AssertionError(what + " still blocked after " + BOUND_SECONDS + " s");
        }
    }

    @Test
    void aFifoIsRefusedAsASongAndAsAnOutputWithoutBlockingOtherCalls() throws Exception {
        assertEquals(0L, (long) within(() -> PlayerNative.OpenFileUnicode(fifo.toString()), "OpenFileUnicode"));
        long converted = within(() -> PlayerNative.ConvertFile(song.toString(), fifo.toString(), null, null, 1, 128),
                "ConvertFile to a FIFO");
        assertTrue(converted < 0, "ConvertFile to a FIFO answered " + converted);
        long recording = within(() -> PlayerNative.MixDownopenFile(fifo.toString(), 1, 128), "MixDownopenFile");
        assertTrue(recording < 0, "MixDownopenFile on a FIFO answered " + recording);
        // Other methods that take "global" still answer.
        assertFalse(PlayerNative.GetVersion().isEmpty());
        assertTrue(Files.exists(fifo) && !Files.isRegularFile(fifo), "the FIFO is left as it was");
    }
}
