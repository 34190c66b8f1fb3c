package shell;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * Links under names the engine's command parser can read (no ',' or ')'),
 * to files whose own names it cannot: made on demand in a private folder
 * that {@link #close()} removes with them.
 */
final class PathLinks implements AutoCloseable {
    private Path folder;
    private int made;

    /** A link to `file` whose name keeps the file's extension (the engine reads the type from it). */
    Path linkTo(Path file) throws IOException {
        if (folder == null) {
            folder = Files.createTempDirectory("command-shell-");
        }
        String name = file.getFileName().toString();
        int dot = name.lastIndexOf('.');
        String extension = dot >= 0 ? name.substring(dot).replace(",", "").replace(")", "") : "";
        Path link = folder.resolve("file" + (++made) + extension);
        return Files.createSymbolicLink(link, file.toAbsolutePath());
    }

    @Override
    public void close() {
        if (folder == null) {
            return;
        }
        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        } catch (IOException ignored) {
            // A temporary folder left behind costs nothing but space.
        }
        folder = null;
    }
}
