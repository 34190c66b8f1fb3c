package deck;

import static deck.DeckTestSupport.card;
import static deck.DeckTestSupport.intBuffer;
import static deck.DeckTestSupport.position;
import static deck.DeckTestSupport.waitUntil;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// Two cards at real-time speed: faster clocks wait for late streams, which
// two real cards never do, and would hold one card up against the other.
// ENV: DECKENGINE_VIRTUAL_DEVICES=main:stereo:rate=44100-44100:speed=1;club:stereo:rate=44100-44100:speed=1

/**
 * A DJ records a two-deck mix through {@link PlayerNative}: deck 0 on the
 * main card, deck 1 on the club card, both cards recorded into one WAV;
 * then the main card alone into an MP3 with a non-ASCII name.
 */
@ExtendWith(EngineSession.class)
class MixDownTest {
    private static final double TONE_A = 330;
    private static final double TONE_B = 525;

    @TempDir
    static Path dir;

    @Test
    void recordsATwoDeckMixFromTwoCards() throws Exception {
        assertEquals("wav,mp3", PlayerNative.MixDownqueryFormats());
        assertEquals("48, 64, 96, 128, 160, 320", PlayerNative.MixDownqueryBitrates());
        assertTrue(PlayerNative.MixDownqueryXMLDescription().endsWith("</MixdownFormats>"));
        assertEquals(-1, PlayerNative.MixDownsetup(0, 0), "before InitPlayer");

        Path songA = DeckTestSupport.writeWav(dir.resolve("a.wav"), DeckTestSupport.sine(TONE_A, 30, 0.4));
        Path songB = DeckTestSupport.writeWav(dir.resolve("b.wav"), DeckTestSupport.sine(TONE_B, 30, 0.4));
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        int main = card("main");
        int club = card("club");
        assertTrue(main >= 0 && club >= 0, PlayerNative.Command("GetSoundcards()"));

        assertEquals(1, PlayerNative.Load(0, songA.toString().getBytes(), main, main));
        assertEquals(1, PlayerNative.Load(1, songB.toString().getBytes(), club, club));
        PlayerNative.SetVolume(0, 10000);
        PlayerNative.SetVolume(1, 10000);

        assertEquals(-30, PlayerNative.MixDownsetup(main, 200));
        assertEquals(1, PlayerNative.MixDownsetup(main, club));
        assertEquals(1, PlayerNative.MixDownsetGain(1.0f, 1.0f));
        Path wav = dir.resolve("mix.wav");
        assertEquals(-5, PlayerNative.MixDownstart(), "no file to record into yet");
        assertEquals(1, PlayerNative.MixDownopenFile(wav.toString(), 1, 0));
        assertEquals(1, PlayerNative.MixDownstart());
        assertEquals(1, PlayerNative.Play(0, true));
        assertEquals(1, PlayerNative.Play(1, true));
        assertEquals(-34, PlayerNative.MixDownsetup(main, main), "set-up while recording");
        assertTrue(waitUntil(() -> position(0) > 6000 && position(1) > 6000, 30000));
        IntBuffer levels = intBuffer(2);
        assertEquals(1, PlayerNative.MixDowngetLevels(levels, 2));
        assertTrue(levels.get(0) > 1000 && levels.get(1) > 1000, levels.get(0) + "," + levels.get(1));
        assertEquals(-4, PlayerNative.MixDowngetLevels(intBuffer(1), 1), "a buffer too small is refused");
        assertEquals(1, PlayerNative.MixDownpause());
        assertEquals(1, PlayerNative.MixDowngetLevels(levels, 2));
        assertEquals(0, levels.get(0));
        assertEquals(1, PlayerNative.MixDownclose());
        assertEquals("0", PlayerNative.Command("GetMixDownLostFrames()"), "nothing lost");

        Capture mix = DeckTestSupport.readWav(wav);
        assertEquals(44100, mix.rate);
        assertTrue(mix.frames() > 5 * 44100, "frames " + mix.frames());
        // Two systems at half level each, times the recorder's doubling: each
        // deck's tone arrives at its own amplitude (0.4 of full scale) in
        // nearly every 0.2-s window (whole cycles of both tones); a window may
        // straddle a moment where a loaded machine held one card up.
        int window = 8820;
        int windows = 0;
        int good = 0;
        StringBuilder seen = new StringBuilder();
        for (int from = 0; from + window <= mix.frames(); from += window) {
            windows++;
            double a = mix.toneAmplitude(TONE_A, from, window);
            double b = mix.toneAmplitude(TONE_B, from, window);
            seen.append(String.format(" %.2f/%.2f", a, b));
            if (Math.abs(a - 0.4) < 0.05 && Math.abs(b - 0.4) < 0.05) {
                good++;
            }
        }
        assertTrue(good >= 0.9 * windows, good + " of " + windows + " windows hold both decks:" + seen);

        // The main card alone into an MP3 whose name is not ASCII.
        Path mp3 = dir.resolve("микс ミックス \uD83C\uDFA7.mp3");
        assertEquals(1, PlayerNative.MixDownsetup(main, main));
        assertEquals(1, PlayerNative.MixDownopenFile(mp3.toString(), 2, 128));
        assertEquals(1, PlayerNative.MixDownstart());
        int until = position(0) + 3000;
        assertTrue(waitUntil(() -> position(0) > until, 30000));
        assertEquals(1, PlayerNative.MixDownclose());
        assertTrue(Files.size(mp3) > 128 * 1000 / 8 * 2, "size " + Files.size(mp3));
        IntBuffer length = intBuffer(1);
        assertEquals(1, PlayerNative.Load(1, mp3.toString().getBytes(StandardCharsets.UTF_8), club, club));
        assertEquals(1, PlayerNative.GetLength(1, length, 1));
        assertTrue(length.get(0) > 2500, "the MP3 plays " + length.get(0) + " ms");

        assertThrows(NullPointerException.class, () -> PlayerNative.MixDownopenFile(null, 1, 0));
    }
}
