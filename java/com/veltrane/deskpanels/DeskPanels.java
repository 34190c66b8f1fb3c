package com.veltrane.deskpanels;

/**
 * The desktop helper library {@code libDeskPanels}: native open and save
 * panels, the default application for a file extension or URL scheme, hiding
 * of dock and menu bar, and the user's full name.
 *
 * <p>On the Mac the answers come from Launch Services and AppKit. On a Linux
 * desktop they come from GIO and GTK: handlers are the freedesktop
 * {@code mimeapps.list} entries and desktop files, and an application
 * identifier {@code id} stands for the desktop file {@code id.desktop}.
 *
 * <p>Extensions may be given with or without their dot ({@code "mp3"},
 * {@code ".mp3"}); URL schemes without the colon ({@code "https"}). A null
 * string gives the method's failure value (-1, false or null), never an
 * exception. The panel methods block the calling thread until the user closes
 * the panel; they return null when it was cancelled.
 */
public final class DeskPanels {
    private DeskPanels() {
    }

    /**
     * Loads {@code libDeskPanels} from {@code java.library.path}. Call once
     * before any native method; calling again is harmless.
     *
     * @throws UnsatisfiedLinkError naming the library and the search path when it cannot be loaded
     */
    public static synchronized void load() {
        try {
            System.loadLibrary("DeskPanels");
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError clear = new UnsatisfiedLinkError(
                    "cannot load the desktop helper " + System.mapLibraryName("DeskPanels")
                    + " (java.library.path=" + System.getProperty("java.library.path") + "): "
                    + e.getMessage());
            clear.initCause(e);
            throw clear;
        }
    }

    /** The user's full name; the login name where the account records none. */
    public static native String GetCurrentFullUserName();

    /** Makes the application the default for the extension: 0 on success, -1 for a null string, else the platform's status. */
    public static native int SetDefaultFileTypeHandler(String extension, String bundleId);

    /** Makes the application the default for the URL scheme: 0 on success, -1 for a null string, else the platform's status. */
    public static native int SetDefaultURLSchemeHandler(String scheme, String bundleId);

    /** Whether the application is the default for the extension, compared without regard to case. */
    public static native boolean IsApplicationTheDefaultFileTypeHandler(String extension, String bundleId);

    /** Whether the application is the default for the URL scheme, compared without regard to case. */
    public static native boolean IsApplicationTheDefaultURLSchemeHandler(String scheme, String bundleId);

    /** Whether any application is the default for the extension. */
    public static native boolean IsFileTypeHandled(String extension);

    /** Whether any application is the default for the URL scheme. */
    public static native boolean IsURLSchemeHandled(String scheme);

    /** Every application that handles the extension, or null when none does. */
    public static native String[] GetAllHandlersForFileType(String extension);

    /** Every application that handles the URL scheme, or null when none does. */
    public static native String[] GetAllHandlersForURLScheme(String scheme);

    /**
     * Shows an open panel. {@code directory} may be null (the panel's default
     * location); an empty or null {@code fileTypes} accepts every type.
     *
     * @return the chosen paths, or null when the panel was cancelled
     */
    public static native String[] OpenNativeFileDialog(String title, String directory,
            boolean canChooseFiles, boolean canChooseDirectories, boolean allowMultipleSelections,
            String[] fileTypes);

    /**
     * Shows a save panel, offering the file types as its filter.
     *
     * @return the chosen path, or null when the panel was cancelled
     */
    public static native String SaveNativeFileDialog(String title, String directory,
            boolean canChooseFiles, boolean canChooseDirectories, boolean allowMultipleSelections,
            String[] fileTypes);

    /** Hides (true) or shows (false) dock and menu bar; answers 0. */
    public static native int HideDock(boolean hide);

    /** Whether dock and menu bar are hidden. */
    public static native boolean isDockHidden();
}
