// Reading back what the encoder wrote: decoding through our sound library
// as the engine opens files, the MPEG frame headers of a file, and the
// band levels of a signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace encoded {

struct Decoded {
  int channels = 0;
  float rate = 0;
  unsigned int lengthFrames = 0;  // the length the sound reports (PCM frames)
  std::vector<int16_t> pcm;       // every frame read, interleaved
  size_t frames() const { return channels ? pcm.size() / static_cast<size_t>(channels) : 0; }
};

// Opens the file on a silent system in accurate mode (the gapless length)
// and reads all of it; a file that does not open is a test failure.
Decoded decodeAccurate(const std::string &path);

// The bitrates (kbit/s) of every MPEG audio frame of the file, in order,
// found by walking the frame headers from the first one.
std::vector<int> frameBitrates(const std::string &path);

// Power per third-octave band (centres 50 Hz .. 16 kHz) of one channel of
// interleaved samples, in dB, averaged over Hann-windowed 4096-point frames.
std::vector<double> thirdOctaveLevels(const std::vector<float> &interleaved, int channels, int channel, int rate);

// Pearson correlation of two equally long signals.
double correlation(const std::vector<float> &a, const std::vector<float> &b);

std::vector<float> toFloat(const std::vector<int16_t> &pcm);

}  // namespace encoded
