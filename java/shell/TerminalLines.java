package shell;

import java.io.IOException;
import java.nio.file.Path;
import java.util.List;

import org.jline.reader.EndOfFileException;
import org.jline.reader.LineReader;
import org.jline.reader.LineReaderBuilder;
import org.jline.reader.UserInterruptException;
import org.jline.reader.impl.completer.StringsCompleter;
import org.jline.terminal.Size;
import org.jline.terminal.Terminal;
import org.jline.terminal.TerminalBuilder;

/**
 * Lines typed at a terminal: editing, history kept across sessions in
 * $HOME/.deckengine_shell_history, and completion of the command words.
 */
final class TerminalLines implements LineSource {
    private static final String PROMPT = "deckengine> ";

    private final Terminal terminal;
    private final LineReader reader;

    private TerminalLines(Terminal terminal, LineReader reader) {
        this.terminal = terminal;
        this.reader = reader;
    }

    static TerminalLines open(List<String> words) throws IOException {
        Terminal terminal = TerminalBuilder.builder().system(true).build();
        if (terminal.getWidth() <= 0 || terminal.getHeight() <= 0) {
            // Some pseudo-terminals report no size; the editor lays out
            // completion lists by it and cannot do so with none.
            terminal.setSize(new Size(80, 24));
        }
        LineReader reader = LineReaderBuilder.builder()
                .terminal(terminal)
                .appName("command-shell")
                .completer(new StringsCompleter(words))
                .variable(LineReader.HISTORY_FILE, historyFile())
                .build();
        return new TerminalLines(terminal, reader);
    }

    /**
     * ~/.deckengine_shell_history, with ~ taken from $HOME as the user's
     * shell does (Java's own idea of home comes from the password database,
     * which a changed HOME does not move).
     */
    static Path historyFile() {
        String home = System.getenv("HOME");
        return Path.of(home != null && !home.isEmpty() ? home : System.getProperty("user.home"),
                ".deckengine_shell_history");
    }

    @Override
    public String next() {
        try {
            return reader.readLine(PROMPT);
        } catch (UserInterruptException | EndOfFileException end) {
            // Ctrl-C and Ctrl-D both leave the shell cleanly.
            return null;
        } catch (RuntimeException editorFault) {
            // A fault of the line editor ends the session like the end of
            // input, so that the engine is still stopped properly.
            System.err.println("command-shell: the line editor failed (" + editorFault + "); leaving");
            return null;
        }
    }

    @Override
    public void close() throws IOException {
        try {
            reader.getHistory().save();
        } catch (IOException unwritable) {
            // History is a convenience: a home folder that cannot be written
            // costs the history, not the session.
        } finally {
            terminal.close();
        }
    }
}
