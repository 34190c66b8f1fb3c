#!/usr/bin/env bash
# Generates the seed corpus of every fuzz target into OUT/<target>: short
# tones in each family's formats (made here with sox, lame, flac, oggenc,
# opusenc, ffmpeg and a few bytes of Python for MIDI and modules), each
# behind the two bytes that choose the name's extension and the open mode,
# in every mode; and command texts for the command target.
set -euo pipefail
out="$1"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

sox -n -r 22050 -c 1 -b 16 "$tmp/s.wav" synth 0.2 sine 440
sox -n -r 44100 -c 2 -b 24 "$tmp/s24.wav" synth 0.1 sine 440 sine 660
sox "$tmp/s.wav" "$tmp/s.aiff"
sox "$tmp/s.wav" "$tmp/s.au"
lame --quiet -b 32 "$tmp/s.wav" "$tmp/s.mp3"
ffmpeg -loglevel quiet -y -i "$tmp/s.wav" -c:a mp2 -b:a 64k "$tmp/s.mp2"
flac -s -f "$tmp/s.wav" -o "$tmp/s.flac"
flac -s -f "$tmp/s24.wav" -o "$tmp/s24.flac"
oggenc -Q "$tmp/s.wav" -o "$tmp/s.ogg"
opusenc --quiet "$tmp/s.wav" "$tmp/s.opus"
# Chained streams: two links one after the other, as radio rips have them.
sox -n -r 22050 -c 1 -b 16 "$tmp/t.wav" synth 0.1 sine 660
oggenc -Q "$tmp/t.wav" -o "$tmp/t.ogg"
cat "$tmp/s.ogg" "$tmp/t.ogg" > "$tmp/chain.ogg"
ffmpeg -loglevel quiet -y -i "$tmp/s.wav" -c:a aac -b:a 32k "$tmp/s.m4a"
ffmpeg -loglevel quiet -y -i "$tmp/s.wav" -c:a aac -b:a 32k -f adts "$tmp/s.aac"
python3 - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
# A format-0 MIDI file: one track, a few notes.
ev = b"\x00\xff\x51\x03\x07\xa1\x20"
for n in (60, 64, 67):
    ev += b"\x00\x90" + bytes([n, 100]) + b"\x60\x80" + bytes([n, 0])
ev += b"\x00\xff\x2f\x00"
open(f"{d}/s.mid", "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(ev)) + ev)
# A 4-channel ProTracker module: one square-wave sample, one pattern.
title = b"seed".ljust(20, b"\0")
smp = b"square".ljust(22, b"\0") + struct.pack(">HBBHH", 16, 0, 64, 0, 16)
samples = smp + (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
pattern = bytearray(64 * 4 * 4)
for row in range(0, 64, 4):
    period = 428
    pattern[row * 16:row * 16 + 4] = bytes([0x00 | (period >> 8), period & 0xff, 0x10, 0x00])
data = bytes((100 if i < 16 else 156) for i in range(32))
open(f"{d}/s.mod", "wb").write(title + samples + bytes([1, 127]) + bytes(128) + b"M.K." + bytes(pattern) + data)
PY

# seed TARGET FILE EXTENSION-INDEX
seed() {
  local target="$1" file="$2" ext="$3" m
  mkdir -p "$out/$target"
  for m in 0 1 2 3; do
    { printf "\\x$(printf %02x $((ext + 16 * m)))\\x$(printf %02x $((37 * m + 5)))"; cat "$tmp/$file"; } \
      > "$out/$target/seed-$file-$m"
  done
}
# The "any" target's extension list: mp3 mp2 wav flac ogg opus aiff mod xm it s3m mid m4a aac bin.
seed fuzz_decode_any s.mp3 0; seed fuzz_decode_any s.mp2 1; seed fuzz_decode_any s.wav 2
seed fuzz_decode_any s.flac 3; seed fuzz_decode_any s.ogg 4; seed fuzz_decode_any s.opus 5
seed fuzz_decode_any s.aiff 6; seed fuzz_decode_any s.mod 7; seed fuzz_decode_any s.mid 11
seed fuzz_decode_any s.m4a 12; seed fuzz_decode_any s.aac 13
seed fuzz_decode_mpeg s.mp3 0; seed fuzz_decode_mpeg s.mp2 1
seed fuzz_decode_flac s.flac 0; seed fuzz_decode_flac s24.flac 0
seed fuzz_decode_ogg s.ogg 0; seed fuzz_decode_ogg s.opus 1; seed fuzz_decode_ogg chain.ogg 0
seed fuzz_decode_sndfile s.wav 0; seed fuzz_decode_sndfile s24.wav 0; seed fuzz_decode_sndfile s.aiff 1
seed fuzz_decode_sndfile s.au 2
seed fuzz_decode_module s.mod 0
seed fuzz_decode_midi s.mid 0
seed fuzz_decode_aac s.m4a 0; seed fuzz_decode_aac s.aac 1

mkdir -p "$out/fuzz_command"
i=0
for text in 'GetVersion()' 'GetFunctions()' 'SetVolume(0,5000)' 'SetFrequencyPitch(0,1.5)' \
  'Load(0,/nonexistent/a.mp3,1,1)' 'SetLoopPoints(0,1000,2000)' 'CalcSilence(/nonexistent.wav,1.5)' \
  'SetMasterGain(0,5000)' 'Play(0,true)' 'GetPosition(0)' 'SetDebug(false)'; do
  printf '%s' "$text" > "$out/fuzz_command/seed-$i"
  i=$((i + 1))
done
touch "$out/.made"
