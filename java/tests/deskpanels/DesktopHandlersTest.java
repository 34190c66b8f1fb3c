package deskpanels;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.Duration;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import com.veltrane.deskpanels.DeskPanels;

/**
 * Default handlers through the real libDeskPanels on GIO, on a desktop of
 * our own: XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DATA_DIRS point into a
 * temporary folder holding a few desktop files (and the system's MIME
 * database, through a link), so nothing of the machine's own applications or
 * settings is read or changed.
 */
class DesktopHandlersTest {
    private static final String SCHEME = "vtdjtest";
    private static final String PLAYER = "org.example.Player";
    private static final String EDITOR = "org.example.Editor";
    private static final String BROWSER = "org.example.Browser";
    // Non-ASCII identifiers must reach the desktop as UTF-8, not mangled.
    private static final String UMLAUT = "org.example.Pl\u00e4tt";

    private static Path root;
    private static Path mimeappsList;

    @BeforeAll
    static void ownDesktop() throws IOException {
        root = Files.createTempDirectory("deskpanels-xdg");
        Path share = root.resolve("share");
        Path applications = Files.createDirectories(share.resolve("applications"));
        desktopFile(applications, PLAYER, "audio/mpeg;x-scheme-handler/" + SCHEME + ";");
        desktopFile(applications, EDITOR, "audio/mpeg;");
        desktopFile(applications, BROWSER, "x-scheme-handler/" + SCHEME + ";");
        desktopFile(applications, UMLAUT, "x-scheme-handler/" + SCHEME + ";");
        // GIO finds applications by type through this index, which
        // update-desktop-database keeps beside the desktop files on every
        // installed system.
        Files.writeString(applications.resolve("mimeinfo.cache"), String.join("\n",
                "[MIME Cache]",
                "audio/mpeg=" + PLAYER + ".desktop;" + EDITOR + ".desktop;",
                "x-scheme-handler/" + SCHEME + "=" + PLAYER + ".desktop;" + BROWSER + ".desktop;" + UMLAUT + ".desktop;",
                ""), StandardCharsets.UTF_8);
        Path mime = Paths.get("/usr/share/mime");
        assertTrue(Files.isRegularFile(mime.resolve("mime.cache")),
                "the shared MIME database (Debian package shared-mime-info) is needed to know .mp3");
        Files.createSymbolicLink(share.resolve("mime"), mime);
        Path config = Files.createDirectories(root.resolve("config"));
        mimeappsList = config.resolve("mimeapps.list");

        TestEnvironment.put("XDG_CONFIG_HOME", config.toString());
        TestEnvironment.put("XDG_CONFIG_DIRS", Files.createDirectories(root.resolve("etc-xdg")).toString());
        TestEnvironment.put("XDG_DATA_HOME", Files.createDirectories(root.resolve("data")).toString());
        TestEnvironment.put("XDG_DATA_DIRS", share.toString());
        TestEnvironment.set("XDG_CURRENT_DESKTOP", null);
        // No display at all: panels must answer at once instead of waiting.
        TestEnvironment.set("DISPLAY", null);
        TestEnvironment.set("WAYLAND_DISPLAY", null);
        DeskPanels.load();
    }

    @AfterAll
    static void removeDesktop() throws IOException {
        if (root == null) {
            return;
        }
        try (Stream<Path> paths = Files.walk(root)) {
            for (Path p : paths.sorted(Comparator.reverseOrder()).toList()) {
                Files.delete(p);
            }
        }
    }

    private static void desktopFile(Path folder, String id, String mimeTypes) throws IOException {
        Files.writeString(folder.resolve(id + ".desktop"), String.join("\n",
                "[Desktop Entry]",
                "Type=Application",
                "Name=" + id,
                // GIO drops applications whose program is not on the PATH.
                "Exec=true %U",
                "MimeType=" + mimeTypes,
                ""), StandardCharsets.UTF_8);
    }

    private static List<String> sorted(String[] ids) {
        assertNotNull(ids);
        return Arrays.stream(ids).sorted().toList();
    }

    @Test
    void listsEveryHandlerOfAnExtensionAndAScheme() {
        assertEquals(List.of(EDITOR, PLAYER), sorted(DeskPanels.GetAllHandlersForFileType(".mp3")));
        assertEquals(List.of(EDITOR, PLAYER), sorted(DeskPanels.GetAllHandlersForFileType("MP3")));
        assertEquals(List.of(BROWSER, PLAYER, UMLAUT), sorted(DeskPanels.GetAllHandlersForURLScheme(SCHEME)));
        assertTrue(DeskPanels.IsFileTypeHandled("mp3"));
        assertTrue(DeskPanels.IsURLSchemeHandled(SCHEME));
    }

    @Test
    void setsAndQueriesTheDefaultOfAnExtension() throws IOException {
        // Both ways round, so that neither answer can come from GIO's own
        // first choice rather than from what was set.
        for (String[] pair : new String[][] {{EDITOR, PLAYER}, {PLAYER, EDITOR}}) {
            String chosen = pair[0];
            String other = pair[1];
            assertEquals(0, DeskPanels.SetDefaultFileTypeHandler(".mp3", chosen));
            assertTrue(DeskPanels.IsApplicationTheDefaultFileTypeHandler("mp3", chosen));
            assertTrue(DeskPanels.IsApplicationTheDefaultFileTypeHandler(".MP3", chosen.toUpperCase()));
            assertFalse(DeskPanels.IsApplicationTheDefaultFileTypeHandler("mp3", other));
            assertTrue(Files.readString(mimeappsList).contains("audio/mpeg=" + chosen + ".desktop"),
                    Files.readString(mimeappsList));
        }
    }

    @Test
    void setsAndQueriesTheDefaultOfAUrlScheme() throws IOException {
        for (String chosen : new String[] {BROWSER, PLAYER, UMLAUT}) {
            assertEquals(0, DeskPanels.SetDefaultURLSchemeHandler(SCHEME, chosen));
            assertTrue(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(SCHEME.toUpperCase(), chosen.toLowerCase()));
            for (String other : new String[] {BROWSER, PLAYER, UMLAUT}) {
                if (!other.equals(chosen)) {
                    assertFalse(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(SCHEME, other), other);
                }
            }
            assertTrue(Files.readString(mimeappsList, StandardCharsets.UTF_8)
                    .contains("x-scheme-handler/" + SCHEME + "=" + chosen + ".desktop"));
        }
        // "PLÄTT" only matches "Plätt" when letter case is folded beyond ASCII.
        assertTrue(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(SCHEME, "ORG.EXAMPLE.PL\u00c4TT"));
    }

    @Test
    void anIdentifierInAnotherLetterCaseFindsItsApplication() {
        assertEquals(0, DeskPanels.SetDefaultURLSchemeHandler(SCHEME, BROWSER.toLowerCase()));
        assertTrue(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(SCHEME, BROWSER));
    }

    @Test
    void unknownApplicationsAndTypesChangeNothing() throws IOException {
        assertEquals(0, DeskPanels.SetDefaultFileTypeHandler("mp3", PLAYER));
        String before = Files.readString(mimeappsList);
        final int applicationNotFound = -10814;
        final int failed = -10810;
        assertEquals(applicationNotFound, DeskPanels.SetDefaultFileTypeHandler("mp3", "org.example.Missing"));
        assertEquals(applicationNotFound, DeskPanels.SetDefaultFileTypeHandler("mp3", ""));
        assertEquals(applicationNotFound, DeskPanels.SetDefaultFileTypeHandler("mp3", "../applications/" + PLAYER));
        assertEquals(applicationNotFound, DeskPanels.SetDefaultURLSchemeHandler(SCHEME, "org.example.Missing"));
        // No MIME type has this extension: making an application the default
        // for the generic type would hand it every unknown file.
        assertEquals(failed, DeskPanels.SetDefaultFileTypeHandler("zqxjkv", PLAYER));
        assertEquals(failed, DeskPanels.SetDefaultURLSchemeHandler("not a scheme", PLAYER));
        assertEquals(before, Files.readString(mimeappsList));
        assertTrue(DeskPanels.IsApplicationTheDefaultFileTypeHandler("mp3", PLAYER));
        assertFalse(DeskPanels.IsFileTypeHandled("zqxjkv"));
        assertNull(DeskPanels.GetAllHandlersForFileType("zqxjkv"));
    }

    @Test
    void aSchemeWithoutHandlersHasNone() {
        assertNull(DeskPanels.GetAllHandlersForURLScheme("vtdj-nobody"));
        assertFalse(DeskPanels.IsURLSchemeHandled("vtdj-nobody"));
        assertFalse(DeskPanels.IsApplicationTheDefaultURLSchemeHandler("vtdj-nobody", PLAYER));
        assertNull(DeskPanels.GetAllHandlersForURLScheme("a/../b"));
    }

    @Test
    void nullStringsGiveTheFailureValues() {
        assertEquals(-1, DeskPanels.SetDefaultFileTypeHandler(null, PLAYER));
        assertEquals(-1, DeskPanels.SetDefaultFileTypeHandler("mp3", null));
        assertEquals(-1, DeskPanels.SetDefaultURLSchemeHandler(null, PLAYER));
        assertEquals(-1, DeskPanels.SetDefaultURLSchemeHandler(SCHEME, null));
        // false, not a stray "true": a string that cannot be read says nothing about handlers.
        assertFalse(DeskPanels.IsApplicationTheDefaultFileTypeHandler(null, PLAYER));
        assertFalse(DeskPanels.IsApplicationTheDefaultFileTypeHandler("mp3", null));
        assertFalse(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(null, PLAYER));
        assertFalse(DeskPanels.IsApplicationTheDefaultURLSchemeHandler(SCHEME, null));
        assertFalse(DeskPanels.IsFileTypeHandled(null));
        assertFalse(DeskPanels.IsURLSchemeHandled(null));
        assertNull(DeskPanels.GetAllHandlersForFileType(null));
        assertNull(DeskPanels.GetAllHandlersForURLScheme(null));
    }

    @Test
    void withoutADisplayPanelsAnswerNullAtOnce() {
        assertTimeoutPreemptively(Duration.ofSeconds(30), () -> {
            assertNull(DeskPanels.OpenNativeFileDialog("t", null, true, false, false, new String[0]));
            assertNull(DeskPanels.SaveNativeFileDialog("t", null, true, false, false, new String[0]));
        });
    }

    @Test
    void dockStateFollowsHideDock() {
        assertEquals(0, DeskPanels.HideDock(true));
        assertTrue(DeskPanels.isDockHidden());
        assertEquals(0, DeskPanels.HideDock(false));
        assertFalse(DeskPanels.isDockHidden());
    }

    @Test
    void fullNameIsTheAccountsOwn() throws Exception {
        // The account database's entry for this user, through getent.
        Process id = new ProcessBuilder("id", "-u").start();
        String uid = new String(id.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        Process getent = new ProcessBuilder("getent", "passwd", uid).start();
        String entry = new String(getent.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        if (getent.waitFor() != 0) {
            // Containers run users the account database does not know.
            String user = System.getenv().getOrDefault("USER", System.getenv().getOrDefault("LOGNAME", ""));
            assertEquals(user, DeskPanels.GetCurrentFullUserName());
            return;
        }
        String[] fields = entry.split(":", -1);
        String gecosName = fields[4].split(",", -1)[0].replace("&",
                fields[0].isEmpty() ? "" : Character.toUpperCase(fields[0].charAt(0)) + fields[0].substring(1)).trim();
        String expected = gecosName.isEmpty() ? fields[0] : gecosName;
        assertEquals(expected, DeskPanels.GetCurrentFullUserName());
    }
}
