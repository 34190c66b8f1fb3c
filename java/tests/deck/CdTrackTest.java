package deck;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

import deck.DeckTestSupport.Capture;
import model.PlayerNative;

// One captured output whose clock runs four times real time:
// ENV: DECKENGINE_VIRTUAL_DEVICES=cdmain:stereo:rate=44100-44100:speed=4:capture=cd-main.wav
// A drive holding the disc image written below, and an empty one:
// ENV: DECKENGINE_VIRTUAL_CD_DRIVES=X:\=cd-disc.cue;E:\=

/**
 * A program that knows only model.PlayerNative lists the CD drives through
 * the text command, identifies the disc in a drive and plays its second
 * track on a deck. The disc is a BIN/CUE image made here: tracks at 0:02.00
 * (440 Hz) and 3:00.00 (1000 Hz), lead-out at 6:00.00.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class CdTrackTest {
    private static final int SECTOR = 2352;
    private static final int TRACK2_SECTOR = 13350;
    private static final int DISC_SECTORS = 26850;
    private static final Path CAPTURE = Path.of("cd-main.wav");

    @BeforeAll
    static void start() throws IOException {
        PlayerNative.load();
        Files.deleteIfExists(CAPTURE);
        writeDisc();
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
    }

    @AfterAll
    static void stop() {
        PlayerNative.CleanupPlayer();
    }

    /** A sparse BIN with four seconds of each track's tone, and its CUE sheet. */
    private static void writeDisc() throws IOException {
        try (RandomAccessFile bin = new RandomAccessFile("cd-disc.bin", "rw")) {
            bin.setLength((long) DISC_SECTORS * SECTOR);
            bin.seek(0);
            bin.write(tone(440.0, 4.0));
            bin.seek((long) TRACK2_SECTOR * SECTOR);
            bin.write(tone(1000.0, 4.0));
        }
        Files.writeString(Path.of("cd-disc.cue"), "FILE \"cd-disc.bin\" BINARY\n"
                + "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                + "  TRACK 02 AUDIO\n    INDEX 01 02:58:00\n");
    }

    /** 16-bit little-endian stereo, as audio sits on a CD. */
    private static byte[] tone(double hz, double seconds) {
        int frames = (int) (seconds * 44100);
        ByteBuffer out = ByteBuffer.allocate(frames * 4).order(ByteOrder.LITTLE_ENDIAN);
        for (int i = 0; i < frames; i++) {
            short s = (short) Math.round(0.5 * 32767 * Math.sin(2 * Math.PI * hz * i / 44100.0));
            out.putShort(s).putShort(s);
        }
        return out.array();
    }

    private static String text(ByteBuffer buffer) {
        int end = 0;
        while (end < buffer.capacity() && buffer.get(end) != 0) {
            end++;
        }
        byte[] bytes = new byte[end];
        buffer.get(0, bytes);
        return new String(bytes, StandardCharsets.US_ASCII);
    }

    private static ByteBuffer filled(int capacity) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(capacity);
        for (int i = 0; i < capacity - 1; i++) {
            buffer.put(i, (byte) 'u');
        }
        return buffer;
    }

    private static byte[] name(String drive) {
        return drive.getBytes(StandardCharsets.UTF_8);
    }

    @Test
    @Order(1)
    void drivesAreListedThroughTheTextCommand() {
        String drives = PlayerNative.Command("GetCDDrives()");
        assertTrue(drives.startsWith("X:\\,E:\\"), drives);
    }

    @Test
    @Order(2)
    void discIsIdentified() {
        IntBuffer tracks = DeckTestSupport.intBuffer(1);
        ByteBuffer id = filled(9);
        ByteBuffer query = filled(2048);
        assertEquals(1, PlayerNative.GetCDInfo(name("X:\\"), tracks, 1, id, 1, query, 1));
        assertEquals(2, tracks.get(0));
        assertEquals("0b016602", text(id));
        assertEquals("0b016602 2 150 13500 360", text(query));
        assertEquals(" X:\\ 2 0b016602 0b016602 2 150 13500 360", PlayerNative.Command("GetCDInfo(X:\\)"));
    }

    @Test
    @Order(3)
    void emptyDriveAnswersNoDiscAndLeavesTheTexts() {
        IntBuffer tracks = DeckTestSupport.intBuffer(1);
        tracks.put(0, 77);
        ByteBuffer id = filled(9);
        ByteBuffer query = filled(2048);
        assertEquals(-20, PlayerNative.GetCDInfo(name("E:\\"), tracks, 1, id, 1, query, 1));
        assertEquals(77, tracks.get(0));
        assertEquals("uuuuuuuu", text(id));
        assertEquals("u".repeat(2047), text(query));
    }

    /** Buffers the engine would write past, or cannot reach, are refused before anything is opened. */
    @Test
    @Order(4)
    void unfitBuffersAnswerMinusFour() {
        IntBuffer tracks = DeckTestSupport.intBuffer(1);
        IntBuffer noTracks = DeckTestSupport.intBuffer(0);
        IntBuffer heapTracks = IntBuffer.allocate(1);
        ByteBuffer id = filled(9);
        ByteBuffer query = filled(2048);
        ByteBuffer shortId = filled(8);
        ByteBuffer shortQuery = filled(2047);
        ByteBuffer heapQuery = ByteBuffer.allocate(2048);
        byte[] x = name("X:\\");
        long[] results = {
            PlayerNative.GetCDInfo(x, tracks, 1, shortId, 1, query, 1),
            PlayerNative.GetCDInfo(x, tracks, 1, id, 1, shortQuery, 1),
            PlayerNative.GetCDInfo(x, noTracks, 1, id, 1, query, 1),
            PlayerNative.GetCDInfo(x, heapTracks, 1, id, 1, query, 1),
            PlayerNative.GetCDInfo(x, tracks, 1, id, 1, heapQuery, 1),
            PlayerNative.GetCDInfo(x, null, 1, id, 1, query, 1),
            PlayerNative.GetCDInfo(x, tracks, 1, id, 2, query, 1),
            PlayerNative.GetCDInfo(x, tracks, 1, id, 1, query, 0),
        };
        for (int i = 0; i < results.length; i++) {
            assertEquals(-4, results[i], "case " + i);
        }
        assertEquals("uuuuuuuu", text(id));
        assertEquals("u".repeat(2047), text(query));
        // A track count other than 1 passes with a buffer of capacity 1.
        assertEquals(1, PlayerNative.GetCDInfo(x, tracks, 5, id, 1, query, 1));
        assertEquals("0b016602", text(id));
    }

    @Test
    @Order(5)
    void secondTrackPlaysOnADeck() throws Exception {
        int card = DeckTestSupport.card("cdmain");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
        assertEquals(1, PlayerNative.Load(0, name("cd://X:\\/0b016602/2"), card, card));
        assertEquals(180000, DeckTestSupport.length(0));
        assertEquals(1, PlayerNative.SetVolume(0, 10000));
        assertEquals(1, PlayerNative.Play(0, true));
        assertTrue(DeckTestSupport.waitUntil(() -> DeckTestSupport.position(0) >= 2500, 20000),
                "position " + DeckTestSupport.position(0));
        PlayerNative.CleanupPlayer(); // the capture is complete on disk
        Capture c = DeckTestSupport.readWav(CAPTURE);
        int first = c.firstAbove(0, 0.01f);
        assertTrue(first >= 0 && first + 2 * c.rate < c.frames(), "audible from " + first + " of " + c.frames());
        double track2 = c.toneAmplitude(1000.0, first + c.rate / 4, c.rate);
        double track1 = c.toneAmplitude(440.0, first + c.rate / 4, c.rate);
        assertTrue(track2 > 0.3 && track1 < 0.01, "1000 Hz " + track2 + ", 440 Hz " + track1);
    }
}
