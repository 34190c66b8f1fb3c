package shell;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import model.PlayerNative;

/**
 * One line of input at a time: the shell's own words ("help", "quit"),
 * comments, and everything else as a command text for the engine.
 */
final class Session {
    /** Recognised by the engine but not listed by "GetFunctions". */
    private static final List<String> UNLISTED_WORDS = List.of("vinyl", "Crash", "SetCrashDirectory");
    /** The engine considers no more of a command text than this. */
    private static final int COMMAND_TEXT_LIMIT = 256;

    private final PrintStream out;
    private final PrintStream err;
    private final List<String> functions;

    Session(PrintStream out, PrintStream err) {
        this.out = out;
        this.err = err;
        this.functions = engineFunctions();
    }

    /** The command words the engine lists, in its order. */
    static List<String> engineFunctions() {
        String list = PlayerNative.Command("GetFunctions()");
        return list == null || list.isEmpty() ? List.of() : Arrays.asList(list.split(","));
    }

    /** What the line editor completes: the listed commands and the shell's words. */
    static List<String> completionWords() {
        List<String> words = new ArrayList<>(engineFunctions());
        words.addAll(List.of("help", "quit"));
        return words;
    }

    /** Handles one line; false when the shell should end. */
    boolean handle(String line) {
        String text = line.strip();
        if (text.isEmpty() || text.startsWith("#")) {
            return true;
        }
        switch (text) {
            case "help", "help()" -> {
                help();
                return true;
            }
            case "quit", "exit", "quit()", "exit()" -> {
                return false;
            }
            default -> {
            }
        }
        String word = commandWord(text);
        if (!isEngineWord(word)) {
            err.println(unknownMessage(word));
        }
        if (text.length() > COMMAND_TEXT_LIMIT) {
            err.println("note: the engine reads only the first " + COMMAND_TEXT_LIMIT + " characters of a command ("
                    + text.length() + " given)");
        }
        out.flush();
        String reply = PlayerNative.Command(text);
        out.println(reply == null ? "" : reply);
        out.flush();
        return true;
    }

    private void help() {
        out.println("Commands of the engine (as GetFunctions lists them), written Name(argument,...):");
        StringBuilder row = new StringBuilder("  ");
        for (String function : functions) {
            if (row.length() + function.length() > 78) {
                out.println(row.toString().stripTrailing());
                row.setLength(0);
                row.append("  ");
            }
            row.append(function).append(' ');
        }
        if (row.length() > 2) {
            out.println(row.toString().stripTrailing());
        }
        out.println("Shell: help, quit (or end of input, Ctrl-C). Lines starting with '#' are comments.");
        out.flush();
    }

    /** The text before the first '(' (all of it without one), as the engine reads it. */
    static String commandWord(String text) {
        int open = text.indexOf('(');
        return open < 0 ? text : text.substring(0, open);
    }

    private boolean isEngineWord(String word) {
        return functions.contains(word) || UNLISTED_WORDS.contains(word);
    }

    private String unknownMessage(String word) {
        StringBuilder message = new StringBuilder("unknown command '").append(word).append("'");
        for (String function : functions) {
            if (function.equalsIgnoreCase(word)) {
                message.append(" (did you mean ").append(function).append("? case matters)");
                break;
            }
        }
        return message.append("; 'help' lists the commands").toString();
    }
}
