package deck;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.function.BooleanSupplier;

import model.PlayerNative;

/**
 * What the deck tests share: finding a virtual device's card from the card
 * list, direct buffers, generated songs written as WAV, captures read back,
 * and measuring tones and clicks in them. The master and sampler tests
 * (other packages) use its public helpers.
 */
public final class DeckTestSupport {
    static final int SONG_RATE = 44100;

    private DeckTestSupport() {
    }

    /**
     * The logical card of the device called {@code name} (listed as
     * "k[name]-ALSA"), from the engine's card list; -1 when absent.
     */
    public static int card(String name) {
        String cards = PlayerNative.Command("GetSoundcards()");
        // Names are joined with ','; commas inside a name are written as "\,".
        for (String entry : cards.split("(?<!\\\\),")) {
            int open = entry.indexOf('[');
            if (open > 0 && entry.startsWith("[" + name + "]", open)) {
                return Integer.parseInt(entry.substring(0, open));
            }
        }
        return -1;
    }

    public static IntBuffer intBuffer(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asIntBuffer();
    }

    static FloatBuffer floatBuffer(int capacity) {
        return ByteBuffer.allocateDirect(4 * capacity).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }

    static int position(int deck) {
        IntBuffer out = intBuffer(1);
        check(PlayerNative.GetPosition(deck, out, 1), "GetPosition");
        return out.get(0);
    }

    static int length(int deck) {
        IntBuffer out = intBuffer(1);
        check(PlayerNative.GetLength(deck, out, 1), "GetLength");
        return out.get(0);
    }

    static int volume(int deck) {
        IntBuffer out = intBuffer(1);
        check(PlayerNative.GetVolume(deck, out, 1), "GetVolume");
        return out.get(0);
    }

    static int[] levels(int deck) {
        IntBuffer out = intBuffer(2);
        check(PlayerNative.GetLevels(deck, out, 2), "GetLevels");
        return new int[] {out.get(0), out.get(1)};
    }

    static float bpm(int deck) {
        FloatBuffer out = floatBuffer(1);
        check(PlayerNative.GetBPM(deck, out, 1), "GetBPM");
        return out.get(0);
    }

    static void check(long result, String what) {
        if (result != 1) {
            throw new AssertionError(what + " answered " + result);
        }
    }

    /** Polls until the condition holds; false after {@code timeoutMs} of wall time. */
    public static boolean waitUntil(BooleanSupplier condition, long timeoutMs) throws InterruptedException {
        long until = System.nanoTime() + timeoutMs * 1_000_000L;
        while (System.nanoTime() < until) {
            if (condition.getAsBoolean()) {
                return true;
            }
            Thread.sleep(5);
        }
        return condition.getAsBoolean();
    }

    // ---- songs ---------------------------------------------------------------

    /**
     * A stereo song at {@code bpm}: a steady tone of {@code toneHz} under a
     * click of {@code clickHz} decaying over 20 ms on every beat. The tone tells
     * which deck a capture carries; the clicks give the tempo.
     */
    static short[] beatSong(double bpm, double seconds, double toneHz, double clickHz) {
        return beatSong(bpm, seconds, toneHz, clickHz, 0);
    }

    /**
     * As {@link #beatSong(double, double, double, double)}; with a non-zero
     * {@code accentSeed} every click gets its own loudness (0.73 to 1 of the
     * usual), drawn at random, so that the song repeats only where it is looped.
     */
    static short[] beatSong(double bpm, double seconds, double toneHz, double clickHz, long accentSeed) {
        int frames = (int) (seconds * SONG_RATE);
        short[] pcm = new short[2 * frames];
        double beat = 60.0 / bpm * SONG_RATE;
        java.util.Random draw = new java.util.Random(accentSeed);
        double[] accents = new double[(int) (frames / beat) + 2];
        for (int b = 0; b < accents.length; b++) {
            accents[b] = accentSeed == 0 ? 1.0 : 0.73 + 0.27 * draw.nextDouble();
        }
        for (int i = 0; i < frames; i++) {
            double sinceBeat = i % beat;
            double click = accents[(int) (i / beat)] * Math.exp(-sinceBeat / (0.02 * SONG_RATE))
                    * Math.sin(2 * Math.PI * clickHz * sinceBeat / SONG_RATE);
            double tone = Math.sin(2 * Math.PI * toneHz * i / SONG_RATE);
            short v = (short) Math.round(32767.0 * (0.55 * click + 0.25 * tone));
            pcm[2 * i] = v;
            pcm[2 * i + 1] = v;
        }
        return pcm;
    }

    public static short[] sine(double hz, double seconds, double amplitude) {
        int frames = (int) (seconds * SONG_RATE);
        short[] pcm = new short[2 * frames];
        for (int i = 0; i < frames; i++) {
            short v = (short) Math.round(amplitude * 32767.0 * Math.sin(2 * Math.PI * hz * i / SONG_RATE));
            pcm[2 * i] = v;
            pcm[2 * i + 1] = v;
        }
        return pcm;
    }

    /** Writes 16-bit stereo PCM at 44100 Hz as a WAV file. */
    public static Path writeWav(Path file, short[] interleavedStereo) throws IOException {
        int dataBytes = 2 * interleavedStereo.length;
        ByteBuffer out = ByteBuffer.allocate(44 + dataBytes).order(ByteOrder.LITTLE_ENDIAN);
        out.put("RIFF".getBytes(java.nio.charset.StandardCharsets.US_ASCII)).putInt(36 + dataBytes);
        out.put("WAVEfmt ".getBytes(java.nio.charset.StandardCharsets.US_ASCII)).putInt(16);
        out.putShort((short) 1).putShort((short) 2).putInt(SONG_RATE).putInt(SONG_RATE * 4);
        out.putShort((short) 4).putShort((short) 16);
        out.put("data".getBytes(java.nio.charset.StandardCharsets.US_ASCII)).putInt(dataBytes);
        for (short s : interleavedStereo) {
            out.putShort(s);
        }
        Files.write(file, out.array());
        return file;
    }

    // ---- captures --------------------------------------------------------------

    /** A capture read back: channel 0 (left) as floats, and its rate. */
    public static final class Capture {
        final int rate;
        public final float[] left;

        Capture(int rate, float[] left) {
            this.rate = rate;
            this.left = left;
        }

        int frames() {
            return left.length;
        }

        /** First frame from {@code from} louder than {@code threshold}, or -1. */
        int firstAbove(int from, float threshold) {
            for (int i = Math.max(0, from); i < left.length; i++) {
                if (Math.abs(left[i]) > threshold) {
                    return i;
                }
            }
            return -1;
        }

        /** Last frame louder than {@code threshold}, or -1. */
        int lastAbove(float threshold) {
            for (int i = left.length - 1; i >= 0; i--) {
                if (Math.abs(left[i]) > threshold) {
                    return i;
                }
            }
            return -1;
        }

        /**
         * The capture without its runs of at least {@code minRun} exactly
         * silent frames: the blocks a pre-listen output plays when its ring
         * runs dry (two device clocks never agree, and a stalled machine makes
         * one fall behind). What remains is what was fed, in order.
         */
        Capture withoutDropouts(int minRun) {
            float[] kept = new float[left.length];
            int n = 0;
            int i = 0;
            while (i < left.length) {
                int run = 0;
                while (i + run < left.length && left[i + run] == 0.0f) {
                    run++;
                }
                if (run >= minRun) {
                    i += run;
                    continue;
                }
                int end = i + Math.max(run, 1);
                System.arraycopy(left, i, kept, n, end - i);
                n += end - i;
                i = end;
            }
            return new Capture(rate, java.util.Arrays.copyOf(kept, n));
        }

        /** Fraction of frames in [from, to) that are exactly zero. */
        double silentFraction(int from, int to) {
            int zero = 0;
            for (int i = from; i < to; i++) {
                if (left[i] == 0.0f) {
                    zero++;
                }
            }
            return (double) zero / Math.max(1, to - from);
        }

        /**
         * Amplitude of a sine of {@code hz} in [from, from + frames) by the
         * Goertzel algorithm: about the sine's peak amplitude.
         */
        public double toneAmplitude(double hz, int from, int frames) {
            double w = 2 * Math.PI * hz / rate;
            double coefficient = 2 * Math.cos(w);
            double s1 = 0;
            double s2 = 0;
            for (int i = from; i < from + frames; i++) {
                double s0 = left[i] + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
            return 2 * Math.sqrt(Math.max(power, 0)) / frames;
        }

        /**
         * Median distance in frames between click onsets in [from, to): rises
         * of the click band's envelope through half its peak.
         */
        double medianBeatFrames(int from, int to, double clickHz) {
            int hop = rate / 500;
            int window = rate / 250;
            int count = (to - from - window) / hop;
            double[] envelope = new double[Math.max(count, 0)];
            double peak = 0;
            for (int k = 0; k < count; k++) {
                envelope[k] = toneAmplitude(clickHz, from + k * hop, window);
                peak = Math.max(peak, envelope[k]);
            }
            java.util.List<Integer> onsets = new java.util.ArrayList<>();
            for (int k = 1; k < count; k++) {
                boolean rises = envelope[k - 1] < 0.5 * peak && envelope[k] >= 0.5 * peak;
                if (rises && (onsets.isEmpty() || k - onsets.get(onsets.size() - 1) > 40)) {
                    onsets.add(k);
                }
            }
            double[] gaps = new double[Math.max(onsets.size() - 1, 0)];
            for (int i = 1; i < onsets.size(); i++) {
                gaps[i - 1] = (onsets.get(i) - onsets.get(i - 1)) * (double) hop;
            }
            java.util.Arrays.sort(gaps);
            return gaps.length == 0 ? 0 : gaps[gaps.length / 2];
        }
    }

    /** Reads a WAV capture (16-bit or 32-bit integer PCM, or 32-bit float). */
    public static Capture readWav(Path file) throws IOException {
        ByteBuffer in = ByteBuffer.wrap(Files.readAllBytes(file)).order(ByteOrder.LITTLE_ENDIAN);
        if (in.remaining() < 12 || in.getInt(0) != 0x46464952 || in.getInt(8) != 0x45564157) {
            throw new IOException(file + " is not a WAV file");
        }
        int position = 12;
        int format = 0;
        int channels = 0;
        int rate = 0;
        int bits = 0;
        while (position + 8 <= in.limit()) {
            int id = in.getInt(position);
            int size = in.getInt(position + 4);
            int body = position + 8;
            if (id == 0x20746d66) { // "fmt "
                format = in.getShort(body) & 0xffff;
                channels = in.getShort(body + 2);
                rate = in.getInt(body + 4);
                bits = in.getShort(body + 14);
                if (format == 0xfffe) {
                    format = in.getShort(body + 24) & 0xffff;
                }
            } else if (id == 0x61746164) { // "data"
                int bytesPerSample = bits / 8;
                int available = Math.min(size, in.limit() - body);
                int frames = available / (bytesPerSample * channels);
                float[] left = new float[frames];
                for (int f = 0; f < frames; f++) {
                    int at = body + f * bytesPerSample * channels;
                    if (format == 3 && bits == 32) {
                        left[f] = in.getFloat(at);
                    } else if (format == 1 && bits == 16) {
                        left[f] = in.getShort(at) / 32768.0f;
                    } else if (format == 1 && bits == 32) {
                        left[f] = (float) (in.getInt(at) / 2147483648.0);
                    } else {
                        throw new IOException(file + ": unexpected sample format " + format + "/" + bits);
                    }
                }
                return new Capture(rate, left);
            }
            position = body + size + (size & 1);
        }
        throw new IOException(file + " has no data");
    }
}
