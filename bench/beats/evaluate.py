#!/usr/bin/env python3
"""Scores beat trackers on a corpus that corpus.py rendered, side by side in
one run on the same files: our component (bench_beat_file), the Queen Mary
tracker (bench_qm_anchor, the library's own bar and beat chain), bpm-tools'
`bpm` (tempo only, decoded by sox as its manual shows) and aubio
(`aubio beat` for beats and time, `aubio tempo` for the tempo).

  evaluate.py CORPUS_DIR [--bin BUILD/bin] [--tool NAME=PROGRAM]... [--jobs N]
              [--only SUBSTRING] [--songs] [--ours]

Per style: Acc1 (tempo within 4 %), Acc2 (also at 2x, 3x, 1/2, 1/3),
F-measure of the beats (+-70 ms), and bar accuracy: the share of songs whose
beats are right (F >= 0.8) that also carry the right bar positions (90 % of
the matched beats). Speed is CPU time (user + system of the tool and its
children), so that a loaded machine does not skew it, as a ratio of the
audio's length, and against `bpm` on the same files.

--tool adds a further build of our component (a bench_beat_file), e.g.
before=/tmp/old/bench_beat_file, scored in its own column.
Pure Python on purpose: no module beyond the standard library.
"""
import argparse
import collections
import concurrent.futures
import glob
import os
import shlex
import shutil
import subprocess
import sys

TOLERANCE = 0.070


def run(command):
    """Output and CPU seconds of a shell command (its children included)."""
    proc = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read().decode(errors='replace')
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return out, usage.ru_utime + usage.ru_stime


def read_truth(path):
    head, beats = {}, []
    with open(path) as f:
        for line in f:
            if line.startswith('#'):
                k, _, v = line[1:].strip().partition(' ')
                head[k] = v
            elif line.strip():
                t, pos = line.split()
                beats.append((float(t), int(pos)))
    return head, beats


def median(values):
    values = sorted(values)
    if not values:
        return 0.0
    n = len(values)
    return values[n // 2] if n % 2 else 0.5 * (values[n // 2 - 1] + values[n // 2])


def acc1(estimate, truth):
    return truth > 0 and abs(estimate - truth) <= 0.04 * truth


def acc2(estimate, truth):
    return any(acc1(estimate, truth * f) for f in (1, 2, 3, 0.5, 1 / 3))


def match(detected, truth):
    """Pairs (detected index, truth index) within the tolerance, in order."""
    pairs, t = [], 0
    for i, d in enumerate(detected):
        while t < len(truth) and truth[t] < d - TOLERANCE:
            t += 1
        if t < len(truth) and abs(truth[t] - d) <= TOLERANCE:
            pairs.append((i, t))
            t += 1
    return pairs


def f_measure(detected, truth):
    if not detected and not truth:
        return 1.0
    if not detected or not truth:
        return 0.0
    m = len(match(detected, truth))
    p, r = m / len(detected), m / len(truth)
    return 2 * p * r / (p + r) if p + r else 0.0


def parse_tracker(out):
    """'bpm X ...' then 'seconds position' lines."""
    bpm, beats = 0.0, []
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'bpm':
            bpm = float(parts[1])
        else:
            beats.append((float(parts[0]), int(parts[1]) if len(parts) > 1 else 0))
    return bpm, beats


def tool_commands(args):
    tools = collections.OrderedDict()
    ours = os.path.join(args.bin, 'bench_beat_file')
    tools['vt_bd'] = ('beats', ours + ' {f}')
    for extra in args.tool:
        name, _, program = extra.partition('=')
        tools[name] = ('beats', program + ' {f}')
    if args.ours:
        return tools
    qm = os.path.join(args.bin, 'bench_qm_anchor')
    if os.path.exists(qm):
        tools['QM'] = ('beats', qm + ' {f}')
    if shutil.which('bpm') and shutil.which('sox'):
        tools['bpm'] = ('tempo', 'sox {f} -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm -m 60 -x 200')
    if shutil.which('aubio'):
        tools['aubio'] = ('aubio', 'aubio beat -i {f}')
    return tools


def evaluate_song(song, tools):
    path, truth_path = song
    head, truth = read_truth(truth_path)
    truth_times = [t for t, _ in truth]
    gaps = [b - a for a, b in zip(truth_times, truth_times[1:])]
    truth_bpm = 60.0 / median(gaps) if gaps else float(head['bpm'])
    quoted = shlex.quote(path)
    results = {}
    for name, (kind, template) in tools.items():
        out, cpu = run(template.format(f=quoted))
        r = {'cpu': cpu}
        if kind == 'beats':
            bpm, beats = parse_tracker(out)
        elif kind == 'aubio':
            beats = [(float(x), 0) for x in out.split() if x.replace('.', '', 1).isdigit()]
            tempo_out, _ = run('aubio tempo -i %s' % quoted)
            try:
                bpm = float(tempo_out.split()[0])
            except (IndexError, ValueError):
                bpm = 0.0
        else:
            try:
                bpm = float(out.split()[0])
            except (IndexError, ValueError):
                bpm = 0.0
            beats = None
        r['bpm'] = bpm
        r['acc1'] = acc1(bpm, truth_bpm)
        r['acc2'] = acc2(bpm, truth_bpm)
        if beats is not None:
            times = [t for t, _ in beats]
            r['f'] = f_measure(times, truth_times)
            if kind == 'beats':
                pairs = match(times, truth_times)
                right = sum(1 for i, t in pairs if beats[i][1] == truth[t][1])
                r['bars'] = right / len(pairs) if pairs else 0.0
        results[name] = r
    seconds = float(head['seconds'])
    return {'path': path, 'head': head, 'truth_bpm': truth_bpm, 'seconds': seconds, 'results': results}


def group_of(head):
    if head.get('change', 'none') != 'none':
        return 'tempo %s' % head['change']
    if float(head['seconds']) < 4.8:
        return 'loop < 4.8 s'
    return head['style']


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('corpus')
    ap.add_argument('--bin', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../build/bin'))
    ap.add_argument('--tool', action='append', default=[])
    ap.add_argument('--jobs', type=int, default=3)
    ap.add_argument('--only', default='')
    ap.add_argument('--songs', action='store_true', help='print one line per song')
    ap.add_argument('--ours', action='store_true', help='leave the anchors out (while tuning)')
    args = ap.parse_args()
    tools = tool_commands(args)
    songs = []
    for truth in sorted(glob.glob(os.path.join(args.corpus, '*.truth'))):
        base = truth[:-len('.truth')]
        audio = next((base + ext for ext in ('.wav', '.mp3') if os.path.exists(base + ext)), None)
        if audio and args.only in os.path.basename(base):
            songs.append((audio, truth))
    if not songs:
        sys.exit('evaluate.py: no songs in %s' % args.corpus)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        scored = list(pool.map(lambda s: evaluate_song(s, tools), songs))

    names = list(tools)
    if args.songs:
        print('%-40s %7s  ' % ('song', 'truth') + '  '.join('%-16s' % n for n in names))
        for s in scored:
            cells = []
            for n in names:
                r = s['results'][n]
                cells.append('%7.2f %s %s' % (r['bpm'], ('%.2f' % r['f']) if 'f' in r else '  - ',
                                              ('%.1f' % r['bars']) if 'bars' in r else '   '))
            print('%-40s %7.2f  ' % (os.path.basename(s['path'])[:40], s['truth_bpm']) + '  '.join('%-16s' % c for c in cells))
        print()

    groups = collections.OrderedDict()
    for s in sorted(scored, key=lambda s: group_of(s['head'])):
        groups.setdefault(group_of(s['head']), []).append(s)
    groups['ALL'] = scored

    def cell(items, name):
        rs = [s['results'][name] for s in items]
        a1 = sum(r['acc1'] for r in rs) / len(rs)
        a2 = sum(r['acc2'] for r in rs) / len(rs)
        text = '%.2f/%.2f' % (a1, a2)
        if 'f' in rs[0]:
            text += ' %.3f' % (sum(r['f'] for r in rs) / len(rs))
            if 'bars' in rs[0]:
                good = [r for r in rs if r['f'] >= 0.8]
                text += ' %s' % ('%.2f' % (sum(r['bars'] >= 0.9 for r in good) / len(good)) if good else '  - ')
        return text

    print('Acc1/Acc2 F(70 ms) bars, per style; bars: share of songs with F >= 0.8 whose bar positions are right')
    print('%-14s %3s  ' % ('style', 'n') + '  '.join('%-22s' % n for n in names))
    for group, items in groups.items():
        print('%-14s %3d  ' % (group, len(items)) + '  '.join('%-22s' % cell(items, n) for n in names))
    audio = sum(s['seconds'] for s in scored)
    print()
    print('speed (audio seconds per CPU second, decoding included):')
    for n in names:
        cpu = sum(s['results'][n]['cpu'] for s in scored)
        line = '  %-8s %8.1f x real time' % (n, audio / cpu if cpu else 0)
        if 'bpm' in tools and n != 'bpm':
            bcpu = sum(s['results']['bpm']['cpu'] for s in scored)
            line += '   %.2f x the speed of bpm' % (bcpu / cpu if cpu else 0)
        print(line)


if __name__ == '__main__':
    main()
