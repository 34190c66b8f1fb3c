package demo;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Where the mix is heard. With a sound card it plays to the default device.
 * Without one (ALSA's {@code null} device is all there is) it plays to a
 * virtual device that records into a WAV file: the engine reads its virtual
 * devices from the environment at start-up, which a running JVM cannot
 * change, so the demo runs itself once more in a child JVM with it set.
 */
final class Output {
    /** Name of the virtual device, as it shows in the card names ("2[deckdemo]-ALSA"). */
    static final String VIRTUAL_DEVICE = "deckdemo";
    /** Set (to the capture file) in the child JVM that plays to the virtual device. */
    static final String CAPTURE_PROPERTY = "deckdemo.capture";

    private Output() {
    }

    /** The driver name inside the brackets of a card name, e.g. "default" in "0[default]-ALSA". */
    static String driverOf(String cardName) {
        int open = cardName.indexOf('[');
        int close = cardName.lastIndexOf(']');
        return open >= 0 && close > open ? cardName.substring(open + 1, close) : cardName;
    }

    /** A card whose stereo pair is the whole device or its front speakers. */
    private static boolean isMainPair(String cardName) {
        int close = cardName.lastIndexOf(']');
        String rest = close >= 0 ? cardName.substring(close + 1) : "";
        return rest.startsWith("-") || rest.startsWith("front-");
    }

    /**
     * The card to play on: the one named "default" when there is one, else
     * the first real device; -1 when there are only ALSA's null device and
     * nothing else.
     */
    static int realCard(List<String> cards) {
        int first = -1;
        for (int k = 0; k < cards.size(); k++) {
            String driver = driverOf(cards.get(k));
            if (driver.equals("null") || !isMainPair(cards.get(k))) {
                continue;
            }
            if (driver.equals("default")) {
                return k;
            }
            if (first < 0) {
                first = k;
            }
        }
        return first;
    }

    /** The virtual device's card in the child JVM, or -1. */
    static int virtualCard(List<String> cards) {
        for (int k = 0; k < cards.size(); k++) {
            if (driverOf(cards.get(k)).equals(VIRTUAL_DEVICE)) {
                return k;
            }
        }
        return -1;
    }

    /**
     * Where to record when there is no sound card: the file asked for, else
     * "deckdemo-mix.wav" in the current folder, or in the temporary folder
     * when the current one cannot be written.
     */
    static Path capturePath(String asked) throws DemoException {
        Path path;
        if (asked != null) {
            path = Path.of(asked).toAbsolutePath();
        } else {
            Path here = Path.of("").toAbsolutePath();
            path = Files.isWritable(here) ? here.resolve("deckdemo-mix.wav")
                    : Path.of(System.getProperty("java.io.tmpdir")).resolve("deckdemo-mix.wav");
        }
        String text = path.toString();
        // The device list separates its fields with ':' and its entries with ';'.
        if (text.contains(":") || text.contains(";")) {
            throw new DemoException("cannot record to '" + text + "': the path may not contain ':' or ';'", 2);
        }
        Path parent = path.getParent();
        if (parent == null || !Files.isDirectory(parent) || !Files.isWritable(parent)) {
            throw new DemoException("cannot record to '" + text + "': its folder does not exist or cannot be written", 2);
        }
        return path;
    }

    /**
     * Runs the demo again in a child JVM whose engine sees one virtual
     * stereo device at 44.1 kHz recording to {@code capture}, and answers
     * its exit status.
     */
    static int runWithVirtualDevice(List<String> songArguments, Path capture) throws DemoException {
        String java = ProcessHandle.current().info().command()
                .orElse(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        List<String> command = new ArrayList<>();
        command.add(java);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path", ""));
        command.add("-D" + CAPTURE_PROPERTY + "=" + capture);
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(DeckDemo.class.getName());
        command.addAll(songArguments);
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        builder.environment().put("DECKENGINE_VIRTUAL_DEVICES",
                VIRTUAL_DEVICE + ":stereo:rate=44100-44100:capture=" + capture);
        try {
            Process child = builder.start();
            // Ctrl-C reaches the child as well; give it the time to finish its file.
            Thread waitForChild = new Thread(() -> {
                try {
                    child.waitFor(10, TimeUnit.SECONDS);
                } catch (InterruptedException ignored) {
                    Thread.currentThread().interrupt();
                }
            });
            Runtime.getRuntime().addShutdownHook(waitForChild);
            int status = child.waitFor();
            try {
                Runtime.getRuntime().removeShutdownHook(waitForChild);
            } catch (IllegalStateException shuttingDown) {
                // The hook runs anyway; the child has ended.
            }
            return status;
        } catch (IOException e) {
            throw new DemoException("cannot start a second Java process for the virtual device: " + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new DemoException("interrupted");
        }
    }
}
