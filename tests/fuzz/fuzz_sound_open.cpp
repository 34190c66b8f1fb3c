// Fuzz target: any bytes, under the names of one decoder family (or of all
// of them), opened in every mode, read and sought. The library must answer
// codes, never crash, hang or allocate without bound.
//
// The first byte of an input chooses: its low nibble the file name's
// extension (taken modulo the family's list), bits 4-5 the open mode. The
// second byte chooses the read size and the seek target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace {

#ifndef DE_FUZZ_EXTENSIONS
#define DE_FUZZ_EXTENSIONS \
  "mp3", "mp2", "wav", "flac", "ogg", "opus", "aiff", "mod", "xm", "it", "s3m", "mid", "m4a", "aac", "bin"
#endif
const char *const kExtensions[] = {DE_FUZZ_EXTENSIONS};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof *kExtensions;

const FMOD_MODE kModes[] = {
    FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME | FMOD_MPEGSEARCH,
    FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY,
    FMOD_SOFTWARE | FMOD_2D | FMOD_OPENONLY,
    FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_OFF,
};

FMOD::System *silentSystem() {
  static FMOD::System *system = [] {
    FMOD::System *s = nullptr;
    FMOD_System_Create(&s);
    s->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
#ifdef DE_FUZZ_PLUGIN_DIR
    // The AAC codec plug-in's decoder is fuzzed too (m4a and aac names).
    s->setPluginPath(DE_FUZZ_PLUGIN_DIR);
    if (s->loadPlugin(DE_FUZZ_AAC_PLUGIN, nullptr) != FMOD_OK) std::abort();
#endif
    s->init(16, FMOD_INIT_NORMAL, nullptr);
    return s;
  }();
  return system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const char *ext = kExtensions[(data[0] & 0x0f) % kExtensionCount];
  const FMOD_MODE mode = kModes[(data[0] >> 4) & 3];
  std::string path = "/dev/shm/deckengine-fuzz-" + std::to_string(getpid()) + "." + ext;
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);
  } else {
    return 0;
  }

  FMOD::Sound *sound = nullptr;
  if (silentSystem()->createSound(path.c_str(), mode, nullptr, &sound) == FMOD_OK) {
    unsigned length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    std::vector<uint8_t> buffer(16384 + (data[1] & 7));  // odd sizes split frames
    unsigned got = 0;
    for (int i = 0; i < 64 && sound->readData(buffer.data(), static_cast<unsigned>(buffer.size()), &got) == FMOD_OK; ++i) {
    }
    // Where decks and the sampler seek: somewhere inside, back to the
    // start (a sample played again), and the last frames.
    const unsigned targets[] = {length ? (data[1] * 7919u) % length : data[1], 0, length ? length - 1 : 0};
    for (unsigned target : targets) {
      sound->seekData(target);
      sound->readData(buffer.data(), static_cast<unsigned>(buffer.size()), &got);
    }
    sound->release();
  }
  std::remove(path.c_str());
  return 0;
}
