package engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Set;
import java.util.regex.Pattern;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import model.PlayerNative;

/** The methods that answer without engine state, and those kept for older callers. */
class InformationMethodsTest {
    private static final String BASE_TYPES = "mp3|mp2|mp1|ogg|wav|mo3|it|xm|s3m|mtm|mod|umx|mid|flac|aiff|aif";

    @BeforeAll
    static void loadEngine() {
        PlayerNative.load();
    }

    @AfterAll
    static void cleanUp() {
        PlayerNative.CleanupPlayer();
    }

    @Test
    void supportedFilesFollowTheAacPlugIn() {
        // A fresh engine has loaded no plug-in yet.
        assertEquals(BASE_TYPES, PlayerNative.GetSupportedFiles());
        assertEquals(16, PlayerNative.GetSupportedFiles().split("\\|").length);

        // Output type 1 enumerates OSS devices (none on most machines); its
        // probe loads the plug-in from beside the engine library if it is there.
        assertEquals(1, PlayerNative.InitPlayer2(1));
        String libraryName = "codec_aac" + ("32".equals(System.getProperty("sun.arch.data.model")) ? "" : "64") + ".so";
        boolean shipped = Files.exists(Path.of(System.getProperty("java.library.path"), "plugins", libraryName));
        String expected = shipped ? BASE_TYPES + "|m4a|aac" : BASE_TYPES;
        assertEquals(expected, PlayerNative.GetSupportedFiles());
        assertEquals(shipped ? 18 : 16, PlayerNative.GetSupportedFiles().split("\\|").length);
    }

    @Test
    void uuidsAreFreshLowerCaseIdentifiers() {
        Pattern form = Pattern.compile("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
        Set<String> seen = new HashSet<>();
        for (int i = 0; i < 1000; i++) {
            String id = PlayerNative.getUUID();
            assertEquals(36, id.length());
            assertTrue(form.matcher(id).matches(), id);
            assertTrue(seen.add(id), "repeated identifier " + id);
        }
    }

    @Test
    void legacyMethodsAnswerFixedValuesAndReadNoArgument() {
        String types = PlayerNative.GetSupportedFiles();
        assertEquals("", PlayerNative.getReg("Software\\Anything"));
        assertEquals("", PlayerNative.getReg(null));
        assertEquals("", PlayerNative.getRegSubKey(null, "sub"));
        assertEquals(-25, PlayerNative.SetMemDumpDirectory(null));
        assertEquals(-25, PlayerNative.SetMemDumpDirectory("/tmp"));
        assertEquals(0, PlayerNative.CalcKeyTone(null));
        assertEquals(0, PlayerNative.CalcKeyTone(new byte[] {'/', 'a'}));
        assertEquals(-5, PlayerNative.DefineBeatCallback(null));
        assertEquals(-5, PlayerNative.DefineBeatCallback(new Object()));
        assertEquals(types, PlayerNative.GetSupportedFiles(), "nothing changed");
        assertEquals(-1, PlayerNative.ASIOControlPanel());
    }
}
