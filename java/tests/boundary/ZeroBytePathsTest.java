package boundary;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Function;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import deck.DeckTestSupport;
import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=zero:stereo:rate=44100-44100:speed=4

/**
 * A byte path holding a 0 names no file. Read up to the 0 it would name the
 * file before it, which exists here: every method that takes a byte path
 * answers as for a missing file instead of reading that one.
 */
class ZeroBytePathsTest {
    private static final int SONG_MS = 1500;
    private static final int DECK = 3;

    @TempDir
    static Path dir;
    private static int card;

    /** One method that takes a byte path; its answer as a text (code and what it wrote). */
    private record Reader(String name, String ext, Function<byte[], String> answer, String missingAnswer) {
    }

    @BeforeAll
    static void start() {
        PlayerNative.load();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        card = DeckTestSupport.card("zero");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    @Test
    void aZeroByteNeverCutsAPathShort() throws IOException {
        Reader[] readers = {
            new Reader("Load", ".wav", path -> PlayerNative.Load(DECK, path, card, card) + " length "
                    + length(DECK), "-16 length 0"),
            new Reader("CalcSongLength", ".wav", path -> {
                IntBuffer ms = DeckTestSupport.intBuffer(1);
                return PlayerNative.CalcSongLength(path, ms, 1) + " " + ms.get(0);
            }, "0 0"),
            new Reader("CalcSilence", ".wav",
                    path -> String.valueOf(PlayerNative.CalcSilence(path, DeckTestSupport.intBuffer(2), 2, 0.1f, 0.1f)),
                    "-3"),
            new Reader("CalcBPM", ".wav",
                    path -> String.valueOf(PlayerNative.CalcBPM(path, floatBuffer(), 1, null)), "-3"),
            new Reader("CalcReplayGain", ".wav",
                    path -> String.valueOf(PlayerNative.CalcReplayGain(path, floatBuffer(), 1, null)), "-3"),
            new Reader("GetCDInfo", ".cue", path -> {
                IntBuffer tracks = DeckTestSupport.intBuffer(1);
                tracks.put(0, 77);
                long code = PlayerNative.GetCDInfo(path, tracks, 1, ByteBuffer.allocateDirect(9), 1,
                        ByteBuffer.allocateDirect(2048), 1);
                return code + " tracks " + tracks.get(0);
            }, "-20 tracks 0"),
        };
        Path song = DeckTestSupport.writeWav(dir.resolve("song.wav"), DeckTestSupport.sine(440, SONG_MS / 1000.0, 0.4));
        Path disc = writeDisc(dir.resolve("disc.cue"));
        List<String> wrong = new ArrayList<>();
        for (Reader reader : readers) {
            byte[] prefix = (reader.ext().equals(".cue") ? disc : song).toString().getBytes(UTF_8);
            byte[] cut = Arrays.copyOf(prefix, prefix.length + 6);
            System.arraycopy("\0.flac".getBytes(UTF_8), 0, cut, prefix.length, 6);
            byte[] missing = dir.resolve("missing" + reader.ext()).toString().getBytes(UTF_8);

            expect(wrong, reader.name() + ", a missing file", reader.answer().apply(missing), reader.missingAnswer());
            expect(wrong, reader.name() + ", the cut path", reader.answer().apply(cut), reader.missingAnswer());
            String whole = reader.answer().apply(prefix);
            if (whole.equals(reader.missingAnswer())) {
                wrong.add(reader.name() + " could not read the file before the 0 either: " + whole);
            }
        }
        assertTrue(wrong.isEmpty(), String.join("\n", wrong));
    }

    private static void expect(List<String> wrong, String what, String answer, String expected) {
        if (!answer.equals(expected)) {
            wrong.add(what + " answered " + answer + ", expected " + expected);
        }
    }

    private static int length(int deck) {
        IntBuffer out = DeckTestSupport.intBuffer(1);
        return PlayerNative.GetLength(deck, out, 1) == 1 ? out.get(0) : -1;
    }

    private static FloatBuffer floatBuffer() {
        return ByteBuffer.allocateDirect(4).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }

    /** A one-track disc image: a silent BIN of two seconds and its CUE sheet. */
    private static Path writeDisc(Path cue) throws IOException {
        try (RandomAccessFile bin = new RandomAccessFile(dir.resolve("disc.bin").toFile(), "rw")) {
            bin.setLength(150L * 2352);
        }
        Files.writeString(cue, "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        return cue;
    }
}
