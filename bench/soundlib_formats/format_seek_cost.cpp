// What a deck pays for a seek in each format: a seek to a random place and
// the read of one block after it, against the read of one block straight
// on, side by side in one run; and how fast each format decodes.
//
//   bench_format_seek_cost
//
// Files (about two minutes each) are written into a temporary folder: a
// tracker module, a MIDI file, and an AAC file encoded with ffmpeg.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "build_names.h"
#include "fmod.hpp"
#include "format_writers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kBlockFrames = 4096;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> longMidi() {
  formats::MidiTrack t;
  t.tempo(0, 500000).event(0, {0xC1, 19}).noteOn(0, 1, 48, 80);
  for (int i = 0; i < 480; ++i) t.noteOn(i ? 120 : 0, 0, 60 + i % 12, 90).noteOff(120, 0, 60 + i % 12);  // 240 ticks a note
  t.noteOff(0, 1, 48).end(480);
  return formats::midiFile(0, 480, {t});  // 480 notes of 0.25 s: 2 minutes
}

void measure(FMOD::System *system, const char *name, const std::string &path) {
  FMOD::Sound *sound = nullptr;
  auto t0 = Clock::now();
  FMOD_RESULT r = system->createSound(
      path.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME, nullptr, &sound);
  double openMs = msSince(t0);
  if (r != FMOD_OK) {
    std::printf("%-8s cannot open (%d)\n", name, static_cast<int>(r));
    return;
  }
  unsigned length = 0;
  int channels = 0;
  sound->getLength(&length, FMOD_TIMEUNIT_PCM);
  sound->getFormat(nullptr, nullptr, &channels, nullptr);
  std::vector<int16_t> block(kBlockFrames * static_cast<size_t>(channels));
  const unsigned bytes = static_cast<unsigned>(block.size() * 2);
  unsigned got = 0;

  t0 = Clock::now();
  sound->seekData(0);
  unsigned long long frames = 0;
  while (sound->readData(block.data(), bytes, &got) == FMOD_OK) frames += got / (2u * channels);
  double wholeMs = msSince(t0);

  std::mt19937 random(42);
  const int rounds = 40;
  double seekMs = 0, straightMs = 0;
  for (int i = 0; i < rounds; ++i) {
    unsigned target = random() % (length - kBlockFrames);
    t0 = Clock::now();
    sound->seekData(target);
    sound->readData(block.data(), bytes, &got);
    seekMs += msSince(t0);
    t0 = Clock::now();
    sound->readData(block.data(), bytes, &got);  // the block after: no seek
    straightMs += msSince(t0);
  }
  seekMs /= rounds, straightMs /= rounds;
  std::printf("%-8s %6.1f s  open %7.1f ms  decode %7.1fx real time  seek+block %7.2f ms  block %6.3f ms  ratio %6.1f\n",
              name, length / 44100.0, openMs, (frames / 44100.0) / (wholeMs / 1000), seekMs, straightMs,
              seekMs / straightMs);
  sound->release();
}

}  // namespace

int main() {
  char dir[] = "/tmp/deckengine-seekcost-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string folder = dir;
  writeFile(folder + "/song.mod", formats::protrackerModule(64));
  writeFile(folder + "/song.mid", longMidi());
  std::string wav = folder + "/src.wav", m4a = folder + "/song.m4a";
  int encoded = std::system(("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=441:sample_rate=44100:duration=120' "
                             "-ac 2 -c:a aac -b:a 192k " + m4a).c_str());

  FMOD::System *system = nullptr;
  FMOD_System_Create(&system);
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  system->setPluginPath(DE_BENCH_PLUGIN_DIR);
  bool plugin = system->loadPlugin(DECKENGINE_AAC_PLUGIN_NAME, nullptr) == FMOD_OK;
  system->init(16, FMOD_INIT_NORMAL, nullptr);

  std::printf("seek to a random place and read %u frames, against reading %u frames straight on (mean of 40)\n",
              kBlockFrames, kBlockFrames);
  measure(system, "module", folder + "/song.mod");
  measure(system, "midi", folder + "/song.mid");
  if (encoded == 0 && plugin)
    measure(system, "aac", m4a);
  else
    std::printf("aac      skipped (ffmpeg or the plug-in is missing)\n");
  system->release();
  std::system(("rm -rf " + folder).c_str());
  return 0;
}
