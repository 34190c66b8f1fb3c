package demo;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.util.ArrayList;
import java.util.List;

import model.PlayerNative;

/**
 * The engine as the demo uses it: every call goes through
 * {@link model.PlayerNative}; this class only keeps the direct buffers the
 * getters write into and turns the engine's codes into messages.
 */
final class Engine {
    private final IntBuffer one = intBuffer(1);
    private final IntBuffer two = intBuffer(2);

    /** Loads the engine library; says how to build it when it is missing. */
    static void loadLibrary() throws DemoException {
        try {
            PlayerNative.load();
        } catch (UnsatisfiedLinkError e) {
            throw new DemoException(e.getMessage() + " (build the engine first: bash scripts/build)");
        }
    }

    /** Starts the engine on every output device (ALSA, then OSS). */
    void start() throws DemoException {
        long result = PlayerNative.InitPlayer();
        if (result < 0) {
            String why = result == -14 ? "wrong sound library version"
                    : result == -13 ? "out of memory"
                    : result == -31 ? "an output device only emulates hardware"
                    : "code " + result;
            throw new DemoException("the engine could not start its sound system (" + why + ")");
        }
    }

    void stop() {
        PlayerNative.CleanupPlayer();
    }

    /** The names of the logical sound cards, in card order (card k is element k). */
    List<String> soundcards() {
        String reply = PlayerNative.Command("GetSoundcards()");
        List<String> names = new ArrayList<>();
        if (reply == null || reply.isEmpty() || reply.equals("no sound devices.")) {
            return names;
        }
        // Names are joined with ',' and a comma inside a name is written "\,".
        StringBuilder name = new StringBuilder();
        for (int i = 0; i < reply.length(); i++) {
            char c = reply.charAt(i);
            if (c == '\\' && i + 1 < reply.length() && reply.charAt(i + 1) == ',') {
                name.append(',');
                i++;
            } else if (c == ',') {
                names.add(name.toString());
                name.setLength(0);
            } else {
                name.append(c);
            }
        }
        names.add(name.toString());
        return names;
    }

    /** Loads a song into a deck, with the pre-listen output on {@code monitorCard}. */
    void load(int deck, Track track, int card, int monitorCard) throws DemoException {
        long result = PlayerNative.LoadUnicode(deck, track.path, card, monitorCard);
        if (result == 1) {
            return;
        }
        throw new DemoException("cannot play '" + track.path + "': " + openFailure(result));
    }

    /** What an open code of the engine means to the user. */
    static String openFailure(long code) {
        String why = code == -16 ? "it is not an audio file the engine can decode, or it is damaged"
                : code == -3 ? "the file cannot be opened"
                : code == -5 ? "the engine found nothing to play in it"
                : code == -1 ? "the engine is not running"
                : "the engine answered code " + code;
        return why + " (code " + code + ")";
    }

    void unload(int deck) {
        PlayerNative.Unload(deck);
    }

    void play(int deck, boolean play) {
        PlayerNative.Play(deck, play);
    }

    void stopDeck(int deck) {
        PlayerNative.Stop(deck);
    }

    /** Volume 0.0 .. 1.0 of the deck's main output. */
    void volume(int deck, double volume) {
        PlayerNative.SetVolume(deck, (int) Math.round(clamp(volume, 0.0, 1.0) * 10000));
    }

    /** The deck's gain stage in dB, -inf .. +6 dB (its factor goes up to 2). */
    void gainDb(int deck, double db) {
        double factor = clamp(Math.pow(10, db / 20), 0.0, 2.0);
        PlayerNative.SetGain(deck, (int) Math.round(factor * 5000));
    }

    /** The deck's low band: 1.0 flat, down to 0.05 (a bass kill). */
    void lowEq(int deck, double factor) {
        PlayerNative.SetEqLow(deck, (int) Math.round(clamp(factor, 0.0, 2.0) * 5000));
    }

    /** The pre-listen output is not used by the demo: silent and muted. */
    void silencePrelisten(int deck) {
        PlayerNative.SetVolumeMonitor(deck, 0);
        PlayerNative.SetMuteMonitor(deck, true);
    }

    /**
     * Tempo as a ratio (1.0 the song's own, 1.05 five per cent faster), key
     * kept. Answers the ratio the deck really plays: the control has steps
     * of 1/5000.
     */
    double tempo(int deck, double ratio) {
        // The engine's control value v plays at 2 - v / 5000 times the song's tempo.
        int value = (int) Math.round((2.0 - ratio) * 5000.0);
        value = Math.max(51, Math.min(10000, value));
        PlayerNative.SetTimeStretcher(deck, value);
        return 2.0f - value / 5000.0f;
    }

    void position(int deck, int ms) {
        PlayerNative.SetPosition(deck, ms);
    }

    int position(int deck) {
        one.put(0, 0);
        PlayerNative.GetPosition(deck, one, 1);
        return one.get(0);
    }

    int length(int deck) {
        one.put(0, 0);
        PlayerNative.GetLength(deck, one, 1);
        return one.get(0);
    }

    void loop(int deck, int startMs, int endMs) {
        PlayerNative.SetLoopPoints(deck, startMs, endMs);
        PlayerNative.SetLoop(deck, true, false);
    }

    void endLoop(int deck) {
        PlayerNative.SetLoop(deck, false, false);
    }

    /** Left and right levels of a deck, 0 .. about 10000. */
    int[] levels(int deck) {
        two.put(0, 0).put(1, 0);
        PlayerNative.GetLevels(deck, two, 2);
        return new int[] {two.get(0), two.get(1)};
    }

    /** Left and right levels of the master bus, 0 .. about 10000. */
    int[] masterLevels() {
        two.put(0, 0).put(1, 0);
        PlayerNative.GetMasterLevels(two, 2);
        return new int[] {two.get(0), two.get(1)};
    }

    /** Master gain as a factor, 0 .. 2. */
    void masterGain(double factor) {
        PlayerNative.SetMasterGain((int) Math.round(clamp(factor, 0.0, 2.0) * 5000));
    }

    /** Adds a master equaliser band and sets it to {@code db}; answers whether it took. */
    boolean masterEqBand(int band, float centreHz, float octaves, double db) {
        if (PlayerNative.AddMasterEq(centreHz, octaves) != 1) {
            return false;
        }
        int value = (int) Math.round(clamp(Math.pow(10, db / 20), 0.05, 2.0) * 5000);
        return PlayerNative.SetMasterEq(band, value, true) == 1;
    }

    /** Loads the jingle into sampler slot 0 on {@code card}. */
    void loadJingle(int card, String path, double volume) throws DemoException {
        PlayerNative.SetupSampler(card);
        long result = PlayerNative.LoadSampleUnicode(0, path);
        if (result != 1) {
            throw new DemoException("cannot load the jingle '" + path + "' into the sampler: " + openFailure(result));
        }
        PlayerNative.SetSampleMode(0, false);
        PlayerNative.SetSampleVolume(0, (int) Math.round(clamp(volume, 0.0, 1.0) * 10000));
    }

    void playJingle() {
        PlayerNative.PlaySample(0, false);
    }

    /** Recording: the master of {@code card} to an MP3 file; answers the engine's code. */
    long recordTo(int card, String path, int kbps) {
        long result = PlayerNative.MixDownsetup(card, card);
        if (result != 1) {
            return result;
        }
        result = PlayerNative.MixDownopenFile(path, 2, kbps);
        if (result != 1) {
            return result;
        }
        // The recorder scales its floats by 2^16, so a master at full scale
        // (1.0) needs a gain of 0.5 to land at full scale in the file.
        PlayerNative.MixDownsetGain(0.5f, 0.5f);
        return 1;
    }

    void startRecording() {
        PlayerNative.MixDownstart();
    }

    long finishRecording() {
        return PlayerNative.MixDownclose();
    }

    /** Left and right levels of what is recorded, 0 .. 10000. */
    int[] recordingLevels() {
        two.put(0, 0).put(1, 0);
        PlayerNative.MixDowngetLevels(two, 2);
        return new int[] {two.get(0), two.get(1)};
    }

    static double clamp(double v, double lo, double hi) {
        return Math.max(lo, Math.min(hi, v));
    }

    static IntBuffer intBuffer(int count) {
        return ByteBuffer.allocateDirect(4 * count).order(ByteOrder.nativeOrder()).asIntBuffer();
    }

    static FloatBuffer floatBuffer(int count) {
        return ByteBuffer.allocateDirect(4 * count).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }
}
