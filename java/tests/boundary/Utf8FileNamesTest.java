package boundary;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.IntBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport;
import model.PlayerNative;

// File names are UTF-8 byte strings only where the locale says so.
// ENV: LC_ALL=C.UTF-8
// ENV: DECKENGINE_VIRTUAL_DEVICES=names:stereo:rate=44100-44100:speed=4;phones 🎧:stereo:rate=44100-44100:speed=4

/**
 * Names handed to the engine as Java strings reach the very files Java
 * names: here file names are UTF-8 byte strings, so a character beyond
 * U+FFFF must arrive as one four-byte sequence, not as the JVM's own pair of
 * encoded surrogates. One native method of each family that takes a name,
 * for each name of the table.
 */
class Utf8FileNamesTest {
    private static final int SONG_MS = 1500;
    private static final String[] NAMES = {
        "Кино — Группа крови",       // Cyrillic
        "夜に駆ける",                   // Japanese
        "drop \uD83D\uDD25 edit",     // an emoji, beyond U+FFFF
        "Beyonce\u0301 – Halo",       // a combining accent
    };

    @TempDir
    static Path dir;
    private static int card;

    @BeforeAll
    static void start() {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        card = DeckTestSupport.card("names");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
        assertEquals(1, PlayerNative.SetupSampler(card));
        assertEquals(1, PlayerNative.MixDownsetup(card, card));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    @Test
    void everyFamilyOpensOrCreatesExactlyTheNamedFile() throws IOException {
        List<String> wrong = new ArrayList<>();
        int slot = 0;
        for (String name : NAMES) {
            String song = writeSong(dir.resolve(name + ".wav")).toString();
            IntBuffer ms = intBuffer();

            expect(wrong, name, "LoadUnicode", PlayerNative.LoadUnicode(0, song, card, card), 1);
            expect(wrong, name, "GetLength after LoadUnicode", length(0), SONG_MS);
            expect(wrong, name, "Load", PlayerNative.Load(1, song.getBytes(UTF_8), card, card), 1);
            expect(wrong, name, "GetLength after Load", length(1), SONG_MS);
            expect(wrong, name, "CalcSongLengthUnicode", PlayerNative.CalcSongLengthUnicode(song, ms, 1), 1);
            expect(wrong, name, "its length", ms.get(0), SONG_MS);
            expect(wrong, name, "LoadSampleUnicode", PlayerNative.LoadSampleUnicode(slot++, song), 1);
            expect(wrong, name, "command CalcSongLength", PlayerNative.Command("CalcSongLength(" + song + ")"),
                    String.valueOf(SONG_MS));

            Path mix = dir.resolve(name + " mix.wav");
            expect(wrong, name, "MixDownopenFile", PlayerNative.MixDownopenFile(mix.toString(), 1, 0), 1);
            PlayerNative.MixDownclose();
            expect(wrong, name, "the recording's file exists", Files.exists(mix), true);
        }
        assertTrue(wrong.isEmpty(), String.join("\n", wrong));
    }

    /**
     * No file name holds U+0000, and cut there the name would be another
     * file's: readers fail as for a missing file, the recorder refuses it.
     */
    @Test
    void aZeroCharacterNeverCutsANameShort() throws IOException {
        String song = writeSong(dir.resolve("cut.wav")).toString();
        String cut = song + "\u0000.flac";
        String missing = dir.resolve("missing.wav").toString();
        assertEquals(PlayerNative.LoadUnicode(2, missing, card, card), PlayerNative.LoadUnicode(2, cut, card, card));
        assertEquals(PlayerNative.CalcSongLengthUnicode(missing, intBuffer(), 1),
                PlayerNative.CalcSongLengthUnicode(cut, intBuffer(), 1));
        assertEquals(PlayerNative.LoadSampleUnicode(40, missing), PlayerNative.LoadSampleUnicode(40, cut));

        Path mix = dir.resolve("cut mix.wav");
        assertEquals(-4, PlayerNative.MixDownopenFile(mix + "\u0000.mp3", 1, 0));
        assertFalse(Files.exists(mix), "nothing is created under the name before the zero");
    }

    /** Command replies carry device names, which may hold any character. */
    @Test
    void deviceNamesReachJavaWhole() {
        assertTrue(DeckTestSupport.card("phones \uD83C\uDFA7") >= 0, PlayerNative.Command("GetSoundcards()"));
    }

    private static void expect(List<String> wrong, String name, String what, Object answer, Object expected) {
        // Compared as texts: a jlong answer equals an int expectation.
        if (!String.valueOf(answer).equals(String.valueOf(expected))) {
            wrong.add(name + ": " + what + " answered " + answer + ", expected " + expected);
        }
    }

    private static IntBuffer intBuffer() {
        return DeckTestSupport.intBuffer(1);
    }

    private static int length(int deck) {
        IntBuffer out = intBuffer();
        return PlayerNative.GetLength(deck, out, 1) == 1 ? out.get(0) : -1;
    }

    private static Path writeSong(Path file) throws IOException {
        return DeckTestSupport.writeWav(file, DeckTestSupport.sine(440, SONG_MS / 1000.0, 0.4));
    }
}
