package demo;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * The deck engine demo: mixes one or two audio files (or two generated
 * songs) on two decks, tempo-matched and crossfaded, with a live status
 * line. It reaches the engine only through {@link model.PlayerNative}.
 *
 * <pre>
 * java -Djava.library.path=build/lib -cp build/java/deckengine-java.jar:build/java/deckengine-demo.jar \
 *     demo.DeckDemo [FILE [FILE]] [--capture OUT.wav]
 * </pre>
 */
public final class DeckDemo {
    private static final String USAGE = String.join("\n",
            "usage: deckdemo [FILE [FILE]] [--capture OUT.wav]",
            "  Mixes FILE (or two FILEs) on two decks: tempo-matched, crossfaded, with a live status line.",
            "  Without files it mixes two generated songs (124 and 128 BPM).",
            "  It plays to the default sound device; on a machine without one it records the mix",
            "  to deckdemo-mix.wav in the current folder instead (or to OUT.wav with --capture,",
            "  which also records when there is a sound card).");

    private DeckDemo() {
    }

    public static void main(String[] args) {
        int status;
        try {
            status = run(args);
        } catch (DemoException e) {
            System.out.flush();
            System.err.println("deckdemo: " + e.getMessage());
            status = e.exitStatus;
        } catch (RuntimeException | LinkageError e) {
            System.out.flush();
            System.err.println("deckdemo: unexpected failure: " + e);
            status = 1;
        }
        System.exit(status);
    }

    private static int run(String[] args) throws DemoException {
        List<String> files = new ArrayList<>();
        String captureAsked = null;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "-h", "--help" -> {
                    System.out.println(USAGE);
                    return 0;
                }
                case "--capture" -> {
                    if (i + 1 >= args.length) {
                        throw new DemoException("--capture needs a file name\n" + USAGE, 2);
                    }
                    captureAsked = args[++i];
                }
                default -> {
                    if (args[i].startsWith("--")) {
                        throw new DemoException("unknown option " + args[i] + "\n" + USAGE, 2);
                    }
                    files.add(args[i]);
                }
            }
        }
        if (files.size() > 2) {
            throw new DemoException("give at most two files (a mix has two decks)\n" + USAGE, 2);
        }
        Songs.Song[] given = Songs.fromFiles(files.toArray(new String[0]));
        Engine.loadLibrary();

        String capture = System.getProperty(Output.CAPTURE_PROPERTY);
        if (capture == null && captureAsked != null) {
            Path path = Output.capturePath(captureAsked);
            System.out.println("Recording the mix through a virtual device to " + path);
            return Output.runWithVirtualDevice(files, path);
        }

        Engine engine = new Engine();
        engine.start();
        // Ctrl-C: the engine stops its devices, which completes a recording.
        AtomicBoolean finished = new AtomicBoolean();
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            engine.stop();
            if (capture != null && !finished.get()) {
                System.out.println("\nStopped: the mix so far is recorded in " + capture);
            }
        }));
        try {
            List<String> cards = engine.soundcards();
            int card;
            if (capture != null) {
                card = Output.virtualCard(cards);
                if (card < 0) {
                    throw new DemoException("the virtual device for recording did not start (cards: " + cards + ")");
                }
            } else {
                card = Output.realCard(cards);
                if (card < 0) {
                    engine.stop();
                    Path path = Output.capturePath(null);
                    System.out.println("No sound card found (only ALSA's null device): recording the mix to " + path + " instead.");
                    return Output.runWithVirtualDevice(files, path);
                }
                System.out.println("Playing on " + cards.get(card));
            }

            Songs.Song[] songs = given;
            if (songs.length == 0) {
                System.out.println("No files given: mixing two generated songs (124 and 128 BPM).");
                songs = Songs.generated(Songs.temporaryFolder());
            }
            Songs.Song a = songs[0];
            Songs.Song b = songs.length > 1 ? songs[1] : songs[0];
            StatusLine status = new StatusLine();
            try {
                new Mix(engine, status, a, b, card, card).run();
            } finally {
                status.end();
            }
        } catch (DemoException e) {
            engine.stop();
            if (capture != null) {
                // A mix that failed leaves no recording behind to be mistaken for one.
                Path.of(capture).toFile().delete();
            }
            finished.set(true);
            throw e;
        } finally {
            engine.stop();
        }
        finished.set(true);
        if (capture != null) {
            reportRecording(Path.of(capture));
        }
        return 0;
    }

    private static void reportRecording(Path capture) throws DemoException {
        try {
            long bytes = Files.size(capture);
            // 16-bit stereo at 44.1 kHz behind a 44-byte header.
            double seconds = Math.max(0, bytes - 44) / (44100.0 * 4);
            System.out.println(String.format(Locale.ROOT,
                    "The mix is recorded in %s (%.0f s, 44.1 kHz stereo WAV): listen to it with any audio player.",
                    capture, seconds));
        } catch (java.io.IOException e) {
            throw new DemoException("the recording " + capture + " was not written: " + e.getMessage());
        }
    }
}
