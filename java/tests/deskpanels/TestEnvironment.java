package deskpanels;

/**
 * Sets environment variables of this process (Java has no setenv), so that a
 * test can point GIO and GTK at its own XDG folders and display before
 * libDeskPanels first reads them. Backed by the test-only
 * {@code libdeskpanels_test_env.so}.
 */
final class TestEnvironment {
    static {
        System.loadLibrary("deskpanels_test_env");
    }

    private TestEnvironment() {
    }

    /** setenv(name, value), or unsetenv(name) for a null value; 0 on success. */
    static native int set(String name, String value);

    static void put(String name, String value) {
        if (set(name, value) != 0) {
            throw new IllegalStateException("cannot set " + name);
        }
    }
}
