// CVTCore::CalcReplayGain: the ReplayGain title gain of a file, decoded on
// the silent system in blocks of 1000 frames. Every full block is analysed,
// whether or not Java asked for progress. Files at rates outside the nine of
// the ReplayGain filters (88.2, 96, 176.4, 192 kHz and the like) are
// analysed after resampling to 48 kHz.
//
// Threads: the calling Java thread; no control lock. Each call has its own
// analysis state, so two analyses may run at once.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

#include "analysis/analysis_file.hpp"
#include "analysis/gain_analysis.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr uint32_t kBlockFrames = 1000;
constexpr int kResampledRate = 48000;

// Planar double samples from `rate` to 48 kHz.
class ResamplerTo48k {
 public:
  ResamplerTo48k(int rate, int channels) : channels_(channels), rate_(rate) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_DBLP, kResampledRate, &layout, AV_SAMPLE_FMT_DBLP, rate,
                            0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
    }
    av_channel_layout_uninit(&layout);
    capacity_ = static_cast<int>((static_cast<int64_t>(kBlockFrames) * kResampledRate + rate - 1) / rate) + 512;
    for (auto &out : out_) out.resize(static_cast<size_t>(capacity_));
  }
  ~ResamplerTo48k() { swr_free(&swr_); }
  ResamplerTo48k(const ResamplerTo48k &) = delete;
  ResamplerTo48k &operator=(const ResamplerTo48k &) = delete;

  bool ok() const { return swr_ != nullptr; }
  // Resamples (or, with no input, drains) and answers the frames now in
  // left() and right().
  int convert(const double *left, const double *right, int frames) {
    const uint8_t *in[2] = {reinterpret_cast<const uint8_t *>(left), reinterpret_cast<const uint8_t *>(right)};
    uint8_t *out[2] = {reinterpret_cast<uint8_t *>(out_[0].data()), reinterpret_cast<uint8_t *>(out_[1].data())};
    const int got = swr_convert(swr_, out, capacity_, left ? in : nullptr, left ? frames : 0);
    return got < 0 ? 0 : got;
  }
  const double *left() const { return out_[0].data(); }
  const double *right() const { return channels_ == 2 ? out_[1].data() : out_[0].data(); }

 private:
  SwrContext *swr_ = nullptr;
  int channels_;
  int rate_;
  int capacity_ = 0;
  std::vector<double> out_[2];
};

}  // namespace

int CVTCore::CalcReplayGain(const char *path, float *gainDb, JNIEnv *env, jobject progressObject, bool unicode,
                            int32_t *stopFlag) {
  AnalysisSession session;
  if (!session.ok()) return kResultNotInitialised;
  debugMsg("\n==========\nCalcReplayGain(%s)\n==========\n", path ? path : "");
  if (!path || !gainDb) return kResultBadArgument;
  AnalysisProgress progress(env, progressObject);
  AnalysisStop stop(stopFlag);
  AnalysisSound sound;
  const int opened = sound.open(path, unicode);
  if (opened != kResultOk) return opened;
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  if (format.channels > 2 || format.channels < 1) {
    logTooManyChannels();
    return 0;
  }
  const int channels = format.channels;
  const int rate = static_cast<int>(format.rate);

  auto gain = std::make_unique<CGainAnalysis>();
  std::unique_ptr<ResamplerTo48k> resampler;
  if (!CGainAnalysis::rateSupported(rate)) {
    if (rate <= 0) return 0;
    resampler = std::make_unique<ResamplerTo48k>(rate, channels);
    if (!resampler->ok()) return 0;
  }
  if (gain->InitGainAnalysis(resampler ? kResampledRate : rate) != 1) return 0;
  ERRCHECK_HERE(sound.get()->seekData(0));

  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * channels);
  std::vector<double> left(kBlockFrames), right(kBlockFrames);
  const unsigned int blockBytes = static_cast<unsigned int>(block.size() * sizeof(int16_t));
  uint64_t done = 0;
  bool stopped = false;
  for (;;) {
    unsigned int got = 0;
    const FMOD_RESULT result = sound.get()->readData(block.data(), blockBytes, &got);
    if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF) ERRCHECK_HERE(result);
    // A short final block is not analysed.
    if (got < blockBytes) break;
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
      left[i] = block[static_cast<size_t>(i) * channels];
      if (channels == 2) right[i] = block[static_cast<size_t>(i) * 2 + 1];
    }
    done += kBlockFrames;
    progress.report(done, format.frames);
    int analysed;
    if (resampler) {
      const int frames = resampler->convert(left.data(), right.data(), static_cast<int>(kBlockFrames));
      analysed = gain->AnalyzeSamples(resampler->left(), resampler->right(), static_cast<size_t>(frames), channels);
    } else {
      analysed = gain->AnalyzeSamples(left.data(), right.data(), kBlockFrames, channels);
    }
    if (analysed != 1) return 0;
    if (stop.requested()) {
      stopped = true;
      break;
    }
  }
  if (!stopped) {
    if (resampler) {
      const int frames = resampler->convert(nullptr, nullptr, 0);
      if (gain->AnalyzeSamples(resampler->left(), resampler->right(), static_cast<size_t>(frames), channels) != 1)
        return 0;
    }
    progress.report(1, 1);
  }
  *gainDb = static_cast<float>(gain->GetTitleGain());
  return kResultOk;
}
