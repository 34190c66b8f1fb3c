package demo;

import java.io.PrintStream;
import java.util.Locale;

/**
 * The live status line: rewritten in place on a terminal, cut to its width;
 * when the output goes to a file or a pipe, one line every two seconds
 * instead.
 */
final class StatusLine {
    private static final long PIPE_INTERVAL_NANOS = 2_000_000_000L;

    /** Set once the program is stopping: the status line then stays as it is. */
    private static volatile boolean silenced;

    private final PrintStream out = System.out;
    private final boolean terminal = Screen.terminal();
    /** A line as wide as the terminal wraps, and "\r" then rewrites only its last row: one column less. */
    private final int width = Screen.columns() - 1;
    private String last = "";
    private long lastPrintedNanos;

    /** What the status line's fields mean, printed once before it starts. */
    static final String LEGEND = String.join("\n",
            "Status line: per deck (A, B) its state (> playing, c cued in silently, L looping, . stopped),",
            "  song position m:ss.t, tempo in BPM (the analysed tempo times the deck's tempo setting),",
            "  [left|right] level meters; then the crossfader A[--o--]B, the master meters M[left|right]",
            "  and REC, the time recorded so far.");

    /** Shows the current state. */
    synchronized void show(String line) {
        if (silenced) {
            return;
        }
        if (terminal && line.length() > width) {
            line = line.substring(0, width);
        }
        last = line;
        if (terminal) {
            out.print("\r" + line + "\033[K");
            out.flush();
        } else if (System.nanoTime() - lastPrintedNanos >= PIPE_INTERVAL_NANOS) {
            out.println(line);
            lastPrintedNanos = System.nanoTime();
        }
    }

    /** A message above the status line, which stays below it. */
    synchronized void message(String text) {
        if (silenced) {
            return;
        }
        if (terminal) {
            out.print("\r\033[K" + text + "\n" + last);
            out.flush();
        } else {
            out.println(text);
        }
    }

    /**
     * Stops every status line for good (the shutdown hook's words are the
     * last); a line being written finishes first.
     */
    static void silence(StatusLine line) {
        silenced = true;
        if (line != null) {
            synchronized (line) {
                line.last = "";
            }
        }
    }

    /** Leaves the last status on screen and moves below it. */
    synchronized void end() {
        if (terminal && !last.isEmpty()) {
            out.println();
        }
        last = "";
    }

    /**
     * A level meter of {@code width} characters for a level of 0 .. about
     * 10000. The scale is a square root so that quiet passages still move.
     */
    static String bar(int level, int width) {
        double fraction = Math.sqrt(Math.max(0, Math.min(10000, level)) / 10000.0);
        int filled = (int) Math.round(fraction * width);
        return "#".repeat(filled) + " ".repeat(width - filled);
    }

    /** Minutes, seconds and tenths: "1:05.3". */
    static String time(int ms) {
        int tenths = Math.max(0, ms) / 100;
        return String.format(Locale.ROOT, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
    }

    /** A tempo in beats per minute, or dashes while none is known. */
    static String bpm(double bpm) {
        return bpm > 0 ? String.format(Locale.ROOT, "%5.1f", bpm) : "---.-";
    }

    /** The crossfader as a slider: "A[--o--]B" with o at {@code position} 0 (A) .. 1 (B). */
    static String crossfader(double position, int width) {
        int at = (int) Math.round(Math.max(0, Math.min(1, position)) * (width - 1));
        return "A[" + "-".repeat(at) + "o" + "-".repeat(width - 1 - at) + "]B";
    }
}
