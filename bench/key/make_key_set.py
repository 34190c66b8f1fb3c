#!/usr/bin/env python3
"""Songs in known keys for the key-detection benchmark, rendered at run time.

    make_key_set.py OUTDIR [--songs N] [--seed S] [--jobs J]

Writes OUTDIR/list.tsv (path, key code, description) and the songs beside it.
Each song is a little arrangement written as a standard MIDI file (chords,
bass, melody, drums on channel 10) in one key, rendered with fluidsynth
through one of Debian's General MIDI soundfonts, detuned by up to +-30 cents
(sox speed, as a record cut or played off A = 440 would be) and stored as
WAV, FLAC or MP3 at 22.05 to 48 kHz, mono or stereo.

Key codes: 1..12 C..B major, 13..24 C..B minor, 0 no key (drums alone,
noise, silence). Harmony: major and minor (natural, harmonic), dorian
(answered minor), mixolydian (answered major) and blues (12-bar, dominant
sevenths and blue notes; answered by the quality of its tonic triad).

Two seeds give two disjoint sets: tune on one, report on the other.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SOUNDFONTS = [
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/MuseScore_General.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
]
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

# Scales as semitones above the tonic.
SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "harmonic": [0, 2, 3, 5, 7, 8, 11],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
    "mixolydian": [0, 2, 4, 5, 7, 9, 10],
    "blues": [0, 3, 5, 6, 7, 10],           # melody of a major blues
    "minorblues": [0, 3, 5, 6, 7, 10],
}
MINOR_MODES = {"minor", "harmonic", "dorian", "minorblues"}

# Chords: (root in semitones above the tonic, quality).
MAJ, MIN, DOM7, MIN7, DIM, MAJ7 = "maj", "min", "7", "m7", "dim", "maj7"
QUALITY = {MAJ: [0, 4, 7], MIN: [0, 3, 7], DOM7: [0, 4, 7, 10], MIN7: [0, 3, 7, 10],
           DIM: [0, 3, 6], MAJ7: [0, 4, 7, 11]}
PROGRESSIONS = {
    "major": [
        [(0, MAJ), (7, MAJ), (9, MIN), (5, MAJ)],
        [(0, MAJ), (5, MAJ), (7, DOM7), (0, MAJ)],
        [(2, MIN7), (7, DOM7), (0, MAJ7), (0, MAJ7)],
        [(0, MAJ), (9, MIN), (5, MAJ), (7, MAJ)],
        [(0, MAJ), (4, MIN), (5, MAJ), (7, DOM7)],
        [(5, MAJ), (7, MAJ), (0, MAJ), (0, MAJ)],
    ],
    "minor": [
        [(0, MIN), (8, MAJ), (3, MAJ), (10, MAJ)],
        [(0, MIN), (5, MIN), (7, MIN), (0, MIN)],
        [(0, MIN), (10, MAJ), (8, MAJ), (10, MAJ)],
        [(8, MAJ), (10, MAJ), (0, MIN), (0, MIN)],
        [(0, MIN7), (5, MIN7), (0, MIN7), (10, MAJ)],
    ],
    "harmonic": [
        [(0, MIN), (5, MIN), (7, DOM7), (0, MIN)],
        [(0, MIN), (8, MAJ), (7, DOM7), (7, DOM7)],
        [(0, MIN), (2, DIM), (7, DOM7), (0, MIN)],
    ],
    "dorian": [
        [(0, MIN7), (5, DOM7), (0, MIN7), (5, DOM7)],
        [(0, MIN), (2, MIN), (0, MIN), (5, MAJ)],
        [(0, MIN7), (10, MAJ), (5, MAJ), (0, MIN7)],
    ],
    "mixolydian": [
        [(0, MAJ), (10, MAJ), (5, MAJ), (0, MAJ)],
        [(0, DOM7), (10, MAJ), (0, DOM7), (5, MAJ)],
        [(0, MAJ), (0, MAJ), (10, MAJ), (5, MAJ)],
    ],
    "blues": [[(0, DOM7)] * 4 + [(5, DOM7)] * 2 + [(0, DOM7)] * 2 + [(7, DOM7), (5, DOM7), (0, DOM7), (7, DOM7)]],
    "minorblues": [[(0, MIN7)] * 4 + [(5, MIN7)] * 2 + [(0, MIN7)] * 2 + [(8, DOM7), (7, DOM7), (0, MIN7), (7, DOM7)]],
}
MODE_WEIGHTS = [("major", 5), ("minor", 3), ("harmonic", 2), ("dorian", 1), ("mixolydian", 1),
                ("blues", 1), ("minorblues", 1)]

CHORD_PROGRAMS = [0, 1, 2, 4, 5, 16, 17, 19, 24, 25, 26, 27, 48, 49, 50, 52, 61, 88, 89, 90]
BASS_PROGRAMS = [32, 33, 34, 35, 36, 38, 39, 43]
LEAD_PROGRAMS = [0, 11, 13, 22, 25, 26, 29, 40, 56, 57, 65, 66, 68, 71, 73, 80, 81]


class Track:
    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def note(self, channel, start, length, pitch, velocity):
        pitch = max(0, min(127, pitch))
        self.events.append((start, 1, bytes([0x90 | channel, pitch, velocity])))
        self.events.append((start + length, 0, bytes([0x80 | channel, pitch, 0])))

    def program(self, channel, program):
        self.events.append((0, -1, bytes([0xC0 | channel, program])))

    def encode(self):
        out = bytearray()
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            out += vlq(tick - last) + data
            last = tick
        out += vlq(0) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(tracks, bpm, division=480):
    tempo = Track()
    micro = int(60_000_000 / bpm)
    tempo.events.append((0, -2, b"\xff\x51\x03" + micro.to_bytes(3, "big")))
    chunks = [tempo.encode()] + [t.encode() for t in tracks]
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), division) + b"".join(chunks)


def compose(rng, tonic, mode, with_drums, harmony=True):
    """One song: a progression repeated, bass, melody and drums. Ticks of 480 a beat."""
    beat = 480
    bar = 4 * beat
    progression = rng.choice(PROGRESSIONS[mode])
    repeats = max(1, 12 // len(progression))
    chords = progression * repeats
    tonic_midi = 48 + tonic  # the octave of C3
    scale = SCALES[mode]
    music, drums = Track(), Track()
    music.program(0, rng.choice(CHORD_PROGRAMS))
    music.program(1, rng.choice(BASS_PROGRAMS))
    music.program(2, rng.choice(LEAD_PROGRAMS))
    style = rng.choice(["block", "arpeggio", "offbeat"])
    for index, (root, quality) in enumerate(chords):
        start = index * bar
        notes = [tonic_midi + root + i for i in QUALITY[quality]]
        notes = [n if n < tonic_midi + 12 else n - 12 for n in notes]
        if harmony:
            if style == "block":
                for n in notes:
                    music.note(0, start, bar - 20, n + 12, rng.randint(55, 75))
            elif style == "arpeggio":
                for step in range(8):
                    n = notes[step % len(notes)] + 12 * (step // len(notes) % 2)
                    music.note(0, start + step * beat // 2, beat // 2, n + 12, rng.randint(50, 75))
            else:
                for b in range(4):
                    for n in notes:
                        music.note(0, start + b * beat + beat // 2, beat // 3, n + 12, rng.randint(50, 70))
        # Bass: root on the beat, the fifth now and then.
        bass_root = tonic_midi - 12 + root
        if bass_root >= tonic_midi - 5:
            bass_root -= 12
        for b in range(4):
            n = bass_root + (7 if b == 2 and rng.random() < 0.5 else 0)
            music.note(1, start + b * beat, beat - 30, n, rng.randint(80, 100))
        # Melody: a walk over the scale, chord tones on strong beats.
        t = start
        while t < start + bar:
            length = rng.choice([beat // 2, beat, beat, beat * 3 // 2])
            if (t - start) % beat == 0 and rng.random() < 0.6:
                n = rng.choice(notes) + 12
            else:
                n = tonic_midi + 12 + rng.choice(scale) + rng.choice([0, 0, 12])
            if rng.random() > 0.1:
                music.note(2, t, length - 20, n, rng.randint(70, 100))
            t += length
    end = len(chords) * bar
    # The last chord once more, on the tonic.
    last = QUALITY[MIN if mode in MINOR_MODES else MAJ]
    for i in last:
        music.note(0, end, bar, tonic_midi + 12 + i, 70)
    music.note(1, end, bar, tonic_midi - 12, 90)
    if with_drums:
        kit = rng.choice(["rock", "four", "half"])
        for b in range((end + bar) // beat):
            t = b * beat
            if kit == "four" or b % 2 == 0:
                drums.note(9, t, 100, 36, 110)
            if b % 2 == 1 and kit != "half" or kit == "half" and b % 4 == 2:
                drums.note(9, t, 100, 38, 100)
            for h in range(2):
                drums.note(9, t + h * beat // 2, 60, 42 if rng.random() < 0.9 else 46, 70)
            if b % 16 == 15:
                drums.note(9, t, 200, rng.choice([45, 47, 48, 50]), 100)
            if b % 16 == 0:
                drums.note(9, t, 400, 49, 90)
    return [music, drums]


def drums_only(rng):
    drums = Track()
    beat = 480
    for b in range(48):
        t = b * beat
        drums.note(9, t, 100, 36, 110)
        if b % 2:
            drums.note(9, t, 100, 38, 100)
        for h in range(2):
            drums.note(9, t + h * beat // 2, 60, 42, 75)
        if b % 8 == 7:
            drums.note(9, t + beat // 2, 100, rng.choice([41, 43, 45, 47, 48, 50]), 100)
        if b % 16 == 0:
            drums.note(9, t, 400, 49, 90)
    return [drums]


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render(job):
    index, outdir, rng_seed, kind = job
    rng = random.Random(rng_seed)
    soundfont = SOUNDFONTS[index % len(SOUNDFONTS)]
    bpm = rng.randint(78, 140)
    rate = rng.choice([44100, 44100, 48000, 22050])
    channels = rng.choice([2, 2, 1])
    fmt = rng.choice(["wav", "flac", "mp3"])
    cents = rng.uniform(-30.0, 30.0)
    base = os.path.join(outdir, "song%04d" % index)
    if kind == "drums":
        tracks, code, text = drums_only(rng), 0, "drums only"
    elif kind == "noise":
        tracks, code, text = None, 0, "noise"
    else:
        tonic = rng.randrange(12)
        mode = weighted(rng, MODE_WEIGHTS)
        minor = mode in MINOR_MODES
        code = tonic + 1 + (12 if minor else 0)
        with_drums = rng.random() < 0.8
        tracks = compose(rng, tonic, mode, with_drums)
        text = "%s %s (%s%s)" % (NAMES[tonic], "minor" if minor else "major", mode, ", drums" if with_drums else "")
    raw = base + ".raw.wav"
    if tracks is None:
        run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", raw, "synth", "30", rng.choice(["whitenoise", "pinknoise", "brownnoise"]), "vol", "0.3"])
    else:
        with open(base + ".mid", "wb") as f:
            f.write(midi_file(tracks, bpm))
        run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(rate), "-F", raw, soundfont, base + ".mid"])
        os.remove(base + ".mid")
    out = base + "." + fmt
    effects = ["speed", "%.2fc" % cents] if tracks is not None else []
    # speed resamples back to the file's rate; -G guards against clipping.
    tmp = base + ".tmp.wav"
    run(["sox", "-G", raw, "-c", str(channels), "-r", str(rate), "-b", "16", tmp] + effects + ["rate", str(rate)])
    os.remove(raw)
    if fmt == "mp3":
        run(["lame", "--quiet", "-V", "4", tmp, out])
    elif fmt == "flac":
        run(["flac", "--silent", "-f", "-o", out, tmp])
    else:
        shutil.move(tmp, out)
    if os.path.exists(tmp):
        os.remove(tmp)
    description = "%s, %+.0f cents, %s, %d Hz, %d ch, %s" % (text, cents, os.path.basename(soundfont), rate, channels, fmt)
    return out, code, description


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    pick = rng.uniform(0, total)
    for value, w in pairs:
        pick -= w
        if pick <= 0:
            return value
    return pairs[-1][0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--songs", type=int, default=120)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    for tool in ("fluidsynth", "sox", "lame", "flac"):
        if not shutil.which(tool):
            sys.exit("%s is missing (Debian packages fluidsynth, sox, lame, flac)" % tool)
    os.makedirs(args.outdir, exist_ok=True)
    master = random.Random(args.seed)
    jobs = []
    for i in range(args.songs):
        # One song in twenty has no key: drums alone or noise.
        kind = "drums" if i % 20 == 7 else "noise" if i % 40 == 19 else "song"
        jobs.append((i, args.outdir, master.getrandbits(48), kind))
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(render, jobs))
    with open(os.path.join(args.outdir, "list.tsv"), "w") as f:
        for path, code, description in results:
            f.write("%s\t%d\t%s\n" % (path, code, description))
    print("%d songs in %s" % (len(results), args.outdir))


if __name__ == "__main__":
    main()
