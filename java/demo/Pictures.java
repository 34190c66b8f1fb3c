package demo;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;

import javax.imageio.ImageIO;

/**
 * The pictures of the evening, drawn with the JDK's own imaging: per song
 * its waveform overview with the beat grid, downbeats and audible region;
 * for the recording its waveform with the tempo over time measured from it.
 */
final class Pictures {
    static final int TRACK_WIDTH = 1000;
    static final int TRACK_HEIGHT = 260;
    static final int MIX_WIDTH = 1000;
    static final int MIX_HEIGHT = 380;

    private static final Color BACKGROUND = new Color(0x15, 0x18, 0x1e);
    private static final Color PANEL = new Color(0x1d, 0x22, 0x2b);
    private static final Color WAVE_PEAK = new Color(0x3f, 0x8f, 0xd8);
    private static final Color WAVE_MEAN = new Color(0x9c, 0xd3, 0xff);
    private static final Color BEAT = new Color(255, 255, 255, 45);
    private static final Color DOWNBEAT = new Color(0xff, 0xa0, 0x30, 190);
    private static final Color SILENT = new Color(0, 0, 0, 150);
    private static final Color EDGE = new Color(0x5c, 0xe0, 0x7a);
    private static final Color TEXT = new Color(0xe8, 0xea, 0xee);
    private static final Color DIM = new Color(0x90, 0x96, 0xa0);
    private static final Color TEMPO = new Color(0xff, 0x6b, 0x6b);
    private static final Color PLAN = new Color(0xff, 0xd8, 0x4a);
    private static final Color CROSSFADE = new Color(0x5c, 0xe0, 0x7a, 40);
    private static final Color LOOP = new Color(0xc0, 0x7a, 0xff, 60);

    private Pictures() {
    }

    /** A file name for a song's picture: its name without the extension, made safe. */
    static Path trackPicture(Path folder, int index, Track t) {
        String base = t.name.replaceFirst("\\.[^.]+$", "").replaceAll("[^\\p{L}\\p{N}._-]+", "_");
        return folder.resolve(String.format(Locale.ROOT, "deckdemo-%d-%s.png", index + 1, base));
    }

    static void drawTrack(Track t, Path file) throws DemoException {
        BufferedImage image = new BufferedImage(TRACK_WIDTH, TRACK_HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = start(image);
        int left = 10;
        int top = 34;
        int width = TRACK_WIDTH - 20;
        int height = TRACK_HEIGHT - top - 26;
        g.setColor(PANEL);
        g.fillRect(left, top, width, height);
        double msPerPixel = t.lengthMs / (double) width;

        drawWave(g, t.overview, t.overviewMsPerPoint, msPerPixel, left, top, width, height);

        // Beats, with the downbeats taller and in colour.
        for (Track.Beat b : t.beats) {
            int x = left + (int) Math.round(b.ms() / msPerPixel);
            if (b.inBar() == 1) {
                g.setColor(DOWNBEAT);
                g.setStroke(new BasicStroke(1.4f));
                g.drawLine(x, top, x, top + height);
            } else {
                g.setColor(BEAT);
                g.setStroke(new BasicStroke(1f));
                g.drawLine(x, top + height / 4, x, top + height * 3 / 4);
            }
        }
        // What lies outside the audible region is darkened, its edges marked.
        int a = left + (int) Math.round(t.audibleStartMs / msPerPixel);
        int z = left + (int) Math.round(t.audibleEndMs / msPerPixel);
        g.setColor(SILENT);
        g.fillRect(left, top, Math.max(0, a - left), height);
        g.fillRect(z, top, Math.max(0, left + width - z), height);
        g.setColor(EDGE);
        g.setStroke(new BasicStroke(2f));
        g.drawLine(a, top, a, top + height);
        g.drawLine(z, top, z, top + height);

        timeAxis(g, t.lengthMs / 1000.0, left, top + height, width);
        text(g, String.format(Locale.ROOT, "%s   %.2f BPM   %d bars   %s   ReplayGain %s", t.name, t.gridBpm(),
                t.downbeatCount(), StatusLine.time(t.lengthMs),
                Double.isNaN(t.replayGainDb) ? "-" : String.format(Locale.ROOT, "%+.1f dB", t.replayGainDb)),
                left, 22, TEXT, 15f);
        legend(g, TRACK_WIDTH - 10, 22, new String[] {"downbeat", "beat", "audible region"},
                new Color[] {DOWNBEAT, new Color(255, 255, 255, 120), EDGE});
        g.dispose();
        write(image, file);
    }

    /**
     * The recording: its waveform above, the tempo measured from its beats
     * below (dots, each the tempo over the eight beats around it) against
     * the tempo the decks were set to (line), crossfades and the loop shaded.
     */
    static void drawMix(byte[] overview, double msPerPoint, double seconds, List<Track.Beat> beats, MixLog log,
            Path file) throws DemoException {
        BufferedImage image = new BufferedImage(MIX_WIDTH, MIX_HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = start(image);
        int left = 52;
        int width = MIX_WIDTH - left - 10;
        int waveTop = 34;
        int waveHeight = 110;
        int tempoTop = waveTop + waveHeight + 16;
        int tempoHeight = MIX_HEIGHT - tempoTop - 28;
        double msPerPixel = seconds * 1000 / width;

        g.setColor(PANEL);
        g.fillRect(left, waveTop, width, waveHeight);
        g.fillRect(left, tempoTop, width, tempoHeight);
        for (MixLog.Span s : log.spans) {
            g.setColor(s.what().equals("loop") ? LOOP : CROSSFADE);
            int x0 = left + (int) Math.round(s.from() * 1000 / msPerPixel);
            int x1 = left + (int) Math.round(s.to() * 1000 / msPerPixel);
            g.fillRect(x0, waveTop, Math.max(1, x1 - x0), waveHeight);
            g.fillRect(x0, tempoTop, Math.max(1, x1 - x0), tempoHeight);
        }
        drawWave(g, overview, msPerPoint, msPerPixel, left, waveTop, width, waveHeight);
        for (double at : log.jingles) {
            int x = left + (int) Math.round(at * 1000 / msPerPixel);
            g.setColor(PLAN);
            g.fillPolygon(new int[] {x - 5, x + 5, x}, new int[] {waveTop, waveTop, waveTop + 8}, 3);
        }

        // The tempo scale: the planned tempos ± 4 BPM, or wider where the measurement strays.
        double[] local = localTempo(beats);
        double lo = Double.MAX_VALUE;
        double hi = -Double.MAX_VALUE;
        for (MixLog.Segment s : log.segments) {
            lo = Math.min(lo, s.bpm());
            hi = Math.max(hi, s.bpm());
        }
        if (lo > hi) {
            lo = 120;
            hi = 120;
        }
        lo = Math.floor(lo - 4);
        hi = Math.ceil(hi + 4);
        g.setFont(g.getFont().deriveFont(11f));
        for (double bpm = Math.ceil(lo); bpm <= hi; bpm += hi - lo > 12 ? 4 : 2) {
            int y = tempoY(bpm, lo, hi, tempoTop, tempoHeight);
            g.setColor(new Color(255, 255, 255, 25));
            g.drawLine(left, y, left + width, y);
            text(g, String.format(Locale.ROOT, "%.0f", bpm), 12, y + 4, DIM, 11f);
        }
        // Planned tempo as steps.
        g.setColor(PLAN);
        g.setStroke(new BasicStroke(1.5f));
        for (int i = 0; i < log.segments.size(); i++) {
            MixLog.Segment s = log.segments.get(i);
            double end = i + 1 < log.segments.size() ? log.segments.get(i + 1).at() : seconds;
            int y = tempoY(s.bpm(), lo, hi, tempoTop, tempoHeight);
            g.drawLine(left + (int) (s.at() * 1000 / msPerPixel), y, left + (int) (end * 1000 / msPerPixel), y);
        }
        // Measured tempo, one dot a beat; values off the scale sit on its edge.
        g.setColor(TEMPO);
        for (int i = 0; i < beats.size(); i++) {
            if (Double.isNaN(local[i])) {
                continue;
            }
            int x = left + (int) Math.round(beats.get(i).ms() / msPerPixel);
            double v = Math.max(lo, Math.min(hi, local[i]));
            int y = tempoY(v, lo, hi, tempoTop, tempoHeight);
            g.fillOval(x - 2, y - 2, 4, 4);
        }
        timeAxis(g, seconds, left, tempoTop + tempoHeight, width);
        text(g, "BPM", 12, tempoTop + 12, DIM, 11f);
        text(g, String.format(Locale.ROOT, "The recorded mix   %s   tempo measured from its beats", StatusLine.time(
                (int) (seconds * 1000))), left, 22, TEXT, 15f);
        legend(g, MIX_WIDTH - 10, 22, new String[] {"measured tempo", "deck tempo", "crossfade", "loop", "jingle"},
                new Color[] {TEMPO, PLAN, new Color(0x5c, 0xe0, 0x7a), new Color(0xc0, 0x7a, 0xff), PLAN});
        g.dispose();
        write(image, file);
    }

    /** Tempo at each beat from the eight beat intervals around it (NaN near gaps). */
    static double[] localTempo(List<Track.Beat> beats) {
        double[] bpm = new double[beats.size()];
        for (int i = 0; i < beats.size(); i++) {
            int from = Math.max(0, i - 4);
            int to = Math.min(beats.size() - 1, i + 4);
            if (to - from < 4) {
                bpm[i] = Double.NaN;
                continue;
            }
            bpm[i] = 60000.0 * (to - from) / (beats.get(to).ms() - beats.get(from).ms());
        }
        return bpm;
    }

    private static int tempoY(double bpm, double lo, double hi, int top, int height) {
        return top + (int) Math.round((hi - bpm) / (hi - lo) * height);
    }

    private static void drawWave(Graphics2D g, byte[] overview, double msPerPoint, double msPerPixel, int left,
            int top, int width, int height) {
        int points = overview.length / 4;
        int mid = top + height / 2;
        double scale = height / 2.0 / 128.0;
        for (int x = 0; x < width; x++) {
            int p0 = (int) (x * msPerPixel / msPerPoint);
            int p1 = Math.max(p0 + 1, (int) ((x + 1) * msPerPixel / msPerPoint));
            int min = 0;
            int max = 0;
            double negSum = 0;
            double posSum = 0;
            int n = 0;
            for (int p = p0; p < p1 && p < points; p++) {
                min = Math.min(min, overview[4 * p]);
                max = Math.max(max, overview[4 * p + 1]);
                negSum += overview[4 * p + 2];
                posSum += overview[4 * p + 3];
                n++;
            }
            if (n == 0) {
                continue;
            }
            g.setColor(WAVE_PEAK);
            g.drawLine(left + x, mid - (int) Math.round(max * scale), left + x, mid - (int) Math.round(min * scale));
            g.setColor(WAVE_MEAN);
            g.drawLine(left + x, mid - (int) Math.round(posSum / n * scale), left + x,
                    mid - (int) Math.round(negSum / n * scale));
        }
    }

    private static void timeAxis(Graphics2D g, double seconds, int left, int y, int width) {
        double step = seconds > 600 ? 60 : seconds > 180 ? 30 : seconds > 60 ? 10 : 5;
        for (double s = 0; s <= seconds; s += step) {
            int x = left + (int) Math.round(s / seconds * width);
            g.setColor(DIM);
            g.drawLine(x, y, x, y + 4);
            text(g, StatusLine.time((int) (s * 1000)).replaceFirst("\\.\\d$", ""), x - 12, y + 17, DIM, 11f);
        }
    }

    private static void legend(Graphics2D g, int right, int y, String[] names, Color[] colours) {
        int x = right;
        for (int i = names.length - 1; i >= 0; i--) {
            int w = textWidth(g, names[i], 11f);
            x -= w;
            text(g, names[i], x, y, DIM, 11f);
            x -= 14;
            g.setColor(colours[i]);
            g.fillRect(x, y - 9, 10, 10);
            x -= 14;
        }
    }

    private static Graphics2D start(BufferedImage image) {
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setColor(BACKGROUND);
        g.fillRect(0, 0, image.getWidth(), image.getHeight());
        return g;
    }

    // Text needs a font from the system; a machine without one gets the
    // pictures without their labels rather than no pictures.
    private static boolean fontsMissing;

    private static void text(Graphics2D g, String s, int x, int y, Color colour, float size) {
        if (fontsMissing) {
            return;
        }
        try {
            g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 1).deriveFont(size));
            g.setColor(colour);
            g.drawString(s, x, y);
        } catch (RuntimeException | Error e) {
            fontsMissing = true;
        }
    }

    private static int textWidth(Graphics2D g, String s, float size) {
        if (fontsMissing) {
            return 6 * s.length();
        }
        try {
            return g.getFontMetrics(new Font(Font.SANS_SERIF, Font.PLAIN, 1).deriveFont(size)).stringWidth(s);
        } catch (RuntimeException | Error e) {
            fontsMissing = true;
            return 6 * s.length();
        }
    }

    private static void write(BufferedImage image, Path file) throws DemoException {
        try {
            Files.deleteIfExists(file);
            if (!ImageIO.write(image, "png", file.toFile())) {
                throw new IOException("no PNG writer");
            }
        } catch (IOException e) {
            throw new DemoException("cannot write the picture " + file + ": " + e.getMessage());
        }
    }
}
