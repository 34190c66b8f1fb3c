#!/usr/bin/env python3
"""Chooses key profiles and weights on the tuning set's profiles.

    bench_key_eval TUNE/list.tsv --dump tune.dump
    tune_profiles.py tune.dump TUNE/list.tsv

Each dump line: truth, answer, tonality, clarity, tuning (cents), 12 treble
and 12 bass values from C. Prints the tuning error against the known detune
and the weighted score of each candidate, best last. Run it on the tuning
set only: the validation set is for the report.
"""
import itertools
import math
import re
import sys

PROFILES = {
    "krumhansl": ([6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88],
                  [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]),
    "temperley": ([0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400],
                  [0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330]),
    "shaath": ([7.24, 3.50, 3.58, 2.85, 5.82, 4.56, 2.45, 6.99, 3.39, 4.56, 4.07, 4.46],
               [7.00, 3.14, 4.36, 5.41, 3.30, 4.55, 3.20, 6.67, 4.22, 3.24, 3.58, 3.27]),
    "albrecht": ([0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081],
                 [0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052]),
    # Bass lines dwell on the tonic and the fifth.
    "triad": ([1.0, 0.0, 0.2, 0.0, 0.5, 0.3, 0.0, 0.7, 0.0, 0.2, 0.0, 0.1],
              [1.0, 0.0, 0.2, 0.5, 0.0, 0.3, 0.0, 0.7, 0.2, 0.0, 0.1, 0.1]),
}


def normalise(v):
    s = sum(v)
    return [x / s for x in v]


def blend(a, b, share):
    (amaj, amin), (bmaj, bmin) = PROFILES[a], PROFILES[b]
    amaj, amin, bmaj, bmin = map(normalise, (amaj, amin, bmaj, bmin))
    return ([share * x + (1 - share) * y for x, y in zip(amaj, bmaj)],
            [share * x + (1 - share) * y for x, y in zip(amin, bmin)])


def corr(chroma, profile, tonic):
    ma = sum(chroma) / 12
    mb = sum(profile) / 12
    ab = aa = bb = 0.0
    for i in range(12):
        a = chroma[(i + tonic) % 12] - ma
        b = profile[i] - mb
        ab += a * b
        aa += a * a
        bb += b * b
    return ab / math.sqrt(aa * bb) if aa > 0 and bb > 0 else 0.0


def score(truth, answer):
    if truth == 0 or answer == 0:
        return 1.0 if truth == answer else 0.0
    if truth == answer:
        return 1.0
    tm, am = truth > 12, answer > 12
    t, a = (truth - 1) % 12, (answer - 1) % 12
    if tm == am and (a - t) % 12 in (5, 7):
        return 0.5
    if not tm and am and (t - a) % 12 == 3:
        return 0.3
    if tm and not am and (a - t) % 12 == 3:
        return 0.3
    if tm != am and t == a:
        return 0.2
    return 0.0


def best_key(song, treble, bass, bass_weight, power):
    chroma = [x ** power for x in song["chroma"]]
    low = [x ** power for x in song["bass"]]
    best, key = -1e9, 0
    for tonic in range(12):
        for minor in (0, 1):
            s = corr(chroma, treble[minor], tonic) + bass_weight * corr(low, bass[minor], tonic)
            if s > best:
                best, key = s, tonic + 1 + 12 * minor
    return key, best / (1 + bass_weight)


def main():
    songs = []
    for line in open(sys.argv[1]):
        f = line.split()
        v = list(map(float, f[5:]))
        songs.append({"truth": int(f[0]), "tonality": float(f[2]), "clarity": float(f[3]),
                      "tuning": float(f[4]), "chroma": v[:12], "bass": v[12:24]})
    if len(sys.argv) > 2:
        cents = []
        for line in open(sys.argv[2]):
            m = re.search(r"([+-]\d+) cents", line)
            cents.append(float(m.group(1)) if m else None)
        errors = [abs(s["tuning"] - c) for s, c in zip(songs, cents) if c is not None and s["truth"]]
        errors.sort()
        print("tuning error: median %.1f cents, 90th percentile %.1f, worst %.1f" % (
            errors[len(errors) // 2], errors[int(len(errors) * 0.9)], errors[-1]))
    keyed = [s for s in songs if s["truth"]]
    results = []
    names = list(PROFILES)
    candidates = [(n, n, 1.0) for n in names] + [(a, b, sh) for a, b in itertools.combinations(names[:4], 2)
                                                 for sh in (0.25, 0.5, 0.75)]
    for (a, b, share) in candidates:
        treble = blend(a, b, share)
        for bass_name in ("same", "triad", "krumhansl"):
            bass = treble if bass_name == "same" else blend(bass_name, bass_name, 1.0)
            for bass_weight in (0.0, 0.25, 0.5, 1.0, 1.5):
                for power in (0.5, 1.0, 2.0):
                    total = sum(score(s["truth"], best_key(s, treble, bass, bass_weight, power)[0]) for s in keyed)
                    exact = sum(s["truth"] == best_key(s, treble, bass, bass_weight, power)[0] for s in keyed)
                    results.append((total / len(keyed), exact / len(keyed), "%s+%s %.2f bass=%s w=%.2f p=%.1f" % (
                        a, b, share, bass_name, bass_weight, power)))
    results.sort()
    for r in results[-25:]:
        print("%.3f %.3f %s" % r)
    # No-key thresholds: tonality and clarity of keyless songs against keyed ones.
    for s in songs:
        if s["truth"] == 0:
            print("keyless: tonality %.3f clarity %.3f" % (s["tonality"], s["clarity"]))
    tonal = sorted(s["tonality"] for s in keyed)
    clear = sorted(s["clarity"] for s in keyed)
    print("keyed: tonality min %.3f 5%% %.3f; clarity min %.3f 5%% %.3f" % (
        tonal[0], tonal[len(tonal) // 20], clear[0], clear[len(clear) // 20]))


if __name__ == "__main__":
    main()
