// The song reader where the song cannot be decoded everywhere: a damaged
// region the decoder skips leaves no gap, and a song that cannot be decoded
// further ends there, as at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deck/song_reader.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr int kRate = 44100;

// A mono stream whose every sample is its frame number + 1 (wrapping below
// 30000), so a gap or a repeat shows; the third read fails, as a decoder
// meeting damage does, and the next one goes on behind it.
int g_reads = 0;
int16_t g_nextValue = 1;
FMOD_RESULT damagedOnce(FMOD_SOUND *, void *data, unsigned int bytes) {
  if (++g_reads == 3) return FMOD_ERR_FILE_BAD;
  auto *out = static_cast<int16_t *>(data);
  for (unsigned int i = 0; i < bytes / 2; ++i) {
    out[i] = g_nextValue;
    g_nextValue = static_cast<int16_t>(g_nextValue % 30000 + 1);
  }
  return FMOD_OK;
}

class SongReaderDamage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(t_core.InitPlayer(3, 1, kRate), 1); }
  void TearDown() override { t_core.CleanUp(); }

  // Reads at least `frames` mono frames in the stream thread's block size.
  static std::vector<int16_t> readFrames(deck::SongReader &reader, size_t frames) {
    std::vector<int16_t> out((frames + 1023) / 1024 * 1024);
    for (size_t at = 0; at < out.size(); at += 1024) reader.read(out.data() + at, 1024 * 2);
    return out;
  }
};

TEST_F(SongReaderDamage, ARegionTheDecoderSkipsLeavesNoGap) {
  g_reads = 0;
  g_nextValue = 1;
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = 2 * kRate * 2;
  info.numchannels = 1;
  info.defaultfrequency = kRate;
  info.format = FMOD_SOUND_FORMAT_PCM16;
  info.decodebuffersize = 1024;
  info.pcmreadcallback = damagedOnce;
  FMOD::Sound *sound = nullptr;
  ASSERT_EQ(g_SilentSystem->createStream(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE, &info, &sound),
            FMOD_OK);
  deck::SongReader reader;
  reader.prepare(sound, 1, 2, kRate, 2 * kRate);
  const std::vector<int16_t> heard = readFrames(reader, kRate);
  ASSERT_GE(g_reads, 3) << "the damaged read came";
  size_t gaps = 0;
  for (size_t i = 1; i < heard.size(); ++i) gaps += heard[i] != heard[i - 1] % 30000 + 1;
  EXPECT_EQ(gaps, 0u) << "every frame follows the one before";
  EXPECT_EQ(heard[0], 1);
  EXPECT_FALSE(reader.pastEnd());
  sound->release();
}

TEST_F(SongReaderDamage, ASongThatCannotBeDecodedFurtherEndsThere) {
  g_reads = 0;
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = 2 * kRate * 2;  // 2 s, of which the first second decodes
  info.numchannels = 1;
  info.defaultfrequency = kRate;
  info.format = FMOD_SOUND_FORMAT_PCM16;
  info.decodebuffersize = 1024;
  info.pcmreadcallback = [](FMOD_SOUND *, void *data, unsigned int bytes) -> FMOD_RESULT {
    if (g_reads * 1024 >= kRate) return FMOD_ERR_FILE_BAD;
    ++g_reads;
    std::fill_n(static_cast<int16_t *>(data), bytes / 2, int16_t{1000});
    return FMOD_OK;
  };
  FMOD::Sound *sound = nullptr;
  ASSERT_EQ(g_SilentSystem->createStream(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE, &info, &sound),
            FMOD_OK);
  deck::SongReader reader;
  reader.prepare(sound, 1, 2, kRate, 2 * kRate);
  const std::vector<int16_t> heard = readFrames(reader, kRate + 4096);
  EXPECT_TRUE(reader.pastEnd()) << "the song ended where it stopped decoding, not a second later";
  EXPECT_EQ(heard[kRate - 1000], 1000);
  EXPECT_EQ(heard.back(), 0) << "silence after the end";
  sound->release();
}

}  // namespace
