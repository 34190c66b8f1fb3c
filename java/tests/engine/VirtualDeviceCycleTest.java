package engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A program that knows only model.PlayerNative initialises the engine on
 * virtual devices, lists the cards, cleans up and starts again, 100 times.
 */
class VirtualDeviceCycleTest {
    private static final String DEVICES = "deck51:5.1;booth:raw4;phones:stereo:rate=8000-48000";

    @Test
    void hundredCyclesFindTheSameCardsAndLeaveNothingBehind(@TempDir Path dir) throws Exception {
        ChildJvm.Result run = ChildJvm.run(dir, Map.of("DECKENGINE_VIRTUAL_DEVICES", DEVICES), "cycle", "100", "2");
        assumeFalse(run.realtimeOutputsMissing(), "the sound library has no real-time outputs yet");
        assertEquals(0, run.exitCode, run.output);
        assertEquals("0", run.value("CHANGES"), run.output);

        String cards = run.value("CARDS");
        assertNotNull(cards, run.output);
        // Real devices of the machine come first; the virtual ones follow in order.
        Matcher first = Pattern.compile("(\\d+)\\[deck51\\]front-ALSA").matcher(cards);
        assertTrue(first.find(), cards);
        int k = Integer.parseInt(first.group(1));
        List<String> expected = List.of(
                k + "[deck51]front-ALSA", (k + 1) + "[deck51]center-ALSA", (k + 2) + "[deck51]rear-ALSA",
                (k + 3) + "[deck51]all-ALSA", (k + 4) + "[booth] 1/2-ALSA", (k + 5) + "[booth] 3/4-ALSA",
                (k + 6) + "[phones]-ALSA");
        assertTrue(cards.endsWith(String.join(",", expected)), cards);

        // A leaked mixer or stream thread, or a leaked device handle, per cycle
        // would show as about a hundred more; the JVM's own may vary a little.
        long threadGrowth = Long.parseLong(run.value("LAST_THREADS")) - Long.parseLong(run.value("FIRST_THREADS"));
        long fdGrowth = Long.parseLong(run.value("LAST_FDS")) - Long.parseLong(run.value("FIRST_FDS"));
        assertTrue(threadGrowth <= 4, "threads grew by " + threadGrowth + "\n" + run.output);
        assertTrue(fdGrowth <= 4, "file descriptors grew by " + fdGrowth + "\n" + run.output);
    }
}
