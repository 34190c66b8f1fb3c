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
    private final FloatBuffer bpm = ByteBuffer.allocateDirect(4).order(ByteOrder.nativeOrder()).asFloatBuffer();

    /** Loads the engine library; says how to build it when it is missing. */
    static void loadLibrary() throws DemoException {
        try {
            PlayerNative.load();
        } catch (UnsatisfiedLinkError e) {
            throw new DemoException(e.getMessage() + "\nBuild the engine first: bash scripts/build");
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
    void load(int deck, Songs.Song song, int card, int monitorCard) throws DemoException {
        long result = PlayerNative.LoadUnicode(deck, song.path(), card, monitorCard);
        if (result == 1) {
            return;
        }
        String why = result == -16 ? "it is not an audio file the engine can decode, or it is damaged"
                : result == -5 ? "the engine found nothing to play in it"
                : result == -3 ? "there is no such track on the disc"
                : "the engine answered code " + result;
        throw new DemoException("cannot open '" + song.path() + "': " + why + " (code " + result + ")");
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
        PlayerNative.SetVolume(deck, (int) Math.round(Math.max(0.0, Math.min(1.0, volume)) * 10000));
    }

    /** The pre-listen output is not used by the demo: silent and muted. */
    void silencePrelisten(int deck) {
        PlayerNative.SetVolumeMonitor(deck, 0);
        PlayerNative.SetMuteMonitor(deck, true);
    }

    /** Tempo as a ratio (1.0 the song's own, 1.05 five per cent faster), key kept. */
    void tempo(int deck, double ratio) {
        // The engine's control value v plays at 2 - v / 5000 times the song's tempo.
        PlayerNative.SetTimeStretcher(deck, (int) Math.round((2.0 - ratio) * 5000.0));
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

    /** Live tempo heard on the deck, 0 until the detector has found one. */
    double liveBpm(int deck) {
        bpm.put(0, 0f);
        PlayerNative.GetBPM(deck, bpm, 1);
        return bpm.get(0);
    }

    /** Left and right levels, 0 .. about 10000. */
    int[] levels(int deck) {
        two.put(0, 0).put(1, 0);
        PlayerNative.GetLevels(deck, two, 2);
        return new int[] {two.get(0), two.get(1)};
    }

    private static IntBuffer intBuffer(int count) {
        return ByteBuffer.allocateDirect(4 * count).order(ByteOrder.nativeOrder()).asIntBuffer();
    }
}
