package demo;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.locks.LockSupport;

/**
 * The mixer's block clock as seen from a playing deck: the deck's song
 * position moves once per mixer block, so polling it finely shows the
 * block steps. {@link #lastStep} is the position at the last step seen
 * (where the next block starts) and {@link #period} the song time a block
 * covers; together they say where the deck will be at each coming block.
 */
final class BlockClock {
    final double lastStep;
    final double period;

    private BlockClock(double lastStep, double period) {
        this.lastStep = lastStep;
        this.period = period;
    }

    /**
     * Watches {@code deck}, playing at tempo {@code ratio}, for up to 400
     * ms; null when it showed too few steps.
     */
    static BlockClock observe(Engine engine, int deck, double ratio) {
        List<Integer> steps = new ArrayList<>();
        int previous = engine.position(deck);
        long until = System.nanoTime() + 400_000_000L;
        while (System.nanoTime() < until && steps.size() < 12) {
            LockSupport.parkNanos(200_000);
            int p = engine.position(deck);
            if (p != previous) {
                if (p < previous) {
                    steps.clear();  // a loop or a seek: start over
                } else {
                    steps.add(p);
                }
                previous = p;
            }
        }
        if (steps.size() < 4) {
            return null;
        }
        // A busy machine may miss a step: count each gap in whole smallest gaps.
        double smallest = Double.MAX_VALUE;
        for (int i = 1; i < steps.size(); i++) {
            smallest = Math.min(smallest, steps.get(i) - steps.get(i - 1));
        }
        if (smallest < 2) {
            return null;  // the position does not move in blocks
        }
        double blocks = 0;
        for (int i = 1; i < steps.size(); i++) {
            blocks += Math.max(1, Math.round((steps.get(i) - steps.get(i - 1)) / smallest));
        }
        double period = (steps.get(steps.size() - 1) - steps.get(0)) / blocks;
        // Positions are whole milliseconds, so a few steps give the period
        // to a tenth of a millisecond, which grows to several over a second
        // of blocks. A mixer block is a power of two of frames at a usual
        // rate: the period that matches the measurement is exact.
        double best = period;
        for (int frames = 128; frames <= 8192; frames *= 2) {
            for (int rate : new int[] {44100, 48000, 88200, 96000, 32000, 22050}) {
                double candidate = frames * 1000.0 / rate * ratio;
                if (Math.abs(candidate - period) < Math.abs(best - period) || best == period) {
                    if (Math.abs(candidate / period - 1) < 0.02) {
                        best = candidate;
                    }
                }
            }
        }
        return new BlockClock(steps.get(steps.size() - 1), best);
    }
}
