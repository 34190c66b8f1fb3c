package analysis;

import static analysis.AnalysisFiles.intBuffer;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.IntBuffer;
import java.nio.file.Path;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

/** CalcKeyUnicode before InitPlayer and after CleanupPlayer: -1, and nothing written. */
class KeyDetectionLifecycleTest {
    @TempDir
    Path dir;

    @Test
    void answersMinusOneWhileTheEngineIsDown() throws Exception {
        PlayerNative.load();
        Path song = KeySongs.write(dir, "g-major", KeySongs.song(7, false, 0, 44100, 2, false), 2, 44100, "wav");
        IntBuffer key = intBuffer(1);
        key.put(0, -99);
        assertEquals(-1, PlayerNative.CalcKeyUnicode(song.toString(), key, 1, null), "before InitPlayer");
        assertEquals(-99, key.get(0));
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        assertEquals(1, PlayerNative.CalcKeyUnicode(song.toString(), key, 1, null));
        assertEquals(8, key.get(0), "G major");
        PlayerNative.CleanupPlayer();
        key.put(0, -99);
        assertEquals(-1, PlayerNative.CalcKeyUnicode(song.toString(), key, 1, null), "after CleanupPlayer");
        assertEquals(-99, key.get(0));
    }
}
