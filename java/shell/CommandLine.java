package shell;

import java.util.ArrayList;
import java.util.List;

/**
 * A typed command line read the way a user means it: Name(argument,...),
 * where an argument in double quotes may hold ',' and ')' (and \" and \\
 * for a quote and a backslash). The engine's own reading is simpler (every
 * ',' and the first ')' end an argument), so the shell reads the line
 * itself and builds a text the engine reads the same way. A line without
 * '(' is a bare word.
 */
record CommandLine(String name, List<String> arguments, List<Boolean> quoted, boolean bare) {

    /** A line that cannot be read as a command. */
    static final class Unreadable extends Exception {
        private static final long serialVersionUID = 1L;

        Unreadable(String message) {
            super(message);
        }
    }

    static CommandLine parse(String text) throws Unreadable {
        int open = text.indexOf('(');
        if (open < 0) {
            return new CommandLine(text.strip(), List.of(), List.of(), true);
        }
        String name = text.substring(0, open).strip();
        List<String> arguments = new ArrayList<>();
        List<Boolean> quoted = new ArrayList<>();
        StringBuilder argument = new StringBuilder();
        boolean inQuotes = false;
        boolean wasQuoted = false;
        int i = open + 1;
        for (; i < text.length(); i++) {
            char c = text.charAt(i);
            if (inQuotes) {
                if (c == '\\' && i + 1 < text.length() && (text.charAt(i + 1) == '"' || text.charAt(i + 1) == '\\')) {
                    argument.append(text.charAt(++i));
                } else if (c == '"') {
                    inQuotes = false;
                } else {
                    argument.append(c);
                }
            } else if (c == '"') {
                if (!argument.toString().isBlank()) {
                    throw new Unreadable("a quote in the middle of argument " + (arguments.size() + 1)
                            + "; quote the whole argument");
                }
                argument.setLength(0);
                inQuotes = true;
                wasQuoted = true;
            } else if (c == ',' || c == ')') {
                if (c == ')' && arguments.isEmpty() && !wasQuoted && argument.toString().isBlank()) {
                    break;  // Name()
                }
                arguments.add(wasQuoted ? argument.toString() : argument.toString().strip());
                quoted.add(wasQuoted);
                argument.setLength(0);
                wasQuoted = false;
                if (c == ')') {
                    break;
                }
            } else if (wasQuoted) {
                if (!Character.isWhitespace(c)) {
                    throw new Unreadable("text after the closing quote of argument " + (arguments.size() + 1));
                }
            } else {
                argument.append(c);
            }
        }
        if (inQuotes) {
            throw new Unreadable("a quote is not closed");
        }
        if (i >= text.length()) {
            throw new Unreadable("the argument list has no closing ')'");
        }
        if (!text.substring(i + 1).isBlank()) {
            throw new Unreadable("text after the closing ')': '" + text.substring(i + 1).strip()
                    + "' (quote an argument that holds ',' or ')')");
        }
        return new CommandLine(name, arguments, quoted, false);
    }

    /** The text for the engine, with `arguments` in place of the line's own. */
    static String engineText(String name, List<String> arguments) {
        return name + "(" + String.join(",", arguments) + ")";
    }
}
