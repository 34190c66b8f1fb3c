package analysis;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** Generated songs and direct buffers for the analysis tests. */
final class AnalysisFiles {
    private AnalysisFiles() {
    }

    static IntBuffer intBuffer(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asIntBuffer();
    }

    static FloatBuffer floatBuffer(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }

    /** Writes interleaved 16-bit PCM as a WAV file. */
    static Path writeWav(Path file, short[] pcm, int channels, int rate) throws IOException {
        int dataBytes = 2 * pcm.length;
        ByteBuffer out = ByteBuffer.allocate(44 + dataBytes).order(ByteOrder.LITTLE_ENDIAN);
        out.put("RIFF".getBytes(StandardCharsets.US_ASCII)).putInt(36 + dataBytes);
        out.put("WAVEfmt ".getBytes(StandardCharsets.US_ASCII)).putInt(16);
        out.putShort((short) 1).putShort((short) channels).putInt(rate).putInt(rate * 2 * channels);
        out.putShort((short) (2 * channels)).putShort((short) 16);
        out.put("data".getBytes(StandardCharsets.US_ASCII)).putInt(dataBytes);
        for (short s : pcm) {
            out.putShort(s);
        }
        Files.write(file, out.array());
        return file;
    }

    /**
     * Silence (zeros) outside [from, to) frames, and inside it a square wave
     * of +-16000 in every channel: the audible part starts at {@code from}
     * and ends just before {@code to}.
     */
    static short[] edges(int frames, int channels, int from, int to) {
        short[] pcm = new short[frames * channels];
        for (int i = from; i < to; i++) {
            for (int c = 0; c < channels; c++) {
                pcm[i * channels + c] = (short) ((i / 50) % 2 == 0 ? 16000 : -16000);
            }
        }
        return pcm;
    }

    /** A stereo sweep through all 16-bit values in the left channel, its opposite in the right. */
    static short[] sweep(int frames) {
        short[] pcm = new short[2 * frames];
        int state = 7;
        for (int i = 0; i < frames; i++) {
            state = state * 1664525 + 1013904223;
            short left = (short) (state >>> 16);
            pcm[2 * i] = left;
            pcm[2 * i + 1] = (short) (-(left / 2) + 12000);
        }
        return pcm;
    }

    /** The overview point of frames [first, first + count) of the left channel (s / 256 toward zero). */
    static byte[] point(short[] stereo, int first, int count) {
        int min = 0, max = 0, negatives = 0, positives = 0;
        long negativeSum = 0, positiveSum = 0;
        for (int f = first; f < first + count; f++) {
            int v = 2 * f < stereo.length ? stereo[2 * f] / 256 : 0;
            if (v < 0) {
                min = Math.min(min, v);
                negativeSum += v;
                negatives++;
            } else {
                max = Math.max(max, v);
                positiveSum += v;
                positives++;
            }
        }
        return new byte[] {(byte) min, (byte) max, (byte) (negatives == 0 ? 0 : negativeSum / negatives),
            (byte) (positives == 0 ? 0 : positiveSum / positives)};
    }
}
