package demo;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** The command line of the demo. */
final class Options {
    static final String USAGE = String.join("\n",
            "usage: bash scripts/demo [FILE ...] [OPTIONS]",
            "  A DJ's evening in one command, through the engine's Java interface:",
            "  prepare (analyse every song), mix (two decks, beat-matched, crossfaded),",
            "  record (the master to an MP3) and show (a picture per song and of the mix).",
            "  Without files it mixes two generated songs (124 and 128 BPM).",
            "",
            "options:",
            "  --out FILE.mp3        where the recording goes (default: deckdemo-mix.mp3 in the current folder)",
            "  --pictures DIR        where the PNG pictures go (default: the recording's folder)",
            "  --bitrate KBPS        MP3 bitrate: 32, 64, 128, 160, 192 or 320 (default 192)",
            "  --solo-bars N         bars each song plays alone before the next comes in (default 16)",
            "  --crossfade-bars N    bars of each crossfade (default 8)",
            "  --no-jingle           no sampler jingle over the first transition",
            "  --keep-order          mix the files in the order given (default: the first opens, then each",
            "                        next song is one in a compatible key where there is one)",
            "  -h, --help            this text",
            "",
            "It plays to the default sound device; on a machine without one it mixes on a virtual",
            "device, so the recording and the pictures are made all the same. Ctrl-C stops the mix",
            "and still leaves a finished MP3.");

    final List<String> files = new ArrayList<>();
    Path out;
    Path pictures;
    int kbps = 192;
    int soloBars = 16;
    int crossfadeBars = 8;
    boolean jingle = true;
    boolean keepOrder;
    boolean help;

    /** The command line given back for a second JVM. */
    final List<String> arguments = new ArrayList<>();

    static Options parse(String[] args) throws DemoException {
        Options o = new Options();
        for (String a : args) {
            o.arguments.add(a);
        }
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            switch (a) {
                case "-h", "--help" -> o.help = true;
                case "--no-jingle" -> o.jingle = false;
                case "--keep-order" -> o.keepOrder = true;
                case "--out" -> o.out = Path.of(value(args, ++i, a)).toAbsolutePath();
                case "--pictures" -> o.pictures = Path.of(value(args, ++i, a)).toAbsolutePath();
                case "--bitrate" -> {
                    o.kbps = number(args, ++i, a, 32, 320);
                    if (!List.of(32, 64, 128, 160, 192, 320).contains(o.kbps)) {
                        throw new DemoException("--bitrate takes 32, 64, 128, 160, 192 or 320", 2);
                    }
                }
                case "--solo-bars" -> o.soloBars = number(args, ++i, a, 1, 1000);
                case "--crossfade-bars" -> o.crossfadeBars = number(args, ++i, a, 1, 64);
                default -> {
                    if (a.startsWith("-") && a.length() > 1) {
                        throw new DemoException("unknown option " + a + " (bash scripts/demo --help lists them)", 2);
                    }
                    o.files.add(a);
                }
            }
        }
        if (o.help) {
            return o;
        }
        if (o.out == null) {
            Path here = Path.of("").toAbsolutePath();
            o.out = (Files.isWritable(here) ? here : Path.of(System.getProperty("java.io.tmpdir")))
                    .resolve("deckdemo-mix.mp3");
        }
        Path folder = o.out.getParent();
        if (folder == null || !Files.isDirectory(folder) || !Files.isWritable(folder)) {
            throw new DemoException("cannot record to '" + o.out + "': its folder does not exist or cannot be written", 2);
        }
        if (Files.isDirectory(o.out)) {
            throw new DemoException("cannot record to '" + o.out + "': it is a folder", 2);
        }
        for (String file : o.files) {
            if (sameFile(Path.of(file), o.out)) {
                throw new DemoException("cannot record to '" + o.out + "': it is one of the songs to mix", 2);
            }
        }
        if (o.pictures == null) {
            o.pictures = folder;
        }
        return o;
    }

    /** Whether two names lead to one file (through links too), so that a recording never overwrites a song. */
    private static boolean sameFile(Path song, Path out) {
        Path a = song.toAbsolutePath().normalize();
        Path b = out.toAbsolutePath().normalize();
        if (a.equals(b)) {
            return true;
        }
        try {
            return Files.exists(a) && Files.exists(b) && Files.isSameFile(a, b);
        } catch (java.io.IOException e) {
            return false;
        }
    }

    private static String value(String[] args, int i, String option) throws DemoException {
        if (i >= args.length) {
            throw new DemoException(option + " needs a value (bash scripts/demo --help lists the options)", 2);
        }
        return args[i];
    }

    private static int number(String[] args, int i, String option, int min, int max) throws DemoException {
        String text = value(args, i, option);
        try {
            int v = Integer.parseInt(text);
            if (v < min || v > max) {
                throw new NumberFormatException();
            }
            return v;
        } catch (NumberFormatException e) {
            throw new DemoException(option + " takes a whole number from " + min + " to " + max + ", not '" + text + "'", 2);
        }
    }
}
