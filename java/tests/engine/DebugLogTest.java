package engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** "VTPNdebug.log" in the working directory of a JVM that drives the engine. */
class DebugLogTest {
    @Test
    void noFileWhileLoggingIsOff(@TempDir Path dir) throws Exception {
        ChildJvm.Result run = ChildJvm.run(dir, Map.of(), "debuglog", "off");
        assertEquals(0, run.exitCode, run.output);
        assertEquals("1", run.value("INIT"), run.output);
        assertFalse(Files.exists(dir.resolve("VTPNdebug.log")));
    }

    @Test
    void logNamesTheNativeMethodsAndTheirLocks(@TempDir Path dir) throws Exception {
        ChildJvm.Result run = ChildJvm.run(dir, Map.of(), "debuglog", "on");
        assertEquals(0, run.exitCode, run.output);
        String log = Files.readString(dir.resolve("VTPNdebug.log"), StandardCharsets.ISO_8859_1);
        String version = run.value("VERSION");
        assertContains(log, "CritSect(0): Enter: global at Java_model_PlayerNative_InitPlayer2 in ../../src/PlayerNative at line:");
        assertContains(log, "Initialize Core Engine version:" + version + "\n========================================\n");
        assertContains(log, "\n==========\ninitPlayer()\n==========\n");
        assertContains(log, "CritSect(1): Enter: Coreglobal at InitPlayer in ");
        assertContains(log, "CritSect(0): Leave: global at Java_model_PlayerNative_InitPlayer2 in ../../src/PlayerNative at line:");
        assertContains(log, "Don't use commands (GetVersion()) use JNI instead!\n");
        assertContains(log, "CritSect(0): Enter: global at Java_model_PlayerNative_Command in ../../src/PlayerNative at line:");
        assertContains(log, "CritSect(0): Enter: global at Java_model_PlayerNative_CleanupPlayer in ../../src/PlayerNative at line:");
        assertContains(log, "CritSect(0): Enter: global at Java_model_PlayerNative_SetDebug in ../../src/PlayerNative at line:");
        assertContains(log, "\n==========\ncleanUp()\n==========\n");
        assertContains(log, "======================\nCleanupPlayer after CleanUp\n=======================\n");
    }

    @Test
    void messagesAreDroppedWhenTheFileCannotBeCreated(@TempDir Path dir) throws Exception {
        Files.createDirectory(dir.resolve("VTPNdebug.log"));
        ChildJvm.Result run = ChildJvm.run(dir, Map.of(), "debuglog", "on");
        assertEquals(0, run.exitCode, run.output);
        assertEquals("1", run.value("INIT"), run.output);
        assertEquals("1", run.value("CLEANUP"), run.output);
        assertTrue(Files.isDirectory(dir.resolve("VTPNdebug.log")));
    }

    @Test
    void aPlantedSymbolicLinkIsNotFollowed(@TempDir Path dir) throws Exception {
        Path victim = dir.resolve("victim.txt");
        Files.writeString(victim, "precious\n");
        Files.createSymbolicLink(dir.resolve("VTPNdebug.log"), victim);
        ChildJvm.Result run = ChildJvm.run(dir, Map.of(), "debuglog", "on");
        assertEquals(0, run.exitCode, run.output);
        assertEquals("1", run.value("INIT"), run.output);
        assertEquals("precious\n", Files.readString(victim));
        assertTrue(Files.isSymbolicLink(dir.resolve("VTPNdebug.log")));
    }

    private static void assertContains(String text, String part) {
        assertTrue(text.contains(part), () -> "missing <" + part + "> in:\n" + text);
    }
}
