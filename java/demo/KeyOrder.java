package demo;

import java.util.ArrayList;
import java.util.List;

/**
 * Harmonic mixing: keys on the Camelot wheel DJs use, and an order of the
 * songs in which each one follows a song in a compatible key (the same key,
 * a neighbour on the wheel, or its relative major or minor) wherever the
 * songs allow it.
 */
final class KeyOrder {
    private KeyOrder() {
    }

    private static final String[] NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    /** "A minor" for the engine's code 22; "-" for 0 (no clear key) and unknown codes. */
    static String name(int key) {
        if (key < 1 || key > 24) {
            return "-";
        }
        return NAMES[(key - 1) % 12] + (key > 12 ? " minor" : " major");
    }

    /** The wheel's number 1..12 (0 without a key): C major and A minor are 8. */
    static int wheelNumber(int key) {
        if (key < 1 || key > 24) {
            return 0;
        }
        int tonic = (key - 1) % 12;
        // A minor key sits on its relative major's number.
        int major = key > 12 ? (tonic + 3) % 12 : tonic;
        return (7 * major + 7) % 12 + 1;
    }

    /** "8A" for A minor, "8B" for C major, "-" without a key. */
    static String camelot(int key) {
        int number = wheelNumber(key);
        return number == 0 ? "-" : number + (key > 12 ? "A" : "B");
    }

    /**
     * How well a song in key {@code b} follows one in key {@code a}: 3 the
     * same key, 2 a step on the wheel or the relative key, 1 when either key
     * is unknown, 0 a clash.
     */
    static int compatibility(int a, int b) {
        int na = wheelNumber(a);
        int nb = wheelNumber(b);
        if (na == 0 || nb == 0) {
            return 1;
        }
        if (a == b) {
            return 3;
        }
        boolean sameLetter = (a > 12) == (b > 12);
        int step = Math.floorMod(na - nb, 12);
        if (sameLetter && (step == 1 || step == 11)) {
            return 2;
        }
        return !sameLetter && na == nb ? 2 : 0;
    }

    /**
     * The songs in mix order: the first stays the opener; each next one is
     * the remaining song that fits the last one's key best, then the one
     * closest in tempo, then the one given first.
     */
    static List<Track> order(List<Track> tracks) {
        List<Track> left = new ArrayList<>(tracks);
        List<Track> ordered = new ArrayList<>();
        ordered.add(left.remove(0));
        while (!left.isEmpty()) {
            Track last = ordered.get(ordered.size() - 1);
            Track best = null;
            for (Track t : left) {
                if (best == null || better(last, t, best)) {
                    best = t;
                }
            }
            left.remove(best);
            ordered.add(best);
        }
        return ordered;
    }

    private static boolean better(Track last, Track candidate, Track best) {
        int c = compatibility(last.key, candidate.key);
        int b = compatibility(last.key, best.key);
        if (c != b) {
            return c > b;
        }
        return Math.abs(candidate.bpm - last.bpm) < Math.abs(best.bpm - last.bpm);
    }

    /** How many transitions of an order go between compatible keys. */
    static int compatibleSteps(List<Track> tracks) {
        int n = 0;
        for (int i = 1; i < tracks.size(); i++) {
            n += compatibility(tracks.get(i - 1).key, tracks.get(i).key) >= 2 ? 1 : 0;
        }
        return n;
    }
}
