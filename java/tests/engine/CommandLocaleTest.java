package engine;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import deck.DeckTestSupport;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Text commands read and print real numbers with a decimal point in a JVM
 * that runs in a German locale (a comma for the decimal point), as a user's
 * desktop session starts it.
 */
class CommandLocaleTest {
    @Test
    void realsKeepTheirDecimalPointUnderAGermanLocale(@TempDir Path dir) throws Exception {
        // The locale is compiled into the test's folder, so the machine needs
        // none installed; printf shows that it is in effect.
        Path locales = Files.createDirectory(dir.resolve("locales"));
        output(dir, Map.of(), "localedef", "-i", "de_DE", "-f", "UTF-8", locales.resolve("de_DE.UTF-8").toString());
        Map<String, String> german = Map.of("LOCPATH", locales.toString(), "LC_ALL", "de_DE.UTF-8");
        assertEquals("1,500000", output(dir, german, "printf", "%f", "1,5"), "the locale is not in effect");

        Path song = DeckTestSupport.writeWav(dir.resolve("song.wav"), DeckTestSupport.sine(440, 2.0, 0.4));
        Map<String, String> environment = new HashMap<>(german);
        environment.put("DECKENGINE_VIRTUAL_DEVICES", "locale:stereo:rate=44100-44100:speed=4");
        ChildJvm.Result probe = ChildJvm.run(dir, environment, "commands", song.toString());
        assertEquals(0, probe.exitCode, probe.output);
        assertEquals("1", probe.value("INIT"), probe.output);
        assertEquals("File loaded", probe.value("LOAD"), probe.output);
        assertEquals("FrequencyPitch (1.500000) set!", probe.value("PITCH"), probe.output);
        assertEquals("0.000000", probe.value("BPM"), probe.output);
    }

    private static String output(Path dir, Map<String, String> environment, String... command)
            throws IOException, InterruptedException {
        ProcessBuilder builder = new ProcessBuilder(command).directory(dir.toFile()).redirectErrorStream(true);
        builder.environment().putAll(environment);
        Process process = builder.start();
        String text = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!process.waitFor(120, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException(command[0] + " did not finish");
        }
        assertEquals(0, process.exitValue(), () -> String.join(" ", command) + ": " + text);
        return text;
    }
}
