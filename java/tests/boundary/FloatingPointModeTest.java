package boundary;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.Test;

import jvm.JavaCommand;
import model.PlayerNative;

/**
 * Loading the engine leaves the Java thread's floating-point mode as it was:
 * no flush-to-zero, no denormals-are-zero (a dependency switches both on
 * while it is loaded), and the Java runtime's own check (-Xcheck:jni) finds
 * no native method that changed it.
 */
class FloatingPointModeTest {
    @Test
    void loadingTheEngineKeepsJavasFloatingPointMode() throws Exception {
        // Without the runtime's checks: nothing restores the mode behind the engine's back.
        String plain = runProbe(false);
        for (String when : new String[] {"BEFORE", "LOADED", "CALLED", "ENGINE"}) {
            assertEquals(when + " true true", line(plain, when), "denormals in the Java thread; output:\n" + plain);
        }
        // With them: no native method is found changing it.
        String checked = runProbe(true);
        assertEquals("ENGINE true true", line(checked, "ENGINE"), checked);
        assertFalse(checked.contains("MXCSR"), checked);
    }

    private static String runProbe(boolean checkJni) throws Exception {
        List<String> command = JavaCommand.start();
        if (checkJni) {
            command.add("-Xcheck:jni");
        }
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(codeSource(PlayerNative.class) + File.pathSeparator + codeSource(FloatingPointProbe.class));
        command.add(FloatingPointProbe.class.getName());
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!process.waitFor(120, TimeUnit.SECONDS)) {
            process.destroyForcibly();
        }
        assertEquals(0, process.exitValue(), output);
        return output;
    }

    private static String line(String output, String key) {
        for (String line : output.split("\n")) {
            if (line.startsWith(key + " ")) {
                return line.strip();
            }
        }
        return null;
    }

    private static String codeSource(Class<?> type) throws Exception {
        return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }
}
