// A deck loads a song, plays it through its main output on one card and its
// pre-listen output on another, and unloads, on virtual devices.
#include <cmath>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"

namespace {

// Root mean square over the samples of all channels together. `from` and `frames` count frames, so
// both are multiplied by the channel count to index the interleaved samples. A range that runs
// past the capture's end is cut short and averaged over what was there; an empty one gives 0
// instead of dividing by zero.
double rms(const Capture &c, size_t from, size_t frames) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from * static_cast<size_t>(c.channels);
       i < std::min(c.samples.size(), (from + frames) * static_cast<size_t>(c.channels)); ++i, ++n)
    sum += c.samples[i] * c.samples[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST_F(DeckOnVirtualDevices, MainAndPrelistenCapturesHoldTheSong) {
  std::string path = song("song.wav", 6.0);
  // The reference the captures are correlated with, held in memory at the same 6 s length as the
  // song file.
  std::vector<int16_t> source = testaudio::tones(6 * 44100, 2);
  ASSERT_EQ(load(0, path), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 3500));
  finishCaptures();

  for (const std::string &file : {mainCapture_, phonesCapture_}) {
    Capture c = readCapture(file);
    // Song and capture must share a rate, since they are compared frame by frame without
    // resampling.
    ASSERT_EQ(c.rate, 44100) << file;
    // The comparison below holds one lag for 2 s, so a gap in the middle would shift what follows
    // it and spoil the correlation.
    if (file == phonesCapture_) c = withoutDropouts(c);
    size_t start = firstSound(c);
    ASSERT_LT(start + 2 * 44100, c.frames()) << file << ": too little audio";
    // The first audible frame is the song's start, give or take the
    // time stretcher's hidden latency.
    size_t lag = bestLag(c, start, source, 0, 4096);
    EXPECT_GE(correlation(c, start, source, lag, 2 * 44100), 0.99) << file << " lag " << lag;
  }
}

TEST_F(DeckOnVirtualDevices, PausedMainOutputFeedsNothingNew) {
  // Ten seconds is far more than this test plays, so a position that stands still cannot be the
  // song's end.
  ASSERT_EQ(load(0, song("song.wav", 10.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 1000));
  ASSERT_EQ(player->Play(false, false), 1);
  // What was queued ahead of the card when the deck paused plays out first.
  playFor(0.5);
  // Read after the half second of settling, so the later comparison is not upset by audio that was
  // still draining.
  int pausedAt = player->GetPosition();
  playFor(3.0);
  EXPECT_EQ(player->GetPosition(), pausedAt);
  finishCaptures();

  for (const std::string &file : {mainCapture_, phonesCapture_}) {
    Capture c = readCapture(file);
    size_t start = firstSound(c);
    size_t audible = 0;
    for (size_t f = start; f < c.frames(); ++f)
      if (std::fabs(c.samples[f * 2]) > 1e-4f || std::fabs(c.samples[f * 2 + 1]) > 1e-4f) ++audible;
    // Audible frames: what was played before the pause, not three more seconds.
    EXPECT_LT(audible, static_cast<size_t>((pausedAt + 500) * 44.1)) << file;
    // Positions are in ms and the card runs 44.1 frames per ms. Paused at 1000, the count must lie
    // between 35280 and 66150 frames; three more seconds of sound would add about 132300.
    EXPECT_GT(audible, static_cast<size_t>(pausedAt * 44.1 * 0.8)) << file;
  }
}

TEST_F(DeckOnVirtualDevices, VolumeAndMuteActOnTheMainCaptureOnly) {
  ASSERT_EQ(load(0, song("a.wav", 6.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetVolume(5000), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 3000));
  finishCaptures();
  // Blocks of exact silence (a ring or a feed that ran dry under load) would
  // dilute one side's level: compare what was actually played.
  Capture main = withoutDropouts(readCapture(mainCapture_)), phones = withoutDropouts(readCapture(phonesCapture_));
  // Each capture is measured from its own first sound, as the two devices need not start together.
  // The measurement skips 0.1 s (4410 frames) and then spans 1 s.
  size_t m = firstSound(main), p = firstSound(phones);
  double ratio = rms(main, m + 4410, 44100) / rms(phones, p + 4410, 44100);
  EXPECT_NEAR(ratio, 0.5, 0.05);
}

TEST_F(DeckOnVirtualDevices, MutedMainOutputLeavesThePrelistenPlaying) {
  ASSERT_EQ(load(0, song("a.wav", 6.0)), 1);
  CPlayer *player = deck(0);
  // Muted before Play, so that not even the start of the song may reach the main card.
  ASSERT_EQ(player->SetMute(true), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 2000));
  finishCaptures();
  Capture main = readCapture(mainCapture_), phones = readCapture(phonesCapture_);
  EXPECT_EQ(firstSound(main), main.frames()) << "the muted main output must stay silent";
  // Shows that the deck did play, without which a silent main capture would prove nothing.
  EXPECT_LT(firstSound(phones), phones.frames());
}

TEST_F(DeckOnVirtualDevices, ReloadKeepsStoredSettings) {
  ASSERT_EQ(load(0, song("a.wav", 3.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetEqLow(8000), 1);
  ASSERT_EQ(player->SetEqHigh(2000), 1);
  ASSERT_EQ(player->SetCutOff(3000), 1);
  ASSERT_EQ(player->EnableLowPass(true), 1);
  ASSERT_EQ(player->SetHighPassCutOff(1000), 1);
  ASSERT_EQ(player->SetGain(7000), 1);
  ASSERT_EQ(player->SetPan(2000), 1);
  ASSERT_EQ(player->SetTimeStretcher(6000), 1);
  ASSERT_EQ(player->SetPitch(10.0f), 1);

  // Loaded over the first song without an Unload. The 4000 ms length checked at the end shows that
  // the second song took its place.
  ASSERT_EQ(load(0, song("b.wav", 4.0)), 1);
  CConfig *cfg = player->GetConfig();
  EXPECT_EQ(player->GetEqLow(), 8000);
  EXPECT_EQ(player->GetEqHigh(), 2000);
  float value = 0;
  // Starts as true so that a getBypass call that writes nothing fails the check below.
  bool bypass = true;
  ASSERT_NE(cfg->m_pLowPassDSP, nullptr);
  cfg->m_pLowPassDSP->getParameter(FMOD_DSP_LOWPASS_CUTOFF, &value, nullptr, 0);
  // The control maps linearly to Hz: 3000 x 2.205 + 63 = 6678. The high-pass below has no offset:
  // 1000 x 2.205 = 2205.
  EXPECT_NEAR(value, 3000 * 2.205 + 63, 0.5);
  cfg->m_pLowPassDSP->getBypass(&bypass);
  EXPECT_FALSE(bypass);
  cfg->m_pHighPassDSP->getParameter(FMOD_DSP_HIGHPASS_CUTOFF, &value, nullptr, 0);
  EXPECT_NEAR(value, 1000 * 2.205, 0.5);
  // 7000 / 5000 = 1.4.
  EXPECT_FLOAT_EQ(player->GetGain(), 1.4f);
  EXPECT_EQ(cfg->m_nPan, 2000);
  // The tempo control runs backwards: 2 - 6000 / 5000 = 0.8, so a higher value plays slower.
  EXPECT_FLOAT_EQ(cfg->m_fTempo, 0.8f);
  EXPECT_FLOAT_EQ(cfg->m_fPitch, 10.0f);
  EXPECT_EQ(player->GetLength(), 4000u);
}

TEST_F(DeckOnVirtualDevices, LoadAndUnloadResults) {
  CPlayer *player = deck(0);
  EXPECT_EQ(player->Unload(), 1);  // an empty deck
  // The failing loads come first, while the card's use count should still be 0, so a count they
  // kept would show.
  EXPECT_EQ(load(0, dir_.file("missing.mp3")), -16);
  EXPECT_EQ(player->GetConfig()->m_pSound, nullptr);
  EXPECT_EQ(load(0, "record://line-in"), -5);
  EXPECT_EQ(player->GetConfig()->m_pSound, nullptr);
  EXPECT_EQ(player->GetConfig()->m_pMainMonitor->GetChannelObject(), nullptr);
  // Failed loads give their card's use count back.
  EXPECT_EQ(g_SystemsUseCount[mainCard_], 0);
  ASSERT_EQ(load(0, song("a.wav", 2.0)), 1);
  EXPECT_EQ(g_SystemsUseCount[mainCard_], 1);
  EXPECT_EQ(player->Unload(), 1);
  EXPECT_EQ(g_SystemsUseCount[mainCard_], 0);
}

TEST_F(DeckOnVirtualDevices, ScratchModePlaysTheInMemorySongDirectly) {
  std::string path = song("song.wav", 5.0);
  std::vector<int16_t> source = testaudio::tones(5 * 44100, 2);
  CPlayer *player = deck(0);
  // Set before the load, because the checks that follow are on how the load opened the sound.
  ASSERT_EQ(player->SetScratchMode(true), 1);
  ASSERT_EQ(load(0, path), 1);
  CConfig *cfg = player->GetConfig();
  FMOD_MODE mode = 0;
  ASSERT_EQ(cfg->m_pSound->getMode(&mode), FMOD_OK);
  EXPECT_EQ(mode & FMOD_CREATESTREAM, 0u);
  // The output plays the loaded sound object itself, with no second sound in between.
  EXPECT_EQ(cfg->m_pMainMonitor->GetMonitorSound(), cfg->m_pSound);

  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 3000));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  size_t start = firstSound(c);
  ASSERT_LT(start + 2 * 44100, c.frames());
  // With the song played directly there is no stretcher latency to allow for, so the lag may be at
  // most about 64 frames (1.5 ms), against 4096 in the key-locked test.
  size_t lag = bestLag(c, start, source, 0, 64);
  EXPECT_GE(correlation(c, start, source, lag, 2 * 44100), 0.99);
}

}  // namespace

// The deck keeps the loaded path in a fixed field; a path that fills it
// must still leave a terminated name behind.
TEST_F(DeckOnVirtualDevices, LongPathsLeaveATerminatedFileName) {
  CPlayer *player = deck(0);
  const char *field = player->GetConfig()->m_szFileName;
  // Taken from the array member: sizeof on the `field` pointer would give a pointer's size.
  const size_t capacity = sizeof player->GetConfig()->m_szFileName;
  // Lengths on both sides of the limit. With a field of 100 bytes, 98 and 99 would be stored
  // whole, while 100, 101 and 4000 would be cut to 99.
  for (size_t length : {capacity - 2, capacity - 1, capacity, capacity + 1, size_t{4000}}) {
    std::string path = "/" + std::string(length - 1, 'p');
    // The result is ignored, since the stored name is what counts here, whether or not the load
    // succeeds.
    load(0, path);
    // strnlen stops at the field's end, so a missing terminator gives `capacity` and fails the
    // assertion instead of reading on.
    const size_t stored = strnlen(field, capacity);
    ASSERT_LT(stored, capacity) << "no terminator for a path of " << length << " bytes";
    EXPECT_EQ(std::string(field, stored), path.substr(0, stored)) << length;
    EXPECT_EQ(stored, std::min(length, capacity - 1)) << length;
  }
}
