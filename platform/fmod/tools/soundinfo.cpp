// soundinfo: opens an audio file the way the engine does and says what the
// sound library makes of it, or why it refuses it.
//
//   soundinfo FILE [--mode accurate|quick|memory|compressed] [--wav OUT.wav]
//
// accurate   - a stream with exact length (what decks and analysis use)
// quick      - a stream with the quick length estimate (song-length query)
// memory     - the whole file decoded into memory (scratch mode)
// compressed - encoded bytes in memory, decoded while read (sampler)
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace {

// Gives the label for the container or codec the library detected. Types without a case come out
// as "unknown", so a new format needs its own line here. The result is a string literal, so the
// caller frees nothing.
const char *typeName(FMOD_SOUND_TYPE type) {
  switch (type) {
    case FMOD_SOUND_TYPE_AIFF: return "AIFF";
    case FMOD_SOUND_TYPE_FLAC: return "FLAC";
    case FMOD_SOUND_TYPE_MPEG: return "MPEG";
    case FMOD_SOUND_TYPE_OGGVORBIS: return "Ogg Vorbis";
    case FMOD_SOUND_TYPE_OPUS: return "Ogg Opus";
    case FMOD_SOUND_TYPE_WAV: return "WAV";
    case FMOD_SOUND_TYPE_IT: return "Impulse Tracker";
    case FMOD_SOUND_TYPE_XM: return "FastTracker 2";
    case FMOD_SOUND_TYPE_S3M: return "ScreamTracker 3";
    case FMOD_SOUND_TYPE_MOD: return "ProTracker";
    case FMOD_SOUND_TYPE_MODULE: return "tracker module";
    case FMOD_SOUND_TYPE_MIDI: return "MIDI";
    case FMOD_SOUND_TYPE_AUDIOQUEUE: return "AAC";
    default: return "unknown";
  }
}

const char *formatName(FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM8: return "PCM8";
    case FMOD_SOUND_FORMAT_PCM16: return "PCM16";
    case FMOD_SOUND_FORMAT_PCM24: return "PCM24";
    case FMOD_SOUND_FORMAT_PCM32: return "PCM32";
    case FMOD_SOUND_FORMAT_PCMFLOAT: return "PCMFLOAT";
    default: return "none";
  }
}

// Returns the exit status so that main can return it directly: 2 for a bad command line, as
// opposed to 1 for a file that cannot be opened or written.
int usage() {
  std::fprintf(stderr, "usage: soundinfo FILE [--mode accurate|quick|memory|compressed] [--wav OUT.wav]\n");
  return 2;
}

// Only prints and yields exit status 1; whatever was created before the failure is the caller's to
// release.
int fail(const char *what, FMOD_RESULT result) {
  std::fprintf(stderr, "soundinfo: %s: %s (%d)\n", what, FMOD_ErrorString(result), static_cast<int>(result));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  std::string path = argv[1], mode = "accurate", wavOut;
  // An option given last without its value falls through to usage. When an option is repeated, the
  // last value wins.
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
      mode = argv[++i];
    else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc)
      wavOut = argv[++i];
    else
      return usage();
  }
  // FMOD_OPENONLY opens the sound without prebuffering, which suits a tool that asks for
  // properties and then pulls the data itself with readData.
  FMOD_MODE flags = FMOD_SOFTWARE | FMOD_2D | FMOD_OPENONLY;
  // "memory" adds no flag of its own and is accepted by the last test; any other word ends in
  // usage before a sound system exists.
  if (mode == "accurate")
    flags |= FMOD_CREATESTREAM | FMOD_ACCURATETIME | FMOD_MPEGSEARCH;
  else if (mode == "quick")
    flags |= FMOD_CREATESTREAM;
  else if (mode == "compressed")
    flags |= FMOD_CREATECOMPRESSEDSAMPLE;
  else if (mode != "memory")
    return usage();

  FMOD::System *system = nullptr;
  FMOD_RESULT r = FMOD_System_Create(&system);
  if (r != FMOD_OK) return fail("cannot create the sound system", r);
  // The output is picked before init, and this one needs no audio device, so the tool also runs on
  // a machine without sound hardware.
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  system->init(16, FMOD_INIT_NORMAL, nullptr);

  FMOD::Sound *sound = nullptr;
  r = system->createSound(path.c_str(), flags, nullptr, &sound);
  if (r != FMOD_OK) {
    system->release();
    return fail(("cannot open " + path).c_str(), r);
  }
  FMOD_SOUND_TYPE type;
  FMOD_SOUND_FORMAT format;
  int channels = 0, bits = 0;
  float rate = 0;
  unsigned int ms = 0, frames = 0, bytes = 0;
  sound->getFormat(&type, &format, &channels, &bits);
  sound->getDefaults(&rate, nullptr, nullptr, nullptr);
  // The same length in three units: one second of 44100 Hz 16-bit stereo is 1000 ms, 44100 frames
  // and 176400 bytes.
  sound->getLength(&ms, FMOD_TIMEUNIT_MS);
  sound->getLength(&frames, FMOD_TIMEUNIT_PCM);
  sound->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES);
  std::printf("file:      %s\n", path.c_str());
  std::printf("mode:      %s\n", mode.c_str());
  std::printf("type:      %s\n", typeName(type));
  std::printf("format:    %s\n", formatName(format));
  std::printf("channels:  %d\n", channels);
  std::printf("rate:      %.0f Hz\n", rate);
  std::printf("bits:      %d\n", bits);
  std::printf("length:    %u ms, %u PCM frames, %u PCM bytes%s\n", ms, frames, bytes,
              mode == "quick" ? " (estimate)" : "");

  int status = 0;
  if (!wavOut.empty()) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *out = sf_open(wavOut.c_str(), SFM_WRITE, &info);
    // A failed open leaves no handle, so the null argument asks libsndfile for its last open
    // error. Setting status instead of returning lets the releases at the end still run.
    if (!out) {
      std::fprintf(stderr, "soundinfo: cannot write %s: %s\n", wavOut.c_str(), sf_strerror(nullptr));
      status = 1;
    } else {
      std::vector<short> block(4096 * static_cast<size_t>(channels));
      unsigned long long written = 0;
      // Rewinds so that the dump starts at the first frame.
      sound->seekData(0);
      for (;;) {
        unsigned int got = 0;
        // The result is tested only after writing, because the read that reaches the end can still
        // deliver a short block. With 10000 stereo 16-bit frames the reads give 16384, 16384 and
        // 7232 bytes, and the last becomes 7232 / 4 = 1808 frames.
        FMOD_RESULT rr = sound->readData(block.data(), static_cast<unsigned>(block.size() * 2), &got);
        sf_count_t n = got / (2 * static_cast<unsigned>(channels));
        sf_writef_short(out, block.data(), n);
        written += static_cast<unsigned long long>(n);
        if (rr != FMOD_OK) break;
      }
      sf_close(out);
      std::printf("decoded:   %llu PCM frames written to %s\n", written, wavOut.c_str());
    }
  }
  // The sound belongs to the system, so it goes first.
  sound->release();
  system->close();
  system->release();
  return status;
}
