package jvm;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The start of a command that runs a JVM like the one running the tests: its
 * own java, behind the emulator that runs this JVM and with the options it
 * was given, where the build named them (the 32-bit build on a kernel that
 * cannot start i386 programs). A plain java cannot start there: the kernel
 * refuses its executable, and without the options the emulated JVM crashes.
 */
public final class JavaCommand {
    /** The emulator's path; absent where the JVM runs natively. */
    static final String EMULATOR_PROPERTY = "deckengine.test.emulator";
    /** Options every test JVM takes, separated by spaces. */
    static final String OPTIONS_PROPERTY = "deckengine.test.jvmOptions";

    private JavaCommand() {
    }

    /** Whether the JVMs of the tests run under an emulator. */
    public static boolean emulated() {
        return !System.getProperty(EMULATOR_PROPERTY, "").isBlank();
    }

    /** A new list the caller may extend: [emulator], java, [options]. */
    public static List<String> start() {
        List<String> command = new ArrayList<>();
        if (emulated()) {
            command.add(System.getProperty(EMULATOR_PROPERTY));
        }
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        for (String option : System.getProperty(OPTIONS_PROPERTY, "").split(" ")) {
            if (!option.isBlank()) {
                command.add(option);
            }
        }
        return command;
    }
}
