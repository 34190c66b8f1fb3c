package demo;

import java.nio.file.Path;

/**
 * The recording of the master through the engine's mix-down into an MP3.
 * It is finished exactly once: at the end of the mix, or by the shutdown
 * hook when the user stops the demo with Ctrl-C, so that the file is
 * always complete (flushed, tagged, closed).
 */
final class Recorder {
    private final Engine engine;
    private final Path path;
    private long startNanos;
    private boolean started;
    private boolean finished;
    private double seconds;

    Recorder(Engine engine, Path path) {
        this.engine = engine;
        this.path = path;
    }

    Path path() {
        return path;
    }

    /** Prepares the MP3 on {@code card}; nothing is recorded until {@link #start()}. */
    void open(int card, int kbps) throws DemoException {
        long result = engine.recordTo(card, path.toString(), kbps);
        if (result != 1) {
            String why = result == -29 ? "the file cannot be created there"
                    : result == -16 ? "the MP3 encoder did not start"
                    : result == -30 ? "the sound card is not there"
                    : "the engine answered code " + result;
            throw new DemoException("cannot record to '" + path + "': " + why + " (code " + result + ")");
        }
    }

    synchronized void start() {
        if (finished) {
            return;
        }
        engine.startRecording();
        startNanos = System.nanoTime();
        started = true;
    }

    /** Seconds recorded so far (0 before the start). */
    synchronized double seconds() {
        if (!started) {
            return 0;
        }
        return finished ? seconds : (System.nanoTime() - startNanos) / 1e9;
    }

    synchronized boolean started() {
        return started;
    }

    /** Finishes the file; answers false when it was already finished. */
    synchronized boolean finish() {
        if (finished) {
            return false;
        }
        seconds = started ? (System.nanoTime() - startNanos) / 1e9 : 0;
        finished = true;
        engine.finishRecording();
        return true;
    }
}
