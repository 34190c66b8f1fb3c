// The default engine: SoundTouch's overlap-add with a splice search (WSOLA).
// Cheap and with no start-up delay of its own to hide.
#include <SoundTouch.h>

#include <vector>

#include "source_ring.hpp"
#include "stretch_engine.hpp"

namespace vtts {

namespace {

class SoundTouchEngine final : public StretchEngine {
 public:
  SoundTouchEngine() {
    // The key is changed by KeyResampler; SoundTouch's rate stays at 1.0,
    // where its anti-alias filter would only blur and delay the audio by 33
    // frames.
    st_.setSetting(SETTING_USE_AA_FILTER, 0);
    st_.setRate(1.0);
    st_.setPitch(1.0);
  }

  void configure(int sampleRate, int channels) override {
    channels_ = channels;
    st_.setChannels(static_cast<uint>(channels));
    st_.setSampleRate(static_cast<uint>(sampleRate));
    prewarm();
  }

  void clear() override { st_.clear(); }

  void setTempo(double tempo) override { st_.setTempo(tempo); }

  void put(const float *frames, int count) override { st_.putSamples(frames, static_cast<uint>(count)); }

  int receive(float *out, int maxFrames) override {
    return static_cast<int>(st_.receiveSamples(out, static_cast<uint>(maxFrames)));
  }

  double heldSourceFrames() const override {
    // SoundTouch's own counters are not const.
    auto &st = const_cast<soundtouch::SoundTouch &>(st_);
    return static_cast<double>(st.numUnprocessedSamples()) + static_cast<double>(st.numSamples());
  }

 private:
  // SoundTouch grows its internal buffers the first time a setting needs
  // them. Running silence through it here, where allocating is allowed, sizes
  // them once so that later tempo and key changes on the stream thread never
  // allocate. The worst case is a jump from the fastest setting to the
  // slowest: the input held back for the fast one (up to its start-up latency
  // plus one feed) then comes out as one long burst of slow output. One put
  // of that much input at the slowest setting makes the same burst.
  void prewarm() {
    st_.setTempo(static_cast<double>(VT_TS_MAX_TEMPO) / VT_TS_MIN_KEY);
    const int held = st_.getSetting(SETTING_INITIAL_LATENCY) + 2 * SourceRing::kPullFrames;
    const std::vector<float> silence(static_cast<std::size_t>(held) * channels_, 0.0f);
    std::vector<float> sink(static_cast<std::size_t>(8192) * channels_);

    st_.clear();
    st_.setTempo(static_cast<double>(VT_TS_MIN_TEMPO) / VT_TS_MAX_KEY);
    // The splice search over silence finds nothing anyway: the quick one will
    // do here and keeps set-up short.
    st_.setSetting(SETTING_USE_QUICKSEEK, 1);
    st_.putSamples(silence.data(), static_cast<uint>(held));
    while (st_.receiveSamples(sink.data(), 8192) > 0) {
    }
    st_.setSetting(SETTING_USE_QUICKSEEK, 0);
    st_.clear();
  }

  soundtouch::SoundTouch st_;
  int channels_ = 2;
};

}  // namespace

std::unique_ptr<StretchEngine> makeSoundTouchEngine() { return std::make_unique<SoundTouchEngine>(); }

}  // namespace vtts
