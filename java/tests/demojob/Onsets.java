package demojob;

import java.util.ArrayList;
import java.util.List;

/**
 * Onsets of tone bursts at one frequency in a recording: a band-pass
 * filter around the frequency, a 1 ms envelope, and for each burst the
 * moment its envelope first reaches half of the burst's peak.
 */
final class Onsets {
    /**
     * Bursts quieter than this (-34 dBFS) are not counted: what another
     * sound leaves in the band (the jingle's noise, the other song's
     * bursts) stays below it, while a song's own bursts pass it from a
     * tenth of their full level on.
     */
    private static final double FLOOR = 0.02;

    private Onsets() {
    }

    /** Onset times in seconds of bursts at {@code hz} in {@code mono} (rate {@code rate}). */
    static List<Double> find(float[] mono, int rate, double hz) {
        // RBJ band-pass, 0 dB at the centre.
        double q = 6;
        double w = 2 * Math.PI * hz / rate;
        double alpha = Math.sin(w) / (2 * q);
        double a0 = 1 + alpha;
        double b0 = alpha / a0;
        double b2 = -alpha / a0;
        double a1 = -2 * Math.cos(w) / a0;
        double a2 = (1 - alpha) / a0;
        double[] env = new double[mono.length];
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, e = 0;
        double k = Math.exp(-1.0 / (0.001 * rate));
        for (int i = 0; i < mono.length; i++) {
            double x = mono[i];
            double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            double a = Math.abs(y);
            e = a > e ? a : k * e + (1 - k) * a;
            env[i] = e;
        }
        // Threshold: a quarter of the loudest burst within two seconds, above a floor.
        int block = rate / 100;
        int blocks = env.length / block + 1;
        double[] blockMax = new double[blocks];
        for (int j = 0; j < env.length; j++) {
            blockMax[j / block] = Math.max(blockMax[j / block], env[j]);
        }
        double[] around = new double[blocks];
        for (int b = 0; b < blocks; b++) {
            for (int c = Math.max(0, b - 200); c < Math.min(blocks, b + 200); c++) {
                around[b] = Math.max(around[b], blockMax[c]);
            }
        }
        int refractory = (int) (0.15 * rate);
        List<Double> onsets = new ArrayList<>();
        int i = 0;
        while (i < env.length) {
            if (env[i] > FLOOR && env[i] >= 0.25 * around[i / block]) {
                int peakAt = i;
                for (int j = i; j < Math.min(env.length, i + (int) (0.03 * rate)); j++) {
                    if (env[j] > env[peakAt]) {
                        peakAt = j;
                    }
                }
                int on = peakAt;
                while (on > 0 && env[on - 1] >= 0.5 * env[peakAt]) {
                    on--;
                }
                onsets.add((double) on / rate);
                i = peakAt + refractory;
            } else {
                i++;
            }
        }
        return onsets;
    }

}
