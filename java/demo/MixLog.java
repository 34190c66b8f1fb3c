package demo;

import java.util.ArrayList;
import java.util.List;

/** What happened when in the recording, for the picture of the mix (seconds of the recording). */
final class MixLog {
    record Segment(double at, double bpm, String name) {
    }

    record Span(double from, double to, String what) {
    }

    final List<Segment> segments = new ArrayList<>();
    final List<Span> spans = new ArrayList<>();
    final List<Double> jingles = new ArrayList<>();
    final List<Double> alignmentsMs = new ArrayList<>();
    int retries;

    synchronized void segment(double at, double bpm, String name) {
        segments.add(new Segment(at, bpm, name));
    }

    synchronized void transition(double from, double to, double bpm, String incoming) {
        spans.add(new Span(from, to, "crossfade"));
        segments.add(new Segment(from, bpm, incoming));
    }

    synchronized void loop(double from, double to) {
        spans.add(new Span(from, to, "loop"));
    }

    synchronized void jingle(double at) {
        jingles.add(at);
    }

    synchronized void alignment(double errorMs, int tries) {
        alignmentsMs.add(errorMs);
        retries += tries - 1;
    }
}
