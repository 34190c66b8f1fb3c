package engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import model.PlayerNative;

/** Starting and stopping the engine without output devices (output type 3). */
class EngineLifecycleTest {
    @BeforeAll
    static void loadEngine() {
        PlayerNative.load();
    }

    @AfterEach
    void cleanUp() {
        PlayerNative.CleanupPlayer();
        PlayerNative.SetBufferSizes(8192, 1024, 8);
    }

    @Test
    void initialisesWithoutDevicesAndASecondInitChangesNothing() {
        assertEquals("no sound devices.", PlayerNative.Command("GetSoundcards()"), "not initialised");
        assertEquals(1, PlayerNative.InitPlayer2(3));
        assertEquals("no sound devices.", PlayerNative.Command("GetSoundcards()"));
        assertEquals("no recorder device!", PlayerNative.Command("GetRecorderDevices()"));
        // Output type 0 would enumerate devices; an initialised engine stays as it is.
        assertEquals(1, PlayerNative.InitPlayer());
        assertEquals("no sound devices.", PlayerNative.Command("GetSoundcards()"));
    }

    @Test
    void cleanupAnswersOneAndTheEngineStartsAgain() {
        assertEquals(1, PlayerNative.CleanupPlayer(), "nothing to clean up");
        for (int i = 0; i < 20; i++) {
            assertEquals(1, PlayerNative.InitPlayer3(3, 0, 48000));
            assertEquals(1, PlayerNative.CleanupPlayer());
        }
    }

    @Test
    void bufferSizesAreCorrectedToTheirMinimums() {
        assertEquals(-21, PlayerNative.SetBufferSizes(100, 100, 1));
        assertEquals(1, PlayerNative.SetBufferSizes(1024, 512, 2));
        assertEquals(-21, PlayerNative.SetBufferSizesMS(0, 5));
        assertEquals(-21, PlayerNative.SetBufferSizesMS(5, 0));
        assertEquals(1, PlayerNative.SetBufferSizesMS(10, 2));
    }

    @Test
    void debugSwitchAnswersOne() {
        assertEquals(1, PlayerNative.SetDebug(false));
    }

    @Test
    void commandsAnswerTextAndRefuseANullCommand() {
        assertThrows(NullPointerException.class, () -> PlayerNative.Command(null));
        assertEquals("", PlayerNative.Command("GetVersion(1)"));
        assertEquals("0,1000", PlayerNative.Command("GetVolumeRange()"));
        assertEquals(PlayerNative.GetVersion(), PlayerNative.Command("GetVersion"));
    }

    @Test
    void concurrentCallersAreSerialised() throws InterruptedException {
        AtomicReference<String> failure = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 4; t++) {
            final int id = t;
            threads.add(new Thread(() -> {
                for (int i = 0; i < 200 && failure.get() == null; i++) {
                    long result = (id % 2 == 0) ? PlayerNative.InitPlayer2(3) : PlayerNative.CleanupPlayer();
                    String cards = PlayerNative.Command("GetSoundcards()");
                    if (result != 1 || !cards.equals("no sound devices.")) {
                        failure.set("thread " + id + " round " + i + ": " + result + " " + cards);
                    }
                }
            }));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) {
            thread.join();
        }
        assertNull(failure.get());
    }
}
