package demo;

import java.io.PrintStream;

/**
 * A progress bar on the terminal for one analysis; the engine reports to it
 * through {@link #setValue(int)} (it looks the method up by name). When the
 * output is not a terminal, only the finished line is printed.
 */
public final class ProgressBar {
    private static final int WIDTH = 30;

    private final PrintStream out = System.out;
    private final boolean terminal = System.console() != null;
    private final String label;
    private int shown = -1;

    ProgressBar(String label) {
        this.label = label;
    }

    /** Called by the engine on the analysing thread with 0 .. 100. */
    public void setValue(int percent) {
        int p = Math.max(0, Math.min(100, percent));
        if (terminal && p != shown) {
            shown = p;
            out.print("\r" + line(p) + "\033[K");
            out.flush();
        }
    }

    /** Ends the bar with a result text after it. */
    void done(String result) {
        if (terminal) {
            out.print("\r" + line(100) + "  " + result + "\033[K\n");
        } else {
            out.println(line(100) + "  " + result);
        }
        out.flush();
    }

    private String line(int percent) {
        int filled = percent * WIDTH / 100;
        return String.format("  %-34s [%s%s] %3d%%", label, "#".repeat(filled), ".".repeat(WIDTH - filled), percent);
    }
}
