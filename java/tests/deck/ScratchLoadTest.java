package deck;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

import model.PlayerNative;

// ENV: DECKENGINE_VIRTUAL_DEVICES=scratchroom:stereo:rate=44100-44100:speed=4

/**
 * A scratch-mode load decodes the whole song into memory: the other decks'
 * controls go on meanwhile instead of waiting for it.
 */
@ExtendWith(EngineSession.class)
class ScratchLoadTest {
    @TempDir
    static Path songs;

    @Test
    void otherDecksAreControlledWhileASongDecodes() throws Exception {
        assertEquals(1, PlayerNative.InitPlayer3(2, 1, 44100));
        int card = DeckTestSupport.card("scratchroom");
        assertTrue(card >= 0, PlayerNative.Command("GetSoundcards()"));
        // Five minutes as FLAC: a fraction of a second to decode.
        Path wav = DeckTestSupport.writeWav(songs.resolve("long.wav"), DeckTestSupport.sine(440, 300, 0.4));
        Path flac = songs.resolve("long.flac");
        Process encoder = new ProcessBuilder("flac", "--silent", "--force", "-o", flac.toString(), wav.toString())
                .redirectErrorStream(true).start();
        encoder.getInputStream().readAllBytes();
        assertTrue(encoder.waitFor(120, TimeUnit.SECONDS) && encoder.exitValue() == 0, "flac");
        Files.delete(wav);

        Path other = DeckTestSupport.writeWav(songs.resolve("other.wav"), DeckTestSupport.sine(330, 5, 0.4));
        assertEquals(1, PlayerNative.Load(0, bytes(other), card, card));
        assertEquals(1, PlayerNative.SetScratchMode(1, true));
        AtomicLong loaded = new AtomicLong(Long.MIN_VALUE);
        Thread loader = new Thread(() -> loaded.set(PlayerNative.Load(1, bytes(flac), card, card)), "loader");
        loader.setDaemon(true);
        loader.start();
        // The song is open for as long as it decodes.
        assertTrue(DeckTestSupport.waitUntil(() -> isOpen(flac), 60_000), "the load opens the song");
        assertEquals(1, PlayerNative.SetVolume(0, 6000), "deck 0's volume");
        boolean decoding = isOpen(flac);
        loader.join(60_000);
        assertFalse(loader.isAlive(), "the load ends");
        assertEquals(1, loaded.get());
        assertTrue(decoding, "deck 0's control had to wait until the song was decoded");
        assertEquals(300_000, DeckTestSupport.length(1), 30);
        assertFalse(isOpen(flac), "a song in memory keeps no file open");
    }

    private static byte[] bytes(Path path) {
        return path.toString().getBytes(StandardCharsets.UTF_8);
    }

    /** Whether this process has the file open. */
    private static boolean isOpen(Path file) {
        try (DirectoryStream<Path> fds = Files.newDirectoryStream(Path.of("/proc/self/fd"))) {
            for (Path fd : fds) {
                try {
                    if (Files.readSymbolicLink(fd).equals(file)) {
                        return true;
                    }
                } catch (IOException gone) {
                    // closed while we looked
                }
            }
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
        return false;
    }
}
