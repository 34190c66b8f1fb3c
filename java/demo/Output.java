package demo;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Where the mix is heard. With a sound card it plays to the default device.
 * Without one (ALSA's {@code null} device is all there is) it plays to a
 * virtual device of the engine, paced by the clock like a card: the engine
 * reads its virtual devices from the environment at start-up, which a
 * running JVM cannot change, so the demo runs itself once more in a child
 * JVM with it set. The recording is made through the mix-down either way.
 */
final class Output {
    /** Name of the virtual device, as it shows in the card names ("2[deckdemo]-ALSA"). */
    static final String VIRTUAL_DEVICE = "deckdemo";
    /** Set in the child JVM that plays to the virtual device. */
    static final String CHILD_PROPERTY = "deckdemo.child";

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
            if (driver.equals("null") || driver.equals(VIRTUAL_DEVICE) || !isMainPair(cards.get(k))) {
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

    /** The demo's virtual device among the cards, or -1. */
    static int virtualCard(List<String> cards) {
        for (int k = 0; k < cards.size(); k++) {
            if (driverOf(cards.get(k)).equals(VIRTUAL_DEVICE)) {
                return k;
            }
        }
        return -1;
    }

    /**
     * Runs the demo again in a child JVM whose engine sees one virtual
     * stereo device at 44.1 kHz, and answers its exit status. A stop of
     * this JVM (Ctrl-C, a signal) is passed on to the child, which then
     * finishes its recording before it ends.
     */
    static int runWithVirtualDevice(List<String> arguments) throws DemoException {
        String java = ProcessHandle.current().info().command()
                .orElse(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        List<String> command = new ArrayList<>();
        command.add(java);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path", ""));
        command.add("-D" + CHILD_PROPERTY + "=true");
        command.add("-Djava.awt.headless=true");
        // The child's engine writes to the same descriptor 1 (the log, when
        // the launcher made one); its own lines go to this JVM's screen,
        // which it opens through this process (no descriptor but 0-2 is
        // passed on to a child).
        String screen = System.getProperty(Screen.SCREEN_PROPERTY);
        if (screen != null && !screen.isEmpty()) {
            String shared = screen.startsWith("/proc/self/")
                    ? "/proc/" + ProcessHandle.current().pid() + screen.substring("/proc/self".length())
                    : screen;
            command.add("-D" + Screen.SCREEN_PROPERTY + "=" + shared);
            command.add("-D" + Screen.TERMINAL_PROPERTY + "=" + Screen.terminal());
            command.add("-D" + Screen.COLUMNS_PROPERTY + "=" + Screen.columns());
        }
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(DeckDemo.class.getName());
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        builder.environment().put("DECKENGINE_VIRTUAL_DEVICES", VIRTUAL_DEVICE + ":stereo:rate=44100-44100");
        try {
            Process child = builder.start();
            Thread passOn = new Thread(() -> {
                // SIGTERM runs the child's shutdown hooks, which finish the MP3.
                child.destroy();
                try {
                    if (!child.waitFor(20, TimeUnit.SECONDS)) {
                        child.destroyForcibly();
                    }
                } catch (InterruptedException ignored) {
                    Thread.currentThread().interrupt();
                }
            });
            Runtime.getRuntime().addShutdownHook(passOn);
            int status = child.waitFor();
            try {
                Runtime.getRuntime().removeShutdownHook(passOn);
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
