package demojob;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Short dance songs for the demo's test: a silent lead-in, then on every
 * beat a kick and a short tone burst at a frequency of the song's own, so
 * that each song's beats can be told apart in a recording of both; a bass
 * note that changes every bar marks the bars. Each is mastered to a peak
 * just below full scale.
 */
final class TestSongs {
    private TestSongs() {
    }

    /** Writes a 16-bit WAV; the first beat falls at {@code leadInSeconds}. */
    static Path write(Path file, double bpm, double seconds, double leadInSeconds, double tickHz, int rate,
            int channels) throws IOException {
        return write(file, bpm, bpm, Double.POSITIVE_INFINITY, seconds, leadInSeconds, tickHz, rate, channels, false);
    }

    /**
     * The times in seconds of a song's beats: {@code bpm} until the beat at
     * or after {@code stepSeconds}, {@code toBpm} from there on.
     */
    static double[] beats(double bpm, double toBpm, double stepSeconds, double seconds, double leadInSeconds) {
        java.util.List<Double> times = new java.util.ArrayList<>();
        double t = leadInSeconds;
        while (t < seconds) {
            times.add(t);
            t += 60.0 / (t - leadInSeconds >= stepSeconds ? toBpm : bpm);
        }
        double[] answer = new double[times.size()];
        for (int i = 0; i < answer.length; i++) {
            answer[i] = times.get(i);
        }
        return answer;
    }

    /**
     * Writes a 16-bit WAV whose tempo steps from {@code bpm} to
     * {@code toBpm} at the beat at or after {@code stepSeconds} (of music,
     * after the lead-in). With {@code offBeatBass} the bass is a plucked
     * note on every off-beat, a low-band onset half a beat from each kick,
     * and a sustained pad keeps the song dense, as dance masters are.
     */
    static Path write(Path file, double bpm, double toBpm, double stepSeconds, double seconds, double leadInSeconds,
            double tickHz, int rate, int channels, boolean offBeatBass) throws IOException {
        int frames = (int) Math.round(seconds * rate);
        double[] mono = new double[frames];
        double[] roots = {55.0, 65.41, 49.0, 41.2};
        double[] beatTimes = beats(bpm, toBpm, stepSeconds, seconds + 1, leadInSeconds);
        int lead = (int) Math.round(leadInSeconds * rate);
        int beatIndex = 0;
        for (int i = lead; i < frames; i++) {
            double now = (double) i / rate;
            while (beatIndex + 1 < beatTimes.length && beatTimes[beatIndex + 1] <= now) {
                beatIndex++;
            }
            double beat = beatTimes[beatIndex + 1] - beatTimes[beatIndex];
            double t = now - leadInSeconds;
            double inBeat = now - beatTimes[beatIndex];
            double root = roots[(beatIndex / 4) % 4];
            double kick = 0.45 * Math.exp(-inBeat * 18) * Math.sin(2 * Math.PI * (50 + 100 * Math.exp(-inBeat * 40)) * inBeat);
            // A 2 ms raised-cosine attack keeps the burst's energy near its
            // frequency, out of the other song's band.
            double attack = inBeat < 0.002 ? 0.5 - 0.5 * Math.cos(Math.PI * inBeat / 0.002) : 1.0;
            double tick = 0.3 * attack * Math.exp(-inBeat * 120) * Math.sin(2 * Math.PI * tickHz * inBeat);
            double bass;
            double chord;
            if (offBeatBass) {
                double sinceOff = inBeat - beat / 2;
                bass = sinceOff < 0 ? 0
                        : 0.3 * Math.sin(2 * Math.PI * root * 2 * sinceOff) * Math.min(1.0, sinceOff * 400)
                                * Math.exp(-sinceOff * 6);
                chord = 0.07 * (Math.sin(2 * Math.PI * root * 4 * t) + Math.sin(2 * Math.PI * root * 5 * t)
                        + Math.sin(2 * Math.PI * root * 6 * t));
            } else {
                bass = 0.12 * Math.sin(2 * Math.PI * root * t) * Math.min(1.0, inBeat * 50);
                chord = 0.04 * (Math.sin(2 * Math.PI * root * 4 * t) + Math.sin(2 * Math.PI * root * 5 * t));
            }
            // Mastered as dance music is: driven into a soft clipper, loud
            // for its peak. The burst comes after it, so that it keeps to
            // its own band.
            mono[i] = offBeatBass ? 0.8 * Math.tanh(4 * (kick + bass + chord)) + 0.4 * tick : kick + tick + bass + chord;
        }
        // Mastered loud: the peak at 0.98 of full scale, so that two songs
        // together would clip without headroom.
        double peak = 0;
        for (double v : mono) {
            peak = Math.max(peak, Math.abs(v));
        }
        double scale = 0.98 / peak;
        int bytes = frames * 2 * channels;
        ByteBuffer data = ByteBuffer.allocate(44 + bytes).order(ByteOrder.LITTLE_ENDIAN);
        data.put(new byte[] {'R', 'I', 'F', 'F'}).putInt(36 + bytes).put(new byte[] {'W', 'A', 'V', 'E'});
        data.put(new byte[] {'f', 'm', 't', ' '}).putInt(16).putShort((short) 1).putShort((short) channels);
        data.putInt(rate).putInt(rate * 2 * channels).putShort((short) (2 * channels)).putShort((short) 16);
        data.put(new byte[] {'d', 'a', 't', 'a'}).putInt(bytes);
        for (int i = 0; i < frames; i++) {
            short s = (short) Math.round(mono[i] * scale * 32767);
            for (int c = 0; c < channels; c++) {
                data.putShort(s);
            }
        }
        try (OutputStream out = Files.newOutputStream(file)) {
            out.write(data.array());
        }
        return file;
    }
}
