// CVTCore::CalcKey and analyseKey: the key of a whole file, decoded on the silent system,
// reduced to mono and resampled to the detector's low rate
// (src/analysis/key_detector.hpp).
//
// Threads: the calling Java thread; no control lock. Each call has its own
// decoder, resampler and detector, so analyses run side by side with each
// other and with the decks.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

#include "analysis/key_analysis.hpp"

#include "analysis/analysis_file.hpp"
#include "analysis/key_detector.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr uint32_t kBlockFrames = 16384;

// Mono float samples from the file's rate to the detector's.
class MonoResampler {
 public:
  explicit MonoResampler(int rate) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, keydetect::kKeyRate, &mono, AV_SAMPLE_FMT_FLT, rate, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
    }
    out_.resize(static_cast<size_t>(static_cast<int64_t>(kBlockFrames) * keydetect::kKeyRate / rate) + 1024);
  }
  ~MonoResampler() { swr_free(&swr_); }
  MonoResampler(const MonoResampler &) = delete;
  MonoResampler &operator=(const MonoResampler &) = delete;

  bool ok() const { return swr_ != nullptr; }
  // Resamples (or, with no input, drains) and answers the samples now in data().
  int convert(const float *in, int count) {
    const uint8_t *input[1] = {reinterpret_cast<const uint8_t *>(in)};
    uint8_t *output[1] = {reinterpret_cast<uint8_t *>(out_.data())};
    const int got = swr_convert(swr_, output, static_cast<int>(out_.size()), in ? input : nullptr, in ? count : 0);
    return got < 0 ? 0 : got;
  }
  const float *data() const { return out_.data(); }

 private:
  SwrContext *swr_ = nullptr;
  std::vector<float> out_;
};

}  // namespace

int CVTCore::CalcKey(const char *path, int32_t *key, JNIEnv *env, jobject progressObject, bool unicode) {
  AnalysisSession session;
  if (!session.ok()) return kResultNotInitialised;
  debugMsg("\n==========\nCalcKey(%s)\n==========\n", path ? path : "");
  if (!path || !key) return kResultBadArgument;
  keydetect::KeyEstimate estimate;
  const int result = analyseKey(path, unicode, env, progressObject, &estimate);
  if (result != kResultOk) return result;
  debugMsg("CalcKey: %d (%s), tuning %+.1f cents, clarity %.3f, tonality %.3f\n", estimate.key,
           keydetect::keyName(estimate.key), estimate.tuningCents, estimate.clarity, estimate.tonality);
  *key = estimate.key;
  return kResultOk;
}

int analyseKey(const char *path, bool unicode, JNIEnv *env, jobject progressObject, keydetect::KeyEstimate *estimate) {
  AnalysisProgress progress(env, progressObject);
  // Java gives no stop flag; a clean-up of the engine still ends the run
  // early (its key then comes from what was read).
  AnalysisStop stop(nullptr);
  AnalysisSound sound;
  const int opened = sound.open(path, unicode);
  // A file that is not there cannot be decoded either: one code for both.
  if (opened == kAnalysisCannotOpen) return kAnalysisUnsupportedFile;
  if (opened != kResultOk) return opened;
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  if (format.channels > 2 || format.channels < 1) {
    logTooManyChannels();
    return kAnalysisUnsupportedFile;
  }
  const int channels = format.channels;
  const int rate = static_cast<int>(format.rate);
  if (rate <= 0) return kAnalysisUnsupportedFile;

  auto detector = std::make_unique<keydetect::KeyDetector>();
  if (!detector->ok()) return kResultOutOfMemory;
  std::unique_ptr<MonoResampler> resampler;
  if (rate != keydetect::kKeyRate) {
    resampler = std::make_unique<MonoResampler>(rate);
    if (!resampler->ok()) return kResultOutOfMemory;
  }
  ERRCHECK_HERE(sound.get()->seekData(0));

  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * channels);
  std::vector<float> mono(kBlockFrames);
  const unsigned int blockBytes = static_cast<unsigned int>(block.size() * sizeof(int16_t));
  const unsigned int frameBytes = static_cast<unsigned int>(channels * sizeof(int16_t));
  uint64_t done = 0;
  progress.report(0, format.frames);
  for (;;) {
    unsigned int got = 0;
    const FMOD_RESULT result = sound.get()->readData(block.data(), blockBytes, &got);
    if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF) ERRCHECK_HERE(result);
    const uint32_t frames = got / frameBytes;
    if (frames == 0) break;
    // Full scale is 1.0, the same for every channel count.
    constexpr float kScale = 1.0f / 32768.0f;
    if (channels == 2) {
      for (uint32_t i = 0; i < frames; ++i)
        mono[i] = (static_cast<float>(block[2 * i]) + static_cast<float>(block[2 * i + 1])) * (0.5f * kScale);
    } else {
      for (uint32_t i = 0; i < frames; ++i) mono[i] = static_cast<float>(block[i]) * kScale;
    }
    if (resampler) {
      const int out = resampler->convert(mono.data(), static_cast<int>(frames));
      detector->feed(resampler->data(), static_cast<size_t>(out));
    } else {
      detector->feed(mono.data(), frames);
    }
    done += frames;
    progress.report(done, format.frames);
    if (got < blockBytes || stop.requested()) break;
  }
  if (done == 0) return kAnalysisUnsupportedFile;
  if (resampler) {
    const int out = resampler->convert(nullptr, 0);
    detector->feed(resampler->data(), static_cast<size_t>(out));
  }
  *estimate = detector->finish();
  progress.report(1, 1);
  return kResultOk;
}
