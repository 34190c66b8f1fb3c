package demo;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The songs of a mix: the files given on the command line, checked before
 * the engine sees them, or two generated songs; and the sampler's jingle.
 */
final class Songs {
    private Songs() {
    }

    /**
     * Checks that each file can be read, so that the user hears why not
     * before anything starts. A file that cannot be read is left out with
     * its reason in {@code leftOut}; only when none is left does the demo stop.
     */
    static List<Track> fromFiles(List<String> paths, List<String> leftOut) throws DemoException {
        List<Track> tracks = new ArrayList<>();
        for (String path : paths) {
            File file = new File(path);
            String why = !file.exists() ? "no such file"
                    : file.isDirectory() ? "it is a folder, not an audio file"
                    : !file.canRead() ? "no permission to read it"
                    : file.length() == 0 ? "the file is empty"
                    : null;
            if (why != null) {
                leftOut.add("cannot open '" + path + "': " + why);
                continue;
            }
            tracks.add(new Track(file.getAbsolutePath(), file.getName()));
        }
        if (tracks.isEmpty() && !leftOut.isEmpty()) {
            throw new DemoException(String.join("; ", leftOut));
        }
        return tracks;
    }

    /** Two generated songs, 124 and 128 beats per minute, written as WAV files into {@code folder}. */
    static List<Track> generated(Path folder) throws DemoException {
        try {
            Path a = folder.resolve("demo-song-124bpm.wav");
            Path b = folder.resolve("demo-song-128bpm.wav");
            SongWriter.write(a, SongWriter.Style.MINOR_GROOVE, 124.0, 60.0);
            SongWriter.write(b, SongWriter.Style.MAJOR_ARPEGGIO, 128.0, 60.0);
            return new ArrayList<>(List.of(new Track(a.toString(), a.getFileName().toString()),
                    new Track(b.toString(), b.getFileName().toString())));
        } catch (IOException e) {
            throw new DemoException("cannot write the demo songs into " + folder + ": " + e.getMessage());
        }
    }

    /** The jingle for the sampler, written into {@code folder}. */
    static Path jingle(Path folder) throws DemoException {
        try {
            Path path = folder.resolve("demo-jingle.wav");
            SongWriter.writeJingle(path);
            return path;
        } catch (IOException e) {
            throw new DemoException("cannot write the jingle into " + folder + ": " + e.getMessage());
        }
    }

    /** A folder for generated sounds, removed with its files when the program ends. */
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
            throw new DemoException("cannot create a temporary folder for the demo's sounds: " + e.getMessage());
        }
    }
}
