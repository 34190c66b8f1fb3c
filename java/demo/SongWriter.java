package demo;

import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Writes a short dance track as a 16-bit stereo 44.1 kHz WAV file: a kick on
 * every beat (the first one at 0 ms, so beats fall at known times), a bass
 * line, chords or an arpeggio, and hi-hats. Enough groove for the engine's
 * live tempo detector and for the ear.
 */
final class SongWriter {
    enum Style { MINOR_GROOVE, MAJOR_ARPEGGIO }

    static final int RATE = 44100;

    private SongWriter() {
    }

    static void write(Path path, Style style, double bpm, double seconds) throws IOException {
        int frames = (int) (seconds * RATE);
        try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(path), 1 << 16)) {
            out.write(header(frames));
            ByteBuffer block = ByteBuffer.allocate(4096 * 4).order(ByteOrder.LITTLE_ENDIAN);
            double beat = 60.0 / bpm;
            long noise = 0x2545F4914F6CDD1DL;
            for (int i = 0; i < frames; i++) {
                double t = (double) i / RATE;
                int beatIndex = (int) (t / beat);
                double inBeat = t - beatIndex * beat;
                int bar = beatIndex / 4;
                noise ^= noise << 13;
                noise ^= noise >>> 7;
                noise ^= noise << 17;
                double white = (noise >>> 11) / (double) (1L << 53) * 2.0 - 1.0;

                double kick = 0.55 * Math.exp(-inBeat * 16.0)
                        * Math.sin(2 * Math.PI * (48.0 + 110.0 * Math.exp(-inBeat * 35.0)) * inBeat);
                double offBeat = (inBeat + beat / 2) % beat;
                double hat = 0.07 * white * Math.exp(-offBeat * 70.0);
                double left;
                double right;
                if (style == Style.MINOR_GROOVE) {
                    double[] roots = {55.0, 65.41, 49.0, 41.2};  // A, C, G, E
                    double root = roots[bar % 4];
                    double bass = 0.2 * Math.sin(2 * Math.PI * root * t) * Math.min(1.0, inBeat * 40.0);
                    // Chord stabs on the off-beats: root, minor third, fifth, two octaves up.
                    double stab = Math.exp(-offBeat * 9.0) * 0.05
                            * (Math.sin(2 * Math.PI * root * 4 * t) + Math.sin(2 * Math.PI * root * 4 * 1.1892 * t)
                            + Math.sin(2 * Math.PI * root * 4 * 1.4983 * t));
                    left = kick + bass + stab + hat;
                    right = kick + bass + 0.8 * stab - hat;
                } else {
                    double[] roots = {65.41, 87.31, 98.0, 73.42};  // C, F, G, D
                    double root = roots[bar % 4];
                    double bass = 0.18 * Math.sin(2 * Math.PI * root * t) * Math.exp(-inBeat * 3.0);
                    // A sixteenth-note arpeggio: root, major third, fifth, octave.
                    double sixteenth = beat / 4;
                    int step = (int) (t / sixteenth) % 4;
                    double[] intervals = {1.0, 1.2599, 1.4983, 2.0};
                    double inStep = t % sixteenth;
                    double lead = 0.08 * Math.exp(-inStep * 12.0)
                            * Math.sin(2 * Math.PI * root * 8 * intervals[step] * t);
                    // A clap on beats 2 and 4.
                    double clap = beatIndex % 2 == 1 ? 0.12 * white * Math.exp(-inBeat * 30.0) : 0.0;
                    left = kick + bass + 0.7 * lead + clap + hat;
                    right = kick + bass + lead + clap - hat;
                }
                block.putShort(toPcm(left));
                block.putShort(toPcm(right));
                if (!block.hasRemaining()) {
                    out.write(block.array(), 0, block.position());
                    block.clear();
                }
            }
            out.write(block.array(), 0, block.position());
        }
    }

    /** Peak of the jingle, as a fraction of full scale (for the mix's headroom). */
    static final double JINGLE_PEAK = 0.6;

    /**
     * A short jingle for the sampler: a rising major arpeggio of bell tones
     * (C, E, G, C) over a soft noise swell, about two seconds.
     */
    static void writeJingle(Path path) throws IOException {
        int frames = (int) (2.2 * RATE);
        double[] notes = {523.25, 659.25, 783.99, 1046.5};
        double[] left = new double[frames];
        double[] right = new double[frames];
        long noise = 0x9E3779B97F4A7C15L;
        for (int i = 0; i < frames; i++) {
            double t = (double) i / RATE;
            double v = 0;
            for (int n = 0; n < notes.length; n++) {
                double start = n * 0.18;
                if (t >= start) {
                    double u = t - start;
                    double env = Math.exp(-u * 2.2) * Math.min(1.0, u * 200);
                    v += 0.16 * env * (Math.sin(2 * Math.PI * notes[n] * u) + 0.3 * Math.sin(2 * Math.PI * notes[n] * 2.76 * u));
                }
            }
            noise ^= noise << 13;
            noise ^= noise >>> 7;
            noise ^= noise << 17;
            double white = (noise >>> 11) / (double) (1L << 53) * 2.0 - 1.0;
            double swell = 0.05 * white * Math.sin(Math.PI * Math.min(1.0, t / 1.2));
            double fade = Math.min(1.0, (frames - i) / (0.2 * RATE));
            left[i] = (v + swell) * fade;
            right[i] = (0.85 * v - swell) * fade;
        }
        try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(path), 1 << 16)) {
            out.write(header(frames));
            ByteBuffer block = ByteBuffer.allocate(frames * 4).order(ByteOrder.LITTLE_ENDIAN);
            for (int i = 0; i < frames; i++) {
                // Mastered like the songs, through a soft clipper: loud for
                // its peak, so that at the music's loudness it peaks no
                // higher than the music.
                block.putShort(toPcm(JINGLE_PEAK * Math.tanh(1.5 * left[i] / JINGLE_PEAK)));
                block.putShort(toPcm(JINGLE_PEAK * Math.tanh(1.5 * right[i] / JINGLE_PEAK)));
            }
            out.write(block.array());
        }
    }

    private static short toPcm(double v) {
        return (short) Math.round(Math.max(-1.0, Math.min(1.0, v)) * 32000.0);
    }

    private static byte[] header(int frames) {
        int dataBytes = frames * 4;
        ByteBuffer h = ByteBuffer.allocate(44).order(ByteOrder.LITTLE_ENDIAN);
        h.put(new byte[] {'R', 'I', 'F', 'F'}).putInt(36 + dataBytes).put(new byte[] {'W', 'A', 'V', 'E'});
        h.put(new byte[] {'f', 'm', 't', ' '}).putInt(16).putShort((short) 1).putShort((short) 2);
        h.putInt(RATE).putInt(RATE * 4).putShort((short) 4).putShort((short) 16);
        h.put(new byte[] {'d', 'a', 't', 'a'}).putInt(dataBytes);
        return h.array();
    }
}
