package demo;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * One song as the analysis found it: length, audible region, tempo and beat
 * grid, key, loudness, peak and waveform overview. Times are song milliseconds.
 */
final class Track {
    /** One beat of the grid: its time and its place in the bar (1 = downbeat). */
    record Beat(double ms, int inBar) {
    }

    final String path;
    final String name;
    int lengthMs;
    int audibleStartMs;
    int audibleEndMs;
    double bpm;
    List<Beat> beats = Collections.emptyList();
    /** The engine's key code: 1..12 C..B major, 13..24 C..B minor, 0 no clear key. */
    int key;
    /** ReplayGain adjustment in dB (NaN when unknown). */
    double replayGainDb = Double.NaN;
    /** Largest sample magnitude, 0 .. 1, from the waveform overview. */
    double peak = 1.0;
    /** Waveform overview: four bytes a point (min, max, mean of negatives, mean of non-negatives). */
    byte[] overview = new byte[0];
    double overviewMsPerPoint;

    Track(String path, String name) {
        this.path = path;
        this.name = name;
    }

    double beatMs() {
        return 60000.0 / bpm;
    }

    /**
     * The beat period over the whole grid by least squares (beat time
     * against beat number): steadier than the analysis's tempo figure, and
     * what keeps two decks together over a long crossfade.
     */
    double gridBeatMs() {
        int n = beats.size();
        if (n < 8) {
            return beatMs();
        }
        double nominal = beatMs();
        // Number the beats by their distance from the first, so that a
        // beat the grid left out does not shift the rest.
        double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
        double t0 = beats.get(0).ms;
        for (Beat b : beats) {
            double k = Math.round((b.ms - t0) / nominal);
            sumK += k;
            sumT += b.ms;
            sumKK += k * k;
            sumKT += k * b.ms;
        }
        double slope = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
        return slope > 0 && Math.abs(slope / nominal - 1) < 0.02 ? slope : nominal;
    }

    /** The tempo of the grid in beats per minute. */
    double gridBpm() {
        return 60000.0 / gridBeatMs();
    }

    /**
     * Where the grid puts the beat nearest {@code ms}: a straight line
     * through the sixteen beats on either side, so that one beat found a
     * little early or late does not move the mix.
     */
    double fittedBeat(double ms) {
        int n = beats.size();
        if (n < 4) {
            return ms;
        }
        int nearest = 0;
        for (int i = 1; i < n; i++) {
            if (Math.abs(beats.get(i).ms - ms) < Math.abs(beats.get(nearest).ms - ms)) {
                nearest = i;
            }
        }
        double period = gridBeatMs();
        int from = Math.max(0, nearest - 16);
        int to = Math.min(n - 1, nearest + 16);
        double centre = beats.get(nearest).ms;
        // Mean offset of the neighbours from a grid through the nearest beat.
        double offset = 0;
        int count = 0;
        for (int i = from; i <= to; i++) {
            double k = Math.round((beats.get(i).ms - centre) / period);
            offset += beats.get(i).ms - (centre + k * period);
            count++;
        }
        double atNearest = centre + offset / count;
        // Beyond the grid's ends the line goes on.
        double k = Math.round((ms - atNearest) / period);
        return atNearest + k * period;
    }

    double barMs() {
        return 4 * beatMs();
    }

    List<Beat> downbeats() {
        List<Beat> list = new ArrayList<>();
        for (Beat b : beats) {
            if (b.inBar == 1) {
                list.add(b);
            }
        }
        return list;
    }

    /**
     * The first downbeat at or after {@code ms} (a quarter beat early still
     * counts, so that a time computed in whole bars from a downbeat finds
     * that bar's downbeat); past the grid's end it goes on by whole bars.
     */
    double downbeatAtOrAfter(double ms) {
        ms -= beatMs() / 4;
        Beat last = null;
        for (Beat b : beats) {
            if (b.inBar == 1) {
                if (b.ms >= ms) {
                    return b.ms;
                }
                last = b;
            }
        }
        if (last == null) {
            // No bar found: count bars from the first beat (or the song's start).
            double origin = beats.isEmpty() ? 0 : beats.get(0).ms;
            return origin + Math.max(0, Math.ceil((ms - origin) / barMs())) * barMs();
        }
        double bar = 4 * gridBeatMs();
        return last.ms + Math.ceil((ms - last.ms) / bar) * bar;
    }

    /** The time of the beat {@code count} beats after the beat at {@code ms} (from the grid where it has them). */
    double beatsAfter(double ms, int count) {
        for (int i = 0; i < beats.size(); i++) {
            if (Math.abs(beats.get(i).ms - ms) < beatMs() / 4 && i + count < beats.size()) {
                return beats.get(i + count).ms;
            }
        }
        return ms + count * beatMs();
    }

    int downbeatCount() {
        return downbeats().size();
    }

    double firstDownbeatMs() {
        List<Beat> d = downbeats();
        return d.isEmpty() ? (beats.isEmpty() ? 0 : beats.get(0).ms) : d.get(0).ms;
    }
}
