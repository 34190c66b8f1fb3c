package shell;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What each engine command takes and answers, for "help NAME" and for
 * checking a line before the engine sees it: the engine reads any text as a
 * number (a typo becomes 0) and reports an unreadable file only through the
 * sound library's own error lines.
 */
final class CommandHelp {
    /** How the engine reads an argument. */
    enum Kind {
        /** A deck index, 0 up. */
        DECK,
        /** A whole number. */
        INTEGER,
        /** A number with a fraction (a point, never a comma). */
        REAL,
        /** "true"; anything else is false. */
        FLAG,
        /** A file (or CD track) name. */
        PATH,
        /** Text passed as it is. */
        TEXT
    }

    /** One argument: its name, how it is read, and its unit and range. */
    record Argument(String name, Kind kind, String range) {
        String describe() {
            String kind = switch (this.kind) {
                case DECK -> "deck index, 0 up";
                case INTEGER -> "integer";
                case REAL -> "real number";
                case FLAG -> "true or false";
                case PATH -> "file name; quote it (\"...\") when it holds ',' or ')' or spaces at its ends";
                case TEXT -> "text";
            };
            return name + ": " + kind + (range.isEmpty() ? "" : ", " + range);
        }
    }

    /** One command: what it does, its arguments in order, and its reply. */
    record Command(String name, String does, List<Argument> arguments, String reply) {
        String usage() {
            StringBuilder text = new StringBuilder(name).append('(');
            for (int i = 0; i < arguments.size(); i++) {
                text.append(i == 0 ? "" : ",").append(arguments.get(i).name);
            }
            return text.append(')').toString();
        }
    }

    private static final Map<String, Command> COMMANDS = new LinkedHashMap<>();

    private static Argument deck() {
        return new Argument("deck", Kind.DECK, "");
    }

    private static Argument integer(String name, String range) {
        return new Argument(name, Kind.INTEGER, range);
    }

    private static Argument real(String name, String range) {
        return new Argument(name, Kind.REAL, range);
    }

    private static Argument flag(String name) {
        return new Argument(name, Kind.FLAG, "");
    }

    private static Argument path() {
        return new Argument("path", Kind.PATH, "");
    }

    private static void add(String name, String does, String reply, Argument... arguments) {
        COMMANDS.put(name, new Command(name, does, List.of(arguments), reply));
    }

    private static final String CONTROL = "0..10000, 5000 neutral";
    private static final String VOLUME = "0..10000 (0.0..1.0)";

    static {
        add("GetVersion", "the engine's version", "the version text, e.g. 2.5.0.4-64");
        add("Load", "loads a song into a deck (paused at 0 ms, silent until SetVolume)",
                "\"File loaded\", or \"File properly not loaded!\"",
                deck(), path(), integer("card", "logical card 0..199 of the main output (GetSoundcards)"),
                integer("monitor card", "logical card of the pre-listen output"));
        add("CalcSongLength", "the length of a file", "the length in ms, or \"No song length calculated!\"", path());
        add("Play", "plays (true) or pauses (false) a deck", "\"Playing!\", or \"not Playing!\"", deck(), flag("play"));
        add("Stop", "stops a deck and moves it to the start", "\"Channel stopped!\"", deck());
        add("GetVolume", "a deck's main volume", "the volume, 0..10000", deck());
        add("SetFrameSearchLength", "the length of the frame a frame search loops", "\"true\" or \"false\"", deck(),
                integer("length", "ms, above 0"));
        add("FrameSearchForward", "frame search forward", "\"true\" or \"false\"", deck(), integer("step", "ms"));
        add("FrameSearchBackward", "frame search backward", "\"true\" or \"false\"", deck(), integer("step", "ms"));
        add("GetVolumeRange", "the range of SetVolume and SetVolumeMonitor", "\"0,10000\" (the shell's answer)");
        add("SetVolume", "a deck's main volume", "the volume given", deck(), integer("volume", VOLUME));
        add("SetVolumeMonitor", "a deck's pre-listen volume", "the volume given", deck(), integer("volume", VOLUME));
        add("GetSoundcards", "the logical cards", "the card names, joined with ',' (a ',' in a name as \"\\,\")");
        add("GetCDDrives", "the CD drives", "the drive names joined with ',', or \"no cddrives.\"");
        add("GetCDInfo", "reads the disc in a drive", "\" drive tracks discid query\", or \"?\"",
                new Argument("drive", Kind.TEXT, "a name from GetCDDrives"));
        add("GetRecorderDevices", "the recording devices", "their names, or \"no recorder device!\"");
        add("GetPosition", "a deck's position", "the position in ms", deck());
        add("GetEqHigh", "a deck's high band", "the value, " + CONTROL, deck());
        add("GetEqMid", "a deck's mid band", "the value, " + CONTROL, deck());
        add("GetEqLow", "a deck's low band", "the value, " + CONTROL, deck());
        add("SetPosition", "moves a deck", "\"Position set!\"", deck(), integer("position", "ms of the song"));
        add("SetReverse", "plays a deck backwards (true) or forwards", "\"Reverse set!\", or nothing", deck(),
                flag("reverse"));
        add("SetMute", "mutes a deck's main output", "\"Mute set!\"", deck(), flag("mute"));
        add("SetMuteMonitor", "mutes a deck's pre-listen output", "\"Mute set!\"", deck(), flag("mute"));
        add("SetDebug", "switches the engine's debug log", "\"Debug set!\"", flag("on"));
        add("GetLevel", "a deck's meter", "\"left,right\", each 0..about 10000", deck());
        add("IsPlaying", "whether a deck plays", "\"true\" or \"false\"", deck());
        add("SetEqHigh", "a deck's high band (10 kHz)", "\"EQ High set!\"", deck(), integer("value", CONTROL + " (flat)"));
        add("SetEqMid", "a deck's mid band (700 Hz)", "\"EQ Mid set!\"", deck(), integer("value", CONTROL + " (flat)"));
        add("SetEqLow", "a deck's low band (100 Hz)", "\"EQ Low set!\"", deck(), integer("value", CONTROL + " (flat)"));
        add("SetTimeStretcher", "tempo with the key kept: ratio 2 - value/5000", "\"SetTimeStretcher!\"", deck(),
                integer("tempo", CONTROL + " (the song's tempo)"));
        add("SetFrequencyPitch", "speed with the key moving along: value/5000 of the rate",
                "\"FrequencyPitch (value) set!\", or \"... NOT set!\"", deck(),
                real("speed", "0..10000, 5000 the song's own speed"));
        add("SetGain", "a deck's gain", "\"Gain (gain) set!\", or \"... NOT set!\"", deck(),
                integer("gain", CONTROL + " (unity)"));
        add("SetCutOff", "a deck's low-pass cut-off", "\"CutOff (value) set!\", or \"... NOT set!\"", deck(),
                integer("value", CONTROL));
        add("SetResonance", "a deck's low-pass resonance", "\"Resonance (value) set!\", or \"... NOT set!\"", deck(),
                integer("value", CONTROL));
        add("SetPan", "a deck's balance", "\"Pan (pan) set!\", or \"... NOT set!\"", deck(),
                integer("pan", "0 left, 5000 centre, 10000 right"));
        add("SetLoop", "switches a deck's loop", "\"Loop set!\", or \"Loop NOT set!\"", deck(), flag("loop"),
                flag("jump"));
        add("SetLoopPoints", "a deck's loop start and end", "\"LoopPoints set!\", or \"LoopPoints NOT set!\"", deck(),
                integer("start", "ms of the song"), integer("end", "ms of the song, after the start"));
        add("GetFrequencyPitchRange", "the range of SetFrequencyPitch", "\"0,10000\" (the shell's answer)");
        add("GetLength", "the length of a deck's song", "the length in ms", deck());
        add("SetEcho", "echo (not built on this platform: changes nothing)", "\"true\" or \"false\"", deck(),
                flag("on"), real("value1", ""), real("value2", ""), real("value3", ""), real("value4", ""));
        add("GetBPM", "a deck's live tempo", "the tempo in beats per minute", deck());
        add("CalcReplayGain", "the ReplayGain of a file", "the gain in dB, or \"ERROR!\"", path());
        add("CalcSilence", "the silence at a file's start", "the end of the leading silence in ms", path(),
                real("threshold", "percent of full scale, 0..100"));
        add("SetBufferSize", "kept for older callers; changes nothing", "the engine's code", deck(),
                integer("size", "bytes"));
        add("SetMasterVolume", "the master volume of every card", "the engine's code (1 done)",
                integer("volume", VOLUME));
        add("SetMasterGain", "the master gain of every card", "the engine's code (1 done)",
                integer("gain", CONTROL + " (unity), 10000 doubles"));
        add("PlaySample", "plays a sampler slot", "the engine's code (1 done)", integer("slot", "0..64"));
        add("SetSampleMode", "whether a sampler slot loops", "the engine's code (1 done)", integer("slot", "0..64"),
                flag("loop"));
        add("GetSupportedFiles", "the file types the engine plays", "the extensions, joined with '|'");
        add("ASIOControlPanel", "none on this platform", "\"?\"");
        add("GetFunctions", "the listed commands", "their names, joined with ','");
        add("vinyl", "does nothing", "\"?\"");
        add("Crash", "does nothing", "\"?\"");
        add("SetCrashDirectory", "does nothing", "\"?\"", new Argument("directory", Kind.TEXT, ""));
        add("CalcKey", "the key of a file", "\"code name Camelot\" (e.g. \"22 A minor 8A\"), \"0 no key\", or a "
                + "failure code", path());
        add("GetMixDownLostFrames", "frames the recording lost", "the count");
        add("SetKeyLockEngine", "the time stretcher of a deck, from its next load",
                "\"KeyLockEngine (word) set!\", or a failure code", deck(),
                new Argument("engine", Kind.TEXT, "soundtouch, rubberband or rubberband-fine"));
    }

    /**
     * Replies of the engine that name a range other than the one its setters
     * take: the shell answers the real one.
     */
    static final Map<String, String> REAL_RANGES = Map.of(
            "GetVolumeRange", "0,10000",
            "GetFrequencyPitchRange", "0,10000");

    private CommandHelp() {
    }

    static Command find(String name) {
        return COMMANDS.get(name);
    }

    static Iterable<Command> all() {
        return COMMANDS.values();
    }

    /** The help of one command: what it does, its arguments with units, its reply. */
    static String describe(Command command) {
        StringBuilder text = new StringBuilder(command.usage()).append(": ").append(command.does).append('\n');
        for (Argument argument : command.arguments) {
            text.append("  ").append(argument.describe()).append('\n');
        }
        return text.append("  reply: ").append(command.reply).toString();
    }

    /** The listed command closest to a mistyped word (at most two edits apart, or equal but for case), or null. */
    static String nearest(String word) {
        String best = null;
        int bestDistance = 3;
        for (String name : COMMANDS.keySet()) {
            int distance = name.equalsIgnoreCase(word) ? 0 : distance(name.toLowerCase(), word.toLowerCase());
            if (distance < bestDistance) {
                best = name;
                bestDistance = distance;
            }
        }
        return best;
    }

    private static int distance(String a, String b) {
        int[] previous = new int[b.length() + 1];
        int[] current = new int[b.length() + 1];
        for (int j = 0; j <= b.length(); j++) {
            previous[j] = j;
        }
        for (int i = 1; i <= a.length(); i++) {
            current[0] = i;
            for (int j = 1; j <= b.length(); j++) {
                int substitution = previous[j - 1] + (a.charAt(i - 1) == b.charAt(j - 1) ? 0 : 1);
                current[j] = Math.min(substitution, Math.min(previous[j], current[j - 1]) + 1);
            }
            int[] swap = previous;
            previous = current;
            current = swap;
        }
        return previous[b.length()];
    }
}
