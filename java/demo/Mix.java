package demo;

import java.util.List;
import java.util.Locale;
import java.util.concurrent.locks.LockSupport;

/**
 * The mix as a DJ plays it on two decks. Each song comes in on the free
 * deck at the playing one's tempo (key kept), started so that its chosen
 * downbeat lands on a downbeat of the playing song, then crossfades in over
 * a few bars with the basses swapped halfway; the outgoing deck stops. The
 * plan is made from the beat analysis and followed by the playing deck's
 * song position, not by the clock. Once, a bar of the incoming song loops
 * twice; a jingle from the sampler sounds over the first transition.
 */
final class Mix {
    static final int DECK_A = 1;
    static final int DECK_B = 2;

    /** Real time between starting the incoming deck (silent) and its first audible downbeat. */
    private static final double PREROLL_MS = 3000;
    private static final int FADE_OUT_BARS = 2;
    static final double MAX_TEMPO_CHANGE = 0.16;
    private static final long STATUS_INTERVAL_NS = 100_000_000L;
    private static final boolean DEBUG = Boolean.getBoolean("deckdemo.debug");

    private final Engine engine;
    private final StatusLine status;
    private final List<Track> tracks;
    private final Options options;
    private final int card;
    private final MixLog log;
    private final Recorder recorder;
    private final Runnable afterFirstLoad;

    private final Track[] onDeck = new Track[3];
    private final double[] ratio = {1, 1, 1};
    private final boolean[] playing = new boolean[3];
    private final boolean[] looping = new boolean[3];
    private double crossfader;  // 0 all deck A .. 1 all deck B
    private long lastStatus;
    private boolean loopDone;

    Mix(Engine engine, StatusLine status, List<Track> tracks, Options options, int card, MixLog log,
            Recorder recorder, Runnable afterFirstLoad) {
        this.engine = engine;
        this.status = status;
        this.tracks = tracks;
        this.options = options;
        this.card = card;
        this.log = log;
        this.recorder = recorder;
        this.afterFirstLoad = afterFirstLoad;
        this.entries = new double[tracks.size()];
    }

    /**
     * Why {@code t} is too short for its bars in a mix with these options
     * (null when it is long enough): its pre-roll, a bar of its own, its
     * crossfade in and out (or its fade-out), wherever it comes in the order.
     */
    static String tooShort(Track t, Options options) {
        double bars = 1 + options.crossfadeBars + 1 + Math.max(FADE_OUT_BARS, options.crossfadeBars);
        double needMs = bars * 4 * t.gridBeatMs() + PREROLL_MS;
        if (t.audibleEndMs - t.audibleStartMs >= needMs) {
            return null;
        }
        return String.format(Locale.ROOT,
                "cannot mix '%s': its %.1f s of sound hold fewer than the %.0f bars it needs"
                        + " (fewer --crossfade-bars need less)", t.path, (t.audibleEndMs - t.audibleStartMs) / 1000.0,
                bars);
    }

    void run() throws DemoException {
        for (Track t : tracks) {
            String tooShort = tooShort(t, options);
            if (tooShort != null) {
                throw new DemoException(tooShort);
            }
        }
        Track first = tracks.get(0);
        int x = DECK_A;
        prepareDeck(x, first, 1.0);
        afterFirstLoad.run();
        double entry = first.audibleStartMs;
        engine.position(x, (int) Math.round(entry));
        setCrossfader(0.0);
        waitMs(400);  // the deck's stream fills from the new place
        status.message(String.format(Locale.ROOT, "Deck A: %s at its own tempo, %.2f BPM.", first.name, first.gridBpm()));
        // The recording starts with the first block the song plays in.
        recorder.start();
        engine.play(x, true);
        playing[x] = true;
        log.segment(0, first.gridBpm(), first.name);

        for (int i = 0; i < tracks.size(); i++) {
            Track t = tracks.get(i);
            boolean last = i == tracks.size() - 1;
            double bar = 4 * t.gridBeatMs();
            double soloEnd = t.downbeatAtOrAfter(entry + options.soloBars * bar);
            double endLimit = t.audibleEndMs - (last ? FADE_OUT_BARS : options.crossfadeBars) * bar;
            if (soloEnd > endLimit) {
                soloEnd = t.downbeatAtOrAfter(endLimit - bar);
                if (soloEnd > endLimit || soloEnd < entry) {
                    soloEnd = Math.max(entry, endLimit);
                }
            }
            soloEnd = t.fittedBeat(soloEnd);
            boolean loopHere = !loopDone && (Math.abs(ratio[x] - 1.0) > 1e-4 || i == tracks.size() - 1);
            if (loopHere) {
                loopOneBar(x, t, entry, soloEnd);
            }
            if (last) {
                followUntil(x, soloEnd, null);
                fadeOut(x, t, bar);
                break;
            }
            int y = x == DECK_A ? DECK_B : DECK_A;
            transition(i, x, y, soloEnd);
            entry = options.crossfadeBars * 4 * tracks.get(i + 1).gridBeatMs() + entryOf(i + 1);
            x = y;
        }
    }

    /** Where the incoming song i joins: the downbeat the plan chose for it. */
    private double entryOf(int i) {
        return entries[i];
    }

    private final double[] entries;

    private void prepareDeck(int deck, Track t, double tempo) throws DemoException {
        engine.load(deck, t, card, card);
        engine.silencePrelisten(deck);
        ratio[deck] = engine.tempo(deck, tempo);
        onDeck[deck] = t;
        lastPosition[deck] = -1;
        // Loudness matched by ReplayGain; the master gain gives the headroom.
        engine.gainDb(deck, Double.isNaN(t.replayGainDb) ? 0 : t.replayGainDb);
        engine.lowEq(deck, 1.0);
    }

    /** The tempo ratio that brings {@code t} to {@code bpm}, folded by octaves into 0.71 .. 1.41. */
    static double foldedRatio(double bpm, Track t) {
        double r = bpm / t.gridBpm();
        while (r > Math.sqrt(2)) {
            r /= 2;
        }
        while (r < Math.sqrt(0.5)) {
            r *= 2;
        }
        return r;
    }

    /** Whether a deck may play at tempo ratio {@code r} in the mix. */
    static boolean withinReach(double r) {
        return Math.abs(r - 1) <= MAX_TEMPO_CHANGE;
    }

    /** The tempo ratio that brings {@code t} to {@code bpm}, within an octave. */
    private static double matchRatio(double bpm, Track t) throws DemoException {
        double r = foldedRatio(bpm, t);
        if (!withinReach(r)) {
            throw new DemoException(String.format(Locale.ROOT,
                    "'%s' (%.1f BPM) is too far from %.1f BPM to be mixed in (more than %.0f %% of tempo change)",
                    t.name, t.gridBpm(), bpm, MAX_TEMPO_CHANGE * 100));
        }
        return r;
    }

    /**
     * Brings song i+1 in on deck y while song i plays on deck x: tempo
     * matched, started on deck x's grid, crossfaded over the plan's bars
     * from deck x's downbeat {@code xStart}.
     */
    private void transition(int i, int x, int y, double xStart) throws DemoException {
        Track out = onDeck[x];
        Track in = tracks.get(i + 1);
        double bpmNow = out.gridBpm() * ratio[x];
        double r = matchRatio(bpmNow, in);
        prepareDeck(y, in, r);
        double rY = ratio[y];
        // The incoming song joins at its first downbeat after its audible
        // start, leaving room for the silent pre-roll before it.
        double e = in.fittedBeat(in.downbeatAtOrAfter(Math.max(in.audibleStartMs, PREROLL_MS * rY + 50)));
        entries[i + 1] = e;
        // The tempo of both songs where they meet, not their average: a
        // song whose tempo changes is matched there.
        rY = engine.tempo(y, ratio[x] * in.localBeatMs(e, 8) / out.localBeatMs(xStart, 8));
        ratio[y] = rY;
        double xfMs = options.crossfadeBars * 4 * out.gridBeatMs();
        status.message(String.format(Locale.ROOT,
                "Deck %s: %s, %.2f BPM brought to %.2f BPM (tempo %+.2f %%, key kept), joins at its bar %s.",
                name(y), in.name, in.gridBpm(), in.gridBpm() * rY, (rY - 1) * 100, StatusLine.time((int) e)));
        setVolume(y, 0);
        engine.position(y, (int) Math.round(Math.max(0, e - PREROLL_MS * rY)));

        followUntil(x, xStart - (PREROLL_MS + 900) * ratio[x], null);
        Alignment a = startInPhase(x, y, xStart, e);
        log.alignment(a.errorMs, a.tries);
        status.message(String.format(Locale.ROOT,
                "Deck %s started on deck %s's grid: %+.1f ms from its beat by the decks' positions%s.",
                name(y), name(x), a.errorMs, a.notes.isEmpty() ? "" : " (" + a.notes + ")"));

        followUntil(x, xStart, null);
        double recordedAt = recorder.seconds();
        log.transition(recordedAt, recordedAt + xfMs / ratio[x] / 1000, in.gridBpm() * rY, in.name);
        status.message(String.format(Locale.ROOT, "Crossfading from deck %s to deck %s over %d bars (basses swapped halfway)%s.",
                name(x), name(y), options.crossfadeBars, i == 0 ? ", with a jingle from the sampler" : ""));
        if (i == 0 && options.jingle) {
            engine.playJingle();
            log.jingle(recordedAt);
        }
        engine.lowEq(y, 0.05);
        boolean swapped = false;
        double xEnd = xStart + xfMs;
        while (true) {
            int posX = moving(x);
            double p = Math.max(0, Math.min(1, (posX - xStart) / xfMs));
            setCrossfader(x == DECK_A ? p : 1 - p);
            if (!swapped && p >= 0.5) {
                engine.lowEq(x, 0.05);
                engine.lowEq(y, 1.0);
                swapped = true;
            }
            showStatus();
            if (posX >= xEnd || !playing[x]) {
                break;
            }
            sleepMs(10);
        }
        setCrossfader(x == DECK_A ? 1 : 0);
        engine.stopDeck(x);
        playing[x] = false;
        engine.lowEq(x, 1.0);
        status.message("Deck " + name(x) + " stopped; deck " + name(y) + " plays on.");
    }

    /** Result of starting a deck on the other's grid. */
    private record Alignment(double errorMs, int tries, String notes) {
    }

    /**
     * Starts the paused deck y so that its song time {@code e} is heard at
     * the same moment as deck x's song time {@code c}. The positions are
     * those of what the card plays: a deck started now plays from the
     * card's next block but is heard once what the card holds has played,
     * when deck x has moved on by as much; that much is measured on deck y
     * while it is still silent, and deck y is placed ahead by it. The two
     * positions then tell how far off it is; what is left over (a block,
     * a busy machine) is taken out the way a DJ does it, by nudging deck
     * y's tempo for a moment while it is still silent.
     */
    private Alignment startInPhase(int x, int y, double c, double e) {
        double rX = ratio[x];
        double rY = ratio[y];
        StringBuilder notes = new StringBuilder();
        final int tries = 1;  // one start, measured first
        double[] queue = startDelay(x, y);
        long heardAfterMs = (long) Math.ceil(queue[1]);
        engine.position(y, (int) Math.round(Math.max(0, e - rY * (c - engine.position(x) - queue[0]) / rX)));
        engine.position(y);
        engine.play(y, true);
        playing[y] = true;
        sleepMs(150 + heardAfterMs);
        double error = phaseError(x, y, c, e);
        for (int nudge = 0; nudge < 4 && !Double.isNaN(error) && Math.abs(error) > 1.5; nudge++) {
            double needed = Math.abs(error) / NUDGE + 250;
            if ((c - engine.position(x)) / rX < needed) {
                note(notes, "no time left to nudge");
                break;
            }
            note(notes, String.format(Locale.ROOT, "nudged %+.1f ms", -error));
            nudge(y, error);
            sleepMs(250);
            error = phaseError(x, y, c, e);
        }
        return new Alignment(error, tries, notes.toString());
    }

    /**
     * How long deck y, paused, takes from a play until its position moves:
     * in deck x's song time (what x plays on meanwhile) and in real
     * milliseconds. Deck y is paused again where it was.
     */
    private double[] startDelay(int x, int y) {
        int from = engine.position(y);
        int x0 = engine.position(x);
        long t0 = System.nanoTime();
        engine.play(y, true);
        long deadline = t0 + 2_000_000_000L;
        while (engine.position(y) == from && System.nanoTime() < deadline) {
            LockSupport.parkNanos(100_000);
        }
        int x1 = engine.position(x);
        double wallMs = (System.nanoTime() - t0) / 1e6;
        engine.play(y, false);
        engine.position(y, from);
        return new double[] {x1 - x0, wallMs};
    }

    /** How much a nudge changes the tempo. */
    private static final double NUDGE = 0.04;

    /**
     * Deck y's phase against deck x's grid in real milliseconds (positive:
     * deck y is ahead), from both positions read within one block; NaN
     * when no such reading could be had.
     */
    private double phaseError(int x, int y, double c, double e) {
        for (int read = 0; read < 20; read++) {
            int x1 = engine.position(x);
            int yNow = engine.position(y);
            int x2 = engine.position(x);
            if (x1 == x2) {
                return (yNow - e) / ratio[y] - (x1 - c) / ratio[x];
            }
        }
        return Double.NaN;
    }

    /**
     * Takes {@code aheadMs} out of deck y's phase by running it 4 % slower
     * (or faster) for as long as that needs. The position estimate counts
     * the time since its last reading at the tempo it finds, so it is read
     * right before each change.
     */
    private void nudge(int y, double aheadMs) {
        double r = ratio[y];
        engine.position(y);
        double nudged = engine.tempo(y, aheadMs > 0 ? r * (1 - NUDGE) : r * (1 + NUDGE));
        long from = System.nanoTime();
        double realMs = Math.abs(aheadMs * r / (r - nudged));
        LockSupport.parkNanos(from + (long) (realMs * 1e6) - System.nanoTime());
        engine.position(y);
        ratio[y] = engine.tempo(y, r);
    }

    private static void note(StringBuilder notes, String text) {
        notes.append(notes.length() == 0 ? "" : ", ").append(text);
    }

    /** A bar of the song on deck {@code deck} loops twice, between its solo's start and end. */
    private void loopOneBar(int deck, Track t, double from, double until) throws DemoException {
        double bar = 4 * t.gridBeatMs();
        double start = t.fittedBeat(t.downbeatAtOrAfter(Math.max(engine.position(deck), from) + bar));
        if (start + 2 * bar > until) {
            return;
        }
        double end = start + bar;
        followUntil(deck, start - bar, null);
        engine.loop(deck, (int) Math.round(start), (int) Math.round(end));
        looping[deck] = true;
        loopDone = true;
        double loopAt = recorder.seconds() + (start - engine.position(deck)) / ratio[deck] / 1000;
        status.message(String.format(Locale.ROOT, "Deck %s loops one bar (%s .. %s) twice at tempo %.4f.", name(deck),
                StatusLine.time((int) start), StatusLine.time((int) end), ratio[deck]));
        // Two passes: the position comes back to the start once, then
        // reaches the end again.
        int wraps = 0;
        int previous = engine.position(deck);
        long giveUp = System.nanoTime() + (long) ((4 * bar / ratio[deck] + 3000) * 1e6);
        while (wraps < 1 || engine.position(deck) < start + 0.75 * bar) {
            int p = engine.position(deck);
            if (p < previous - bar / 2) {
                wraps++;
            }
            previous = p;
            showStatus();
            if (System.nanoTime() > giveUp) {
                break;
            }
            sleepMs(10);
        }
        engine.endLoop(deck);
        looping[deck] = false;
        log.loop(loopAt, loopAt + 2 * bar / ratio[deck] / 1000);
        status.message("Deck " + name(deck) + " leaves the loop and plays on.");
    }

    private void fadeOut(int deck, Track t, double bar) throws DemoException {
        double start = engine.position(deck);
        double length = FADE_OUT_BARS * bar;
        status.message(String.format(Locale.ROOT, "Fading deck %s out over %d bars.", name(deck), FADE_OUT_BARS));
        double vStart = deckVolume(deck);
        while (true) {
            int pos = moving(deck);
            double p = Math.max(0, Math.min(1, (pos - start) / length));
            setVolume(deck, vStart * (1 - p));
            showStatus();
            if (p >= 1 || pos >= t.lengthMs - 150) {
                break;
            }
            sleepMs(10);
        }
        setVolume(deck, 0);
        engine.stopDeck(deck);
        playing[deck] = false;
        showStatus();
    }

    /** Shows the status line until deck {@code deck} reaches song time {@code ms}. */
    private void followUntil(int deck, double ms, Runnable each) throws DemoException {
        while (moving(deck) < ms) {
            if (each != null) {
                each.run();
            }
            showStatus();
            double left = (ms - engine.position(deck)) / ratio[deck];
            sleepMs(Math.max(1, Math.min(20, left - 5)));
        }
    }

    private final int[] lastPosition = {-1, -1, -1};
    private final long[] lastMove = new long[3];

    /**
     * The deck's position, checked to be moving: a playing deck whose
     * position stands still for three seconds (its song ended early, the
     * sound device stalled) ends the mix with a message instead of waiting
     * for ever.
     */
    private int moving(int deck) throws DemoException {
        int p = engine.position(deck);
        long now = System.nanoTime();
        if (p != lastPosition[deck]) {
            lastPosition[deck] = p;
            lastMove[deck] = now;
        } else if (now - lastMove[deck] > 3_000_000_000L) {
            throw new DemoException("deck " + name(deck) + " stopped moving at " + StatusLine.time(p)
                    + " (the song ended early or the sound device stalled)");
        }
        return p;
    }

    private final double[] volume = new double[3];

    private double deckVolume(int deck) {
        return volume[deck];
    }

    private void setVolume(int deck, double v) {
        volume[deck] = v;
        engine.volume(deck, v);
    }

    /** Equal-power crossfade: the sum of both decks keeps its loudness. */
    private void setCrossfader(double position) {
        crossfader = position;
        setVolume(DECK_A, Math.cos(position * Math.PI / 2));
        setVolume(DECK_B, Math.sin(position * Math.PI / 2));
    }

    private void showStatus() {
        long now = System.nanoTime();
        if (now - lastStatus < STATUS_INTERVAL_NS) {
            return;
        }
        lastStatus = now;
        StringBuilder line = new StringBuilder();
        for (int deck : new int[] {DECK_A, DECK_B}) {
            int[] levels = engine.levels(deck);
            Track t = onDeck[deck];
            char state = looping[deck] ? 'L' : playing[deck] ? (volume[deck] < 0.01 ? 'c' : '>') : '.';
            line.append(name(deck)).append(state).append(' ')
                    .append(StatusLine.time(t == null ? 0 : engine.position(deck))).append(' ')
                    .append(StatusLine.bpm(t == null ? 0 : t.gridBpm() * ratio[deck])).append(" [")
                    .append(StatusLine.bar(levels[0], 5)).append('|')
                    .append(StatusLine.bar(levels[1], 5)).append("] ");
        }
        line.append(StatusLine.crossfader(crossfader, 5));
        int[] master = engine.masterLevels();
        line.append(" M[").append(StatusLine.bar(master[0], 5)).append('|').append(StatusLine.bar(master[1], 5))
                .append("] REC ").append(StatusLine.time((int) (recorder.seconds() * 1000)));
        status.show(line.toString());
    }

    static String name(int deck) {
        return deck == DECK_A ? "A" : "B";
    }

    private static void waitMs(long ms) {
        sleepMs(ms);
    }

    private static void sleepMs(double ms) {
        LockSupport.parkNanos((long) (ms * 1e6));
    }
}
