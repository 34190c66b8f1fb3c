/*
 * Runs sound systems on virtual devices, each driven by a callback that synthesises its signal
 * from an absolute frame number, and reads recordings back for checking. openSystem hands a
 * Generator to the system's mixer thread, which from then on advances its frame count. Tests wait
 * with play, then pass the file through readWav and counterBreaks. The list of open systems and
 * the device environment variable are shared state that TearDown resets.
 */
#include "recorder_fixture.hpp"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "soundlib_diagnostics.h"

namespace {

// Thread: the mixer thread of the generator's system.
FMOD_RESULT generate(FMOD_DSP_STATE *state, float *, float *out, unsigned int length, int, int outchannels) {
  void *userData = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&userData);
  auto *g = static_cast<Generator *>(userData);
  uint64_t n = g->frames.load();
  for (unsigned int i = 0; i < length; ++i, ++n) {
    float v = 0.0f;
    switch (g->kind) {
      case Generator::kCounter:
        // The recorder scales by 65536 at gain 1, so dividing by it here brings the same integer
        // back: 12345 / 65536 is recorded as 12345. The peak of 30000 / 65536, about 0.46, stays
        // below the 0.5 where the recorder clamps.
        v = static_cast<float>(counterValue(n)) * g->counterScale / 65536.0f;
        break;
      case Generator::kConstant:
        v = g->constant;
        break;
      case Generator::kSine:
        // The phase comes from the absolute frame number, so the tone runs on across block borders
        // without accumulating error.
        v = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * g->frequency * static_cast<double>(n) / g->rate));
        break;
    }
    for (int c = 0; c < outchannels; ++c) out[static_cast<size_t>(i) * outchannels + c] = v;
  }
  g->frames.store(n);
  return FMOD_OK;
}

}  // namespace

void RecorderTest::TearDown() {
  for (FMOD::System *system : systems_) {
    system->close();
    system->release();
  }
  // Tests that loop over rows call TearDown themselves and the framework calls it again; the
  // emptied list keeps a system from being released twice.
  systems_.clear();
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");
}

FMOD::System *RecorderTest::openSystem(const SystemSpec &spec, Generator &generator) {
  const std::string name = "rec" + std::to_string(++deviceCounter_);
  // For speed 20 and rate 44100 the first entry reads
  // "rec1:stereo:speed=20.000000:rate=44100-44100". The counter is not reset by TearDown, so names
  // stay unique within a test.
  const std::string entry = name + ":stereo:speed=" + std::to_string(spec.speed) + ":rate=" + std::to_string(spec.rate) +
                            "-" + std::to_string(spec.rate);
  setenv("DECKENGINE_VIRTUAL_DEVICES", entry.c_str(), 1);
  FMOD::System *system = nullptr;
  EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
  if (!system) return nullptr;
  // Listed before the remaining set-up, so that TearDown releases the system even if a later step
  // fails.
  systems_.push_back(system);
  EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int drivers = 0, found = -1;
  system->getNumDrivers(&drivers);
  for (int i = 0; i < drivers; ++i) {
    char driverName[256] = {};
    system->getDriverInfo(i, driverName, sizeof driverName, nullptr);
    if (name == driverName) found = i;
  }
  EXPECT_GE(found, 0);
  system->setDriver(found);
  system->setSoftwareFormat(spec.rate, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 6, FMOD_DSP_RESAMPLER_LINEAR);
  system->setDSPBufferSize(spec.blockFrames, 4);
  EXPECT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  // Set before the unit joins the network, because the mixer thread reads it without a lock.
  generator.rate = spec.rate;
  FMOD_DSP_DESCRIPTION d{};
  std::strncpy(d.name, "test generator", sizeof d.name - 1);
  d.read = generate;
  d.userdata = &generator;
  EXPECT_EQ(system->createDSP(&d, &generator.unit), FMOD_OK);
  EXPECT_EQ(system->addDSP(generator.unit, nullptr), FMOD_OK);
  generator.unit->setActive(true);
  generator.unit->setBypass(false);
  return system;
}

void RecorderTest::play(FMOD::System *system, double seconds, int rate, unsigned blockFrames) {
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system, &stats);
  // Rounded up to whole blocks: 1 s at 44100 with 1024-frame blocks is 43.07, so it waits for 44
  // blocks, or 45056 frames. Rate and block length must match the system's.
  const uint64_t target = stats.blocksMixed + static_cast<uint64_t>(std::ceil(seconds * rate / blockFrames));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (stats.blocksMixed < target && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    soundlib_diagnostics::getMixerStats(system, &stats);
  }
  ASSERT_GE(stats.blocksMixed, target) << "the mixer stopped";
}

RecorderTest::Wav RecorderTest::readWav(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  EXPECT_GE(b.size(), 44u) << path;
  if (b.size() < 44) return wav;
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  wav.riffSize = u32(4);
  wav.channels = u16(22);
  wav.rate = static_cast<int>(u32(24));
  wav.byteRate = u32(28);
  wav.blockAlign = u16(32);
  wav.bits = u16(34);
  wav.dataSize = u32(40);
  // The smaller of the claimed and the actual size bounds the copy, while dataSize keeps the
  // header's claim for tests to compare.
  const size_t bytes = std::min<size_t>(wav.dataSize, b.size() - 44);
  wav.samples.resize(bytes / 2);
  if (!wav.samples.empty()) std::memcpy(wav.samples.data(), b.data() + 44, wav.samples.size() * 2);
  return wav;
}

std::vector<size_t> RecorderTest::counterBreaks(const Wav &wav, int c) {
  std::vector<size_t> breaks;
  const size_t ch = static_cast<size_t>(wav.channels);
  for (size_t i = 1; i < wav.frames(); ++i) {
    const int prev = wav.samples[(i - 1) * ch + static_cast<size_t>(c)];
    const int cur = wav.samples[i * ch + static_cast<size_t>(c)];
    // The index reported is the frame after the join: 5, 6, 9, 10 gives one break, at 2.
    const bool step = cur == prev + 1 || (prev == 29999 && cur == -30000);
    if (!step) breaks.push_back(i);
  }
  return breaks;
}
