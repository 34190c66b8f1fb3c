package demo;

import java.nio.ByteBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import com.veltrane.model.pn.BeatEvent;

import model.PlayerNative;

/**
 * The first step of the evening: every song is analysed offline before it
 * is played (length, audible region, ReplayGain, tempo and beats, key,
 * waveform overview), with a progress bar each, and the results are printed as a
 * table. The mix relies on these figures, never on the live tempo meter.
 */
final class Prepare {
    /** A sample above 1 % of full scale (-40 dBFS) counts as audible. */
    private static final float SILENCE_PERCENT = 1.0f;
    /** Resolution of the overview kept for pictures and peaks. */
    static final double OVERVIEW_MS_PER_POINT = 10.0;

    private Prepare() {
    }

    /**
     * Analyses every song; a song the analysis cannot use is left out with
     * its reason in {@code leftOut} and the others are answered.
     */
    static List<Track> analyse(List<Track> tracks, List<String> leftOut) {
        System.out.println("Prepare: analysing " + tracks.size() + (tracks.size() == 1 ? " song" : " songs")
                + " (length, audible region, loudness, tempo and beats, key, waveform)");
        List<Track> analysed = new ArrayList<>();
        for (int i = 0; i < tracks.size(); i++) {
            Track t = tracks.get(i);
            System.out.println((i + 1) + ". " + t.name);
            try {
                analyse(t);
                analysed.add(t);
            } catch (DemoException e) {
                System.out.println("   left out: " + e.getMessage());
                leftOut.add(e.getMessage());
            }
        }
        System.out.println();
        if (!analysed.isEmpty()) {
            printTable(analysed);
        }
        return analysed;
    }

    /**
     * The songs that can be mixed together, decided before the first one
     * plays: all are brought to one tempo (the mix keeps its opener's), so
     * the opener is the song that the most others can reach within the
     * tempo range (with --keep-order, the first one), and a song too far
     * from it, or too short for its bars of the mix, is left out with its
     * reason in {@code leftOut}. The opener comes first in the answer.
     */
    static List<Track> mixable(List<Track> tracks, Options options, List<String> leftOut) {
        if (tracks.isEmpty()) {
            return tracks;
        }
        int opener = 0;
        if (!options.keepOrder) {
            int most = -1;
            for (int i = 0; i < tracks.size(); i++) {
                int reach = 0;
                for (Track other : tracks) {
                    reach += Mix.withinReach(Mix.foldedRatio(tracks.get(i).gridBpm(), other)) ? 1 : 0;
                }
                if (reach > most) {
                    most = reach;
                    opener = i;
                }
            }
        }
        Track first = tracks.get(opener);
        List<Track> kept = new ArrayList<>();
        kept.add(first);
        for (Track t : tracks) {
            if (t == first) {
                continue;
            }
            double r = Mix.foldedRatio(first.gridBpm(), t);
            if (!Mix.withinReach(r)) {
                leftOut.add(String.format(Locale.ROOT,
                        "cannot mix '%s': its %.1f BPM are %.0f %% from the mix's %.1f BPM ('%s'), more than the"
                                + " %.0f %% a deck's tempo is changed by", t.path, t.gridBpm(), Math.abs(r - 1) * 100,
                        first.gridBpm(), first.name, Mix.MAX_TEMPO_CHANGE * 100));
                continue;
            }
            kept.add(t);
        }
        List<Track> answer = new ArrayList<>();
        for (Track t : kept) {
            String tooShort = Mix.tooShort(t, options);
            if (tooShort != null) {
                leftOut.add(tooShort);
            } else {
                answer.add(t);
            }
        }
        return answer;
    }

    /** The songs left out and why, printed before the mix starts. */
    static void printLeftOut(List<String> leftOut) {
        if (leftOut.isEmpty()) {
            return;
        }
        System.out.println("Left out of the mix (" + leftOut.size() + "):");
        for (String why : leftOut) {
            System.out.println("  " + why);
        }
        System.out.println();
    }

    private static void analyse(Track t) throws DemoException {
        IntBuffer one = Engine.intBuffer(1);
        IntBuffer two = Engine.intBuffer(2);
        FloatBuffer value = Engine.floatBuffer(1);

        ProgressBar bar = new ProgressBar("song length");
        long result = PlayerNative.CalcSongLengthUnicode(t.path, one, 1);
        if (result != 1 || one.get(0) <= 0) {
            throw new DemoException("cannot analyse '" + t.path + "': "
                    + (result == 1 ? "the engine found no audio in it" : Engine.openFailure(result)));
        }
        t.lengthMs = one.get(0);
        bar.done(StatusLine.time(t.lengthMs));

        bar = new ProgressBar("audible region (silence)");
        result = PlayerNative.CalcSilenceUnicode(t.path, two, 2, SILENCE_PERCENT, SILENCE_PERCENT);
        if (result != 1) {
            throw new DemoException("cannot analyse '" + t.path + "': " + Engine.openFailure(result));
        }
        t.audibleStartMs = Math.max(0, two.get(0));
        t.audibleEndMs = Math.min(t.lengthMs, two.get(1));
        if (t.audibleEndMs <= t.audibleStartMs) {
            throw new DemoException("'" + t.path + "' is silent: there is nothing to mix in it");
        }
        bar.done(StatusLine.time(t.audibleStartMs) + " .. " + StatusLine.time(t.audibleEndMs));

        bar = new ProgressBar("loudness (ReplayGain)");
        result = PlayerNative.CalcReplayGainUnicode(t.path, value, 1, bar, null);
        if (result == 1 && value.get(0) > -100) {
            t.replayGainDb = value.get(0);
            bar.done(String.format(Locale.ROOT, "%+.1f dB", t.replayGainDb));
        } else {
            bar.done("unknown (code " + result + "): played at unity gain");
        }

        bar = new ProgressBar("tempo and beats");
        List<BeatEvent> events = new ArrayList<>();
        result = PlayerNative.CalcBPMUnicode(t.path, value, 1, bar, null, 2, events);
        if (result != 1 || !(value.get(0) > 0) || events.size() < 8) {
            bar.done("no steady beat");
            throw new DemoException("cannot mix '" + t.path + "': the beat analysis found no steady beat in it"
                    + (result == 1 ? "" : " (code " + result + ")"));
        }
        t.bpm = value.get(0);
        List<Track.Beat> beats = new ArrayList<>();
        for (BeatEvent e : events) {
            beats.add(new Track.Beat(e.getKeyDown(), (int) Math.round(e.getScoreBeat())));
        }
        t.beats = beats;
        bar.done(String.format(Locale.ROOT, "%.2f BPM, %d beats, %d bars", t.bpm, beats.size(), t.downbeatCount()));

        bar = new ProgressBar("key");
        result = PlayerNative.CalcKeyUnicode(t.path, one, 1, bar);
        // A song without a key still mixes; it only gives the order no hint.
        t.key = result == 1 ? one.get(0) : 0;
        bar.done(result != 1 ? "unknown (code " + result + ")"
                : t.key == 0 ? "no clear key" : KeyOrder.name(t.key) + " (" + KeyOrder.camelot(t.key) + ")");

        t.overview = overview(t, "waveform overview");
        t.overviewMsPerPoint = OVERVIEW_MS_PER_POINT;
        int peak8 = 0;
        for (int i = 0; i < t.overview.length; i += 4) {
            peak8 = Math.max(peak8, Math.max(-t.overview[i], t.overview[i + 1]));
        }
        // The overview holds 8-bit values of the first channel: one step up
        // covers what the truncation and the other channel may add.
        t.peak = Math.min(1.0, (peak8 + 1) / 128.0);
    }

    /**
     * The engine's waveform overview of a whole file at 10 ms a point, asked
     * for in slices so that its progress bar moves; ends the bar with the
     * peak it shows.
     */
    static byte[] overview(Track t, String label) throws DemoException {
        ProgressBar bar = new ProgressBar(label);
        IntBuffer one = Engine.intBuffer(1);
        int lengthMs = t.lengthMs;
        if (lengthMs <= 0 && PlayerNative.CalcSongLengthUnicode(t.path, one, 1) == 1) {
            lengthMs = one.get(0);
        }
        long handle = PlayerNative.OpenFileUnicode(t.path);
        if (handle == 0) {
            throw new DemoException("cannot analyse '" + t.path + "': the engine could not open it for its waveform");
        }
        byte[] points;
        try {
            int count = Math.max(1, (int) Math.ceil(lengthMs / OVERVIEW_MS_PER_POINT));
            ByteBuffer buffer = ByteBuffer.allocateDirect(count * 4);
            int slices = 20;
            int perSlice = (count + slices - 1) / slices;
            for (int s = 0; s < slices; s++) {
                int first = s * perSlice;
                int n = Math.min(perSlice, count - first);
                if (n <= 0) {
                    break;
                }
                ByteBuffer slice = buffer.duplicate().position(first * 4).limit((first + n) * 4).slice();
                long result = PlayerNative.CalcWaveForm(handle, (long) (first * OVERVIEW_MS_PER_POINT), slice, n * 4,
                        OVERVIEW_MS_PER_POINT);
                if (result != 1) {
                    throw new DemoException("cannot draw the waveform of '" + t.path + "' (code " + result + ")");
                }
                bar.setValue((s + 1) * 100 / slices);
            }
            points = new byte[count * 4];
            buffer.get(0, points);
        } finally {
            PlayerNative.CloseFile(handle);
        }
        int peak8 = 0;
        for (int i = 0; i < points.length; i += 4) {
            peak8 = Math.max(peak8, Math.max(-points[i], points[i + 1]));
        }
        bar.done(String.format(Locale.ROOT, "peak %.1f dBFS", 20 * Math.log10(Math.max(1, peak8) / 128.0)));
        return points;
    }

    static void printTable(List<Track> tracks) {
        String header = String.format(Locale.ROOT, "%-3s %-28s %8s %19s %8s %6s %10s %-13s %11s %10s",
                "#", "song", "length", "audible", "tempo", "beats", "1st bar", "key", "ReplayGain", "peak");
        System.out.println(header);
        System.out.println("-".repeat(header.length()));
        for (int i = 0; i < tracks.size(); i++) {
            Track t = tracks.get(i);
            String name = t.name.length() > 28 ? t.name.substring(0, 27) + "~" : t.name;
            System.out.println(String.format(Locale.ROOT, "%-3d %-28s %8s %19s %8.2f %6d %10s %-13s %11s %10s",
                    i + 1, name, StatusLine.time(t.lengthMs),
                    StatusLine.time(t.audibleStartMs) + "-" + StatusLine.time(t.audibleEndMs),
                    t.bpm, t.beats.size(), String.format(Locale.ROOT, "%.3f s", t.firstDownbeatMs() / 1000),
                    t.key == 0 ? "-" : KeyOrder.name(t.key) + " " + KeyOrder.camelot(t.key),
                    Double.isNaN(t.replayGainDb) ? "-" : String.format(Locale.ROOT, "%+.1f dB", t.replayGainDb),
                    String.format(Locale.ROOT, "%.1f dBFS", 20 * Math.log10(t.peak))));
        }
        System.out.println();
    }
}
