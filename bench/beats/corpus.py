#!/usr/bin/env python3
"""Development corpus for the beat analysis, generated at run time.

Songs are written as MIDI by this script (its own small writer), rendered
with fluidsynth through several General MIDI soundfonts, then converted with
sox (rate, channels) and lame (MP3). The truth comes from the score itself:
every beat's time and its place in the bar. Timing is humanised (notes
scatter a few milliseconds around the beat; the truth is the beat).

  corpus.py --set tuning|validation --out DIR [--quick]
  corpus.py --song STYLE --bpm BPM [--seconds S] [--rate R] [--channels C]
            [--format wav|mp3] [--soundfont NAME] [--seed N] [--to-bpm B]
            [--change step|ramp] [--bass-db DB] --out DIR

Each song gives NAME.wav or NAME.mp3 and NAME.truth: '# key value' header
lines (style, bpm, ...), then one line per beat: seconds and bar position
(1 = downbeat). The two sets share no seed: tune on one, judge on the other.
Pure Python on purpose: no module beyond the standard library.
"""
import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SOUNDFONTS = {
    'fluid': '/usr/share/sounds/sf2/FluidR3_GM.sf2',
    'musescore': '/usr/share/sounds/sf3/MuseScore_General.sf3',
    'timgm': '/usr/share/sounds/sf2/TimGM6mb.sf2',
}

DRUMS = 9
BASS, CHORD, LEAD = 0, 1, 2
KICK, RIM, SNARE, CLAP, CLOSED, PEDAL, OPEN, CRASH, RIDE, TAMB, SHAKER, LOWTOM = (
    36, 37, 38, 39, 42, 44, 46, 49, 51, 54, 70, 45)

# Four-bar progressions (root notes around the bass register).
PROGRESSIONS = [
    [45, 41, 43, 40],
    [38, 38, 46, 45],
    [43, 40, 36, 38],
    [41, 41, 36, 43],
    [40, 45, 38, 43],
]


# --- the score -----------------------------------------------------------------

class Score:
    """Notes in beats; a tempo map turns beats into seconds."""

    def __init__(self, rng, humanise_ms):
        self.rng = rng
        self.humanise = humanise_ms / 1000.0
        self.notes = []  # (beat, length_beats, channel, key, velocity)

    def hit(self, beat, channel, key, velocity, length=0.2):
        velocity = max(1, min(127, int(round(velocity + self.rng.uniform(-8, 8)))))
        self.notes.append((beat, length, channel, key, velocity))

    def chord(self, beat, root, velocity, length, channel=CHORD, minor=True):
        for interval in (12, 15 if minor else 16, 19):
            self.hit(beat, channel, root + interval, velocity, length)


class TempoMap:
    """Beat i lasts 60 / bpm(i) seconds; within a beat time runs linearly."""

    def __init__(self, beats, bpm_of_beat):
        self.starts = [0.0]
        for i in range(beats + 64):
            self.starts.append(self.starts[-1] + 60.0 / bpm_of_beat(i))

    def seconds(self, beat):
        i = int(math.floor(beat))
        if i < 0:
            return beat * (self.starts[1] - self.starts[0])
        i = min(i, len(self.starts) - 2)
        return self.starts[i] + (beat - i) * (self.starts[i + 1] - self.starts[i])


def write_midi(path, events, programs, pans):
    """SMF format 0, 2000 ticks per quarter at 60 BPM: one tick is 0.5 ms, so
    times written in seconds need no tempo map in the file."""
    tpq = 2000
    track = bytearray()

    def var(n):
        out = [n & 0x7f]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7f))
            n >>= 7
        return bytes(reversed(out))

    timed = [(0, bytes([0xff, 0x51, 3]) + (1000000).to_bytes(3, 'big'))]
    for channel, program in programs.items():
        timed.append((0, bytes([0xc0 | channel, program])))
    for channel, pan in pans.items():
        timed.append((0, bytes([0xb0 | channel, 10, pan])))
    for seconds, message in events:
        timed.append((max(0, int(round(seconds * tpq))), message))
    # Note-offs before note-ons at the same tick, so a repeated note restarts.
    timed.sort(key=lambda e: (e[0], 0 if (e[1][0] & 0xf0) == 0x80 else 1))
    now = 0
    for tick, message in timed:
        track += var(tick - now) + message
        now = tick
    track += var(0) + bytes([0xff, 0x2f, 0])
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, tpq))
        f.write(b'MTrk' + struct.pack('>I', len(track)) + track)


# --- styles: one bar at a time; b0 is the bar's first beat ---------------------

def house(s, b0, root, bar, p):
    # Off-beat bass house: kick on every beat, the bass on every "and".
    for b in range(4):
        s.hit(b0 + b, DRUMS, KICK, 118)
        s.hit(b0 + b + 0.5, DRUMS, OPEN, 72, 0.2)
        s.hit(b0 + b + 0.25, DRUMS, CLOSED, 40)
        s.hit(b0 + b + 0.75, DRUMS, CLOSED, 44)
        s.hit(b0 + b + 0.5, BASS, root - 12 + (7 if b == 3 and bar % 2 else 0), p['bass_velocity'], 0.35)
        if b % 2:
            s.hit(b0 + b, DRUMS, CLAP, 98)
    if bar % 2 == 1:
        s.chord(b0 + 1.5, root, 70, 0.3)
        s.chord(b0 + 3.5, root, 66, 0.3)


def ukg(s, b0, root, bar, p):
    # Two-step garage: no kick on 2 and 4, shuffled 16th hats, skippy bass.
    shuffle = 0.08
    for k in (0, 2.5) if bar % 2 == 0 else (0, 1.75, 2.5):
        s.hit(b0 + k, DRUMS, KICK, 115)
    for sn in (1, 3):
        s.hit(b0 + sn, DRUMS, CLAP, 100)
        s.hit(b0 + sn, DRUMS, SNARE, 80)
    for e in range(16):
        pos = e * 0.25 + (shuffle if e % 2 else 0)
        s.hit(b0 + pos, DRUMS, CLOSED, 62 if e % 4 == 2 else 38)
    for at, d in ((0, 0.6), (0.75, 0.2), (2.5, 0.5), (3.25, 0.2)):
        s.hit(b0 + at, BASS, root - 12, 100, d)
    s.chord(b0 + 0.75, root, 72, 0.2)
    s.chord(b0 + 2.25, root, 66, 0.2)


def breakbeat(s, b0, root, bar, p):
    kicks = (0, 0.5, 2.5) if bar % 4 != 3 else (0, 0.5, 2.25, 2.75)
    for k in kicks:
        s.hit(b0 + k, DRUMS, KICK, 112)
    for sn in (1, 3):
        s.hit(b0 + sn, DRUMS, SNARE, 110)
    for g in (1.75, 3.25, 3.75):
        s.hit(b0 + g, DRUMS, SNARE, 58)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 70 if e % 2 == 0 else 52)
    s.hit(b0, BASS, root - 12, 100, 1.2)
    s.hit(b0 + 2.5, BASS, root - 5, 92, 1.0)
    if bar % 2 == 0:
        s.chord(b0, root, 60, 3.8, channel=LEAD)


def funk(s, b0, root, bar, p):
    for k in (0, 0.75, 2.5) if bar % 2 == 0 else (0, 1.75, 2.5, 2.75):
        s.hit(b0 + k, DRUMS, KICK, 110)
    for sn in (1, 3):
        s.hit(b0 + sn, DRUMS, SNARE, 112)
    for g in (0.25, 1.5, 2.25, 3.75):
        s.hit(b0 + g, DRUMS, SNARE, 42)
    for e in range(16):
        s.hit(b0 + e * 0.25, DRUMS, CLOSED, 78 if e % 4 == 0 else 58 if e % 2 == 0 else 40)
    for at, off, d in ((0, 0, 0.2), (0.75, 12, 0.15), (1.5, 10, 0.15), (2.5, 0, 0.2), (3, 7, 0.15), (3.5, 10, 0.15)):
        s.hit(b0 + at, BASS, root - 12 + off, 104, d)
    for at in (0.5, 1.25, 2.5, 3.25):
        s.chord(b0 + at, root, 62, 0.12, minor=False)


def jungle(s, b0, root, bar, p):
    # A chopped break at speed with a long sub bass.
    pattern = [(0, KICK, 112), (0.5, KICK, 96), (1, SNARE, 112), (1.75, SNARE, 60), (2.25, SNARE, 55),
               (2.5, KICK, 105), (3, SNARE, 110), (3.5, SNARE, 64)]
    if bar % 4 == 3:
        pattern = pattern[:5] + [(2.75, SNARE, 90), (3.25, SNARE, 95), (3.5, SNARE, 100), (3.75, SNARE, 105)]
    for at, key, v in pattern:
        s.hit(b0 + at, DRUMS, key, v)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, RIDE if bar % 8 >= 4 else CLOSED, 60 if e % 2 == 0 else 48)
    if bar % 2 == 0:
        s.hit(b0, BASS, root - 12, 105, 7.5)
        s.chord(b0, root, 55, 7.8, channel=LEAD)


def dnb(s, b0, root, bar, p):
    for k in (0, 2.5) if bar % 2 == 0 else (0, 1.75, 2.5):
        s.hit(b0 + k, DRUMS, KICK, 116)
    for sn in (1, 3):
        s.hit(b0 + sn, DRUMS, SNARE, 114)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 64 if e % 2 else 50)
    for e in range(16):
        s.hit(b0 + e * 0.25, DRUMS, SHAKER, 34)
    s.hit(b0, BASS, root - 12, 102, 2.4)
    s.hit(b0 + 2.5, BASS, root - 10, 96, 1.4)
    if bar % 4 == 0:
        s.chord(b0, root, 58, 15.5, channel=LEAD)


def dembow(s, b0, root, bar, p):
    for b in range(4):
        s.hit(b0 + b, DRUMS, KICK, 112)
        s.hit(b0 + b, BASS, root - 12, 92, 0.6)
    for sn in (0.75, 1.5, 2.75, 3.5):
        s.hit(b0 + sn, DRUMS, SNARE, 102)
        s.hit(b0 + sn, DRUMS, RIM, 80)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 52)
    s.chord(b0, root, 60, 1.8)
    s.chord(b0 + 2, root, 56, 1.8)


def reggae(s, b0, root, bar, p):
    # One-drop: kick and rim on beat three only, the skank on every "and".
    s.hit(b0 + 2, DRUMS, KICK, 116)
    s.hit(b0 + 2, DRUMS, RIM, 100)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 58 if e % 2 else 42)
    for b in range(4):
        s.chord(b0 + b + 0.5, root, 84, 0.18)
    s.hit(b0, BASS, root - 12, 104, 1.3)
    s.hit(b0 + 1.5, BASS, root - 5, 94, 0.4)
    s.hit(b0 + 2.5, BASS, root - 12, 94, 0.9)


def swing(s, b0, root, bar, p):
    swung = 2.0 / 3.0
    walk = (0, 4, 7, 9) if bar % 2 == 0 else (12, 9, 7, 4)
    for b in range(4):
        s.hit(b0 + b, DRUMS, RIDE, 88 if b % 2 else 72)
        if b % 2:
            s.hit(b0 + b + swung, DRUMS, RIDE, 62)
            s.hit(b0 + b, DRUMS, PEDAL, 78)
        s.hit(b0 + b, BASS, root - 12 + walk[b], 100, 0.9)
    if bar % 2 == 0:
        s.hit(b0, DRUMS, KICK, 64)
    s.chord(b0 + 1 + swung, root, 58, 0.3)
    if bar % 4 == 1:
        s.hit(b0 + 3 + swung, DRUMS, SNARE, 60)


def halftime(s, b0, root, bar, p):
    # The snare on three: the pulse reads at half the written tempo.
    s.hit(b0, DRUMS, KICK, 120)
    if bar % 2 == 1:
        s.hit(b0 + 3.5, DRUMS, KICK, 96)
    s.hit(b0 + 2, DRUMS, SNARE, 118)
    s.hit(b0 + 2, DRUMS, CLAP, 90)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 62 if e % 2 == 0 else 44)
    s.hit(b0, BASS, root - 12, 106, 1.8)
    s.hit(b0 + 2.5, BASS, root - 12 + 3, 96, 1.2)


def trap(s, b0, root, bar, p):
    # Long 808 notes on a syncopated kick, the clap on three, hats in 16ths
    # with triplet rolls.
    for k, d in ((0, 1.4), (1.5, 0.9), (2.75, 1.1)) if bar % 2 == 0 else ((0, 0.7), (0.75, 1.2), (2.5, 1.3)):
        s.hit(b0 + k, DRUMS, KICK, 112)
        s.hit(b0 + k, BASS, root - 12, 108, d)
    s.hit(b0 + 2, DRUMS, CLAP, 114)
    s.hit(b0 + 2, DRUMS, SNARE, 90)
    for e in range(16):
        if bar % 2 == 1 and 12 <= e < 16:
            continue
        s.hit(b0 + e * 0.25, DRUMS, CLOSED, 60 if e % 2 == 0 else 40)
    if bar % 2 == 1:
        for t in range(6):
            s.hit(b0 + 3 + t / 6.0, DRUMS, CLOSED, 45 + 6 * t)
    if bar % 4 == 0:
        s.chord(b0, root + 12, 50, 7.8, channel=LEAD)


def hiphop(s, b0, root, bar, p):
    # Boom bap at a slow tempo, swung 16ths.
    for k in (0, 2.5) if bar % 2 == 0 else (0, 0.75, 2.5):
        s.hit(b0 + k, DRUMS, KICK, 114)
    for sn in (1, 3):
        s.hit(b0 + sn, DRUMS, SNARE, 112)
    for e in range(8):
        s.hit(b0 + e * 0.5, DRUMS, CLOSED, 70 if e % 2 == 0 else 50)
        s.hit(b0 + e * 0.5 + 0.33, DRUMS, CLOSED, 30)
    s.hit(b0, BASS, root - 12, 100, 1.8)
    s.hit(b0 + 2.5, BASS, root - 7, 92, 1.2)
    s.chord(b0, root, 54, 3.8)


STYLES = {
    # name: (bar function, tempo range, programs bass/chord/lead choices)
    'house': (house, (118, 130), ([38, 39, 33], [4, 5, 81], [89, 90])),
    'ukg': (ukg, (128, 138), ([38, 39, 87], [4, 81, 5], [89, 91])),
    'breakbeat': (breakbeat, (120, 140), ([38, 33, 34], [81, 29, 4], [89, 50])),
    'funk': (funk, (92, 118), ([36, 37, 33], [7, 4, 27], [61, 62])),
    'jungle': (jungle, (158, 176), ([38, 39], [89, 88], [89, 95])),
    'dnb': (dnb, (170, 178), ([38, 39, 87], [81, 89], [89, 90])),
    'dembow': (dembow, (88, 105), ([38, 33], [4, 5], [81, 89])),
    'reggae': (reggae, (64, 92), ([33, 34], [16, 17, 4], [89, 19])),
    'swing': (swing, (96, 200), ([32, 33], [0, 4], [65, 66])),
    'halftime': (halftime, (138, 176), ([38, 39], [89, 81], [90, 95])),
    'trap': (trap, (130, 160), ([38, 39], [89, 4], [80, 89])),
    'hiphop': (hiphop, (78, 96), ([33, 34], [4, 0], [89, 48])),
}


# --- rendering -----------------------------------------------------------------

def have(tool):
    return shutil.which(tool) is not None


def render_song(out_dir, name, style, bpm, seconds, rate, channels, fmt, soundfont, seed,
                to_bpm=None, change=None, bass_db=None, humanise_ms=6.0, breakdown=True, tmp=None):
    rng = random.Random(seed)
    bar_fn, _, programs = STYLES[style]
    beats_total = max(4, int(seconds * max(bpm, to_bpm or bpm) / 60.0) + 8)

    if change == 'step':
        step_at = 4 * max(4, int(beats_total / 8))  # a whole bar near the middle

        def bpm_of(i):
            return bpm if i < step_at else to_bpm
    elif change == 'ramp':
        ramp_from, ramp_len = 4 * max(2, int(beats_total / 16)), 4 * max(4, int(beats_total / 10))

        def bpm_of(i):
            if i < ramp_from:
                return bpm
            if i >= ramp_from + ramp_len:
                return to_bpm
            return bpm + (to_bpm - bpm) * (i - ramp_from) / ramp_len
    else:
        def bpm_of(i):
            return bpm
    tempo = TempoMap(beats_total, bpm_of)

    params = {'bass_velocity': 96}
    if bass_db is not None:
        # MIDI velocity is roughly 40 dB over 127 steps (squared law).
        params['bass_velocity'] = max(1, min(127, int(round(118 * 10 ** (bass_db / 40.0)))))
    progression = PROGRESSIONS[rng.randrange(len(PROGRESSIONS))]
    s = Score(rng, humanise_ms)
    bars = 0
    while tempo.seconds(bars * 4 + 4) <= seconds:
        bars += 1
    # A breakdown of four bars without drums in longer songs: the grid must
    # run through it.
    breakdown_bars = set(range(16, 20)) if breakdown and bars >= 28 else set()
    for bar in range(bars):
        root = progression[bar % 4]
        before = len(s.notes)
        bar_fn(s, bar * 4, root, bar, params)
        if bar in breakdown_bars:
            kept = [n for n in s.notes[before:] if n[2] != DRUMS]
            del s.notes[before:]
            s.notes.extend(kept)
            s.chord(bar * 4, root, 70, 3.9, channel=LEAD)
        if bar % 8 == 0 and bar not in breakdown_bars:
            s.hit(bar * 4, DRUMS, CRASH, 84, 1)

    events = []
    for beat, length, channel, key, velocity in s.notes:
        start = tempo.seconds(beat) + rng.gauss(0, s.humanise)
        end = tempo.seconds(beat + length)
        start = max(0.0, start)
        end = max(start + 0.02, end)
        if start >= seconds:
            continue
        events.append((start, bytes([0x90 | channel, key, velocity])))
        events.append((min(end, seconds), bytes([0x80 | channel, key, 0])))
    prog = {BASS: rng.choice(programs[0]), CHORD: rng.choice(programs[1]), LEAD: rng.choice(programs[2])}
    pans = {BASS: 64, CHORD: 64 + rng.randint(-30, 30), LEAD: 64 + rng.randint(-30, 30)}

    midi = os.path.join(tmp, name + '.mid')
    raw = os.path.join(tmp, name + '.raw.wav')
    write_midi(midi, events, prog, pans)
    reverb = '1' if rng.random() < 0.5 else '0'
    subprocess.run(['fluidsynth', '-ni', '-q', '-R', reverb, '-C', '0', '-g', '0.5', '-r', str(rate),
                    '-F', raw, SOUNDFONTS[soundfont], midi], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wav = os.path.join(out_dir if fmt == 'wav' else tmp, name + '.wav')
    # fluidsynth stops at the last event: pad, then cut to the exact length
    # (a loop's length is its tempo).
    subprocess.run(['sox', '-q', raw, '-b', '16', '-c', str(channels), wav, 'pad', '0', '2', 'trim', '0',
                    '%.6f' % seconds, 'gain', '-n', '-1'], check=True)
    path = wav
    if fmt == 'mp3':
        path = os.path.join(out_dir, name + '.mp3')
        subprocess.run(['lame', '--quiet', '-b', rng.choice(['128', '192', '320']), wav, path], check=True)

    with open(os.path.join(out_dir, name + '.truth'), 'w') as f:
        f.write('# style %s\n# bpm %.3f\n# to_bpm %.3f\n# change %s\n# seconds %.3f\n# rate %d\n'
                '# channels %d\n# format %s\n# soundfont %s\n# seed %d\n' %
                (style, bpm, to_bpm or bpm, change or 'none', seconds, rate, channels, fmt, soundfont, seed))
        for i in range(bars * 4):
            t = tempo.seconds(i)
            if t < seconds:
                f.write('%.4f %d\n' % (t, i % 4 + 1))
    return path


def corpus_plan(which, quick):
    """(name, kwargs) per song. Tuning and validation draw from their own seeds."""
    seed = {'tuning': 1103, 'validation': 90210}[which]
    rng = random.Random(seed)
    fonts = list(SOUNDFONTS)
    rates = [22050, 44100, 48000]
    plan = []
    per_style = 2 if quick else 4
    for style, (_, (low, high), _) in STYLES.items():
        for k in range(per_style):
            plan.append((style, dict(style=style, bpm=round(rng.uniform(low, high), 1),
                                     seconds=round(rng.uniform(35, 70), 1))))
    # Off-beat bass house with the bass level below the kick.
    for db in (-12, -6, 0):
        plan.append(('house', dict(style='house', bpm=round(rng.uniform(120, 128), 1), seconds=45.0, bass_db=db)))
    # Tempo steps and ramps.
    for style, change in (('house', 'step'), ('breakbeat', 'step'), ('funk', 'ramp'), ('house', 'ramp'),
                          ('dnb', 'step'), ('hiphop', 'ramp')):
        low, high = STYLES[style][1]
        b = round(rng.uniform(low, high), 1)
        to = round(b * rng.choice([0.94, 0.96, 1.04, 1.06]), 1)
        plan.append((style, dict(style=style, bpm=b, to_bpm=to, change=change, seconds=60.0)))
    # One-bar and two-bar loops, under 4.8 s.
    for style in ('house', 'breakbeat', 'funk', 'dembow'):
        low, high = STYLES[style][1]
        b = round(rng.uniform(low, high), 1)
        bars_ = rng.choice([1, 2])
        # WAV: an MP3's frames pad its length, and a loop's length is its tempo.
        plan.append((style, dict(style=style, bpm=b, seconds=bars_ * 240.0 / b, breakdown=False, fmt='wav')))
    songs = []
    for i, (style, kw) in enumerate(plan):
        kw.setdefault('rate', rng.choice(rates))
        kw.setdefault('channels', rng.choice([1, 2, 2]))
        kw.setdefault('fmt', rng.choice(['wav', 'mp3']))
        kw.setdefault('soundfont', fonts[i % len(fonts)])
        kw.setdefault('seed', rng.randrange(1, 10 ** 6))
        tag = kw.get('change') or ('loop' if kw['seconds'] < 4.8 else '')
        name = '%s-%03d-%s%s-%.1f' % (which[:3], i, style, '-' + tag if tag else '', kw['bpm'])
        songs.append((name, kw))
    return songs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--set', choices=['tuning', 'validation'])
    ap.add_argument('--quick', action='store_true')
    ap.add_argument('--out', required=True)
    ap.add_argument('--song', choices=sorted(STYLES))
    ap.add_argument('--name')
    ap.add_argument('--bpm', type=float)
    ap.add_argument('--to-bpm', type=float)
    ap.add_argument('--change', choices=['step', 'ramp'])
    ap.add_argument('--seconds', type=float, default=40.0)
    ap.add_argument('--rate', type=int, default=44100)
    ap.add_argument('--channels', type=int, default=2)
    ap.add_argument('--format', default='wav', choices=['wav', 'mp3'])
    ap.add_argument('--soundfont', default='timgm', choices=sorted(SOUNDFONTS))
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--bass-db', type=float)
    ap.add_argument('--humanise-ms', type=float, default=6.0)
    ap.add_argument('--no-breakdown', action='store_true')
    args = ap.parse_args()
    for tool in ('fluidsynth', 'sox', 'lame'):
        if not have(tool):
            sys.exit('corpus.py: %s not found (Debian: fluidsynth, sox, lame)' % tool)
    os.makedirs(args.out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='beat_corpus_')
    try:
        if args.song:
            name = args.name or '%s-%.1f' % (args.song, args.bpm)
            print(render_song(args.out, name, args.song, args.bpm, args.seconds, args.rate, args.channels,
                              args.format, args.soundfont, args.seed, args.to_bpm, args.change, args.bass_db,
                              args.humanise_ms, not args.no_breakdown, tmp))
            return
        if not args.set:
            sys.exit('corpus.py: --set or --song is needed')
        for name, kw in corpus_plan(args.set, args.quick):
            render_song(args.out, name, tmp=tmp, **kw)
            print(name, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
