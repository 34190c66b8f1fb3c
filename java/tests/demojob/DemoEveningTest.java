package demojob;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import jvm.JavaCommand;

/**
 * The README's first command, run as a user would on a headless machine:
 * the demo mixes two short generated songs (122 BPM mono at 44.1 kHz and
 * 127 BPM stereo at 48 kHz, both mastered loud, each with a silent lead-in
 * and a tone burst of its own on every beat) and is judged
 * by what it leaves behind: the analysis table, the MP3 (decoded by
 * ffmpeg), the pictures, and where the second song's beats fall against
 * the first's in the recording. A second run is stopped with SIGINT.
 */
class DemoEveningTest {
    private static final double BPM_A = 122.0;
    private static final double BPM_B = 127.0;
    private static final double LEAD_IN_A = 0.35;
    private static final double LEAD_IN_B = 0.8;
    private static final double TICK_A_HZ = 3300;
    private static final double TICK_B_HZ = 7200;
    private static final int RATE = 44100;

    @TempDir
    static Path dir;
    private static Path songA;
    private static Path songB;

    @BeforeAll
    static void writeSongs() throws IOException {
        // Mono at the card's rate, and stereo at 48 kHz, which the card resamples.
        songA = TestSongs.write(dir.resolve("house-122.wav"), BPM_A, 24.0, LEAD_IN_A, TICK_A_HZ, 44100, 1);
        songB = TestSongs.write(dir.resolve("house-127.wav"), BPM_B, 26.0, LEAD_IN_B, TICK_B_HZ, 48000, 2);
    }

    /** The demo in a JVM of its own, its output in a file. */
    private static Process startDemo(Path work, boolean virtualDevice, String... extra) throws Exception {
        return startDemo(work, virtualDevice, false, extra);
    }

    /**
     * With `asLaunched`, as scripts/demo starts it: descriptor 1 (where the
     * engine prints) into engine.log, the demo's own lines to a screen of 80
     * columns that it reaches under another name (here its standard error).
     */
    private static Process startDemo(Path work, boolean virtualDevice, boolean asLaunched, String... extra)
            throws Exception {
        List<String> command = JavaCommand.start();
        if (asLaunched) {
            command.addAll(List.of("-Ddeckdemo.screen=/proc/self/fd/2", "-Ddeckdemo.terminal=true",
                    "-Ddeckdemo.columns=80", "-Ddeckdemo.engineLog=" + work.resolve("engine.log")));
        }
        command.addAll(List.of(
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", jarOf("model.PlayerNative") + File.pathSeparator + jarOf("demo.DeckDemo"),
                "demo.DeckDemo", songA.toString(), songB.toString(),
                "--out", work.resolve("mix.mp3").toString(), "--pictures", work.resolve("pictures").toString(),
                "--solo-bars", "4", "--crossfade-bars", "4"));
        command.addAll(Arrays.asList(extra));
        ProcessBuilder builder = asLaunched
                ? new ProcessBuilder(command).directory(work.toFile())
                        .redirectOutput(work.resolve("engine.log").toFile())
                        .redirectError(work.resolve("output.txt").toFile())
                : new ProcessBuilder(command).directory(work.toFile()).redirectErrorStream(true)
                        .redirectOutput(work.resolve("output.txt").toFile());
        builder.environment().remove("DECKENGINE_VIRTUAL_DEVICES");
        if (virtualDevice) {
            // The device the demo would make for itself in a second JVM; given here,
            // signals reach the JVM that records.
            builder.environment().put("DECKENGINE_VIRTUAL_DEVICES", "deckdemo:stereo:rate=44100-44100");
        }
        return builder.start();
    }

    static String jarOf(String className) throws Exception {
        Class<?> c = Class.forName(className, false, Thread.currentThread().getContextClassLoader());
        return Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }

    private static String output(Path work) throws IOException {
        return Files.readString(work.resolve("output.txt"), StandardCharsets.UTF_8);
    }

    @Test
    void aWholeEveningLeavesItsTableMp3AndPicturesWithTheBeatsTogether() throws Exception {
        Path work = Files.createDirectories(dir.resolve("evening"));
        Process demo = startDemo(work, true, true);
        boolean ended = demo.waitFor(240, TimeUnit.SECONDS);
        if (!ended) {
            demo.destroyForcibly();
        }
        String out = output(work);
        System.out.println(out.replaceAll("\r[^\n]*\r", "\r").replace('\r', '\n'));
        assertTrue(ended, "the demo did not end:\n" + out);
        assertEquals(0, demo.exitValue(), out);
        assertFalse(out.contains("Exception") || out.contains("\tat "), "a stack trace:\n" + out);

        // The screen: the demo's lines only; the engine's own are in the log it names.
        Path engineLog = work.resolve("engine.log");
        assertTrue(out.contains("The engine's own report lines go to " + engineLog + "."), out);
        String engineLines = Files.readString(engineLog, StandardCharsets.UTF_8);
        assertTrue(engineLines.contains("Trying to calculate silence for: "), engineLines);
        assertFalse(out.contains("Trying to calculate silence") || out.contains("lame_set_padding_type"), out);
        // Each rewrite of the status line fits the 80 columns (a wider one
        // wraps, and every rewrite then leaves a line behind).
        int statusLines = 0;
        for (String row : out.split("\n", -1)) {
            String[] rewrites = row.split("\r", -1);
            for (int i = 1; i < rewrites.length; i++) {
                String shown = rewrites[i].replace("\033[K", "");
                if (shown.contains(" M[")) {
                    statusLines++;
                    assertTrue(shown.length() <= 79, "a status line of " + shown.length() + " columns: " + shown);
                }
            }
        }
        assertTrue(statusLines > 10, "the status line was rewritten " + statusLines + " times");
        // The pictures' folder did not exist: the demo says it makes it.
        assertTrue(out.contains("Creating the folder " + work.resolve("pictures") + " for the pictures."), out);

        // The analysis table: tempo and audible start of each song.
        double[][] rows = tableRows(out);
        assertEquals(BPM_A, rows[0][0], 0.3, out);
        assertEquals(BPM_B, rows[1][0], 0.3, out);
        assertEquals(LEAD_IN_A, rows[0][1], 0.1, out);
        assertEquals(LEAD_IN_B, rows[1][1], 0.1, out);

        // The MP3: where the last lines say, decoding without an error to the length recorded.
        Path mp3 = work.resolve("mix.mp3");
        assertTrue(out.contains("The mix is in " + mp3), out);
        double recorded = number(out, "Recorded ([0-9.]+) s of the mix");
        float[] stereo = decode(mp3);
        float[] mono = new float[stereo.length / 2];
        for (int i = 0; i < mono.length; i++) {
            mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        }
        double decoded = mono.length / (double) RATE;
        System.out.println(String.format(Locale.ROOT, "recorded %.2f s, decoded %.3f s, encoder delay %d frames",
                recorded, decoded, encoderDelay(mp3)));
        assertEquals(recorded, decoded, 0.5, "decoded length against the recorded time");
        // A plays 8 bars, B 4 bars (and the looped one again) and fades out over 2.
        double planned = (8 * 4 * 60 / BPM_A) + (4 + 1 + 2) * 4 * 60 / BPM_A;
        // Bars start where the analysis puts the downbeats: a bar either way.
        assertEquals(planned, decoded, 2.5, "length of the plan");

        // Pictures: one per song and one of the mix, of the size drawn.
        Path pictures = work.resolve("pictures");
        assertTrue(out.contains("The pictures are in " + pictures), out);
        assertPicture(pictures.resolve("deckdemo-1-house-122.png"), 1000, 260);
        assertPicture(pictures.resolve("deckdemo-2-house-127.png"), 1000, 260);
        assertPicture(pictures.resolve("deckdemo-mix.png"), 1000, 380);

        // Never clipped: two loud songs at once stay below full scale.
        float peak = 0;
        for (float v : stereo) {
            peak = Math.max(peak, Math.abs(v));
        }
        System.out.println(String.format(Locale.ROOT, "peak of the recording %.2f dBFS", 20 * Math.log10(peak)));
        assertTrue(peak < 0.98f, "the recording reaches " + peak + " of full scale");

        // No dead air: the first song's first beat opens the recording.
        List<Double> beatsA = Onsets.find(mono, RATE, TICK_A_HZ);
        List<Double> beatsB = Onsets.find(mono, RATE, TICK_B_HZ);
        assertFalse(beatsA.isEmpty(), "no beat of the first song found");
        System.out.println(String.format(Locale.ROOT, "first beat of the first song at %.1f ms of the recording",
                beatsA.get(0) * 1000));
        assertTrue(beatsA.get(0) < 0.08, "the recording starts " + beatsA.get(0) + " s before the music");

        // The second song's beats against the first's where both sound.
        List<Double> offsets = new ArrayList<>();
        double beatA = 60 / BPM_A;
        for (double b : beatsB) {
            double nearest = Double.MAX_VALUE;
            for (double a : beatsA) {
                if (Math.abs(b - a) < Math.abs(nearest)) {
                    nearest = b - a;
                }
            }
            if (Math.abs(nearest) < beatA / 2) {
                offsets.add(nearest * 1000);
            }
        }
        StringBuilder figures = new StringBuilder();
        for (double o : offsets) {
            figures.append(String.format(Locale.ROOT, " %+.1f", o));
        }
        System.out.println("second song's beats against the first's (ms):" + figures);
        assertTrue(offsets.size() >= 4, "too few beats of both songs found together: " + figures
                + "\nA " + beatsA + "\nB " + beatsB);
        for (double o : offsets) {
            assertTrue(Math.abs(o) <= 20, "a beat of the second song " + o + " ms off the first's:" + figures);
        }
    }

    @Test
    void ctrlCStillLeavesAFinishedMp3() throws Exception {
        Path work = Files.createDirectories(dir.resolve("stopped"));
        // As `bash scripts/demo` runs headless: the demo starts a second JVM
        // on a virtual device and passes the stop on to it. Under the emulator
        // it cannot (the kernel refuses the i386 java it would start): there
        // the stop reaches a demo given the device, the JVM that records.
        Process demo = startDemo(work, JavaCommand.emulated());
        long giveUp = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
        while (recordedSoFar(output(work)) < 4 && System.nanoTime() < giveUp && demo.isAlive()) {
            Thread.sleep(100);
        }
        assertTrue(demo.isAlive(), "the demo ended before it was stopped:\n" + output(work));
        // The shell's own kill: Ctrl-C is SIGINT.
        new ProcessBuilder("sh", "-c", "kill -INT " + demo.pid()).inheritIO().start().waitFor();
        assertTrue(demo.waitFor(60, TimeUnit.SECONDS), "the demo did not stop:\n" + output(work));
        String out = output(work);
        assertEquals(130, demo.exitValue(), out);
        assertFalse(out.contains("Exception") || out.contains("\tat "), "a stack trace:\n" + out);
        Matcher stopped = Pattern.compile("Stopped: the mix so far \\(([0-9.]+) s\\) is recorded in (.*)").matcher(out);
        assertTrue(stopped.find(), out);
        Path mp3 = work.resolve("mix.mp3");
        assertEquals(mp3.toString(), stopped.group(2).trim());
        double seconds = Double.parseDouble(stopped.group(1));
        float[] stereo = decode(mp3);
        assertEquals(seconds, stereo.length / 2.0 / RATE, 0.5, "decoded length against the time recorded");
        assertTrue(seconds >= 4, out);
        // Finished: the encoder's information tag was written at the close.
        assertTrue(encoderDelay(mp3) >= 0, "no information tag in the stopped recording");
    }

    @Test
    void helpListsTheOptionsAndEachFailureIsOneLineWithItsExitCode() throws Exception {
        Path notAudio = Files.writeString(dir.resolve("notes.mp3"), "not a song\n");
        Path song = Files.writeString(dir.resolve("song.wav"), "the DJ's song\n");
        Path songLink = Files.createSymbolicLink(dir.resolve("link.wav"), song);
        Object[][] cases = {
            // arguments, exit code, text that must be there
            {new String[] {"--help"}, 0, "--crossfade-bars"},
            {new String[] {dir.resolve("missing.wav").toString()}, 1, "no such file"},
            {new String[] {notAudio.toString()}, 1, "not an audio file"},
            {new String[] {"--bitrate", "99"}, 2, "--bitrate takes"},
            {new String[] {"--loud"}, 2, "unknown option --loud"},
            {new String[] {"--out", dir.resolve("no folder").resolve("x.mp3").toString()}, 2, "cannot record to"},
            // the recording never overwrites a song, by its own name or another
            {new String[] {song.toString(), "--out", song.toString()}, 2, "one of the songs"},
            {new String[] {"song.wav", "--out", songLink.toString()}, 2, "one of the songs"},
        };
        for (Object[] c : cases) {
            String[] arguments = (String[]) c[0];
            List<String> command = JavaCommand.start();
            command.addAll(List.of(
                    "-Djava.library.path=" + System.getProperty("java.library.path"),
                    "-cp", jarOf("model.PlayerNative") + File.pathSeparator + jarOf("demo.DeckDemo"),
                    "demo.DeckDemo"));
            command.addAll(Arrays.asList(arguments));
            ProcessBuilder builder = new ProcessBuilder(command).directory(dir.toFile());
            builder.environment().put("DECKENGINE_VIRTUAL_DEVICES", "deckdemo:stereo:rate=44100-44100");
            Process p = builder.start();
            String out;
            String err;
            try (InputStream o = p.getInputStream(); InputStream e = p.getErrorStream()) {
                Thread drain = new Thread(() -> {
                    try {
                        o.transferTo(java.io.OutputStream.nullOutputStream());
                    } catch (IOException ignored) {
                        // Only standard error is judged for failures.
                    }
                });
                drain.start();
                err = new String(e.readAllBytes(), StandardCharsets.UTF_8);
                drain.join();
            }
            assertTrue(p.waitFor(60, TimeUnit.SECONDS));
            String what = String.join(" ", arguments);
            assertEquals((int) c[1], p.exitValue(), what + ": " + err);
            if ((int) c[1] == 0) {
                // --help prints its text on standard output; read it again to judge it.
                Process again = builder.start();
                out = new String(again.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
                again.waitFor();
                assertTrue(out.contains((String) c[2]) && out.contains("--out") && out.contains("--pictures"), out);
                continue;
            }
            String[] lines = err.strip().split("\n");
            assertEquals(1, lines.length, what + ": not one line:\n" + err);
            assertTrue(lines[0].startsWith("deckdemo: ") && lines[0].contains((String) c[2]), what + ": " + err);
        }
        assertEquals("the DJ's song\n", Files.readString(song), "a song was overwritten");
    }

    /** The latest "REC m:ss.t" of the status line, in seconds (0 before the recording). */
    private static double recordedSoFar(String out) {
        Matcher m = Pattern.compile("REC (\\d+):(\\d+\\.\\d)").matcher(out);
        double seconds = 0;
        while (m.find()) {
            seconds = Integer.parseInt(m.group(1)) * 60 + Double.parseDouble(m.group(2));
        }
        return seconds;
    }

    private static void assertPicture(Path png, int width, int height) throws IOException {
        assertTrue(Files.isRegularFile(png), png + " missing");
        BufferedImage image = ImageIO.read(png.toFile());
        assertNotNull(image, png + " is not a PNG");
        assertEquals(width, image.getWidth(), png.toString());
        assertEquals(height, image.getHeight(), png.toString());
        // Not a blank picture: many colours.
        java.util.Set<Integer> colours = new java.util.HashSet<>();
        for (int y = 0; y < height; y += 3) {
            for (int x = 0; x < width; x += 3) {
                colours.add(image.getRGB(x, y));
            }
        }
        assertTrue(colours.size() > 20, png + " holds only " + colours.size() + " colours");
    }

    /** Tempo and audible start (seconds) of the two table rows. */
    private static double[][] tableRows(String out) {
        double[][] rows = new double[2][];
        Pattern row = Pattern.compile("^([12])\\s+\\S+\\s+\\S+\\s+(\\d+):(\\d+\\.\\d)-\\S+\\s+([0-9.]+)\\s", Pattern.MULTILINE);
        Matcher m = row.matcher(out);
        while (m.find()) {
            int i = Integer.parseInt(m.group(1)) - 1;
            rows[i] = new double[] {Double.parseDouble(m.group(4)),
                Integer.parseInt(m.group(2)) * 60 + Double.parseDouble(m.group(3))};
        }
        assertNotNull(rows[0], "no table row 1:\n" + out);
        assertNotNull(rows[1], "no table row 2:\n" + out);
        return rows;
    }

    private static double number(String out, String regex) {
        Matcher m = Pattern.compile(regex).matcher(out);
        assertTrue(m.find(), "no line matching '" + regex + "':\n" + out);
        return Double.parseDouble(m.group(1));
    }

    /**
     * The MP3 decoded by ffmpeg (which skips the encoder delay and padding
     * that the encoder's tag announces) to interleaved stereo floats at 44.1 kHz; a
     * decoding error fails the test.
     */
    static float[] decode(Path mp3) throws Exception {
        assertTrue(Files.size(mp3) > 1000, mp3 + " is empty");
        Process ffmpeg = new ProcessBuilder("ffmpeg", "-nostdin", "-v", "error", "-i", mp3.toString(),
                "-f", "s16le", "-ac", "2", "-ar", Integer.toString(RATE), "-").start();
        ByteArrayOutputStream pcm = new ByteArrayOutputStream();
        byte[] errors;
        try (InputStream in = ffmpeg.getInputStream(); InputStream err = ffmpeg.getErrorStream()) {
            Thread drain = new Thread(() -> {
                try {
                    in.transferTo(pcm);
                } catch (IOException ignored) {
                    // The exit code below tells.
                }
            });
            drain.start();
            errors = err.readAllBytes();
            drain.join();
        }
        assertEquals(0, ffmpeg.waitFor(), new String(errors, StandardCharsets.UTF_8));
        assertEquals("", new String(errors, StandardCharsets.UTF_8).trim(), "ffmpeg found errors in " + mp3);
        ByteBuffer bytes = ByteBuffer.wrap(pcm.toByteArray()).order(ByteOrder.LITTLE_ENDIAN);
        float[] stereo = new float[bytes.remaining() / 2];
        for (int i = 0; i < stereo.length; i++) {
            stereo[i] = bytes.getShort() / 32768f;
        }
        return stereo;
    }

    /**
     * The encoder delay in frames from the LAME tag of the information
     * frame that the recorder writes when it finishes a file; -1 without one.
     */
    private static int encoderDelay(Path mp3) throws IOException {
        byte[] head = new byte[4096];
        int n;
        try (InputStream in = Files.newInputStream(mp3)) {
            n = in.readNBytes(head, 0, head.length);
        }
        String text = new String(head, 0, n, StandardCharsets.ISO_8859_1);
        int tag = Math.max(text.indexOf("Info"), text.indexOf("Xing"));
        int lame = tag < 0 ? -1 : text.indexOf("LAME", tag);
        if (lame < 0 || lame + 24 > n) {
            return -1;
        }
        // Encoder delay: the 12 bits after the LAME tag's 21st byte.
        int at = lame + 21;
        return ((head[at] & 0xff) << 4) | ((head[at + 1] & 0xff) >> 4);
    }
}
