package deck;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// libasound reads $HOME/.asoundrc: the class's own folder, where the asoundrc
// is written before the engine first asks libasound for anything.
// ENV: HOME=.

/**
 * A deck plays from Java into a PCM the user defined in an asoundrc (a
 * {@code file} PCM over {@code null}, run by libasound itself), judged from
 * the WAV file that PCM writes.
 */
class AlsaPcmDeckTest {
    private static final Path OUT = Path.of("alsa-deck.wav").toAbsolutePath();

    @BeforeAll
    static void start() throws IOException {
        Files.deleteIfExists(OUT);
        Files.writeString(Path.of(".asoundrc"),
                "pcm.javadeck { type file slave.pcm \"null\" file \"" + OUT
                        + "\" format \"wav\" hint.description \"Java deck test\" }\n");
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    @Test
    void deckIsHeardInThePcmsFile() throws Exception {
        int card = DeckTestSupport.card("javadeck");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
        Path song = DeckTestSupport.writeWav(Path.of("alsa-song.wav"), DeckTestSupport.sine(441.0, 6.0, 0.5));
        assertEquals(1, PlayerNative.Load(0, song.toString().getBytes(java.nio.charset.StandardCharsets.UTF_8),
                card, card));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.Play(0, true));
        long start = System.nanoTime();
        assertTrue(DeckTestSupport.waitUntil(() -> DeckTestSupport.position(0) >= 1500, 20000),
                "position " + DeckTestSupport.position(0));
        double seconds = (System.nanoTime() - start) / 1e9;
        // The PCM takes every write at once; the clock paces it all the same.
        assertTrue(seconds > 1.0, "1.5 s of the song played in " + seconds + " s");
        PlayerNative.CleanupPlayer(); // closing the PCM completes the file's header
        Capture c = DeckTestSupport.readWav(OUT);
        assertEquals(44100, c.rate);
        int first = c.firstAbove(0, 0.01f);
        assertTrue(first >= 0 && first + c.rate < c.frames(), "audible from " + first + " of " + c.frames());
        double level = c.toneAmplitude(441.0, first + c.rate / 4, c.rate / 2);
        assertTrue(level > 0.3, "441 Hz at " + level);
    }
}
