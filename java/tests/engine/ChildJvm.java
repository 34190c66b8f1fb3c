package engine;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import jvm.JavaCommand;
import model.PlayerNative;

/**
 * Runs {@link EngineProbe} in a JVM of its own: a fresh engine, a working
 * directory and environment chosen by the test (the debug log goes to the
 * working directory; virtual devices come from the environment).
 */
final class ChildJvm {
    static final class Result {
        final int exitCode;
        final String output;

        Result(int exitCode, String output) {
            this.exitCode = exitCode;
            this.output = output;
        }

        /** The value of the first output line "KEY value", or null. */
        String value(String key) {
            for (String line : output.split("\n")) {
                if (line.startsWith(key + " ")) {
                    return line.substring(key.length() + 1);
                }
            }
            return null;
        }

        /** The real-time outputs answered "unsupported" (73) when asked for their drivers. */
        boolean realtimeOutputsMissing() {
            return output.contains("Please report the CORE error! (73)");
        }
    }

    private ChildJvm() {
    }

    static Result run(Path workingDirectory, Map<String, String> environment, String... probeArguments)
            throws IOException, InterruptedException {
        List<String> command = JavaCommand.start();
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(codeSource(PlayerNative.class) + File.pathSeparator + codeSource(EngineProbe.class));
        command.add(EngineProbe.class.getName());
        command.addAll(List.of(probeArguments));

        ProcessBuilder builder = new ProcessBuilder(command).directory(workingDirectory.toFile())
                .redirectErrorStream(true);
        builder.environment().putAll(environment);
        Process process = builder.start();
        byte[] output = process.getInputStream().readAllBytes();
        if (!process.waitFor(240, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException("engine probe did not finish: " + new String(output, StandardCharsets.UTF_8));
        }
        return new Result(process.exitValue(), new String(output, StandardCharsets.UTF_8));
    }

    private static String codeSource(Class<?> type) {
        try {
            return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
        } catch (Exception e) {
            throw new IllegalStateException("cannot locate the classes of " + type.getName(), e);
        }
    }
}
