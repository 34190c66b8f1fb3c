// Under-runs and suspends of a real libasound PCM: an in-process `ioplug`
// PCM (libasound's external-plugin layer) that a test can put into XRUN or
// SUSPENDED between two writes, as a card's driver would.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "devices/alsa_device.hpp"
#include "test_ioplug.hpp"

namespace {

struct ScriptedPcm {
  testpcm::Ioplug plug;
  snd_pcm_uframes_t transferred = 0;
  int transfers = 0;
  int failAfter = -1;  // transfers after which the state changes
  snd_pcm_state_t failState = SND_PCM_STATE_XRUN;
  int prepares = 0;
  int resumes = 0;
};

ScriptedPcm *self(snd_pcm_ioplug_t *io) { return static_cast<ScriptedPcm *>(io->private_data); }

int start(snd_pcm_ioplug_t *) { return 0; }
int stop(snd_pcm_ioplug_t *) { return 0; }
// Takes everything at once, like `null`: the hardware pointer follows the
// application's.
snd_pcm_sframes_t pointer(snd_pcm_ioplug_t *io) {
  return static_cast<snd_pcm_sframes_t>(io->appl_ptr % io->buffer_size);
}
snd_pcm_sframes_t transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *, snd_pcm_uframes_t,
                           snd_pcm_uframes_t size) {
  ScriptedPcm *p = self(io);
  p->transferred += size;
  if (++p->transfers == p->failAfter) snd_pcm_ioplug_set_state(io, p->failState);
  return static_cast<snd_pcm_sframes_t>(size);
}
int prepare(snd_pcm_ioplug_t *io) {
  ++self(io)->prepares;
  return 0;
}
// A resumed device plays on from where it was.
int resume(snd_pcm_ioplug_t *io) {
  ++self(io)->resumes;
  snd_pcm_ioplug_set_state(io, SND_PCM_STATE_PREPARED);
  return 0;
}
int closePcm(snd_pcm_ioplug_t *io) {
  testpcm::closePipe(self(io)->plug);
  return 0;
}

// Creates the PCM: 16-bit stereo interleaved, 44.1 kHz, any period.
snd_pcm_t *createScriptedPcm(ScriptedPcm &p) {
  p.plug.callbacks.start = start;
  p.plug.callbacks.stop = stop;
  p.plug.callbacks.pointer = pointer;
  p.plug.callbacks.transfer = transfer;
  p.plug.callbacks.prepare = prepare;
  p.plug.callbacks.resume = resume;
  p.plug.callbacks.close = closePcm;
  return testpcm::open(p.plug, "scripted test PCM", &p, 44100);
}

TEST(AlsaRecovery, UnderrunAndSuspendAreRecoveredAndCounted) {
  struct Case {
    const char *what;
    snd_pcm_state_t state;
    int prepares, resumes;  // what recovering takes beyond the first prepare
  } cases[] = {{"under-run", SND_PCM_STATE_XRUN, 1, 0}, {"suspend", SND_PCM_STATE_SUSPENDED, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPcm scripted;
    scripted.failAfter = 3;
    scripted.failState = c.state;
    snd_pcm_t *pcm = createScriptedPcm(scripted);
    ASSERT_NE(pcm, nullptr);
    soundlib::DeviceFormat format;
    format.rate = 44100;
    format.blockFrames = 256;
    format.blockCount = 4;
    FMOD_RESULT why = FMOD_OK;
    std::unique_ptr<soundlib::OutputDevice> device = soundlib::adoptAlsaPcm(pcm, format, why);
    ASSERT_EQ(why, FMOD_OK);
    ASSERT_NE(device, nullptr);
    const int preparesAtOpen = scripted.prepares;
    std::vector<float> block(256 * 2, 0.25f);
    std::vector<bool> onTime;
    for (int i = 0; i < 8; ++i) onTime.push_back(device->write(block.data()));
    EXPECT_EQ(device->recoveries(), 1u);
    EXPECT_EQ(onTime, (std::vector<bool>{true, true, true, false, true, true, true, true}))
        << "the block that met the failed device is late; the ones after it are not";
    EXPECT_EQ(scripted.transferred, 8u * 256) << "every block reached the device";
    EXPECT_EQ(scripted.prepares - preparesAtOpen, c.prepares);
    EXPECT_EQ(scripted.resumes, c.resumes);
    device->close();
  }
}

// A device that runs dry after every block takes each block at once after
// its recovery: the mixer must go on at the clock's pace, not spin.
TEST(AlsaRecovery, DeviceThatRunsDryOnEveryBlockIsPacedByTheClock) {
  ScriptedPcm scripted;
  snd_pcm_t *pcm = createScriptedPcm(scripted);
  ASSERT_NE(pcm, nullptr);
  soundlib::DeviceFormat format;
  format.rate = 44100;
  format.blockFrames = 441;  // 10 ms
  format.blockCount = 2;
  FMOD_RESULT why = FMOD_OK;
  std::unique_ptr<soundlib::OutputDevice> device = soundlib::adoptAlsaPcm(pcm, format, why);
  ASSERT_NE(device, nullptr);
  // Every transfer leaves the device in XRUN again.
  scripted.failState = SND_PCM_STATE_XRUN;
  scripted.plug.callbacks.transfer = [](snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *, snd_pcm_uframes_t,
                                   snd_pcm_uframes_t size) -> snd_pcm_sframes_t {
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
    return static_cast<snd_pcm_sframes_t>(size);
  };
  std::vector<float> block(441 * 2, 0.0f);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) device->write(block.data());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_TRUE(device->pacedByClock());
  // The first blocks go at once until the pattern shows; at least ten of
  // the twenty are paced.
  EXPECT_GT(seconds, 0.09) << "20 blocks of 10 ms took no time: the writes spun";
  EXPECT_EQ(device->recoveries(), 19u) << "every block after the first met a device that had run dry";
  device->close();
}

// A device that fails for good (a USB interface unplugged: the PCM answers
// -ENODEV) is closed and opened again on the device's recovery thread while
// the mixer goes on at the clock's pace; the blocks then reach the new PCM,
// and the reopen is counted. The reopen is tried a bounded number of times.
TEST(AlsaRecovery, AnUnpluggedDeviceIsOpenedAgainAndCounted) {
  struct Case {
    const char *what;
    int absentFor;  // reopen attempts that find no device
    int attempts;
    bool back;
  } cases[] = {{"plugged back in", 2, 5, true}, {"never back", 1000, 4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPcm first;
    first.failAfter = 3;
    first.failState = SND_PCM_STATE_DISCONNECTED;
    snd_pcm_t *pcm = createScriptedPcm(first);
    ASSERT_NE(pcm, nullptr);
    std::unique_ptr<ScriptedPcm> second = std::make_unique<ScriptedPcm>();
    std::atomic<int> opens{0};
    soundlib::AlsaReopen reopen;
    reopen.attempts = c.attempts;
    reopen.intervalMs = 2;
    reopen.open = [&]() -> snd_pcm_t * {
      return ++opens <= c.absentFor ? nullptr : createScriptedPcm(*second);
    };
    soundlib::DeviceFormat format;
    format.rate = 44100;
    format.blockFrames = 256;
    format.blockCount = 4;
    FMOD_RESULT why = FMOD_OK;
    std::unique_ptr<soundlib::OutputDevice> device = soundlib::adoptAlsaPcm(pcm, format, why, reopen);
    ASSERT_NE(device, nullptr);
    std::vector<float> block(256 * 2, 0.25f);
    // While the device is away the mixer's blocks are paced by the clock
    // (5.8 ms each): a bounded number of them, then as many again.
    int written = 0;
    for (; written < 2000 && second->transferred == 0 && opens.load() < c.attempts; ++written)
      device->write(block.data());
    for (int i = 0; i < 50; ++i) device->write(block.data());
    EXPECT_EQ(first.transferred, 3u * 256) << "the first device took the blocks before it went";
    if (c.back) {
      EXPECT_EQ(device->reopens(), 1u);
      EXPECT_EQ(opens.load(), c.absentFor + 1);
      EXPECT_GE(second->transferred, 50u * 256) << "the blocks after the reopen reach the new PCM";
    } else {
      EXPECT_EQ(device->reopens(), 0u);
      EXPECT_EQ(opens.load(), c.attempts) << "tried as often as the bound says, and no more";
    }
    device->close();
  }
}

}  // namespace
