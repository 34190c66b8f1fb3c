package analysis;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Random;

/**
 * Songs in a known key for the key-detection tests: a chord progression that
 * establishes its tonic (chords of harmonic tones, a bass line on the roots,
 * a melody over the scale), optionally with drums, detuned by some cents from
 * A = 440 Hz, and written as WAV, FLAC or MP3 (Debian's flac and lame).
 */
final class KeySongs {
    private KeySongs() {
    }

    static final String[] NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    /** Chord roots (semitones above the tonic) and whether each chord is minor. */
    private static final int[][] MAJOR_CHORDS = {{0, 0}, {5, 0}, {7, 0}, {0, 0}, {9, 1}, {5, 0}, {7, 0}, {0, 0}};
    // Harmonic minor: i iv V i VI iv V i; the V chord is major (its leading tone).
    private static final int[][] MINOR_CHORDS = {{0, 1}, {5, 1}, {7, 0}, {0, 1}, {8, 0}, {5, 1}, {7, 0}, {0, 1}};
    private static final int[] MAJOR_SCALE = {0, 2, 4, 5, 7, 9, 11};
    private static final int[] MINOR_SCALE = {0, 2, 3, 5, 7, 8, 11};

    /** The key code CalcKeyUnicode answers: tonic pitch class + 1, + 12 for minor. */
    static int code(int tonic, boolean minor) {
        return tonic + 1 + (minor ? 12 : 0);
    }

    static String name(int code) {
        return code == 0 ? "no key" : NAMES[(code - 1) % 12] + (code > 12 ? " minor" : " major");
    }

    private static double hz(double midi, double cents) {
        return 440.0 * Math.pow(2.0, (midi - 69.0) / 12.0 + cents / 1200.0);
    }

    /** Interleaved 16-bit PCM of a song: one chord a second, twice through the progression. */
    static short[] song(int tonic, boolean minor, double cents, int rate, int channels, boolean drums) {
        int[][] chords = minor ? MINOR_CHORDS : MAJOR_CHORDS;
        int[] scale = minor ? MINOR_SCALE : MAJOR_SCALE;
        double chordSeconds = 1.0;
        int frames = (int) (2 * chords.length * chordSeconds * rate);
        double[] mix = new double[frames];
        Random random = new Random(tonic * 31L + (minor ? 7 : 0));
        int chordFrames = (int) (chordSeconds * rate);
        for (int c = 0; c < 2 * chords.length; c++) {
            int[] chord = chords[c % chords.length];
            int root = 60 + (tonic + chord[0]) % 12;
            if (root > 66) {
                root -= 12;
            }
            int[] notes = {root, root + (chord[1] == 1 ? 3 : 4), root + 7};
            int start = c * chordFrames;
            for (int n : notes) {
                tone(mix, start, chordFrames, hz(n, cents), 0.12, 6, rate);
            }
            tone(mix, start, chordFrames / 2, hz(root - 24, cents), 0.2, 4, rate);
            tone(mix, start + chordFrames / 2, chordFrames / 2, hz(root - 24 + (c % 2 == 0 ? 7 : 0), cents), 0.2, 4,
                    rate);
            // Melody: a chord tone, then two scale steps.
            for (int q = 0; q < 4; q++) {
                int pitch = q == 0 ? notes[random.nextInt(3)] + 12 : 72 + tonic + scale[random.nextInt(7)];
                tone(mix, start + q * chordFrames / 4, chordFrames / 4, hz(pitch, cents), 0.1, 5, rate);
            }
        }
        if (drums) {
            drums(mix, rate, new Random(99));
        }
        return toPcm(mix, channels);
    }

    /** Kick, snare and hi-hat alone, at 120 beats a minute. */
    static short[] drumsOnly(int seconds, int rate, int channels) {
        double[] mix = new double[seconds * rate];
        drums(mix, rate, new Random(5));
        return toPcm(mix, channels);
    }

    private static void drums(double[] mix, int rate, Random random) {
        int beat = rate / 2;
        for (int b = 0; b * beat < mix.length; b++) {
            int start = b * beat;
            // Kick: a sine falling from 120 to 45 Hz, gone in 150 ms.
            double phase = 0;
            for (int i = 0; i < rate * 0.15 && start + i < mix.length; i++) {
                double t = (double) i / rate;
                phase += 2 * Math.PI * (45 + 75 * Math.exp(-t * 30)) / rate;
                mix[start + i] += 0.5 * Math.sin(phase) * Math.exp(-t * 20);
            }
            // Snare on 2 and 4, hi-hat every half beat: noise bursts.
            for (int h = 0; h < 2; h++) {
                boolean snare = h == 0 && b % 2 == 1;
                int at = start + h * beat / 2;
                double level = snare ? 0.35 : 0.08;
                double decay = snare ? 25 : 80;
                double last = 0;
                for (int i = 0; i < rate * 0.12 && at + i < mix.length; i++) {
                    double noise = random.nextGaussian();
                    double high = snare ? noise : noise - last;
                    last = noise;
                    mix[at + i] += level * high * Math.exp(-(double) i / rate * decay);
                }
            }
        }
    }

    private static void tone(double[] mix, int start, int length, double hz, double level, int partials, int rate) {
        int attack = rate / 100;
        for (int i = 0; i < length && start + i < mix.length; i++) {
            double envelope = Math.min(1.0, (double) i / attack) * Math.exp(-2.0 * i / rate)
                    * Math.min(1.0, (double) (length - i) / attack);
            double v = 0;
            for (int h = 1; h <= partials && hz * h < rate / 2.0; h++) {
                v += Math.sin(2 * Math.PI * hz * h * i / rate) / h;
            }
            mix[start + i] += level * envelope * v;
        }
    }

    private static short[] toPcm(double[] mix, int channels) {
        double peak = 1e-9;
        for (double v : mix) {
            peak = Math.max(peak, Math.abs(v));
        }
        short[] pcm = new short[mix.length * channels];
        for (int i = 0; i < mix.length; i++) {
            short s = (short) Math.round(mix[i] / peak * 0.7 * 32767);
            for (int c = 0; c < channels; c++) {
                pcm[i * channels + c] = s;
            }
        }
        return pcm;
    }

    /** Writes the PCM as `name`.wav, .flac or .mp3 (format "wav", "flac", "mp3"). */
    static Path write(Path dir, String name, short[] pcm, int channels, int rate, String format)
            throws IOException, InterruptedException {
        Path wav = AnalysisFiles.writeWav(dir.resolve(name + ".wav"), pcm, channels, rate);
        if (format.equals("wav")) {
            return wav;
        }
        Path out = dir.resolve(name + "." + format);
        List<String> command = format.equals("mp3")
                ? List.of("lame", "--quiet", "-b", "192", wav.toString(), out.toString())
                : List.of("flac", "--silent", "-f", "-o", out.toString(), wav.toString());
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes());
        if (process.waitFor() != 0) {
            throw new IOException(command + " failed: " + output);
        }
        Files.delete(wav);
        return out;
    }
}
