package deck;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.IntBuffer;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.function.DoubleFunction;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// One captured output whose clock runs four times real time:
// ENV: DECKENGINE_VIRTUAL_DEVICES=nonfinite:stereo:rate=44100-44100:speed=4:capture=nonfinite-main.wav

/**
 * A NaN or an infinity in any real argument is refused with -4 at the
 * native boundary, and a deck that is playing keeps sounding: a NaN that
 * reached the flanger used to silence its deck until the effect was
 * switched off.
 */
class NonFiniteArgumentsTest {
    private static final Path CAPTURE = Path.of("nonfinite-main.wav");
    private static final double[] BAD = {Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY};

    @BeforeAll
    static void start() throws Exception {
        PlayerNative.load();
        Files.deleteIfExists(CAPTURE);
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    /** Every native method with a float or double argument, called with `x` there. */
    private static Map<String, DoubleFunction<Long>> methods() {
        Map<String, DoubleFunction<Long>> m = new LinkedHashMap<>();
        m.put("SetPitch", x -> PlayerNative.SetPitch(0, (float) x));
        m.put("SetPitchShifter", x -> PlayerNative.SetPitchShifter(0, (float) x));
        m.put("SetFrequencyPitchEx", x -> PlayerNative.SetFrequencyPitchEx(0, x));
        m.put("SetEqBandWidth", x -> PlayerNative.SetEqBandWidth(0, (float) x));
        m.put("SetEcho", x -> PlayerNative.SetEcho(0, true, 0.5, x, 0.5, 0.5));
        m.put("SetFlanger", x -> PlayerNative.SetFlanger(0, true, 0.5f, (float) x, 0.5f, 0.5f));
        m.put("SetNormalizer", x -> PlayerNative.SetNormalizer(0.1f, (float) x, 2f));
        m.put("SetNormalizerGain", x -> PlayerNative.SetNormalizerGain((float) x));
        m.put("AGCsetOutputLevel", x -> PlayerNative.AGCsetOutputLevel(0, (float) x));
        m.put("AddMasterEq", x -> PlayerNative.AddMasterEq((float) x, 1f));
        m.put("SetMasterNormalize", x -> PlayerNative.SetMasterNormalize(true, 0.1f, (float) x, 2f));
        m.put("MixDownsetGain", x -> PlayerNative.MixDownsetGain((float) x, 1f));
        m.put("CalcSilenceUnicode", x -> PlayerNative.CalcSilenceUnicode("nonfinite-song.wav",
                IntBuffer.allocate(2), 2, (float) x, 0.01f));
        m.put("CalcSilence", x -> PlayerNative.CalcSilence("nonfinite-song.wav".getBytes(),
                IntBuffer.allocate(2), 2, 0.01f, (float) x));
        m.put("CalcSilenceDBUnicode", x -> PlayerNative.CalcSilenceDBUnicode("nonfinite-song.wav",
                IntBuffer.allocate(2), 2, (float) x));
        m.put("CalcWaveForm", x -> PlayerNative.CalcWaveForm(1, 0, ByteBuffer.allocateDirect(16), 16, x));
        return m;
    }

    @Test
    void everyRealArgumentRefusesNaNAndInfinityWhileTheDeckPlays() throws Exception {
        Path song = DeckTestSupport.writeWav(Path.of("nonfinite-song.wav"),
                DeckTestSupport.sine(440.0, 20.0, 0.5));
        int card = DeckTestSupport.card("nonfinite");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
        assertEquals(1, PlayerNative.LoadUnicode(0, song.toString(), card, card));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.Play(0, true));
        assertTrue(DeckTestSupport.waitUntil(() -> DeckTestSupport.position(0) >= 500, 20000));

        for (Map.Entry<String, DoubleFunction<Long>> method : methods().entrySet()) {
            for (double bad : BAD) {
                assertEquals(-4L, method.getValue().apply(bad), method.getKey() + "(" + bad + ")");
            }
        }
        int after = DeckTestSupport.position(0);
        assertTrue(DeckTestSupport.waitUntil(() -> DeckTestSupport.position(0) >= after + 1500, 20000));
        PlayerNative.CleanupPlayer(); // the capture is complete on disk
        Capture c = DeckTestSupport.readWav(CAPTURE);
        int end = c.lastAbove(0.01f);
        assertTrue(end > c.rate, "audible until " + end + " of " + c.frames());
        double tone = c.toneAmplitude(440.0, end - c.rate / 2, c.rate / 4);
        assertTrue(tone > 0.3, "440 Hz at the end of the capture: " + tone);
    }
}
