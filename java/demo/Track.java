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
        // The period of these beats, not of the whole song: a song whose
        // tempo steps has one on each side.
        int from = Math.max(0, nearest - 8);
        int to = Math.min(n - 1, nearest + 8);
        double period = localBeatMs(beats.get(nearest).ms, 8);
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

    /**
     * The beat period around {@code ms}: the mean of up to {@code span}
     * beat intervals on either side, where the grid has them (the song's
     * tempo there, which changes where the song's does).
     */
    double localBeatMs(double ms, int span) {
        int n = beats.size();
        if (n < 2) {
            return beatMs();
        }
        int i = indexAtOrBefore(ms);
        int from = Math.max(0, i - span + 1);
        int to = Math.min(n - 1, i + span);
        if (to <= from) {
            from = Math.max(0, to - 1);
        }
        double period = (beats.get(to).ms - beats.get(from).ms) / (to - from);
        // A beat the grid left out would double an interval: the song's
        // tempo figure is the better guess there.
        return Math.abs(period / beatMs() - 1) < 0.2 ? period : beatMs();
    }

    /**
     * Where {@code ms} falls in the grid, counted in beats from the first
     * (3.5: half-way from the fourth beat to the fifth); before the first
     * and after the last beat it goes on at the local period.
     */
    double beatPosition(double ms) {
        int n = beats.size();
        if (n < 2) {
            return ms / beatMs();
        }
        int i = indexAtOrBefore(ms);
        if (ms < beats.get(0).ms) {
            return (ms - beats.get(0).ms) / localBeatMs(ms, 4);
        }
        if (i >= n - 1) {
            return n - 1 + (ms - beats.get(n - 1).ms) / localBeatMs(ms, 4);
        }
        return i + (ms - beats.get(i).ms) / (beats.get(i + 1).ms - beats.get(i).ms);
    }

    /** The index of the last beat at or before {@code ms} (0 before the first). */
    private int indexAtOrBefore(double ms) {
        int lo = 0;
        int hi = beats.size() - 1;
        while (lo < hi) {
            int mid = (lo + hi + 1) >>> 1;
            if (beats.get(mid).ms <= ms) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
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
