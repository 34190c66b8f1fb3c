/*
 * Turns an encoded file back into numbers a test can compare: decoded samples with the reported
 * length, frame bitrates, band levels and a correlation. The functions share no state; a test
 * decodes a file, converts the 16-bit samples to float and hands those to the level and
 * correlation functions. The decoder records problems as gtest failures but still returns, so a
 * caller may get an empty result.
 */
#include "encoded_audio.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "fmod.hpp"

namespace encoded {

namespace {
// FMOD_OPENONLY leaves the samples unread, so that the readData loop starts at the first one.
constexpr FMOD_MODE kAccurateStream = FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY |
                                      FMOD_ACCURATETIME | FMOD_MPEGSEARCH;
}

Decoded decodeAccurate(const std::string &path) {
  Decoded out;
  FMOD::System *system = nullptr;
  EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
  if (!system) return out;
  // The output type has to be chosen before init; this one opens no audio device and does not run
  // in real time.
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  system->init(16, FMOD_INIT_NORMAL, nullptr);
  FMOD::Sound *sound = nullptr;
  const FMOD_RESULT r = system->createSound(path.c_str(), kAccurateStream, nullptr, &sound);
  EXPECT_EQ(r, FMOD_OK) << path << ": " << FMOD_ErrorString(r);
  if (sound) {
    FMOD_SOUND_FORMAT format;
    sound->getFormat(nullptr, &format, &out.channels, nullptr);
    sound->getDefaults(&out.rate, nullptr, nullptr, nullptr);
    sound->getLength(&out.lengthFrames, FMOD_TIMEUNIT_PCM);
    std::vector<int16_t> block(8192);
    for (;;) {
      unsigned int got = 0;
      const FMOD_RESULT rr = sound->readData(block.data(), static_cast<unsigned>(block.size() * 2), &got);
      // got counts bytes, hence the half. The samples are added before the result is looked at,
      // because the last read can bring data together with an end-of-file code.
      out.pcm.insert(out.pcm.end(), block.begin(), block.begin() + got / 2);
      if (rr != FMOD_OK || got == 0) break;
    }
    sound->release();
  }
  system->close();
  system->release();
  return out;
}

std::vector<int> frameBitrates(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const int kMpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kMpeg2Layer3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  // Rows follow the two version bits of the header; the zero row is the reserved version and ends
  // the walk at the rate check.
  static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  std::vector<int> bitrates;
  size_t pos = 0;
  while (pos + 4 <= bytes.size() && !(bytes[pos] == 0xFF && (bytes[pos + 1] & 0xE0) == 0xE0)) ++pos;
  while (pos + 4 <= bytes.size()) {
    const uint8_t b1 = bytes[pos + 1], b2 = bytes[pos + 2];
    if (bytes[pos] != 0xFF || (b1 & 0xE0) != 0xE0 || ((b1 >> 1) & 3) != 1) break;  // layer III only
    const int version = (b1 >> 3) & 3;
    const int rate = kRates[version][(b2 >> 2) & 3];
    const int kbps = version == 3 ? kMpeg1Layer3[b2 >> 4] : kMpeg2Layer3[b2 >> 4];
    if (rate == 0 || kbps == 0) break;
    // Length in bytes, rounded down, plus the padding bit: 128 kbit/s at 44100 Hz gives 144 *
    // 128000 / 44100 = 417, or 418 when padded.
    const size_t length = static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / rate + ((b2 >> 1) & 1));
    bitrates.push_back(kbps);
    pos += length;
  }
  return bitrates;
}

std::vector<double> thirdOctaveLevels(const std::vector<float> &interleaved, int channels, int channel, int rate) {
  constexpr int n = 4096;
  std::vector<double> power(n / 2 + 1, 0.0);
  float *in = fftwf_alloc_real(n);
  fftwf_complex *out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  int windows = 0;
  // Windows overlap by half; a tail that does not fill a window is left out.
  for (size_t start = 0; start + n <= frames; start += n / 2, ++windows) {
    for (int i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
      in[i] = static_cast<float>(w * interleaved[(start + static_cast<size_t>(i)) * static_cast<size_t>(channels) +
                                                 static_cast<size_t>(channel)]);
    }
    fftwf_execute(plan);
    for (int k = 0; k <= n / 2; ++k) power[k] += double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  std::vector<double> levels;
  // The 1 % of slack lets in the last centre, 50 * 2^(25/3) = 16127 Hz, which makes 26 bands.
  for (double centre = 50.0; centre <= 16000.0 * 1.01; centre *= std::pow(2.0, 1.0 / 3.0)) {
    const double lo = centre / std::pow(2.0, 1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
    double sum = 0;
    for (int k = 0; k <= n / 2; ++k) {
      const double f = double(k) * rate / n;
      if (f >= lo && f < hi) sum += power[k];
    }
    // The tiny constant keeps the logarithm finite: a signal too short for one window reads -300
    // dB in every band.
    levels.push_back(10.0 * std::log10(sum / std::max(windows, 1) + 1e-30));
  }
  return levels;
}

double correlation(const std::vector<float> &a, const std::vector<float> &b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n), mb /= double(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // Without variance on either side, as with silence or empty input, the answer is 0 instead of a
  // division by zero.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

std::vector<float> toFloat(const std::vector<int16_t> &pcm) {
  std::vector<float> f(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) f[i] = pcm[i] / 32768.0f;
  return f;
}

}  // namespace encoded
