package demo;

import java.util.Locale;

/**
 * One mix as a DJ would play it on two decks: deck A plays; deck B is
 * brought to deck A's tempo (key kept), started on one of A's bars when the
 * beats are known, and crossfaded in; A stops; B plays on and fades out.
 */
final class Mix {
    private static final int A = 0;
    private static final int B = 1;
    private static final char[] NAMES = {'A', 'B'};

    // The plan in seconds, shortened for short songs.
    private static final double INTRO = 12.0;
    private static final double CROSSFADE = 16.0;
    private static final double OUTRO = 8.0;
    private static final double FADE_OUT = 3.0;
    private static final double SHORTEST_PLAN = 0.25;

    // How far tempos may be pulled together, as a DJ's pitch fader would.
    private static final double MAX_TEMPO_CHANGE = 0.16;

    private static final long STATUS_INTERVAL_MS = 100;

    private final Engine engine;
    private final StatusLine status;
    private final Songs.Song[] songs;
    private final int card;
    private final int monitorCard;
    private final boolean[] playing = new boolean[2];
    private final boolean[] cueing = new boolean[2];
    private final double[] bpmKnown = new double[2];
    private double tempoRatio = 1.0;  // deck B's tempo against its song's
    private double crossfader;  // 0 all deck A .. 1 all deck B
    private double scale = 1.0;

    Mix(Engine engine, StatusLine status, Songs.Song a, Songs.Song b, int card, int monitorCard) {
        this.engine = engine;
        this.status = status;
        this.songs = new Songs.Song[] {a, b};
        this.card = card;
        this.monitorCard = monitorCard;
        bpmKnown[A] = a.knownBpm();
        bpmKnown[B] = b.knownBpm();
    }

    void run() throws DemoException {
        for (int deck : new int[] {A, B}) {
            engine.load(deck, songs[deck], card, monitorCard);
            engine.silencePrelisten(deck);
            engine.tempo(deck, 1.0);
        }
        planForLengths();
        setCrossfader(0.0);

        status.message("Deck A: " + songs[A].name() + " (" + StatusLine.time(engine.length(A)) + ")");
        status.message("Deck B: " + songs[B].name() + " (" + StatusLine.time(engine.length(B)) + ")");
        boolean tempoKnown = bpmKnown[A] > 0 && bpmKnown[B] > 0;
        boolean matched = tempoKnown && matchTempo(bpmKnown[A], bpmKnown[B]);
        play(A, true);
        // Deck B plays silently from its start, as a DJ would cue it in the
        // headphones: with unknown tempos the engine's live tempo detector
        // listens to it meanwhile; with known ones a second is enough to
        // have it waiting, paused, with its first beats at hand.
        cue(B, true);
        if (tempoKnown) {
            playFor(1.0);
            cue(B, false);
            playFor(INTRO * scale - 1.0);
        } else {
            status.message("Deck B cues silently while deck A plays, so that its tempo can be measured.");
            playFor(INTRO * scale);
            double bpmA = engine.liveBpm(A);
            double bpmB = engine.liveBpm(B);
            cue(B, false);
            engine.position(B, 0);
            matched = matchTempo(bpmA, bpmB);
        }
        if (tempoKnown && matched) {
            startInPhase(bpmKnown[A], bpmKnown[B]);
        } else {
            play(B, true);
        }

        status.message(String.format(Locale.ROOT, "Crossfading from deck A to deck B over %.0f s.", CROSSFADE * scale));
        long start = System.nanoTime();
        double length = CROSSFADE * scale;
        double elapsed;
        while ((elapsed = (System.nanoTime() - start) / 1e9) < length) {
            setCrossfader(elapsed / length);
            showStatus();
            sleep(50);
        }
        setCrossfader(1.0);
        engine.stopDeck(A);
        playing[A] = false;
        status.message("Deck A stopped; deck B plays on" + (matched ? " at deck A's tempo." : "."));
        playFor(OUTRO * scale);

        status.message("Fading out.");
        start = System.nanoTime();
        length = FADE_OUT * scale;
        while ((elapsed = (System.nanoTime() - start) / 1e9) < length) {
            engine.volume(B, 1.0 - elapsed / length);
            showStatus();
            sleep(50);
        }
        engine.volume(B, 0.0);
        engine.stopDeck(B);
        playing[B] = false;
        showStatus();
        status.end();
        engine.unload(A);
        engine.unload(B);
    }

    /** Shortens the plan for songs too short to carry it; refuses songs of a few seconds. */
    private void planForLengths() throws DemoException {
        double secondsA = engine.length(A) / 1000.0;
        double secondsB = engine.length(B) / 1000.0;
        // A plays the intro and the crossfade; B the crossfade to the end,
        // at most 16 % faster.
        double neededA = INTRO + CROSSFADE + 1;
        double neededB = (CROSSFADE + OUTRO + FADE_OUT) * (1 + MAX_TEMPO_CHANGE) + 1;
        scale = Math.min(1.0, Math.min(secondsA / neededA, secondsB / neededB));
        if (scale < SHORTEST_PLAN) {
            String which = secondsA / neededA < secondsB / neededB ? songs[A].name() : songs[B].name();
            throw new DemoException(String.format(Locale.ROOT,
                    "'%s' is too short for a mix (%.1f s): give songs of at least %.0f seconds", which,
                    Math.min(secondsA, secondsB), Math.ceil(neededB * SHORTEST_PLAN)));
        }
        if (scale < 1.0) {
            status.message(String.format(Locale.ROOT, "Short songs: the mix is shortened to %.0f s.",
                    (INTRO + CROSSFADE + OUTRO + FADE_OUT) * scale));
        }
    }

    /** Sets deck B's tempo to deck A's; answers whether it did. */
    private boolean matchTempo(double bpmA, double bpmB) {
        if (bpmA <= 0 || bpmB <= 0) {
            String which = bpmA <= 0 ? "deck A" : "deck B";
            status.message("No steady beat found on " + which + ": deck B plays at its own tempo.");
            return false;
        }
        // A tempo detector may hear half or double time: compare within one octave.
        double ratio = bpmA / bpmB;
        while (ratio > Math.sqrt(2)) {
            ratio /= 2;
        }
        while (ratio < Math.sqrt(0.5)) {
            ratio *= 2;
        }
        if (Math.abs(ratio - 1.0) > MAX_TEMPO_CHANGE) {
            status.message(String.format(Locale.ROOT,
                    "Tempos too far apart to match (%.1f and %.1f BPM): deck B plays at its own tempo.", bpmA, bpmB));
            return false;
        }
        tempoRatio = ratio;
        engine.tempo(B, ratio);
        status.message(String.format(Locale.ROOT,
                "Deck B: %.1f BPM brought to deck A's %.1f BPM (tempo %+.1f %%, key kept).", bpmB, bpmB * ratio,
                (ratio - 1.0) * 100));
        return true;
    }

    /**
     * Starts the paused deck B so that its next bar (its first beat is at
     * its start) falls on one of deck A's bars, a little ahead.
     */
    private void startInPhase(double bpmA, double bpmB) {
        double songMs = engine.position(B);
        double barB = 4 * 60000.0 / bpmB;
        // Time until B's next bar once it plays, at its new tempo.
        double untilBarB = (Math.ceil(songMs / barB) * barB - songMs) / tempoRatio;
        double barA = 4 * 60000.0 / bpmA;
        double target = Math.ceil((engine.position(A) + 300 + untilBarB) / barA) * barA - untilBarB;
        long giveUp = System.nanoTime() + (long) ((barA + untilBarB + 1000) * 1e6);
        while (engine.position(A) < target && System.nanoTime() < giveUp) {
            sleep(1);
        }
        play(B, true);
    }

    private void play(int deck, boolean play) {
        engine.play(deck, play);
        playing[deck] = play;
        cueing[deck] = false;
    }

    /** Plays a deck whose volume is down, or pauses it again. */
    private void cue(int deck, boolean play) {
        engine.play(deck, play);
        playing[deck] = play;
        cueing[deck] = play;
    }

    /** Equal-power crossfade: the sum of both decks keeps its loudness. */
    private void setCrossfader(double position) {
        crossfader = position;
        engine.volume(A, Math.cos(position * Math.PI / 2));
        engine.volume(B, Math.sin(position * Math.PI / 2));
    }

    private void playFor(double seconds) {
        long until = System.nanoTime() + (long) (seconds * 1e9);
        while (System.nanoTime() < until) {
            showStatus();
            sleep(STATUS_INTERVAL_MS);
        }
    }

    private void showStatus() {
        StringBuilder line = new StringBuilder();
        for (int deck : new int[] {A, B}) {
            int[] levels = engine.levels(deck);
            line.append(NAMES[deck]).append(cueing[deck] ? "c " : playing[deck] ? "> " : ". ")
                    .append(StatusLine.time(engine.position(deck))).append(' ')
                    .append(StatusLine.bpm(engine.liveBpm(deck))).append("bpm [")
                    .append(StatusLine.bar(levels[0], 6)).append('|')
                    .append(StatusLine.bar(levels[1], 6)).append("]  ");
        }
        line.append(StatusLine.crossfader(crossfader, 5));
        status.show(line.toString());
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
