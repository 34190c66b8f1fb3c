package model;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class VersionTest {
    @BeforeAll
    static void loadEngine() {
        PlayerNative.load();
    }

    @Test
    void versionTextNamesTheWordSizeOfTheLoadedLibrary() {
        // A runtime can only load a library of its own word size, so the
        // runtime's word size tells which build must have answered.
        String expected = "32".equals(System.getProperty("sun.arch.data.model")) ? "2.5.0.4-32" : "2.5.0.4-64";
        assertEquals(expected, PlayerNative.GetVersion());
    }
}
