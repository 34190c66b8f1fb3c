package analysis;

import static analysis.AnalysisFiles.floatBuffer;
import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import com.veltrane.model.pn.BeatEvent;

import model.PlayerNative;

/** CalcBPM and CalcBPMUnicode called from Java on generated click tracks. */
class BeatAnalysisMethodsTest {
    private static final int RATE = 44100;
    private static final double BPM = 123.0;
    private static final double FIRST_BEAT_S = 0.25;

    @TempDir
    static Path dir;
    private static Path clicks;

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        clicks = AnalysisFiles.writeWav(dir.resolve("clicks \u00e9t\u00e9.wav"), clickTrack(40 * RATE), 2, RATE);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    /** Stereo clicks (a decaying 2 kHz burst over a 60 Hz thump) on every beat. */
    private static short[] clickTrack(int frames) {
        short[] pcm = new short[2 * frames];
        double samplesPerBeat = 60.0 * RATE / BPM;
        for (double at = FIRST_BEAT_S * RATE; at < frames; at += samplesPerBeat) {
            int start = (int) Math.round(at);
            for (int i = 0; i < RATE * 0.06 && start + i < frames; i++) {
                double s = (double) i / RATE;
                double v = 0.5 * Math.exp(-s * 80) * Math.sin(2 * Math.PI * 2000 * s)
                        + 0.4 * Math.exp(-s * 30) * Math.sin(2 * Math.PI * 60 * s);
                short sample = (short) Math.round(v * 32000);
                pcm[2 * (start + i)] = sample;
                pcm[2 * (start + i) + 1] = sample;
            }
        }
        return pcm;
    }

    @Test
    void unicodeMethodDeliversTempoAndBeatEvents() {
        FloatBuffer tempo = floatBuffer(1);
        IntBuffer stopFlag = intBuffer(1);
        Progress progress = new Progress();
        List<BeatEvent> events = new ArrayList<>();
        assertEquals(1, PlayerNative.CalcBPMUnicode(clicks.toString(), tempo, 1, progress, stopFlag, 2, events));
        assertEquals(BPM, tempo.get(0), 0.5);
        // 40 s at 123 BPM: 82 beats; the grid may leave out one at either end.
        assertTrue(events.size() >= 80 && events.size() <= 82, "events: " + events.size());
        double beatMs = 60000.0 / BPM;
        for (int i = 0; i < events.size(); i++) {
            BeatEvent e = events.get(i);
            double sinceFirst = e.getKeyDown() - FIRST_BEAT_S * 1000;
            double offGrid = sinceFirst - Math.round(sinceFirst / beatMs) * beatMs;
            assertEquals(0.0, offGrid, 20.0, "beat " + i + " at " + e.getKeyDown() + " ms");
            assertTrue(e.getScoreBeat() >= 1 && e.getScoreBeat() <= 4, "bar position " + e.getScoreBeat());
            assertTrue(e.getSalience() >= 0 && e.getSalience() <= 1, "salience " + e.getSalience());
            if (i > 0) {
                assertEquals((int) events.get(i - 1).getScoreBeat() % 4 + 1, (int) e.getScoreBeat());
            }
        }
        assertTrue(!progress.values.isEmpty() && progress.values.get(progress.values.size() - 1) >= 99,
                "progress " + progress.values);
    }

    @Test
    void byteArrayMethodFindsTheTempoWithoutEvents() {
        FloatBuffer tempo = floatBuffer(1);
        assertEquals(1, PlayerNative.CalcBPM(clicks.toString().getBytes(StandardCharsets.UTF_8), tempo, 1, null));
        assertEquals(BPM, tempo.get(0), 0.5);
    }

    @Test
    void stopFlagEndsFeedingAfterTheFirstBlockAndIsCleared() {
        FloatBuffer tempo = floatBuffer(1);
        IntBuffer stopFlag = intBuffer(1);
        stopFlag.put(0, 1);
        Progress progress = new Progress();
        List<BeatEvent> events = new ArrayList<>();
        // One block of a tenth of a second holds no tempo: finding fails.
        assertEquals(-22, PlayerNative.CalcBPMUnicode(clicks.toString(), tempo, 1, progress, stopFlag, 2, events));
        assertEquals(0, stopFlag.get(0));
        assertEquals(0.0f, tempo.get(0));
        assertTrue(events.isEmpty());
        assertEquals(1, progress.values.size(), "one block fed: " + progress.values);
    }

    @Test
    void refusedArgumentsAndMissingFiles() {
        FloatBuffer tempo = floatBuffer(1);
        List<BeatEvent> events = new ArrayList<>();
        // A file that cannot be opened answers the open code; the component is
        // not started (its mode check would answer 0 for mode 7 below).
        String missing = dir.resolve("no such file.wav").toString();
        long unicode = PlayerNative.CalcBPMUnicode(missing, tempo, 1, null, null, 2, events);
        assertTrue(unicode == -3 || unicode == -16, "open code " + unicode);
        assertTrue(events.isEmpty());
        long bytes = PlayerNative.CalcBPM(missing.getBytes(StandardCharsets.UTF_8), tempo, 1, null);
        assertTrue(bytes == -3 || bytes == -16, "open code " + bytes);
        assertEquals(-4, PlayerNative.CalcBPMUnicode(clicks.toString(), floatBuffer(2), 2, null, null, 2, events));
        assertEquals(-4, PlayerNative.CalcBPMUnicode(clicks.toString(), null, 1, null, null, 2, events));
        assertThrows(NullPointerException.class,
                () -> PlayerNative.CalcBPMUnicode(null, tempo, 1, null, null, 2, events));
        // An analysis mode the component does not know: it refuses to start.
        assertEquals(0, PlayerNative.CalcBPMUnicode(clicks.toString(), tempo, 1, null, null, 7, events));
        assertTrue(events.isEmpty());
    }
}
