package deskpanels;

/**
 * The scripted platform inside {@code libdeskpanels_scripted.so}: the real
 * native methods of DeskPanels run against it, it answers panels as scripted
 * and records what it was asked.
 */
final class ScriptedPlatform {
    private ScriptedPlatform() {
    }

    /** Loads the scripted library in place of libDeskPanels (never load both into one JVM). */
    static void load() {
        System.loadLibrary("deskpanels_scripted");
    }

    /** The open panel's next answers: these paths, or cancel for null. */
    static native void answerOpenPanel(String[] paths);

    /** The save panel's next answers: this path, or cancel for null. */
    static native void answerSavePanel(String path);

    static native int panelsShown();

    static native boolean lastPanelWasSave();

    static native String lastTitle();

    /** The last panel's directory, null when it was given none. */
    static native String lastDirectory();

    /** canChooseFiles, canChooseDirectories, allowMultipleSelections of the last panel. */
    static native boolean[] lastFlags();

    /** The file types the last panel filters on; empty for every type. */
    static native String[] lastFileTypes();

    /** The last extension the native side looked a content type up for. */
    static native String lastExtension();
}
