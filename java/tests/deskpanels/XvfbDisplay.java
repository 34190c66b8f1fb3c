package deskpanels;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A virtual X display of the test's own (Debian's xvfb), xdotool to drive
 * what appears on it and xwininfo to find it. Every process started here is bounded by
 * coreutils' timeout, so none can outlive or hang the test run, even when the
 * JVM is killed.
 *
 * <p>The server lives exactly as long as this JVM: GTK ends the whole process
 * when its display goes away under it (as every Xlib client does), so the
 * server must not be stopped while the JVM still runs. A shell beside it
 * waits for its standard input, a pipe from this JVM, to close, and only then
 * stops it.
 */
final class XvfbDisplay {
    private static final int SERVER_SECONDS = 280;
    private static final int TOOL_SECONDS = 20;

    private final Process server;
    final String name;

    private XvfbDisplay(Process server, String name) {
        this.server = server;
        this.name = name;
    }

    static XvfbDisplay start() throws IOException {
        requireProgram("Xvfb", "xvfb");
        requireProgram("xdotool", "xdotool");
        requireProgram("xwininfo", "x11-utils");
        // -displayfd picks a free display number and writes it to our pipe.
        // timeout signals its whole process group, the server included.
        Process server = new ProcessBuilder("timeout", String.valueOf(SERVER_SECONDS), "sh", "-c",
                "Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null & server=$!; "
                + "cat >/dev/null; kill $server; wait $server")
                .redirectError(ProcessBuilder.Redirect.DISCARD)
                .start();
        BufferedReader out = new BufferedReader(new InputStreamReader(server.getInputStream(), StandardCharsets.US_ASCII));
        String number = out.readLine();
        if (number == null || !number.trim().matches("\\d+")) {
            server.destroyForcibly();
            throw new IOException("Xvfb did not start (got '" + number + "')");
        }
        return new XvfbDisplay(server, ":" + number.trim());
    }

    private static void requireProgram(String program, String debianPackage) {
        for (String dir : System.getenv().getOrDefault("PATH", "/usr/bin").split(":")) {
            if (Files.isExecutable(Paths.get(dir, program))) {
                return;
            }
        }
        throw new IllegalStateException(program + " not found: install Debian's " + debianPackage
                + " (scripts/packages.txt lists it)");
    }

    /** Runs a program against this display, bounded; its standard output. */
    String run(String... command) throws IOException, InterruptedException {
        List<String> bounded = new ArrayList<>(List.of("timeout", String.valueOf(TOOL_SECONDS)));
        bounded.addAll(List.of(command));
        ProcessBuilder builder = new ProcessBuilder(bounded).redirectError(ProcessBuilder.Redirect.INHERIT);
        builder.environment().put("DISPLAY", name);
        Process process = builder.start();
        byte[] output = process.getInputStream().readAllBytes();
        if (!process.waitFor(TOOL_SECONDS + 5, TimeUnit.SECONDS) || process.exitValue() != 0) {
            process.destroyForcibly();
            throw new IOException(String.join(" ", command) + " failed");
        }
        return new String(output, StandardCharsets.UTF_8);
    }

    /**
     * The id of the visible window whose title is exactly this, waiting for it to appear.
     * xwininfo, not xdotool's search: xdotool gives up at the first X error, and GTK makes and
     * drops helper windows while a panel opens (BadWindow for a window destroyed while it was being
     * read); xwininfo passes over a window that went away. Until the window is there and mapped, the
     * answer is "no such window" or a window not yet viewable, and it is asked again.
     */
    String waitForWindow(String title) throws IOException, InterruptedException {
        long giveUp = System.nanoTime() + TimeUnit.SECONDS.toNanos(TOOL_SECONDS);
        Pattern id = Pattern.compile("Window id: (0x[0-9a-f]+)");
        String last = "";
        while (System.nanoTime() < giveUp) {
            Answer answer = ask("xwininfo", "-name", title);
            last = answer.output;
            Matcher found = id.matcher(answer.output);
            if (answer.exitCode == 0 && found.find() && answer.output.contains("Map State: IsViewable")) {
                return found.group(1);
            }
            Thread.sleep(20);
        }
        throw new IOException("no visible window '" + title + "' within " + TOOL_SECONDS + " s: " + last);
    }

    private record Answer(int exitCode, String output) {}

    /** Runs a program against this display, bounded, whatever its exit code. */
    private Answer ask(String... command) throws IOException, InterruptedException {
        List<String> bounded = new ArrayList<>(List.of("timeout", String.valueOf(TOOL_SECONDS)));
        bounded.addAll(List.of(command));
        ProcessBuilder builder = new ProcessBuilder(bounded).redirectErrorStream(true);
        builder.environment().put("DISPLAY", name);
        Process process = builder.start();
        byte[] output = process.getInputStream().readAllBytes();
        if (!process.waitFor(TOOL_SECONDS + 5, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IOException(String.join(" ", command) + " did not end");
        }
        return new Answer(process.exitValue(), new String(output, StandardCharsets.UTF_8));
    }

    /** Gives the window the keyboard (there is no window manager to do it) and types into it. */
    void focusAndKeys(String window, String... keys) throws IOException, InterruptedException {
        run("xdotool", "windowfocus", "--sync", window);
        List<String> command = new ArrayList<>(List.of("xdotool", "key", "--clearmodifiers", "--delay", "50"));
        command.addAll(List.of(keys));
        run(command.toArray(new String[0]));
    }

    void type(String text) throws IOException, InterruptedException {
        run("xdotool", "type", "--clearmodifiers", "--delay", "30", text);
    }

    /** A PNG of the whole screen, through ffmpeg's X11 grabber. */
    void screenshot(Path png) throws IOException, InterruptedException {
        run("ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x1024",
                "-i", name, "-frames:v", "1", png.toString());
    }
}
