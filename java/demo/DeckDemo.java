package demo;

import java.nio.FloatBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import com.veltrane.model.pn.BeatEvent;

import model.PlayerNative;

/**
 * The deck engine demo, a DJ's evening in one command: prepare (analyse
 * every song), mix (two decks, beat-matched from the analysis, crossfaded),
 * record (the master to an MP3 through the mix-down) and show (pictures of
 * the songs and of the recording). It reaches the engine only through
 * {@link model.PlayerNative}.
 *
 * <pre>
 * java -Djava.library.path=build/lib -cp build/java/deckengine-java.jar:build/java/deckengine-demo.jar \
 *     demo.DeckDemo [FILE ...] [OPTIONS]
 * </pre>
 */
public final class DeckDemo {
    /** The master peaks at most here (-1 dBFS). */
    private static final double CEILING = 0.891;
    /** Master equaliser: a little weight at the bottom, a little air at the top. */
    private static final double LOW_BAND_DB = 1.5;
    private static final double AIR_BAND_DB = 1.0;
    /** Jingle volume when its loudness cannot be measured. */
    private static final double JINGLE_VOLUME = 0.5;
    /**
     * Where ReplayGain's reference level puts a song on the EBU meter, in
     * LUFS: dense dance songs rendered for the demo's tests land at -15.3
     * to -15.8 LUFS at their ReplayGain (the two loudness models weigh
     * bass differently, so this is a figure for this kind of music).
     */
    private static final double REPLAYGAIN_LUFS = -15.5;
    /** The recording's aim: integrated loudness of streamed music. */
    private static final double TARGET_LUFS = -14.0;
    /** The jingle's length, a little over. */
    private static final double JINGLE_SECONDS = 2.3;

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
        String engineLog = Screen.install();
        Options options = Options.parse(args);
        if (options.help) {
            System.out.println(Options.USAGE);
            return 0;
        }
        System.setProperty("java.awt.headless", "true");
        if (engineLog != null && !Boolean.getBoolean(Output.CHILD_PROPERTY)) {
            System.out.println("The engine's own report lines go to " + engineLog + ".");
        }
        List<String> leftOut = new ArrayList<>();
        List<Track> tracks = Songs.fromFiles(options.files, leftOut);
        Engine.loadLibrary();
        Engine engine = new Engine();
        engine.start();
        boolean child = Boolean.getBoolean(Output.CHILD_PROPERTY);
        List<String> cards = engine.soundcards();
        int card = Output.virtualCard(cards);
        if (card < 0) {
            card = Output.realCard(cards);
            if (card < 0) {
                engine.stop();
                if (child) {
                    throw new DemoException("the virtual sound device did not start (cards: " + cards + ")");
                }
                System.out.println("No sound card here (only ALSA's null device): the mix plays on a virtual device"
                        + " and is recorded all the same.");
                return Output.runWithVirtualDevice(options.arguments);
            }
            System.out.println("Playing on " + cards.get(card));
        } else {
            System.out.println("Playing on the virtual device " + cards.get(card) + " (no loudspeaker; recorded).");
        }

        Recorder recorder = new Recorder(engine, options.out);
        boolean[] done = {false};
        StatusLine[] statusLine = {null};
        // Ctrl-C (or any stop of the JVM): the recording is finished before
        // the engine stops, so the MP3 is whole.
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            synchronized (done) {
                if (done[0]) {
                    return;
                }
            }
            StatusLine.silence(statusLine[0]);
            boolean stoppedEarly = recorder.finish() && recorder.started();
            engine.stop();
            if (stoppedEarly) {
                System.out.println(String.format(Locale.ROOT, "%nStopped: the mix so far (%.1f s) is recorded in %s",
                        recorder.seconds(), recorder.path()));
                System.out.flush();
            }
        }));

        try {
            Path folder = Songs.temporaryFolder();
            if (tracks.isEmpty()) {
                System.out.println("No files given: mixing two generated songs (124 and 128 BPM).");
                tracks = Songs.generated(folder);
            }
            // 1. Prepare: what cannot be mixed is found here, not late in the evening.
            tracks = Prepare.mixable(Prepare.analyse(tracks, leftOut), options, leftOut);
            Prepare.printLeftOut(leftOut);
            if (tracks.isEmpty()) {
                throw new DemoException("no song can be mixed: " + String.join("; ", leftOut));
            }
            if (tracks.size() == 1) {
                System.out.println("One song can be mixed: it is mixed into itself.");
                tracks.add(tracks.get(0));
            }
            if (tracks.size() > 2 && !options.keepOrder) {
                tracks = mixOrder(tracks);
            }
            // 4. Show, the songs' half: the pictures need only the analysis.
            if (!Files.isDirectory(options.pictures)) {
                System.out.println("Creating the folder " + options.pictures + " for the pictures.");
            }
            Files.createDirectories(options.pictures);
            List<Path> pictures = new ArrayList<>();
            for (int i = 0; i < tracks.size(); i++) {
                if (i > 0 && tracks.get(i) == tracks.get(i - 1)) {
                    continue;
                }
                Path file = Pictures.trackPicture(options.pictures, i, tracks.get(i));
                Pictures.drawTrack(tracks.get(i), file);
                pictures.add(file);
            }

            // 2. Mix and 3. Record
            Path jingleFile = options.jingle ? Songs.jingle(folder) : null;
            double jingleVolume = options.jingle ? jingleVolume(jingleFile) : 0;
            double masterGain = masterGain(tracks, options.jingle, jingleVolume, options.crossfadeBars);
            recorder.open(card, options.kbps);
            if (options.jingle) {
                engine.loadJingle(card, jingleFile.toString(), jingleVolume);
            }
            MixLog log = new MixLog();
            StatusLine status = new StatusLine();
            statusLine[0] = status;
            System.out.println(StatusLine.LEGEND);
            System.out.println();
            final int mixCard = card;
            Mix mix = new Mix(engine, status, tracks, options, card, log, recorder, () -> {
                // Master bands act on a card with a deck loaded.
                engine.masterGain(masterGain);
                boolean eq = engine.masterEqBand(0, 60f, 1.2f, LOW_BAND_DB)
                        && engine.masterEqBand(1, 11000f, 1.5f, AIR_BAND_DB);
                status.message(String.format(Locale.ROOT, "Master: gain %+.1f dB, equaliser %s.",
                        20 * Math.log10(masterGain), eq
                                ? String.format(Locale.ROOT, "+%.1f dB at 60 Hz and +%.1f dB at 11 kHz", LOW_BAND_DB,
                                        AIR_BAND_DB)
                                : "not available on card " + mixCard));
            });
            try {
                mix.run();
            } finally {
                status.end();
            }
            recorder.finish();
            engine.unload(Mix.DECK_A);
            engine.unload(Mix.DECK_B);
            double seconds = recorder.seconds();
            System.out.println(String.format(Locale.ROOT, "Recorded %.1f s of the mix.", seconds));
            if (!log.alignmentsMs.isEmpty()) {
                StringBuilder figures = new StringBuilder();
                for (double e : log.alignmentsMs) {
                    figures.append(figures.length() == 0 ? "" : ", ").append(String.format(Locale.ROOT, "%+.1f ms", e));
                }
                System.out.println("Beat alignment of each incoming song by the decks' positions: " + figures);
            }

            // 4. Show, the recording's half
            Path mixPicture = options.pictures.resolve("deckdemo-mix.png");
            drawRecording(recorder.path(), seconds, log, mixPicture);
            pictures.add(mixPicture);
            synchronized (done) {
                done[0] = true;
            }
            engine.stop();
            System.out.println();
            System.out.println("The mix is in " + recorder.path() + String.format(Locale.ROOT, " (MP3, %d kbps, %.1f s).",
                    options.kbps, seconds));
            System.out.println("The pictures are in " + options.pictures + ":");
            for (Path p : pictures) {
                System.out.println("  " + p.getFileName());
            }
            return 0;
        } catch (java.io.IOException e) {
            throw new DemoException("cannot create the folder for the pictures " + options.pictures + ": " + e.getMessage());
        } catch (DemoException e) {
            boolean recorded = recorder.started();
            recorder.finish();
            synchronized (done) {
                done[0] = true;
            }
            engine.stop();
            if (recorded) {
                throw new DemoException(e.getMessage() + "; the mix up to there is recorded in " + recorder.path(),
                        e.exitStatus);
            }
            throw e;
        }
    }

    /**
     * The master gain that brings the mix to {@link #TARGET_LUFS}: every
     * song plays at its ReplayGain, which levels it near
     * {@link #REPLAYGAIN_LUFS} (less where the deck's gain stage stops at
     * +6 dB), and the master lifts the whole to the target, as far as the
     * loudest moment of the plan allows below the ceiling: each song's
     * analysed peak at its gain, two songs in the middle of an equal-power
     * crossfade (their peaks add as the root of their squares at worst), the
     * jingle over the start of the first (added as powers), the master bands' boost, and half a dB for
     * what time-stretching may add to peaks.
     */
    private static double masterGain(List<Track> tracks, boolean jingle, double jingleVolume, int crossfadeBars) {
        double worst = 0;
        double[] peaks = new double[tracks.size()];
        double levelSum = 0;
        for (int i = 0; i < tracks.size(); i++) {
            Track t = tracks.get(i);
            double wanted = Double.isNaN(t.replayGainDb) ? 0 : t.replayGainDb;
            double applied = Math.min(20 * Math.log10(2.0), wanted);
            // A song without a ReplayGain is taken as at the reference.
            levelSum += REPLAYGAIN_LUFS + applied - wanted;
            peaks[i] = t.peak * Math.pow(10, applied / 20) * Math.pow(10, 0.5 / 20);
            worst = Math.max(worst, peaks[i]);
        }
        for (int i = 0; i + 1 < tracks.size(); i++) {
            worst = Math.max(worst, Math.hypot(peaks[i], peaks[i + 1]));
            if (i == 0 && jingle) {
                // The jingle sounds over the start of the first crossfade,
                // while the incoming song is still low.
                double upTo = Math.min(1.0, JINGLE_SECONDS / (crossfadeBars * 4 * tracks.get(0).gridBeatMs() / 1000));
                for (double p = 0; p <= upTo; p += 0.01) {
                    double a = peaks[0] * Math.cos(p * Math.PI / 2) + peaks[1] * Math.sin(p * Math.PI / 2);
                    // Bells and kicks are not in step: they add as powers.
                    worst = Math.max(worst, Math.hypot(a, jingleVolume * SongWriter.JINGLE_PEAK));
                }
            }
        }
        worst *= Math.pow(10, Math.max(LOW_BAND_DB, AIR_BAND_DB) / 20);
        double level = levelSum / tracks.size();
        double wantedGain = Math.pow(10, (TARGET_LUFS - level) / 20);
        double gain = Math.min(2.0, Math.min(wantedGain, CEILING / worst));
        double expected = level + 20 * Math.log10(gain);
        System.out.println(String.format(Locale.ROOT,
                "Loudness: the songs levelled by ReplayGain to about %.1f LUFS; master gain %+.1f dB for %.1f LUFS"
                        + " (aim %.0f LUFS), the loudest moment of the plan at %.1f dBFS (ceiling %.0f dBFS)%s.",
                level, 20 * Math.log10(gain), expected, TARGET_LUFS, 20 * Math.log10(worst * gain),
                20 * Math.log10(CEILING), gain < wantedGain - 1e-6 ? "; the peaks hold the gain back" : ""));
        return gain;
    }

    /**
     * The sampler volume that sets the jingle at the songs' level: its own
     * ReplayGain (the sampler's volume stops at unity, so a jingle quieter
     * than the reference stays a little below the music).
     */
    private static double jingleVolume(Path jingle) {
        FloatBuffer value = Engine.floatBuffer(1);
        long result = PlayerNative.CalcReplayGainUnicode(jingle.toString(), value, 1, null, null);
        if (result != 1 || !(value.get(0) > -100)) {
            return JINGLE_VOLUME;
        }
        double volume = Math.min(1.0, Math.pow(10, value.get(0) / 20));
        System.out.println(String.format(Locale.ROOT, "Jingle: ReplayGain %+.1f dB, played at sampler volume %.2f.",
                value.get(0), volume));
        return volume;
    }

    /** The recording's picture, from the engine's own analysis of the MP3. */
    private static void drawRecording(Path mp3, double seconds, MixLog log, Path picture) throws DemoException {
        System.out.println("Show: analysing the recording for its picture");
        Track mix = new Track(mp3.toString(), mp3.getFileName().toString());
        ProgressBar bar = new ProgressBar("tempo and beats of the mix");
        FloatBuffer bpm = Engine.floatBuffer(1);
        List<BeatEvent> events = new ArrayList<>();
        long result = PlayerNative.CalcBPMUnicode(mix.path, bpm, 1, bar, null, 2, events);
        List<Track.Beat> beats = new ArrayList<>();
        for (BeatEvent e : events) {
            beats.add(new Track.Beat(e.getKeyDown(), (int) Math.round(e.getScoreBeat())));
        }
        bar.done(result == 1 ? String.format(Locale.ROOT, "%.2f BPM, %d beats", bpm.get(0), beats.size())
                : "no steady beat (code " + result + ")");
        byte[] overview = Prepare.overview(mix, "waveform of the mix");
        Pictures.drawMix(overview, Prepare.OVERVIEW_MS_PER_POINT, Math.max(seconds, 1), beats, log, picture);
    }

    /** The songs reordered for harmonic mixing, with the order printed when it changed. */
    private static List<Track> mixOrder(List<Track> given) {
        List<Track> ordered = KeyOrder.order(given);
        if (ordered.equals(given)) {
            System.out.println("Mix order: as given (" + KeyOrder.compatibleSteps(given) + " of " + (given.size() - 1)
                    + " transitions between compatible keys).");
        } else {
            StringBuilder line = new StringBuilder("Mix order by key:");
            for (Track t : ordered) {
                line.append(' ').append(given.indexOf(t) + 1).append(" (").append(KeyOrder.camelot(t.key)).append(')');
            }
            System.out.println(line + String.format(Locale.ROOT, "; %d of %d transitions between compatible keys"
                    + " (%d as given). --keep-order keeps the given order.", KeyOrder.compatibleSteps(ordered),
                    given.size() - 1, KeyOrder.compatibleSteps(given)));
        }
        System.out.println();
        return ordered;
    }
}
