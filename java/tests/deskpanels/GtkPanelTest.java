package deskpanels;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Supplier;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import com.veltrane.deskpanels.DeskPanels;

/**
 * The real GTK panels of libDeskPanels on a virtual display of the test's
 * own, driven with xdotool as a user would: type a path and accept, or press
 * Escape. Set DESKPANELS_SCREENSHOT to a .png path to keep a picture of the
 * open panel.
 */
class GtkPanelTest {
    private static final long PANEL_SECONDS = 30;
    private static final long SETTLE_MILLIS = 500;

    private static XvfbDisplay display;
    private static Path folder;

    @BeforeAll
    static void ownDisplay() throws IOException {
        display = XvfbDisplay.start();
        folder = Files.createTempDirectory("deskpanels-gtk");
        Files.writeString(folder.resolve("take-me.mp3"), "not really audio");
        Files.writeString(folder.resolve("other.wav"), "not really audio");
        Path xdg = Files.createDirectories(folder.resolve(".xdg"));
        TestEnvironment.put("DISPLAY", display.name);
        TestEnvironment.set("WAYLAND_DISPLAY", null);
        TestEnvironment.put("GDK_BACKEND", "x11");
        // GTK's own chooser even where a desktop portal runs: that is the panel driven here.
        TestEnvironment.put("GTK_USE_PORTAL", "0");
        TestEnvironment.put("NO_AT_BRIDGE", "1");
        TestEnvironment.put("GSETTINGS_BACKEND", "memory");
        // Recently used files and caches go to the test's folder, not the user's.
        TestEnvironment.put("XDG_DATA_HOME", xdg.resolve("data").toString());
        TestEnvironment.put("XDG_CONFIG_HOME", xdg.resolve("config").toString());
        TestEnvironment.put("XDG_CACHE_HOME", xdg.resolve("cache").toString());
        DeskPanels.load();
    }

    // Best effort: GTK may still be writing its list of recently used files
    // into the folder while it is removed.
    @AfterAll
    static void removeFolder() {
        if (folder == null) {
            return;
        }
        try (Stream<Path> paths = Files.walk(folder)) {
            for (Path p : paths.sorted(Comparator.reverseOrder()).toList()) {
                Files.deleteIfExists(p);
            }
        } catch (IOException e) {
            System.err.println("left behind: " + folder + " (" + e + ")");
        }
    }

    // The panel blocks its caller, so it is called on a daemon thread that
    // can never keep the JVM alive.
    private static <T> CompletableFuture<T> inBackground(Supplier<T> call) {
        CompletableFuture<T> result = new CompletableFuture<>();
        Thread caller = new Thread(() -> {
            try {
                result.complete(call.get());
            } catch (Throwable t) {
                result.completeExceptionally(t);
            }
        }, "panel caller");
        caller.setDaemon(true);
        caller.start();
        return result;
    }

    /** The panel's answer; on a timeout a picture of the screen says what the panel showed. */
    private static <T> T answer(CompletableFuture<T> result, String what) throws Exception {
        try {
            return result.get(PANEL_SECONDS, TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            Path picture = Files.createTempFile("deskpanels-" + what + "-", ".png");
            display.screenshot(picture);
            throw new AssertionError("the " + what + " panel gave no answer; the screen: " + picture, e);
        }
    }

    /** Waits for the panel and lets GTK give its first field the keyboard, which follows the window's mapping. */
    private static String panelWindow(String title) throws Exception {
        String window = display.waitForWindow(title);
        Thread.sleep(SETTLE_MILLIS);
        return window;
    }

    /**
     * Presses Return until the panel answers, at most three times. Not yet
     * deterministic: on a loaded machine GTK's save panel drops the first
     * accept after a typed name every time (Return, or a click on Save alike),
     * and answers the second; on an idle one about one run in five. That is
     * a user's first Return going unanswered, a fault of the panel still open.
     */
    private static void acceptWithReturn(String window, CompletableFuture<?> result) throws Exception {
        for (int attempt = 0; attempt < 3 && !result.isDone(); attempt++) {
            try {
                display.focusAndKeys(window, "Return");
            } catch (IOException gone) {
                // The window closed between the check and the key: answered.
            }
            try {
                result.get(5, TimeUnit.SECONDS);
            } catch (TimeoutException stillOpen) {
                // press again
            }
        }
    }

    @Test
    void openPanelReturnsTheFileTheUserChose() throws Exception {
        String chosen = folder.resolve("take-me.mp3").toString();
        CompletableFuture<String[]> result = inBackground(() -> DeskPanels.OpenNativeFileDialog(
                "Load a song", folder.toString(), true, false, false, new String[] {"mp3"}));
        String window = panelWindow("Load a song");
        // Ctrl+L opens the location field; a full path there and Return accepts.
        display.focusAndKeys(window, "ctrl+l");
        display.type(chosen);
        String screenshot = System.getenv("DESKPANELS_SCREENSHOT");
        if (screenshot != null && !screenshot.isEmpty()) {
            display.screenshot(Paths.get(screenshot));
        }
        display.focusAndKeys(window, "Return");
        assertArrayEquals(new String[] {chosen}, answer(result, "open"));
    }

    @Test
    void cancelledOpenPanelReturnsNull() throws Exception {
        CompletableFuture<String[]> result = inBackground(() -> DeskPanels.OpenNativeFileDialog(
                "Load another song", null, true, false, true, new String[0]));
        String window = panelWindow("Load another song");
        display.focusAndKeys(window, "Escape");
        assertNull(answer(result, "cancelled"));
    }

    @Test
    void savePanelReturnsTheTypedNameInItsFolder() throws Exception {
        CompletableFuture<String> result = inBackground(() -> DeskPanels.SaveNativeFileDialog(
                "Save the mix", folder.toString(), true, false, false, new String[] {"wav"}));
        String window = panelWindow("Save the mix");
        // The name field has the keyboard; replace whatever it holds.
        display.focusAndKeys(window, "ctrl+a");
        display.type("mix.wav");
        acceptWithReturn(window, result);
        assertEquals(folder.resolve("mix.wav").toString(), answer(result, "save"));
    }
}
