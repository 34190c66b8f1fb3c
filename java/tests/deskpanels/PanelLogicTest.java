package deskpanels;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import com.veltrane.deskpanels.DeskPanels;

/**
 * What the native methods hand a panel and what they make of its answer,
 * against a scripted panel (the real GTK panel is GtkPanelTest's).
 */
class PanelLogicTest {
    @BeforeAll
    static void loadScriptedLibrary() {
        ScriptedPlatform.load();
    }

    @Test
    void openPanelGetsTheRequestAsGivenAndAnswersThePathsInOrder() {
        String[] chosen = {"/music/b \u00e4.mp3", "/music/a \uD83C\uDFB5.flac"};
        ScriptedPlatform.answerOpenPanel(chosen);
        String[] result = DeskPanels.OpenNativeFileDialog("Load song \u00e9", "/music/\u65e5",
                true, false, true, new String[] {"mp3", ".flac", "wav"});
        assertArrayEquals(chosen, result);
        assertFalse(ScriptedPlatform.lastPanelWasSave());
        assertEquals("Load song \u00e9", ScriptedPlatform.lastTitle());
        assertEquals("/music/\u65e5", ScriptedPlatform.lastDirectory());
        assertArrayEquals(new boolean[] {true, false, true}, ScriptedPlatform.lastFlags());
        assertArrayEquals(new String[] {"mp3", "flac", "wav"}, ScriptedPlatform.lastFileTypes());
    }

    @Test
    void emptyOrNullTypesAcceptEveryTypeAndANullDirectoryStaysUnset() {
        for (String[] types : new String[][] {{}, null, {"", "."}}) {
            ScriptedPlatform.answerOpenPanel(new String[] {"/tmp/x"});
            DeskPanels.OpenNativeFileDialog("t", null, false, true, false, types);
            assertArrayEquals(new String[0], ScriptedPlatform.lastFileTypes());
            assertNull(ScriptedPlatform.lastDirectory());
            assertArrayEquals(new boolean[] {false, true, false}, ScriptedPlatform.lastFlags());
        }
    }

    @Test
    void cancelledOrEmptyAnswersAreNullNotEmpty() {
        ScriptedPlatform.answerOpenPanel(null);
        assertNull(DeskPanels.OpenNativeFileDialog("t", "/", true, false, false, new String[0]));
        ScriptedPlatform.answerOpenPanel(new String[0]);
        assertNull(DeskPanels.OpenNativeFileDialog("t", "/", true, false, false, new String[0]));
        ScriptedPlatform.answerSavePanel(null);
        assertNull(DeskPanels.SaveNativeFileDialog("t", "/", true, false, false, new String[0]));
        ScriptedPlatform.answerSavePanel("");
        assertNull(DeskPanels.SaveNativeFileDialog("t", "/", true, false, false, new String[0]));
    }

    @Test
    void savePanelGetsTheFileTypesAsItsFilter() {
        ScriptedPlatform.answerSavePanel("/rec/mix \u00fc.mp3");
        assertEquals("/rec/mix \u00fc.mp3",
                DeskPanels.SaveNativeFileDialog("Save mix", "/rec", true, false, false, new String[] {".mp3", "wav"}));
        assertTrue(ScriptedPlatform.lastPanelWasSave());
        assertArrayEquals(new String[] {"mp3", "wav"}, ScriptedPlatform.lastFileTypes());
    }

    @Test
    void unreadableArgumentsShowNoPanelAndGiveNull() {
        ScriptedPlatform.answerOpenPanel(new String[] {"/tmp/x"});
        ScriptedPlatform.answerSavePanel("/tmp/x");
        int before = ScriptedPlatform.panelsShown();
        assertNull(DeskPanels.OpenNativeFileDialog(null, "/", true, false, false, new String[0]));
        assertNull(DeskPanels.OpenNativeFileDialog("t", "/", true, false, false, new String[] {"mp3", null}));
        assertNull(DeskPanels.SaveNativeFileDialog(null, "/", true, false, false, new String[0]));
        assertNull(DeskPanels.SaveNativeFileDialog("t", "/", true, false, false, new String[] {null}));
        assertEquals(before, ScriptedPlatform.panelsShown());
    }

    @Test
    void extensionsReachThePlatformWithoutTheirDotAndPathsNever() {
        DeskPanels.IsFileTypeHandled(".mp3");
        assertEquals("mp3", ScriptedPlatform.lastExtension());
        DeskPanels.IsFileTypeHandled("fl\u00e4c");
        assertEquals("fl\u00e4c", ScriptedPlatform.lastExtension());
        DeskPanels.IsFileTypeHandled("../mp3");
        assertEquals("fl\u00e4c", ScriptedPlatform.lastExtension());
    }
}
