package analysis;

import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=convertroom:stereo:rate=44100-44100:speed=4
// ENV: LC_ALL=C.UTF-8

/** ConvertFile from Java: names as Java strings, progress, the stop buffer, WAV and MP3 files. */
class FileConversionMethodsTest {
    private static final int RATE = 44100;
    private static final int WAV = 1;
    private static final int MP3 = 2;
    // Six seconds and 77 frames: no whole number of any block size.
    private static final int FRAMES = 6 * RATE + 77;
    // Cyrillic, Japanese and an emoji beyond U+FFFF (a surrogate pair in Java).
    private static final String NAME = "Дискотека 夜の曲 \uD83C\uDFA7";

    @TempDir
    static Path dir;
    private static short[] pcm;
    private static Path source;

    /** The 44-byte header and the samples of a WAV file the engine wrote. */
    static final class Wav {
        int channels, rate, bits;
        long riffSize, dataSize, fileSize;
        short[] samples;

        static Wav read(Path file) throws IOException {
            byte[] bytes = Files.readAllBytes(file);
            ByteBuffer in = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
            Wav wav = new Wav();
            assertEquals("RIFF", new String(bytes, 0, 4, StandardCharsets.US_ASCII));
            assertEquals("WAVEfmt ", new String(bytes, 8, 8, StandardCharsets.US_ASCII));
            assertEquals("data", new String(bytes, 36, 4, StandardCharsets.US_ASCII));
            wav.fileSize = bytes.length;
            wav.riffSize = in.getInt(4) & 0xFFFFFFFFL;
            wav.channels = in.getShort(22);
            wav.rate = in.getInt(24);
            wav.bits = in.getShort(34);
            wav.dataSize = in.getInt(40) & 0xFFFFFFFFL;
            wav.samples = new short[(bytes.length - 44) / 2];
            in.position(44);
            in.asShortBuffer().get(wav.samples);
            return wav;
        }

        /** Finished: the header's sizes describe exactly what the file holds. */
        void assertComplete() {
            assertEquals(fileSize - 44, dataSize, "data size");
            assertEquals(fileSize - 8, riffSize, "RIFF size");
        }
    }

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, RATE));
        pcm = AnalysisFiles.sweep(FRAMES);
        source = AnalysisFiles.writeWav(dir.resolve("source " + NAME + ".wav"), pcm, 2, RATE);
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    private static long convert(Path from, Path to, Object progress, IntBuffer stop, int format) {
        return PlayerNative.ConvertFile(from.toString(), to.toString(), progress, stop, format, 128);
    }

    private static List<String> names(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            return files.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void aWavBecomesAWavWithEveryFrameUnderItsExactName() throws Exception {
        Path folder = Files.createDirectory(dir.resolve("wav"));
        Path destination = folder.resolve(NAME + ".wav");
        Progress progress = new Progress();
        assertEquals(1, convert(source, destination, progress, null, WAV));
        assertEquals(List.of(NAME + ".wav"), names(folder), "created with exactly that name");

        Wav wav = Wav.read(destination);
        wav.assertComplete();
        assertEquals(2, wav.channels);
        assertEquals(RATE, wav.rate);
        assertEquals(16, wav.bits);
        assertArrayEquals(pcm, wav.samples, "every frame of the source, the last short block too");

        assertFalse(progress.values.isEmpty());
        for (int i = 1; i < progress.values.size(); i++) {
            assertTrue(progress.values.get(i) > progress.values.get(i - 1), "monotonic: " + progress.values);
        }
        assertEquals(100, progress.values.get(progress.values.size() - 1));
    }

    @Test
    void anMp3At128KbitHasTheSourcesLength() throws Exception {
        Path destination = dir.resolve(NAME + ".mp3");
        assertEquals(1, convert(source, destination, new Progress(), null, MP3));
        byte[] bytes = Files.readAllBytes(destination);
        // MPEG-1 layer III at 44.1 kHz, bitrate index 9 (128 kbit/s); the
        // first frame carries the information tag written when it was finished.
        assertEquals((byte) 0xFF, bytes[0]);
        assertEquals(0xFA, bytes[1] & 0xFE);
        assertEquals(9, (bytes[2] & 0xFF) >> 4, "128 kbit/s");
        String head = new String(bytes, 0, 200, StandardCharsets.ISO_8859_1);
        assertTrue(head.contains("Info"), "information tag");

        // Back to WAV through the engine's accurate decoder, which honours
        // the tag's encoder delay and padding: the source's length, within
        // the encoder's frame of 1152.
        Path back = dir.resolve(NAME + " back.wav");
        assertEquals(1, convert(destination, back, null, null, WAV));
        Wav wav = Wav.read(back);
        wav.assertComplete();
        int frames = wav.samples.length / 2;
        assertTrue(Math.abs(frames - FRAMES) <= 1152, frames + " frames against " + FRAMES);
    }

    @Test
    void theStopBufferLeavesAShorterCompleteFileAndReadsZero() throws Exception {
        Path destination = dir.resolve("stopped.wav");
        Progress progress = new Progress();
        progress.stop = intBuffer(1);
        progress.stopAt = 40;
        assertEquals(1, convert(source, destination, progress, progress.stop, WAV));
        assertEquals(0, progress.stop.get(0), "the flag is cleared");
        Wav wav = Wav.read(destination);
        wav.assertComplete();
        int frames = wav.samples.length / 2;
        assertTrue(frames >= FRAMES * 40 / 100 && frames < FRAMES * 60 / 100, frames + " of " + FRAMES + " frames");
        assertArrayEquals(Arrays.copyOf(pcm, wav.samples.length), wav.samples, "the start of the source");
    }

    @Test
    void refusalsAnswerTheirCodesAndCreateNothing() throws Exception {
        Path folder = Files.createDirectory(dir.resolve("refusals"));
        Path missing = folder.resolve("no such song.mp3");
        long opened = convert(missing, folder.resolve("a.wav"), null, null, WAV);
        assertTrue(opened == -3 || opened == -16, "the open code: " + opened);
        // An unpaired surrogate cannot be in a file's name: it becomes U+FFFD
        // and names no file.
        assertEquals(opened, PlayerNative.ConvertFile(source + "\uD800", folder.resolve("b.wav").toString(), null,
                null, WAV, 128));
        assertEquals(-16, convert(source, folder.resolve("c.wav"), null, null, 7));
        assertEquals(-29, convert(source, folder.resolve("no folder").resolve("d.wav"), null, null, WAV));
        // 90 Japanese characters are 270 bytes: more than a destination may
        // have, and never cut to another name.
        assertEquals(-4, convert(source, folder.resolve("曲".repeat(90) + ".wav"), null, null, WAV));
        assertEquals(-4, convert(source, folder.resolve("e.wav"), null, IntBuffer.allocate(1), WAV));
        assertEquals(-4, PlayerNative.ConvertFile(source.toString(), folder + "/f\u0000.wav", null, null, WAV, 128));
        assertThrows(NullPointerException.class,
                () -> PlayerNative.ConvertFile(null, folder.resolve("g.wav").toString(), null, null, WAV, 128));
        assertThrows(NullPointerException.class,
                () -> PlayerNative.ConvertFile(source.toString(), null, null, null, WAV, 128));
        assertEquals(List.of(), names(folder));
    }
}
