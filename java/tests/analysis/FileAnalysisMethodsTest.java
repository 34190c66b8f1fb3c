package analysis;

import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicReference;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// A real-time card for the deck that plays while analyses run.
// ENV: DECKENGINE_VIRTUAL_DEVICES=stage:stereo:rate=44100-44100
// ENV: LC_ALL=C.UTF-8

/** Files kept open for waveforms, song length and silence, called from Java. */
class FileAnalysisMethodsTest {
    private static final int RATE = 44100;

    @TempDir
    static Path dir;
    private static Path edges;   // audible from 1.5 s to 4 s of 6 s
    private static short[] sweepPcm;
    private static Path sweep;   // 20 s

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        edges = AnalysisFiles.writeWav(dir.resolve("edges \u00e9t\u00e9.wav"),
                AnalysisFiles.edges(6 * RATE, 2, 66150, 4 * RATE), 2, RATE);
        sweepPcm = AnalysisFiles.sweep(20 * RATE);
        sweep = AnalysisFiles.writeWav(dir.resolve("sweep.wav"), sweepPcm, 2, RATE);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    private static byte[] bytes(Path path) {
        return path.toString().getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void waveformThroughAHandle() {
        long handle = PlayerNative.OpenFileUnicode(sweep.toString());
        assertNotEquals(0, handle);
        ByteBuffer points = ByteBuffer.allocateDirect(400);
        assertEquals(1, PlayerNative.CalcWaveForm(handle, 1000, points, 400, 10.0));
        for (int p = 0; p < 100; p++) {
            byte[] got = new byte[4];
            points.get(4 * p, got);
            assertArrayEquals(AnalysisFiles.point(sweepPcm, 44100 + 1 + 441 * p, 441), got, "point " + p);
        }
        // Only the low 32 bits of the start count.
        ByteBuffer again = ByteBuffer.allocateDirect(400);
        assertEquals(1, PlayerNative.CalcWaveForm(handle, (1L << 32) + 1000, again, 400, 10.0));
        assertEquals(points, again);

        // Buffers the engine cannot write the points into.
        assertEquals(-4, PlayerNative.CalcWaveForm(handle, 0, ByteBuffer.allocate(400), 400, 10.0));
        assertEquals(-4, PlayerNative.CalcWaveForm(handle, 0, ByteBuffer.allocateDirect(100), 400, 10.0));
        assertEquals(-4, PlayerNative.CalcWaveForm(handle, 0, points, -4, 10.0));
        assertEquals(-4, PlayerNative.CalcWaveForm(handle, 0, null, 4, 10.0));

        assertEquals(1, PlayerNative.CloseFile(handle));
        // Closed, doubled, forged and zero handles: refused, nothing touched.
        assertEquals(-3, PlayerNative.CloseFile(handle));
        assertEquals(-3, PlayerNative.CalcWaveForm(handle, 0, points, 400, 10.0));
        assertEquals(-3, PlayerNative.CloseFile(0x7f3a12345678L));
        assertEquals(-3, PlayerNative.CalcWaveForm(-1L, 0, points, 400, 10.0));
        assertEquals(-28, PlayerNative.CloseFile(0));
        assertEquals(-28, PlayerNative.CalcWaveForm(0, 0, points, 400, 10.0));
    }

    @Test
    void openFailuresGiveNoHandle() throws Exception {
        assertEquals(0, PlayerNative.OpenFileUnicode(dir.resolve("missing.wav").toString()));
        Path text = Files.writeString(dir.resolve("notes.mp3"), "not audio at all ".repeat(200));
        assertEquals(0, PlayerNative.OpenFileUnicode(text.toString()));
        assertThrows(NullPointerException.class, () -> PlayerNative.OpenFileUnicode(null));
    }

    @Test
    void songLength() throws Exception {
        IntBuffer ms = intBuffer(1);
        assertEquals(1, PlayerNative.CalcSongLength(bytes(edges), ms, 1));
        assertEquals(6000, ms.get(0));
        ms.put(0, 0);
        assertEquals(1, PlayerNative.CalcSongLengthUnicode(edges.toString(), ms, 1));
        assertEquals(6000, ms.get(0));
        // The count or the capacity must say one element.
        assertEquals(1, PlayerNative.CalcSongLength(bytes(edges), ms, 7));
        assertEquals(-4, PlayerNative.CalcSongLength(bytes(edges), intBuffer(3), 2));
        assertEquals(-4, PlayerNative.CalcSongLength(bytes(edges), IntBuffer.allocate(1), 1));
        assertEquals(-4, PlayerNative.CalcSongLength(bytes(edges), null, 1));
        Path text = Files.writeString(dir.resolve("words.mp3"), "not audio at all ".repeat(200));
        assertEquals(-16, PlayerNative.CalcSongLength(bytes(text), ms, 1));
        assertEquals(0, PlayerNative.CalcSongLength(bytes(dir.resolve("none.wav")), ms, 1));
        assertEquals(0, PlayerNative.CalcSongLength(null, ms, 1));
        assertThrows(NullPointerException.class, () -> PlayerNative.CalcSongLengthUnicode(null, ms, 1));
    }

    @Test
    void silenceByPeakAndByLevel() {
        IntBuffer startEnd = intBuffer(2);
        assertEquals(1, PlayerNative.CalcSilence(bytes(edges), startEnd, 2, 1.0f, 1.0f));
        assertEquals(1500, startEnd.get(0));
        assertEquals(4000, startEnd.get(1));
        startEnd.put(0, 0).put(1, 0);
        assertEquals(1, PlayerNative.CalcSilenceUnicode(edges.toString(), startEnd, 2, 1.0f, 150.0f));
        assertEquals(1500, startEnd.get(0));
        assertEquals((6 * RATE - 1) * 1000 / RATE, startEnd.get(1));
        // By level: blocks of 1000 frames; 66150 lies in block 66, 176400 ends block 176.
        assertEquals(1, PlayerNative.CalcSilenceDBUnicode(edges.toString(), startEnd, 2, -60.0f));
        assertEquals(67000 * 1000 / RATE, startEnd.get(0));
        assertEquals((int) (177000f * 1000f / RATE), startEnd.get(1));

        assertEquals(-4, PlayerNative.CalcSilence(bytes(edges), intBuffer(1), 2, 1.0f, 1.0f));
        assertEquals(-4, PlayerNative.CalcSilenceUnicode(edges.toString(), intBuffer(3), 3, 1.0f, 1.0f));
        assertEquals(-4, PlayerNative.CalcSilenceDBUnicode(edges.toString(), null, 2, -60.0f));
        assertEquals(-3, PlayerNative.CalcSilence(bytes(dir.resolve("none.wav")), startEnd, 2, 1.0f, 1.0f));
        assertThrows(NullPointerException.class, () -> PlayerNative.CalcSilenceDBUnicode(null, startEnd, 2, -60.0f));
    }

    /**
     * A deck plays while two Java threads analyse at once, one the silence of a
     * file, the other waveforms of another; every answer is right and the deck
     * keeps playing.
     *
     * The analyses go on until the deck's position has moved: a native build
     * does the fifteen rounds in less than one wake of the card's mixer (1024
     * frames, 23 ms), so a fixed count could end before the position took its
     * first step, and nothing would have played during the analyses.
     */
    @Test
    void twoAnalysesOnTwoThreadsWhileADeckPlays() throws Exception {
        String cards = PlayerNative.Command("GetSoundcards()");
        int card = -1;
        for (String entry : cards.split("(?<!\\\\),")) {
            if (entry.contains("[stage]")) {
                card = Integer.parseInt(entry.substring(0, entry.indexOf('[')));
            }
        }
        assertTrue(card >= 0, cards);
        assertEquals(1, PlayerNative.LoadUnicode(0, sweep.toString(), card, card));
        assertEquals(1, PlayerNative.Play(0, true));

        AtomicReference<Throwable> failure = new AtomicReference<>();
        AtomicBoolean deckMoved = new AtomicBoolean();
        List<Thread> threads = new ArrayList<>();
        threads.add(new Thread(() -> {
            try {
                for (int i = 0; i < 15 || !deckMoved.get(); i++) {
                    IntBuffer startEnd = intBuffer(2);
                    assertEquals(1, PlayerNative.CalcSilenceUnicode(edges.toString(), startEnd, 2, 1.0f, 1.0f));
                    assertEquals(1500, startEnd.get(0));
                    assertEquals(4000, startEnd.get(1));
                }
            } catch (Throwable t) {
                failure.compareAndSet(null, t);
            }
        }));
        threads.add(new Thread(() -> {
            try {
                for (int i = 0; i < 15 || !deckMoved.get(); i++) {
                    int round = i % 15;   // starts up to 7 s: the 4 s of points stay inside the 20 s
                    long handle = PlayerNative.OpenFileUnicode(sweep.toString());
                    ByteBuffer points = ByteBuffer.allocateDirect(4 * 200);
                    assertEquals(1, PlayerNative.CalcWaveForm(handle, 500 * round, points, 800, 20.0));
                    byte[] got = new byte[4];
                    points.get(4 * 199, got);
                    assertArrayEquals(AnalysisFiles.point(sweepPcm, 22050 * round + 1 + 882 * 199, 882), got);
                    assertEquals(1, PlayerNative.CloseFile(handle));
                }
            } catch (Throwable t) {
                failure.compareAndSet(null, t);
            }
        }));
        IntBuffer position = intBuffer(1);
        assertEquals(1, PlayerNative.GetPosition(0, position, 1));
        int before = position.get(0);
        threads.forEach(Thread::start);
        // A failed thread stops analysing; then there is nothing left to wait for.
        long deadline = System.nanoTime() + 120_000_000_000L;
        while (failure.get() == null && System.nanoTime() < deadline) {
            assertEquals(1, PlayerNative.GetPosition(0, position, 1));
            if (position.get(0) > before) {
                break;
            }
            Thread.sleep(5);
        }
        deckMoved.set(true);
        for (Thread t : threads) {
            t.join(120_000);
        }
        if (failure.get() != null) {
            throw new AssertionError(failure.get());
        }
        assertEquals(1, PlayerNative.IsPlaying(0));
        assertEquals(1, PlayerNative.GetPosition(0, position, 1));
        assertTrue(position.get(0) > before, "the deck kept playing: " + before + " -> " + position.get(0));
        assertEquals(1, PlayerNative.Stop(0));
    }
}
