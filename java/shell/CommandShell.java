package shell;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

import model.PlayerNative;

/**
 * Drives the engine by hand or from a script through its text commands:
 * starts the engine, reads one command text per line (from a file, or from
 * standard input), and prints each reply on a line of its own.
 *
 * <pre>
 *     shell.CommandShell [FILE]
 * </pre>
 *
 * Standard output carries the replies only, one line per command (an empty
 * line for an empty reply, and for a line the shell refuses), so that a
 * script can read them back in order; the engine itself prints a few report
 * lines of its own there as well (the count of CD drives). The shell's own
 * messages go to standard error; in script mode the exit code is 1 when a
 * line failed.
 */
public final class CommandShell {
    /** The virtual device the engine plays to on a machine without a sound card. */
    static final String VIRTUAL_DEVICE = "commandshell";
    private static final String VIRTUAL_DEVICES_VARIABLE = "DECKENGINE_VIRTUAL_DEVICES";
    private static final String USAGE = String.join("\n",
            "usage: command-shell [FILE]",
            "  Starts the engine and carries out one command text per line, such as",
            "  GetVersion() or Load(0,/music/a.mp3,0,0), from FILE or from standard input,",
            "  printing each reply. 'help' lists the commands, 'help Load' tells one's",
            "  arguments and reply; quote a path holding ',' or ')'. 'quit', end of input",
            "  or Ctrl-C stop the engine and leave. Lines starting with '#' are comments.",
            "  A line that fails says why on standard error; from a script, the exit code",
            "  is then 1.");

    private CommandShell() {
    }

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        if (args.length > 1 || (args.length == 1 && (args[0].equals("-h") || args[0].equals("--help")))) {
            System.err.println(USAGE);
            return args.length > 1 ? 2 : 0;
        }
        Path script = args.length == 1 && !args[0].equals("-") ? Path.of(args[0]) : null;
        if (script != null && !Files.isReadable(script)) {
            System.err.println("command-shell: cannot read " + script);
            return 2;
        }
        try {
            PlayerNative.load();
        } catch (UnsatisfiedLinkError e) {
            System.err.println("command-shell: " + e.getMessage() + "\nBuild the engine first: bash scripts/build");
            return 1;
        }

        long started = PlayerNative.InitPlayer();
        if (started < 0) {
            System.err.println("command-shell: the engine could not start its sound system (code " + started + ")");
            return 1;
        }
        if (System.getenv(VIRTUAL_DEVICES_VARIABLE) == null
                && !SoundCards.anyRealCard(SoundCards.parse(PlayerNative.Command("GetSoundcards()")))) {
            PlayerNative.CleanupPlayer();
            System.err.println("command-shell: no sound card found (only ALSA's null device); "
                    + "the engine plays to the virtual device '" + VIRTUAL_DEVICE + "' instead");
            return runWithVirtualDevice(args);
        }

        AtomicBoolean stopped = new AtomicBoolean();
        Runnable stopEngine = () -> {
            if (stopped.compareAndSet(false, true)) {
                PlayerNative.CleanupPlayer();
            }
        };
        // Ctrl-C outside the line editor (a script on standard input) ends the
        // JVM; the engine still closes its devices first.
        Thread hook = new Thread(stopEngine, "engine cleanup");
        Runtime.getRuntime().addShutdownHook(hook);
        try (LineSource lines = openLines(script); PathLinks links = new PathLinks()) {
            Session session = new Session(System.out, System.err, links);
            for (String line; (line = lines.next()) != null;) {
                if (!session.handle(line)) {
                    break;
                }
            }
            // A script learns from the exit code that one of its lines failed
            // (each said why on standard error).
            if (session.failedLines() > 0 && !(lines instanceof TerminalLines)) {
                System.err.println("command-shell: " + session.failedLines() + " line(s) failed");
                return 1;
            }
            return 0;
        } catch (IOException e) {
            System.err.println("command-shell: " + e.getMessage());
            return 1;
        } finally {
            stopEngine.run();
            try {
                Runtime.getRuntime().removeShutdownHook(hook);
            } catch (IllegalStateException shuttingDown) {
                // Already running: it finds the engine stopped.
            }
        }
    }

    private static LineSource openLines(Path script) throws IOException {
        if (script != null) {
            return LineSource.of(Files.newBufferedReader(script, StandardCharsets.UTF_8));
        }
        if (System.console() != null) {
            return TerminalLines.open(Session.completionWords());
        }
        return LineSource.of(new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)));
    }

    /**
     * Runs the shell again in a child JVM whose engine sees one virtual
     * stereo device; standard input, output and error are the child's.
     */
    private static int runWithVirtualDevice(String[] args) {
        String java = ProcessHandle.current().info().command()
                .orElse(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        List<String> command = new ArrayList<>();
        command.add(java);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path", ""));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(CommandShell.class.getName());
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        builder.environment().put(VIRTUAL_DEVICES_VARIABLE, VIRTUAL_DEVICE + ":stereo:rate=44100-48000");
        try {
            Process child = builder.start();
            // Ctrl-C reaches the child too: let it stop its engine before this JVM ends.
            Thread waitForChild = new Thread(() -> {
                try {
                    child.waitFor(10, TimeUnit.SECONDS);
                } catch (InterruptedException ignored) {
                    Thread.currentThread().interrupt();
                }
            });
            Runtime.getRuntime().addShutdownHook(waitForChild);
            int status = child.waitFor();
            try {
                Runtime.getRuntime().removeShutdownHook(waitForChild);
            } catch (IllegalStateException shuttingDown) {
                // The hook runs anyway; the child has ended.
            }
            return status;
        } catch (IOException e) {
            System.err.println("command-shell: cannot start a second Java process for the virtual device: " + e.getMessage());
            return 1;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return 130;
        }
    }
}
