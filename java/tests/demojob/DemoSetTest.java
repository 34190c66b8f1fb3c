package demojob;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import jvm.JavaCommand;

/**
 * The demo on a DJ's own set as it comes: two house songs with off-beat
 * basses (the second one's tempo steps from 124 to 128 BPM inside its
 * crossfade), a drum and bass song no deck's tempo range reaches, a text
 * file, an empty file and a missing path. What cannot be mixed is said
 * before the mix starts and the rest is mixed; the recording is judged by
 * what it holds: its integrated loudness (ffmpeg's EBU R128 meter) and its
 * largest sample.
 */
class DemoSetTest {
    private static final double BPM_A = 122.0;
    private static final double BPM_B = 124.0;
    private static final double BPM_B_AFTER = 128.0;
    private static final double TICK_A_HZ = 3300;
    private static final double TICK_B_HZ = 7200;
    private static final int RATE = 44100;

    @TempDir
    static Path dir;

    @Test
    void theBadFilesAreSaidUpFrontAndTheRestIsMixedAtStreamingLoudness() throws Exception {
        Path a = TestSongs.write(dir.resolve("house-122.wav"), BPM_A, BPM_A, Double.POSITIVE_INFINITY, 26.0, 0.3,
                TICK_A_HZ, 44100, 2, true);
        // B joins about 3 s into its music and crossfades for 4 bars: the
        // step falls inside the crossfade.
        Path b = TestSongs.write(dir.resolve("house-124-128.wav"), BPM_B, BPM_B_AFTER, 6.0, 26.0, 0.5, TICK_B_HZ,
                48000, 1, true);
        Path dnb = TestSongs.write(dir.resolve("dnb-174.wav"), 174.0, 26.0, 0.2, 5000, 44100, 2);
        Path text = Files.writeString(dir.resolve("notes.txt"), "play the house ones first\n");
        Path empty = Files.write(dir.resolve("empty.wav"), new byte[0]);
        Path missing = dir.resolve("missing.mp3");

        Path work = Files.createDirectories(dir.resolve("set"));
        List<String> command = JavaCommand.start();
        command.addAll(List.of(
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", DemoEveningTest.jarOf("model.PlayerNative") + File.pathSeparator
                        + DemoEveningTest.jarOf("demo.DeckDemo"),
                "demo.DeckDemo", a.toString(), dnb.toString(), text.toString(), b.toString(), empty.toString(),
                missing.toString(), "--keep-order", "--out", work.resolve("mix.mp3").toString(),
                "--solo-bars", "4", "--crossfade-bars", "4"));
        ProcessBuilder builder = new ProcessBuilder(command).directory(work.toFile()).redirectErrorStream(true)
                .redirectOutput(work.resolve("output.txt").toFile());
        builder.environment().put("DECKENGINE_VIRTUAL_DEVICES", "deckdemo:stereo:rate=44100-44100");
        Process demo = builder.start();
        boolean ended = demo.waitFor(240, TimeUnit.SECONDS);
        if (!ended) {
            demo.destroyForcibly();
        }
        String out = Files.readString(work.resolve("output.txt"), StandardCharsets.UTF_8);
        System.out.println(out.replaceAll("\r[^\n]*\r", "\r").replace('\r', '\n'));
        assertTrue(ended, "the demo did not end:\n" + out);
        assertEquals(0, demo.exitValue(), out);
        assertFalse(out.contains("Exception") || out.contains("\tat "), "a stack trace:\n" + out);

        // Each bad file with its reason, all before the first deck plays.
        int mixStarts = out.indexOf("Deck A: ");
        assertTrue(mixStarts > 0, out);
        String before = out.substring(0, mixStarts);
        assertTrue(before.contains("Left out of the mix (4):"), before);
        for (String[] c : new String[][] {
            {dnb.toString(), "BPM"}, {text.toString(), "not an audio file"}, {empty.toString(), "empty"},
            {missing.toString(), "no such file"}}) {
            Matcher m = Pattern.compile("^  .*'" + Pattern.quote(c[0]) + "'.*$", Pattern.MULTILINE).matcher(before);
            assertTrue(m.find() && m.group().contains(c[1]), c[0] + " not left out for '" + c[1] + "':\n" + before);
        }

        float[] stereo = DemoEveningTest.decode(work.resolve("mix.mp3"));
        float[] mono = new float[stereo.length / 2];
        int clipped = 0;
        float peak = 0;
        for (int i = 0; i < stereo.length; i++) {
            peak = Math.max(peak, Math.abs(stereo[i]));
            clipped += Math.abs(stereo[i]) >= 32767f / 32768f ? 1 : 0;
        }
        for (int i = 0; i < mono.length; i++) {
            mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        }
        double lufs = integratedLoudness(work.resolve("mix.mp3"));
        System.out.println(String.format(Locale.ROOT, "recording: %.1f LUFS integrated, peak %.2f dBFS, %d clipped",
                lufs, 20 * Math.log10(peak), clipped));
        assertEquals(0, clipped, "clipped samples in the recording");
        assertEquals(-14.0, lufs, 1.5, "integrated loudness of the recording");
    }

    /** Integrated loudness in LUFS by ffmpeg's EBU R128 meter. */
    private static double integratedLoudness(Path file) throws Exception {
        Process p = new ProcessBuilder("ffmpeg", "-nostdin", "-hide_banner", "-i", file.toString(),
                "-af", "ebur128", "-f", "null", "-").redirectErrorStream(true).start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), text);
        Matcher m = Pattern.compile("Integrated loudness:\\s+I:\\s+(-?[0-9.]+) LUFS").matcher(text);
        assertTrue(m.find(), text);
        return Double.parseDouble(m.group(1));
    }
}
