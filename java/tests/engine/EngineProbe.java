package engine;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;

import deck.DeckTestSupport;
import model.PlayerNative;

/**
 * A program that knows the engine only through {@link PlayerNative}; the
 * tests run it in a JVM of its own (see {@link ChildJvm}) and read what it
 * prints: lines "KEY value".
 *
 * <ul>
 * <li>{@code cycle N OUTPUTTYPE}: initialise, list the cards, clean up, N
 * times; prints the cards, every change of them, and the process's thread
 * and file-descriptor counts after the first and the last clean-up.
 * <li>{@code debuglog on|off}: one initialisation without devices and a
 * command, with debug logging switched as given.
 * <li>{@code commands SONG}: text commands with real numbers in and out on a
 * deck playing SONG on the virtual device "locale"; prints their replies.
 * </ul>
 */
public final class EngineProbe {
    private EngineProbe() {
    }

    public static void main(String[] args) throws IOException {
        PlayerNative.load();
        switch (args[0]) {
            case "cycle" -> cycle(Integer.parseInt(args[1]), Integer.parseInt(args[2]));
            case "debuglog" -> debugLog(args[1].equals("on"));
            case "commands" -> commands(args[1]);
            default -> throw new IllegalArgumentException(args[0]);
        }
    }

    private static void cycle(int rounds, int outputType) throws IOException {
        String first = null;
        int changes = 0;
        for (int i = 0; i < rounds; i++) {
            long result = PlayerNative.InitPlayer3(outputType, 1, 44100);
            String cards = PlayerNative.Command("GetSoundcards()");
            long cleanup = PlayerNative.CleanupPlayer();
            if (result != 1 || cleanup != 1) {
                System.out.println("FAILED round " + i + " init " + result + " cleanup " + cleanup);
                System.exit(1);
            }
            if (first == null) {
                first = cards;
                System.out.println("CARDS " + cards);
                System.out.println("FIRST_THREADS " + count("/proc/self/task"));
                System.out.println("FIRST_FDS " + count("/proc/self/fd"));
            } else if (!cards.equals(first)) {
                changes++;
                System.out.println("CHANGED round " + i + ": " + cards);
            }
        }
        System.out.println("LAST_THREADS " + count("/proc/self/task"));
        System.out.println("LAST_FDS " + count("/proc/self/fd"));
        System.out.println("CHANGES " + changes);
        System.out.println("SUPPORTED " + PlayerNative.GetSupportedFiles());
    }

    private static void debugLog(boolean on) {
        if (on) {
            PlayerNative.SetDebug(true);
        }
        System.out.println("INIT " + PlayerNative.InitPlayer2(3));
        System.out.println("VERSION " + PlayerNative.Command("GetVersion()"));
        System.out.println("CLEANUP " + PlayerNative.CleanupPlayer());
        PlayerNative.SetDebug(false);
    }

    private static void commands(String song) {
        System.out.println("INIT " + PlayerNative.InitPlayer3(2, 1, 44100));
        int card = DeckTestSupport.card("locale");
        System.out.println("LOAD " + PlayerNative.Command("Load(0," + song + "," + card + "," + card + ")"));
        System.out.println("PITCH " + PlayerNative.Command("SetFrequencyPitch(0,1.5)"));
        System.out.println("BPM " + PlayerNative.Command("GetBPM(0)"));
        System.out.println("CLEANUP " + PlayerNative.CleanupPlayer());
    }

    private static long count(String folder) throws IOException {
        try (Stream<Path> entries = Files.list(Path.of(folder))) {
            return entries.count();
        }
    }
}
