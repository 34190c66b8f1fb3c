package demo;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Test;

/** The demo's harmonic mixing: key names, Camelot codes, and the order it chooses. */
class KeyOrderTest {
    private static Track track(String name, int key, double bpm) {
        Track t = new Track("/music/" + name, name);
        t.key = key;
        t.bpm = bpm;
        return t;
    }

    @Test
    void namesAndCamelotCodesOfEveryKey() {
        String[] majors = {"8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B"};
        String[] minors = {"5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A"};
        for (int i = 0; i < 12; i++) {
            assertEquals(majors[i], KeyOrder.camelot(i + 1), KeyOrder.name(i + 1));
            assertEquals(minors[i], KeyOrder.camelot(i + 13), KeyOrder.name(i + 13));
        }
        assertEquals("A minor", KeyOrder.name(22));
        assertEquals("F# major", KeyOrder.name(7));
        assertEquals("-", KeyOrder.name(0));
        assertEquals("-", KeyOrder.camelot(0));
        assertEquals("-", KeyOrder.camelot(25));
    }

    @Test
    void compatibleKeysAreTheSameANeighbourOrTheRelative() {
        assertEquals(3, KeyOrder.compatibility(22, 22));
        assertEquals(2, KeyOrder.compatibility(22, 1), "A minor and C major: relative");
        assertEquals(2, KeyOrder.compatibility(22, 17), "8A and 9A (E minor)");
        assertEquals(2, KeyOrder.compatibility(22, 15), "8A and 7A (D minor)");
        assertEquals(2, KeyOrder.compatibility(12, 7), "1B and 12B across the top of the wheel");
        assertEquals(0, KeyOrder.compatibility(1, 7), "C major and F# major clash");
        assertEquals(0, KeyOrder.compatibility(22, 10), "A minor and A major: not neighbours on the wheel");
        assertEquals(0, KeyOrder.compatibility(1, 17), "8B and 9A");
        assertEquals(1, KeyOrder.compatibility(0, 7), "no key: no hint either way");
    }

    @Test
    void eachNextSongFitsTheLastOneWhereItCan() {
        Track opener = track("opener", 1, 124);         // C major 8B
        Track clash = track("clash", 7, 124);           // F# major 2B
        Track relative = track("relative", 22, 126);    // A minor 8A
        Track fifth = track("fifth", 8, 125);           // G major 9B
        Track next = track("next", 17, 128);            // E minor 9A
        List<Track> given = new ArrayList<>(List.of(opener, clash, relative, fifth, next));
        List<Track> ordered = KeyOrder.order(given);
        // C major -> G major (a step, and the closer tempo of the two that fit)
        // -> E minor (relative) -> A minor (a step) -> the clash last.
        assertEquals(List.of(opener, fifth, next, relative, clash), ordered);
        assertEquals(3, KeyOrder.compatibleSteps(ordered));
        assertEquals(1, KeyOrder.compatibleSteps(given));
        assertEquals(5, given.size(), "the given list is left as it was");
        assertEquals(clash, given.get(1));
    }

    @Test
    void songsWithoutAKeyKeepTheirPlaceAmongEqualChoices() {
        Track a = track("a", 0, 120);
        Track b = track("b", 0, 120);
        Track c = track("c", 0, 120);
        assertEquals(List.of(a, b, c), KeyOrder.order(List.of(a, b, c)));
    }
}
