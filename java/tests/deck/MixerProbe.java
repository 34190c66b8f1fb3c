package deck;

import model.PlayerNative;

/**
 * The sound library's mixer counters of a logical card, from a test-only
 * native library ({@code libdeckengine_test_probe.so} in the build's lib/
 * folder); the engine itself has no such method.
 */
final class MixerProbe {
    /** Counters of one card's mixer; differences of two readings tell what happened between. */
    record Stats(long blocksMixed, long missedDeadlines, long worstLateNs, long mixNs, long mixCpuNs,
            long starvedFrames) {
        Stats since(Stats earlier) {
            return new Stats(blocksMixed - earlier.blocksMixed, missedDeadlines - earlier.missedDeadlines,
                    worstLateNs, mixNs - earlier.mixNs, mixCpuNs - earlier.mixCpuNs,
                    starvedFrames - earlier.starvedFrames);
        }
    }

    static {
        PlayerNative.load();
        System.loadLibrary("deckengine_test_probe");
    }

    private MixerProbe() {
    }

    /** The card's counters, or null when it has no system (engine not initialised). */
    static Stats stats(int card) {
        long[] v = mixerStats(card);
        return v == null ? null : new Stats(v[0], v[1], v[2], v[3], v[4], v[5]);
    }

    private static native long[] mixerStats(int card);

    /**
     * Starts a native thread that wakes every {@code periodMicros} at absolute
     * deadlines, as a clock-paced mixer does, at the same scheduling.
     */
    static native void startCanary(int periodMicros);

    /** Stops the canary; answers the worst lateness of its wake-ups in nanoseconds. */
    static native long stopCanary();
}
