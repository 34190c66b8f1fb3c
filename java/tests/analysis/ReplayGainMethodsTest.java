package analysis;

import static analysis.AnalysisFiles.floatBuffer;
import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=gainroom:stereo:rate=44100-44100:speed=4

/** ReplayGain from Java: progress objects, the stop buffer, and the same gain either way. */
class ReplayGainMethodsTest {
    private static final int RATE = 44100;

    @TempDir
    static Path dir;
    private static Path quietThenLoud;  // 10 s at -40 dBFS, then 10 s at -10 dBFS

    static final class ThrowingProgress {
        int calls;

        public void setValue(int value) {
            calls++;
            throw new IllegalStateException("the dialog is gone");
        }
    }

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        short[] pcm = new short[2 * 20 * RATE];
        Random random = new Random(3);
        for (int i = 0; i < pcm.length; i++) {
            double level = i < pcm.length / 2 ? 0.01 : 0.3;
            pcm[i] = (short) Math.round(random.nextGaussian() * level * 32767 / 2);
        }
        quietThenLoud = AnalysisFiles.writeWav(dir.resolve("quiet then loud.wav"), pcm, 2, RATE);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    private static byte[] bytes(Path path) {
        return path.toString().getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void progressIsMonotonicToOneHundredAndChangesNothing() {
        FloatBuffer without = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcReplayGain(bytes(quietThenLoud), without, 1, null));
        Progress progress = new Progress();
        FloatBuffer with = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcReplayGain(bytes(quietThenLoud), with, 1, progress));
        assertEquals(without.get(0), with.get(0), "the same frames are analysed with and without progress");
        assertTrue(progress.values.size() > 50, "progress calls: " + progress.values.size());
        for (int i = 1; i < progress.values.size(); i++) {
            assertTrue(progress.values.get(i) > progress.values.get(i - 1), "monotonic: " + progress.values);
        }
        assertEquals(100, progress.values.get(progress.values.size() - 1));

        // An object without setValue, and one whose setValue throws: the gain is the same.
        FloatBuffer other = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), other, 1, new Object(), null));
        assertEquals(without.get(0), other.get(0));
        ThrowingProgress throwing = new ThrowingProgress();
        assertEquals(1, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), other, 1, throwing, null));
        assertEquals(without.get(0), other.get(0));
        assertEquals(1, throwing.calls, "no more calls after the first threw");
    }

    @Test
    void theStopBufferEndsTheRunAndReadsZero() {
        FloatBuffer full = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), full, 1, null, null));
        Progress progress = new Progress();
        progress.stop = intBuffer(1);
        progress.stopAt = 40;
        FloatBuffer part = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), part, 1, progress, progress.stop));
        assertEquals(0, progress.stop.get(0), "the flag is cleared");
        int last = progress.values.get(progress.values.size() - 1);
        assertTrue(last >= 40 && last <= 41, "stopped after the block that asked: " + progress.values);
        // Only the quiet first part was analysed: it needs some 30 dB more gain.
        assertTrue(part.get(0) > full.get(0) + 20, part.get(0) + " against " + full.get(0));
    }

    @Test
    void argumentsTheEngineCannotUse() {
        FloatBuffer gain = floatBuffer(1);
        assertEquals(-4, PlayerNative.CalcReplayGain(bytes(quietThenLoud), floatBuffer(2), 2, null));
        assertEquals(-4, PlayerNative.CalcReplayGain(bytes(quietThenLoud), FloatBuffer.allocate(1), 1, null));
        assertEquals(-4, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), gain, 1, null, IntBuffer.allocate(1)));
        assertEquals(-4, PlayerNative.CalcReplayGainUnicode(quietThenLoud.toString(), gain, 1, null,
                ByteBuffer.allocateDirect(0).asIntBuffer()));
        assertEquals(-3, PlayerNative.CalcReplayGain(bytes(dir.resolve("none.wav")), gain, 1, null));
        assertThrows(NullPointerException.class,
                () -> PlayerNative.CalcReplayGainUnicode(null, gain, 1, null, null));
    }
}
