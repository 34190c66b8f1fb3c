// Rubber Band's phase vocoder in its real-time mode: R2 ("faster") or R3
// ("finer", better on mixed music). Clearer than SoundTouch on sustained
// chords and transients, at a few times the CPU.
//
// Rubber Band works on one array per channel and its output lags its input
// by a start delay. The delay is hidden the way the library intends: each
// start is padded with its preferred amount of silence and the first
// start-delay output frames are dropped, so the first frame out is the first
// frame put in, as with SoundTouch. The padding is fed at the first put after
// a clear, when the tempo it depends on is known.
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "source_ring.hpp"
#include "stretch_engine.hpp"

namespace vtts {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int kBlockFrames = SourceRing::kPullFrames;  // largest process() call

class RubberBandEngine final : public StretchEngine {
 public:
  explicit RubberBandEngine(bool finer) : finer_(finer) {}

  void configure(int sampleRate, int channels) override {
    channels_ = channels;
    // Channels together keep a centred image centred (and mono sums
    // intact); threading never, as the reading thread is the one real-time
    // thread this deck has. R2 with its default phase lamination lost a
    // steady 660 Hz tone to a quarter of its level seconds after a change
    // from 220 Hz, and smeared clicks (rise 0.7 ms, pre-echo -14 dB); with
    // independent phases the tone holds and clicks stay sharp (0.36 ms,
    // -51 dB). Transient resets stay on: without them R2 never recovers from
    // such a change (nor from a reset). R3 ignores both options.
    const RubberBandStretcher::Options r2 =
        RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPhaseIndependent;
    const RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                                 RubberBandStretcher::OptionThreadingNever |
                                                 RubberBandStretcher::OptionChannelsTogether |
                                                 (finer_ ? RubberBandStretcher::OptionEngineFiner : r2);
    rb_ = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(sampleRate),
                                                static_cast<std::size_t>(channels), options, 1.0, 1.0);
    rb_->setMaxProcessSize(kBlockFrames);
    planar_.assign(static_cast<std::size_t>(kBlockFrames) * channels, 0.0f);
    inPtrs_.assign(static_cast<std::size_t>(channels), nullptr);
    outPtrs_.assign(static_cast<std::size_t>(channels), nullptr);
    for (int c = 0; c < channels; ++c) {
      inPtrs_[c] = planar_.data() + static_cast<std::size_t>(c) * kBlockFrames;
      outPtrs_[c] = inPtrs_[c];
    }
    prewarm();
    tempo_ = 1.0;
    rb_->setTimeRatio(1.0);
    clear();
  }

  void clear() override {
    rb_->reset();
    primed_ = false;
    dropFrames_ = 0;
    fedFrames_ = 0;
    outSourceFrames_ = 0.0;
  }

  void setTempo(double tempo) override {
    if (tempo == tempo_) return;
    tempo_ = tempo;
    rb_->setTimeRatio(1.0 / tempo);
  }

  void put(const float *frames, int count) override {
    if (!primed_) prime();
    count = std::min(count, kBlockFrames);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < channels_; ++c)
        inPtrs_[c][i] = frames[static_cast<std::size_t>(i) * channels_ + c];
    rb_->process(inPtrs_.data(), static_cast<std::size_t>(count), false);
    fedFrames_ += count;
  }

  int receive(float *out, int maxFrames) override {
    int made = 0;
    while (made < maxFrames) {
      const int available = rb_->available();
      if (available <= 0) break;
      const int want = dropFrames_ > 0 ? std::min(dropFrames_, kBlockFrames)
                                       : std::min(maxFrames - made, kBlockFrames);
      const int got = static_cast<int>(rb_->retrieve(outPtrs_.data(),
                                                     static_cast<std::size_t>(std::min(want, available))));
      if (got <= 0) break;
      if (dropFrames_ > 0) {
        dropFrames_ -= got;
        continue;
      }
      float *o = out + static_cast<std::size_t>(made) * channels_;
      for (int i = 0; i < got; ++i)
        for (int c = 0; c < channels_; ++c) o[static_cast<std::size_t>(i) * channels_ + c] = outPtrs_[c][i];
      made += got;
    }
    outSourceFrames_ += made * tempo_;
    return made;
  }

  double heldSourceFrames() const override {
    return std::max(0.0, static_cast<double>(fedFrames_) - outSourceFrames_);
  }

 private:
  // The start of a run: silence the library asks for in front, and the
  // frames of delay its output then has.
  void prime() {
    primed_ = true;
    std::fill(planar_.begin(), planar_.end(), 0.0f);
    for (int left = static_cast<int>(rb_->getPreferredStartPad()); left > 0;) {
      const int n = std::min(left, kBlockFrames);
      rb_->process(inPtrs_.data(), static_cast<std::size_t>(n), false);
      left -= n;
    }
    dropFrames_ = static_cast<int>(rb_->getStartDelay());
  }

  // Runs silence through at the extreme tempos, fastest to slowest and back,
  // so that whatever the library sizes on first use is sized here. R2 needs
  // it: without it, a jump between the extremes allocated 96 times on the
  // reading thread; it makes an R2 instance hold 27 MB instead of 8 (R3
  // holds 7 MB either way).
  void prewarm() {
    std::vector<float> sink(static_cast<std::size_t>(kBlockFrames) * channels_);
    const double tempos[] = {static_cast<double>(VT_TS_MAX_TEMPO) / VT_TS_MIN_KEY,
                             static_cast<double>(VT_TS_MIN_TEMPO) / VT_TS_MAX_KEY,
                             static_cast<double>(VT_TS_MAX_TEMPO) / VT_TS_MIN_KEY, 1.0};
    for (const double tempo : tempos) {
      tempo_ = tempo;
      rb_->setTimeRatio(1.0 / tempo);
      clear();
      for (int block = 0; block < 16; ++block) {
        put(sink.data(), std::min<int>(kBlockFrames, std::max(64.0, tempo * kBlockFrames)));
        while (receive(sink.data(), kBlockFrames) > 0) {
        }
      }
    }
  }

  const bool finer_;
  std::unique_ptr<RubberBandStretcher> rb_;
  int channels_ = 2;
  std::vector<float> planar_;  // kBlockFrames per channel, in and out
  std::vector<float *> inPtrs_;
  std::vector<float *> outPtrs_;
  double tempo_ = 1.0;
  bool primed_ = false;
  int dropFrames_ = 0;     // start delay still to drop
  int64_t fedFrames_ = 0;  // source frames put in since the clear
  double outSourceFrames_ = 0.0;  // source frames the received output covers
};

}  // namespace

std::unique_ptr<StretchEngine> makeRubberBandEngine(bool finer) { return std::make_unique<RubberBandEngine>(finer); }

}  // namespace vtts
