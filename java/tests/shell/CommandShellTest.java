package shell;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import jvm.JavaCommand;

/**
 * The command shell as a user runs it: its jar in a JVM of its own, a script
 * on standard input or in a file, replies read back from standard output and
 * messages from standard error; the engine's debug log (in the working
 * directory) shows that it stopped the engine on the way out.
 */
class CommandShellTest {
    private static final String VIRTUAL = "shell,test:stereo:rate=44100-44100";
    private static final String VERSION = "\\d+\\.\\d+\\.\\d+\\.\\d+-(32|64)";

    private record Run(int exitCode, List<String> out, String err, String log) {
    }

    @Test
    void aScriptOnStandardInputGetsOneReplyLinePerCommand(@TempDir Path dir) throws Exception {
        Path song = writeTone(dir.resolve("one second.wav"), 44100);
        String script = String.join("\n",
                "SetDebug(true)",
                "# a comment, then a blank line",
                "",
                "GetVersion",
                "  GetVolumeRange()  ",
                "help",
                "CalcSongLength(" + song + ")",
                "getversion()",
                "NoSuchCommand(1)",
                "GetVersion(" + "x".repeat(300) + ")",
                "GetSoundcards",
                "vinyl") + "\n";
        Run run = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), script);
        assertEquals(1, run.exitCode, "three lines were refused: " + run.err);

        List<String> out = run.out;
        int k = 0;
        assertEquals("Debug set!", out.get(k++), String.join("\n", out));
        assertTrue(out.get(k++).matches(VERSION), String.join("\n", out));
        assertEquals("0,10000", out.get(k++), "the range SetVolume takes, not the engine's 0,1000");
        // help: a heading, the words of GetFunctions from GetVersion to GetFunctions, the shell's words
        assertTrue(out.get(k++).startsWith("Commands of the engine"), String.join("\n", out));
        StringBuilder listed = new StringBuilder();
        while (out.get(k).startsWith("  ")) {
            listed.append(out.get(k++).strip()).append(' ');
        }
        String[] words = listed.toString().strip().split(" ");
        assertEquals(52, words.length, listed.toString());
        assertEquals("GetVersion", words[0]);
        assertEquals("GetFunctions", words[51]);
        assertTrue(out.get(k++).startsWith("Shell: help, help NAME (its arguments, units and reply), quit"));
        assertTrue(out.get(k++).startsWith("Quote a path holding ',' or ')'"));
        assertEquals("1000", out.get(k++));
        // Unknown words and a wrong argument count are refused before the
        // engine: an empty reply, and no report line of the engine's.
        assertEquals("", out.get(k++));
        assertEquals("", out.get(k++));
        assertEquals("", out.get(k++));
        assertTrue(out.get(k++).contains("[shell\\,test]"), "a comma in a card name is written \\,");
        assertEquals("?", out.get(k++));
        assertEquals(k, out.size(), String.join("\n", out));

        assertTrue(run.err.contains("unknown command 'getversion' (did you mean GetVersion? case matters)"), run.err);
        assertTrue(run.err.contains("unknown command 'NoSuchCommand'"), run.err);
        assertTrue(run.err.contains("line 10: GetVersion(" + "x".repeat(300) + "): GetVersion takes no arguments, 1 given"),
                run.err);
        assertFalse(String.join("\n", out).contains("Couldn't interprete"), "no unknown command reaches the engine");
        assertFalse(run.err.contains("unknown command 'vinyl'"), "vinyl is the engine's, though not listed");
        // End of input stops the engine.
        assertTrue(run.log.contains("Don't use commands (vinyl) use JNI instead!"), run.log);
        assertTrue(run.log.contains("cleanUp done!"), run.log);
    }

    @Test
    void aScriptFileEndsAtQuit(@TempDir Path dir) throws Exception {
        Path script = dir.resolve("script.txt");
        Files.writeString(script, "SetDebug(true)\nGetFrequencyPitchRange\nquit\nGetVolumeRange\n");
        Run run = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), "GetVolumeRange\n", script.toString());
        assertEquals(0, run.exitCode, run.err);
        assertEquals(List.of("Debug set!", "0,10000"), run.out, "standard input is not read when a file is given");
        assertTrue(run.log.contains("cleanUp done!"), run.log);
    }

    @Test
    void interruptStopsTheEngineCleanly(@TempDir Path dir) throws Exception {
        Process process = start(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL));
        try (OutputStream in = process.getOutputStream();
                BufferedReader out = new BufferedReader(
                        new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            in.write("SetDebug(true)\nGetVolumeRange\n".getBytes(StandardCharsets.UTF_8));
            in.flush();
            assertEquals("Debug set!", out.readLine());
            assertEquals("0,10000", out.readLine());
            // The shell now waits for the next line: Ctrl-C.
            Process kill = new ProcessBuilder("kill", "-INT", Long.toString(process.pid())).start();
            assertEquals(0, kill.waitFor());
            assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the shell ends on SIGINT");
        } finally {
            process.destroyForcibly();
        }
        String log = Files.readString(dir.resolve("VTPNdebug.log"));
        assertTrue(log.contains("cleanUp done!"), log);
    }

    @Test
    void atATerminalTheLineEditorCompletesAndCtrlCLeaves(@TempDir Path dir) throws Exception {
        // util-linux's script gives the shell a pseudo-terminal; one that
        // reports no size, which the editor must survive when it lists
        // completions.
        List<String> java = javaCommand();
        // The history goes under $HOME, here the test's folder: Java's own
        // user.home (from the password database) does not follow HOME.
        Path home = Files.createDirectory(dir.resolve("home"));
        String command = String.join(" ", java.stream().map(CommandShellTest::quoted).toList());
        ProcessBuilder builder = new ProcessBuilder("script", "-qec", command, "/dev/null")
                .directory(dir.toFile()).redirectErrorStream(true);
        builder.environment().put("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL);
        builder.environment().put("HOME", home.toString());
        Process process = builder.start();
        StringBuilder seen = new StringBuilder();
        try (OutputStream in = process.getOutputStream()) {
            InputStream out = process.getInputStream();
            awaitText(out, seen, "deckengine> ");
            in.write("SetDebug(true)\r".getBytes(StandardCharsets.US_ASCII));
            in.flush();
            awaitText(out, seen, "Debug set!");
            awaitText(out, seen, "deckengine> ");
            // "GetVolumeR", Tab completes the only match; Enter runs it.
            in.write("GetVolumeR\t\r".getBytes(StandardCharsets.US_ASCII));
            in.flush();
            awaitText(out, seen, "0,10000");
            awaitText(out, seen, "deckengine> ");
            // Two Tabs on "GetV" list the three matches.
            in.write("GetV\t\t".getBytes(StandardCharsets.US_ASCII));
            in.flush();
            awaitText(out, seen, "olumeRange");
            // Ctrl-U empties the line, Enter gives a fresh prompt, Ctrl-C leaves.
            in.write("\u0015\r".getBytes(StandardCharsets.US_ASCII));
            in.flush();
            awaitText(out, seen, "deckengine> ");
            in.write(new byte[] {3});
            in.flush();
            assertTrue(process.waitFor(60, TimeUnit.SECONDS), "Ctrl-C leaves the shell: " + seen);
            seen.append(new String(out.readAllBytes(), StandardCharsets.UTF_8));
        } finally {
            process.destroyForcibly();
        }
        assertFalse(seen.toString().contains("Exception"), seen.toString());
        String log = Files.readString(dir.resolve("VTPNdebug.log"));
        assertTrue(log.contains("Don't use commands (GetVolumeRange) use JNI instead!"), log);
        assertTrue(log.contains("cleanUp done!"), log);
        assertTrue(Files.readString(home.resolve(".deckengine_shell_history")).contains("GetVolumeRange"),
                "the history is kept under $HOME");
    }

    /** Reads until {@code text} has appeared after what was already seen. */
    private static void awaitText(InputStream out, StringBuilder seen, String text) throws IOException {
        int from = seen.length();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
        while (seen.indexOf(text, from) < 0) {
            int b = out.read();
            if (b < 0 || System.nanoTime() > deadline) {
                throw new AssertionError("never saw '" + text + "' in: " + seen);
            }
            seen.append((char) b);
        }
    }

    private static String quoted(String word) {
        return "'" + word.replace("'", "'\\''") + "'";
    }

    @Test
    void withoutASoundCardTheEnginePlaysToAVirtualDevice(@TempDir Path dir) throws Exception {
        // No DECKENGINE_VIRTUAL_DEVICES: on a machine without a sound card the
        // shell starts again on its own virtual device; with one, it uses it.
        // Under the emulator it cannot start again: the kernel refuses the
        // i386 java it would run.
        assumeFalse(JavaCommand.emulated(), "a JVM under the emulator cannot start a second one by itself");
        Run run = shell(dir, Map.of(), "GetSoundcards\nGetVolumeRange\n");
        assertEquals(0, run.exitCode, run.err);
        assertEquals(2, run.out.size(), String.join("\n", run.out));
        boolean headless = run.err.contains("no sound card found");
        assertEquals(headless, run.out.get(0).contains("[commandshell]"), run.out.get(0) + "\n" + run.err);
        assertEquals("0,10000", run.out.get(1));
    }

    @Test
    void helpNamesACommandsArgumentsUnitsAndReply(@TempDir Path dir) throws Exception {
        Run run = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), "help Load\nhelp SetVolume\nhelp Lod\n");
        String out = String.join("\n", run.out);
        assertTrue(out.contains("Load(deck,path,card,monitor card): loads a song into a deck"), out);
        assertTrue(out.contains("  card: integer, logical card 0..199 of the main output"), out);
        assertTrue(out.contains("  reply: \"File loaded\", or \"File properly not loaded!\""), out);
        assertTrue(out.contains("  volume: integer, 0..10000 (0.0..1.0)"), out);
        assertTrue(run.err.contains("unknown command 'Lod' (did you mean Load?)"), run.err);
        assertEquals(1, run.exitCode, run.err);
    }

    @Test
    void aQuotedPathWithCommaAndBracketReachesTheEngine(@TempDir Path dir) throws Exception {
        Path folder = Files.createDirectory(dir.resolve("a, b (live)"));
        Path song = writeTone(folder.resolve("one, two (live).wav"), 44100 * 2);
        Path plain = writeTone(dir.resolve("plain.wav"), 44100);
        String script = String.join("\n",
                "CalcSongLength(\"" + song + "\")",
                "Load(0,\"" + song + "\",0,0)",
                "GetLength(0)",
                "CalcSongLength( \"" + plain + "\" )",
                "CalcSongLength(" + song + ")") + "\n";
        Run run = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), script);
        assertEquals(List.of("2000", "File loaded", "2000", "1000", ""), run.out, run.err);
        assertTrue(run.err.contains("a link to " + song), run.err);
        // Unquoted, the ')' ends the argument list: the shell says so instead
        // of sending a path that does not exist.
        assertTrue(run.err.contains("line 5: CalcSongLength(" + song + "): text after the closing ')': '/one, two (live).wav)'"
                + " (quote an argument that holds ',' or ')')"), run.err);
        assertEquals(1, run.exitCode);
    }

    @Test
    void aScriptsFailedLinesGoToStandardErrorAndTheExitCode(@TempDir Path dir) throws Exception {
        // Each line: what the user typed and what the shell says on standard
        // error; none of them reaches the engine's "CORE error" reports.
        String[][] cases = {
            {"Load(0,/no/such/song.mp3,0,0)", "argument 2 of Load (path): no such file: /no/such/song.mp3"},
            {"SetVolume(0,5OOO)", "argument 2 of SetVolume (volume) must be a whole number, not '5OOO'"},
            {"Play(0,ture)", "argument 2 of Play (play) must be true or false, not 'ture'"},
            {"SetFrequencyPitch(0,5000,5)", "SetFrequencyPitch takes 2 arguments, 3 given"},
            {"SetFrequencyPitch(0,50,5)", "SetFrequencyPitch takes 2 arguments, 3 given"},
            {"Stop(0", "the argument list has no closing ')'"},
            {"Stop(0) x", "text after the closing ')': 'x'"},
            {"GetPositon(0)", "unknown command 'GetPositon' (did you mean GetPosition?)"},
            {"Play(0,true)", "the engine answered \"not Playing!\""},
        };
        StringBuilder script = new StringBuilder("GetVersion\n");
        for (String[] c : cases) {
            script.append(c[0]).append('\n');
        }
        script.append("GetVersion\n");
        Run run = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), script.toString());
        assertEquals(1, run.exitCode, run.err);
        assertEquals(cases.length + 2, run.out.size(), "one reply line per command: " + run.out);
        assertTrue(run.out.get(run.out.size() - 1).matches(VERSION), "the script runs on after a failed line");
        for (int i = 0; i < cases.length; i++) {
            String expected = "line " + (i + 2) + ": " + cases[i][0] + ": " + cases[i][1];
            assertTrue(run.err.contains(expected), expected + "\n" + run.err);
        }
        assertTrue(run.err.contains(cases.length + " line(s) failed"), run.err);
        assertFalse(String.join("\n", run.out).contains("CORE error"), String.join("\n", run.out));

        Run clean = shell(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL), "GetVersion\nIsPlaying(0)\n");
        assertEquals(0, clean.exitCode, clean.err);
    }

    private static Run shell(Path dir, Map<String, String> environment, String input, String... arguments)
            throws IOException, InterruptedException {
        Process process = start(dir, environment, arguments);
        try {
            try (OutputStream in = process.getOutputStream()) {
                in.write(input.getBytes(StandardCharsets.UTF_8));
            }
            String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(process.waitFor(240, TimeUnit.SECONDS), "the shell ends at the end of its input");
            Path log = dir.resolve("VTPNdebug.log");
            List<String> lines = out.isEmpty() ? List.of() : List.of(out.split("\n", -1));
            if (!lines.isEmpty() && lines.get(lines.size() - 1).isEmpty()) {
                lines = lines.subList(0, lines.size() - 1);
            }
            return new Run(process.exitValue(), lines, Files.readString(dir.resolve("stderr.txt")),
                    Files.exists(log) ? Files.readString(log) : "");
        } finally {
            process.destroyForcibly();
        }
    }

    private static Process start(Path dir, Map<String, String> environment, String... arguments) throws IOException {
        List<String> command = javaCommand();
        command.addAll(List.of(arguments));
        ProcessBuilder builder = new ProcessBuilder(command).directory(dir.toFile())
                .redirectError(dir.resolve("stderr.txt").toFile());
        builder.environment().remove("DECKENGINE_VIRTUAL_DEVICES");
        builder.environment().putAll(environment);
        return builder.start();
    }

    private static List<String> javaCommand() {
        List<String> command = JavaCommand.start();
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-jar");
        command.add(shellJar().toString());
        return command;
    }

    /** The shell's jar, built beside the tests' own. */
    private static Path shellJar() {
        try {
            Path tests = Path.of(CommandShellTest.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            return tests.resolveSibling("deckengine-shell.jar");
        } catch (Exception e) {
            throw new IllegalStateException("cannot locate the tests' jar", e);
        }
    }

    /** A stereo 16-bit WAV of a 440 Hz tone at 44.1 kHz, `frames` long. */
    private static Path writeTone(Path path, int frames) throws IOException {
        int dataBytes = frames * 4;
        ByteBuffer wav = ByteBuffer.allocate(44 + dataBytes).order(ByteOrder.LITTLE_ENDIAN);
        wav.put("RIFF".getBytes(StandardCharsets.US_ASCII)).putInt(36 + dataBytes)
                .put("WAVEfmt ".getBytes(StandardCharsets.US_ASCII)).putInt(16).putShort((short) 1).putShort((short) 2)
                .putInt(44100).putInt(44100 * 4).putShort((short) 4).putShort((short) 16)
                .put("data".getBytes(StandardCharsets.US_ASCII)).putInt(dataBytes);
        for (int i = 0; i < frames; i++) {
            short v = (short) Math.round(0.5 * 32767 * Math.sin(2 * Math.PI * 440 * i / 44100.0));
            wav.putShort(v).putShort(v);
        }
        Files.write(path, wav.array());
        return path;
    }
}
