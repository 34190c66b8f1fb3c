package boundary;

import model.PlayerNative;

/**
 * Run by {@link FloatingPointModeTest} in a JVM of its own, started with
 * -Xcheck:jni: loads the engine and prints, before and after, whether this
 * thread still computes with denormal numbers. Lines "WHEN results inputs":
 * whether a result below the normal range survives (flush-to-zero would make
 * it 0) and whether a denormal input counts (denormals-are-zero would read it
 * as 0).
 */
public final class FloatingPointProbe {
    // Read at run time, so that nothing is folded at compile time.
    static volatile float smallestNormal = Float.MIN_NORMAL;
    static volatile float smallestDenormal = Float.MIN_VALUE;
    static volatile double smallestNormalDouble = Double.MIN_NORMAL;

    private FloatingPointProbe() {
    }

    public static void main(String[] args) {
        report("BEFORE");
        PlayerNative.load();
        report("LOADED");
        PlayerNative.GetVersion();
        report("CALLED");
        PlayerNative.InitPlayer2(3);
        PlayerNative.CleanupPlayer();
        report("ENGINE");
    }

    private static void report(String when) {
        boolean results = smallestNormal / 4f != 0f && smallestNormalDouble / 4.0 != 0.0;
        boolean inputs = smallestDenormal * 2f != 0f;
        System.out.println(when + " " + results + " " + inputs);
    }
}
