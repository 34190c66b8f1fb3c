// The Queen Mary bar and beat tracker as an anchor for the corpus
// evaluation: Debian ships the library (libqm-dsp) but neither its Vamp
// plugins nor a host for them, so this runs the same chain the plugin runs
// (complex spectral difference at 512 samples per hop at 44.1 kHz,
// TempoTrackV2's period and beats, DownBeat's bars) on one file, and prints
// what bench_beat_file prints: the tempo (median beat interval), then
// seconds and bar position per beat.
//
//   bench_qm_anchor FILE
#include <sndfile.h>

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sound_file_arg.hpp"

int main(int argc, char **argv) {
  SF_INFO info{};
  int exitCode = 0;
  SNDFILE *file = openFileArgument(argc, argv, &info, &exitCode);
  if (!file) return exitCode;
  const double rate = info.samplerate;
  const int step = static_cast<int>(rate * 0.0116100);  // as the plugin sizes it
  const int block = step * 2;
  DFConfig config{};
  config.stepSize = static_cast<unsigned>(step);
  config.frameLength = static_cast<unsigned>(block);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1;
  config.whiteningFloor = -1;
  DetectionFunction detection(config);
  DownBeat downBeat(static_cast<float>(rate), 16, static_cast<size_t>(step));
  downBeat.setBeatsPerBar(4);

  std::vector<double> df, frame(static_cast<size_t>(block), 0.0);
  std::vector<float> hop(static_cast<size_t>(step));
  std::vector<float> in(static_cast<size_t>(step) * info.channels);
  sf_count_t got;
  while ((got = sf_readf_float(file, in.data(), step)) > 0) {
    for (sf_count_t i = got; i < step; ++i)
      for (int c = 0; c < info.channels; ++c) in[i * info.channels + c] = 0;
    for (int i = 0; i < step; ++i) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += in[static_cast<size_t>(i) * info.channels + c];
      hop[static_cast<size_t>(i)] = sum / info.channels;
    }
    std::copy(frame.begin() + step, frame.end(), frame.begin());
    std::copy(hop.begin(), hop.end(), frame.begin() + step);
    df.push_back(detection.processTimeDomain(frame.data()));
    downBeat.pushAudioBlock(hop.data());
    if (got < step) break;
  }
  sf_close(file);
  // The plugin drops the first two values (the window still filling).
  std::vector<double> curve(df.size() > 2 ? df.begin() + 2 : df.end(), df.end());
  std::vector<double> beatPeriod(curve.size()), tempi, beats;
  TempoTrackV2 tracker(static_cast<float>(rate), static_cast<size_t>(step));
  if (curve.size() > 8) {
    tracker.calculateBeatPeriod(curve, beatPeriod, tempi);
    tracker.calculateBeats(curve, beatPeriod, beats);
  }
  std::vector<int> downbeats;
  size_t length = 0;
  const float *audio = downBeat.getBufferedAudio(length);
  if (beats.size() > 4) downBeat.findDownBeats(audio, length, beats, downbeats);
  std::vector<double> gaps;
  for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
  double bpm = 0;
  if (!gaps.empty()) {
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    bpm = 60.0 * rate / (gaps[gaps.size() / 2] * step);
  }
  std::printf("bpm %.4f 1\n", bpm);
  const int firstDown = downbeats.empty() ? 0 : downbeats.front();
  for (size_t i = 0; i < beats.size(); ++i) {
    const double seconds = (beats[i] + 2) * step / rate;
    const int position = static_cast<int>(((static_cast<long>(i) - firstDown) % 4 + 4) % 4) + 1;
    std::printf("%.4f %d\n", seconds, position);
  }
  return 0;
}
