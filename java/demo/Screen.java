package demo;

import java.io.FileNotFoundException;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * Where the demo's own lines go. The engine prints report lines of its own
 * on the process's standard output (descriptor 1), which no Java code can
 * silence; so the launcher points descriptor 1 at a log file and hands the
 * demo the terminal under another name:
 *
 * <pre>
 *   -Ddeckdemo.screen=/proc/self/fd/3   the terminal (opened as a file)
 *   -Ddeckdemo.terminal=true            whether it is a terminal
 *   -Ddeckdemo.columns=80               its width
 *   -Ddeckdemo.engineLog=PATH           where descriptor 1 goes, to tell the user
 * </pre>
 *
 * Without them the demo writes to standard output as any program does.
 */
final class Screen {
    static final String SCREEN_PROPERTY = "deckdemo.screen";
    static final String TERMINAL_PROPERTY = "deckdemo.terminal";
    static final String COLUMNS_PROPERTY = "deckdemo.columns";
    static final String ENGINE_LOG_PROPERTY = "deckdemo.engineLog";

    private Screen() {
    }

    /** Sends System.out to the screen the launcher named; answers the engine's log file, or null. */
    static String install() throws DemoException {
        String screen = System.getProperty(SCREEN_PROPERTY);
        if (screen == null || screen.isEmpty()) {
            return null;
        }
        try {
            // Appending: a screen that is a file is shared with the child JVM.
            System.setOut(new PrintStream(new FileOutputStream(screen, true), true, StandardCharsets.UTF_8));
        } catch (FileNotFoundException e) {
            throw new DemoException("cannot write to the screen " + screen + ": " + e.getMessage());
        }
        String log = System.getProperty(ENGINE_LOG_PROPERTY);
        return log == null || log.isEmpty() ? null : log;
    }

    /** Whether the demo's lines go to a terminal (where the status line is rewritten in place). */
    static boolean terminal() {
        String told = System.getProperty(TERMINAL_PROPERTY);
        return told != null ? Boolean.parseBoolean(told) : System.console() != null;
    }

    /** The terminal's width in columns (80 when nobody says). */
    static int columns() {
        try {
            int columns = Integer.parseInt(System.getProperty(COLUMNS_PROPERTY, System.getenv()
                    .getOrDefault("COLUMNS", "80")).strip());
            return columns >= 20 ? columns : 80;
        } catch (NumberFormatException e) {
            return 80;
        }
    }
}
