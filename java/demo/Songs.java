package demo;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The songs of a mix: the files given on the command line, checked before
 * the engine sees them, or two generated songs whose tempos are known.
 */
final class Songs {
    /** One song: its path, a short name for the screen, and its tempo when known (0 otherwise). */
    record Song(String path, String name, double knownBpm) {
    }

    private Songs() {
    }

    /** Checks that each file can be read, so that the user hears why not before anything starts. */
    static Song[] fromFiles(String[] paths) throws DemoException {
        Song[] songs = new Song[paths.length];
        for (int i = 0; i < paths.length; i++) {
            File file = new File(paths[i]);
            if (!file.exists()) {
                throw new DemoException("cannot open '" + paths[i] + "': no such file");
            }
            if (file.isDirectory()) {
                throw new DemoException("cannot open '" + paths[i] + "': it is a folder, not an audio file");
            }
            if (!file.canRead()) {
                throw new DemoException("cannot open '" + paths[i] + "': no permission to read it");
            }
            if (file.length() == 0) {
                throw new DemoException("cannot open '" + paths[i] + "': the file is empty");
            }
            songs[i] = new Song(file.getAbsolutePath(), file.getName(), 0);
        }
        return songs;
    }

    /** Two generated songs, 124 and 128 beats per minute, written as WAV files into {@code folder}. */
    static Song[] generated(Path folder) throws DemoException {
        try {
            Path a = folder.resolve("demo-124bpm.wav");
            Path b = folder.resolve("demo-128bpm.wav");
            SongWriter.write(a, SongWriter.Style.MINOR_GROOVE, 124.0, 60.0);
            SongWriter.write(b, SongWriter.Style.MAJOR_ARPEGGIO, 128.0, 60.0);
            return new Song[] {
                new Song(a.toString(), "demo song A", 124.0),
                new Song(b.toString(), "demo song B", 128.0),
            };
        } catch (IOException e) {
            throw new DemoException("cannot write the demo songs into " + folder + ": " + e.getMessage());
        }
    }

    /** A folder for generated songs, removed with its files when the program ends. */
    static Path temporaryFolder() throws DemoException {
        try {
            Path folder = Files.createTempDirectory("deckdemo");
            Runtime.getRuntime().addShutdownHook(new Thread(() -> {
                try (var files = Files.list(folder)) {
                    files.forEach(f -> f.toFile().delete());
                } catch (IOException ignored) {
                    // Leftovers in the temporary folder are harmless.
                }
                folder.toFile().delete();
            }));
            return folder;
        } catch (IOException e) {
            throw new DemoException("cannot create a temporary folder for the demo songs: " + e.getMessage());
        }
    }
}
