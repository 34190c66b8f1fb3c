package shell;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Pattern;

import model.PlayerNative;
import model.ResultCodes;

/**
 * One line of input at a time: the shell's own words ("help", "quit"),
 * comments, and everything else as a command for the engine, checked first
 * against what the command takes. A line the shell refuses is not sent; it
 * answers an empty reply, so that replies stay one line per command.
 */
final class Session {
    /** Recognised by the engine but not listed by "GetFunctions". */
    private static final List<String> UNLISTED_WORDS = List.of("vinyl", "Crash", "SetCrashDirectory", "CalcKey",
            "GetMixDownLostFrames", "SetKeyLockEngine");
    /** The engine considers no more of a command text than this. */
    private static final int COMMAND_TEXT_LIMIT = 256;
    private static final Pattern INTEGER = Pattern.compile("[+-]?\\d+");
    private static final Pattern REAL = Pattern.compile("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?");
    /** Replies by which the engine says that a command did not do its job. */
    private static final List<String> FAILURE_REPLIES = List.of("File properly not loaded!", "not Playing!",
            "No song length calculated!", "ERROR!", "Loop NOT set!", "LoopPoints NOT set!");
    private static final Pattern FAILURE_CODE = Pattern.compile("-\\d+");

    private final PrintStream out;
    private final PrintStream err;
    private final List<String> functions;
    private final PathLinks links;
    private int lineNumber;
    private int failedLines;

    Session(PrintStream out, PrintStream err, PathLinks links) {
        this.out = out;
        this.err = err;
        this.links = links;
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

    /** Lines refused by the shell or answered with a failure by the engine. */
    int failedLines() {
        return failedLines;
    }

    /** Handles one line; false when the shell should end. */
    boolean handle(String line) {
        lineNumber++;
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
        if (text.startsWith("help ")) {
            helpFor(text.substring(5).strip());
            return true;
        }
        String engineText;
        try {
            engineText = engineText(CommandLine.parse(text));
        } catch (CommandLine.Unreadable refused) {
            fail(text, refused.getMessage());
            out.println();
            out.flush();
            return true;
        }
        out.flush();
        String reply = PlayerNative.Command(engineText);
        reply = reply == null ? "" : reply;
        String word = Session.commandWord(engineText);
        if (CommandHelp.REAL_RANGES.containsKey(word)) {
            reply = CommandHelp.REAL_RANGES.get(word);
        } else if (failed(word, reply)) {
            boolean code = FAILURE_CODE.matcher(reply).matches();
            fail(text, "the engine answered \"" + reply + "\""
                    + (code ? " (" + ResultCodes.describe(Long.parseLong(reply)) + ")" : ""));
        }
        out.println(reply);
        out.flush();
        return true;
    }

    /** Whether the reply says that the command did not do its job. */
    private static boolean failed(String word, String reply) {
        return FAILURE_REPLIES.contains(reply) || reply.endsWith("NOT set!")
                || (reply.equals("false") && !word.equals("IsPlaying"))
                || FAILURE_CODE.matcher(reply).matches();
    }

    /** The text to send, or why the line cannot be sent as it is. */
    private String engineText(CommandLine line) throws CommandLine.Unreadable {
        String word = line.name();
        if (!isEngineWord(word)) {
            throw new CommandLine.Unreadable(unknownMessage(word));
        }
        CommandHelp.Command command = CommandHelp.find(word);
        List<String> arguments = new ArrayList<>(line.arguments());
        if (command != null) {
            if (arguments.size() != command.arguments().size()) {
                throw new CommandLine.Unreadable(word + " takes " + count(command.arguments().size()) + ", "
                        + arguments.size() + " given: " + command.usage() + " ('help " + word + "' says more)");
            }
            for (int i = 0; i < arguments.size(); i++) {
                arguments.set(i, checked(command, i, arguments.get(i)));
            }
        }
        // A word typed without brackets goes as typed: the engine reads it the same.
        String text = arguments.isEmpty() && line.bare() ? word : CommandLine.engineText(word, arguments);
        if (text.length() > COMMAND_TEXT_LIMIT) {
            throw new CommandLine.Unreadable("the engine reads only the first " + COMMAND_TEXT_LIMIT
                    + " characters of a command (" + text.length() + " here)");
        }
        return text;
    }

    private String checked(CommandHelp.Command command, int index, String value) throws CommandLine.Unreadable {
        CommandHelp.Argument argument = command.arguments().get(index);
        String where = "argument " + (index + 1) + " of " + command.name() + " (" + argument.name() + ")";
        switch (argument.kind()) {
            case DECK, INTEGER -> {
                if (!INTEGER.matcher(value).matches()) {
                    throw new CommandLine.Unreadable(where + " must be a whole number, not '" + value + "'");
                }
            }
            case REAL -> {
                if (!REAL.matcher(value).matches()) {
                    throw new CommandLine.Unreadable(where + " must be a number (with a point: 1.5), not '"
                            + value + "'");
                }
            }
            case FLAG -> {
                if (!value.equals("true") && !value.equals("false")) {
                    throw new CommandLine.Unreadable(where + " must be true or false, not '" + value + "'");
                }
            }
            case PATH -> {
                return readablePath(where, value);
            }
            case TEXT -> {
                if (!engineReads(value)) {
                    throw new CommandLine.Unreadable(where + ": the engine cannot read ',' or ')' or spaces at the"
                            + " ends of an argument");
                }
            }
        }
        return value;
    }

    /** The path as the engine can read it: itself, or a link to it under a name without ',' and ')'. */
    private String readablePath(String where, String value) throws CommandLine.Unreadable {
        // Addresses of the engine's own (a CD track, a recording input) are no files.
        if (value.startsWith("cd://") || value.startsWith("record://")) {
            if (!engineReads(value)) {
                throw new CommandLine.Unreadable(where + ": the engine cannot read ',' or ')' in an address");
            }
            return value;
        }
        Path path;
        try {
            path = Path.of(value);
        } catch (InvalidPathException bad) {
            throw new CommandLine.Unreadable(where + ": not a file name: " + bad.getMessage());
        }
        if (!Files.isRegularFile(path)) {
            throw new CommandLine.Unreadable(where + ": no such file: " + value);
        }
        if (!Files.isReadable(path)) {
            throw new CommandLine.Unreadable(where + ": the file cannot be read: " + value);
        }
        if (engineReads(value) && value.length() < COMMAND_TEXT_LIMIT / 2) {
            return value;
        }
        try {
            String link = links.linkTo(path).toString();
            err.println("note: the engine cannot read ',' or ')' (or so long a name) in a path; it gets " + link
                    + ", a link to " + value);
            return link;
        } catch (IOException cannotLink) {
            throw new CommandLine.Unreadable(where + ": the engine cannot read ',' or ')' in a path, and no link"
                    + " to the file could be made (" + cannotLink.getMessage() + ")");
        }
    }

    /** Whether the engine reads this argument as it is. */
    private static boolean engineReads(String argument) {
        return argument.indexOf(',') < 0 && argument.indexOf(')') < 0 && argument.equals(argument.strip());
    }

    private static String count(int n) {
        return n == 0 ? "no arguments" : n == 1 ? "1 argument" : n + " arguments";
    }

    private void fail(String text, String why) {
        failedLines++;
        err.println("line " + lineNumber + ": " + text + ": " + why);
        err.flush();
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
        out.println("Shell: help, help NAME (its arguments, units and reply), quit (or end of input, Ctrl-C).");
        out.println("Quote a path holding ',' or ')': Load(0,\"/music/a, b (live).mp3\",0,0). '#' starts a comment.");
        out.flush();
    }

    private void helpFor(String word) {
        String name = word.endsWith("()") ? word.substring(0, word.length() - 2) : word;
        CommandHelp.Command command = CommandHelp.find(name);
        if (command == null) {
            fail("help " + word, unknownMessage(name));
            out.println();
        } else {
            out.println(CommandHelp.describe(command));
        }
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
        String nearest = CommandHelp.nearest(word);
        if (nearest != null && nearest.equalsIgnoreCase(word)) {
            message.append(" (did you mean ").append(nearest).append("? case matters)");
        } else if (nearest != null) {
            message.append(" (did you mean ").append(nearest).append("?)");
        }
        return message.append("; 'help' lists the commands").toString();
    }
}
