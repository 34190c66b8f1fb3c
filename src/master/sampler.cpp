// CVTCore's sampler operations.
#include "master/sampler.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"
#include "output/monitor.hpp"
#include "soundlib_channels.h"

namespace {

constexpr int kSlotOutOfRange = -23;
// Also returned by PlaySample when the card has no system or playback cannot start.
constexpr int kSlotWithoutSound = -24;
// Covers every failure to open a file except a missing disc.
constexpr int kFileUnusable = -16;
constexpr int kNoDisc = -20;

// Compressed in memory, decoded while playing, software 2D, no loop.
constexpr FMOD_MODE kSampleMode = FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_OFF;

// Each slot number a caller passes in is checked here before it indexes g_samplerSlots.
bool validSlot(int slot) { return slot >= 0 && slot < kSamplerSlots; }

FMOD::System *samplerSystem() {
  const int card = g_iSamplerSoundcard;
  return card >= 0 && card < kMaxLogicalCards ? g_Systems[card] : nullptr;
}

// Whether the channel may still play: a query that fails counts as playing.
bool mayBePlaying(FMOD::Channel *channel) {
  if (!channel) return false;
  bool playing = false;
  // The result of the query is tested first: on an error the callers stop the channel once too
  // often rather than leave it running.
  return channel->isPlaying(&playing) != FMOD_OK || playing;
}

void banner(const char *operation) { debugMsg("\n==========\n%s()\n==========\n", operation); }

// A sounding sample is faded out over the mixer's next block, as a volume
// change would be, instead of being cut dead; this waits for that block (a
// wake of the mixer: a sample plays as a stream, of which only one play can
// read, so the next play of it starts once this one has ended). A card whose
// mixer does not run is stopped when the wait runs out; a paused sample,
// of which nothing is heard, at once.
void fadeOut(FMOD::Channel *channel) {
  if (!mayBePlaying(channel)) return;
  if (soundlib_channels::fadeOutAndStop(channel) != FMOD_OK) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
  while (mayBePlaying(channel) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  if (mayBePlaying(channel)) ERRCHECK_HERE(channel->stop());
}

}  // namespace

// Runs in clean-up before the output systems are closed, since the sounds belong to them. Each
// slot is emptied under its lock and the sound released after it, so readers are not held up by
// the release.
void releaseSamplerSounds() {
  for (SamplerSlot &s : g_samplerSlots) {
    FMOD::Sound *sound = nullptr;
    {
      CRITSECT_SCOPE(slotLock, g_samplerLock);
      sound = s.sound;
      s.sound = nullptr;
      CRITSECT_LEAVE(slotLock);
    }
    if (sound) ERRCHECK_HERE(sound->release());
  }
}

int CVTCore::SetupSampler(int card) {
  banner("SetupSampler");
  if (card < 0 || card >= kMaxLogicalCards) return kResultNotAvailable;
  // A card without a device could hold no slot: moving there would empty
  // every slot, and the ones never played could not come back.
  if (CPlayerList::isInitialized() && !g_Systems[card]) return kResultNotAvailable;
  g_iSamplerSoundcard = card;
  for (int slot = 0; slot < kSamplerSlots; ++slot) {
    if (g_bSamplerFirstSetup)
      g_samplerSlots[static_cast<size_t>(slot)].volume = 1.0f;
    else
      SetSampleVolume(slot, static_cast<int>(std::lround(g_samplerSlots[static_cast<size_t>(slot)].volume * 10000.0f)));
  }
  for (int slot = 0; slot < kSamplerSlots; ++slot) {
    SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
    if (!s.sound && !s.channel) continue;
    UnloadSample(slot);
    // A copy: the load stores the name into the slot it is read from.
    const std::string name = s.fileName;
    if (LoadSample(slot, name.c_str(), s.unicode) != kResultOk)
      debugMsg("SetupSampler: slot %d not reloaded: %s\n", slot, name.c_str());
  }
  g_bSamplerFirstSetup = false;
  return kResultOk;
}

int CVTCore::LoadSample(int slot, const char *path, bool unicode) {
  CRITSECT_SCOPE(core, m_coreLock);
  banner("LoadSample");
  if (!validSlot(slot)) CRITSECT_RETURN(core, kSlotOutOfRange);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  if (!path) CRITSECT_RETURN(core, kResultBadArgument);
  // The old sample goes before the new one is tried, so a failed load leaves the slot without a
  // sound.
  UnloadSample(slot);
  FMOD::System *system = samplerSystem();
  if (!system) CRITSECT_RETURN(core, kResultNotAvailable);

  FMOD::Sound *sound = nullptr;
  // Decoding the whole file into memory takes a while: no slot lock here.
  const FMOD_RESULT result = system->createSound(path, kSampleMode | (unicode ? FMOD_UNICODE : 0), nullptr, &sound);
  ERRCHECK_HERE(result);
  // Tested ahead of the general failure so that the caller can tell a missing disc from a bad
  // file.
  if (result == FMOD_ERR_CDDA_NODISC) CRITSECT_RETURN(core, kNoDisc);
  if (result != FMOD_OK || !sound) {
    if (sound) ERRCHECK_HERE(sound->release());
    CRITSECT_RETURN(core, kFileUnusable);
  }
  SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
  {
    // The slot has been empty since the unload, so a reader under this lock finds either no sound
    // or a fully created one.
    CRITSECT_SCOPE(slotLock, g_samplerLock);
    s.sound = sound;
    CRITSECT_LEAVE(slotLock);
  }
  // Stored only after success; SetupSampler reloads from this name and flag.
  s.fileName = path;
  s.unicode = unicode;
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::UnloadSample(int slot) {
  banner("UnloadSample");
  if (!validSlot(slot)) return kSlotOutOfRange;
  SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
  FMOD::Sound *sound = nullptr;
  {
    CRITSECT_SCOPE(slotLock, g_samplerLock);
    sound = s.sound;
    s.sound = nullptr;  // from here no reader of the slot reaches the sound
    CRITSECT_LEAVE(slotLock);
  }
  if (!sound) return kSlotWithoutSound;
  fadeOut(s.channel);
  ERRCHECK_HERE(sound->release());
  return kResultOk;
}

int CVTCore::PlaySample(int slot, bool paused) {
  banner("PlaySample");
  if (!validSlot(slot)) return kSlotOutOfRange;
  SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
  fadeOut(s.channel);

  FMOD::Channel *channel = s.channel;
  FMOD::System *system = samplerSystem();
  // Prepared paused, so that volume and routing are in place before the
  // first block plays.
  if (system && s.sound) {
    if (system->playSound(FMOD_CHANNEL_REUSE, s.sound, true, &channel) != FMOD_OK) channel = nullptr;
  } else {
    channel = nullptr;
  }
  if (!channel) return kSlotWithoutSound;
  {
    CRITSECT_SCOPE(slotLock, g_samplerLock);
    s.channel = channel;
    CRITSECT_LEAVE(slotLock);
  }
  ERRCHECK_HERE(channel->setVolume(s.volume));
  CMonitor::SetupSpeakerMixes(g_outputstate[g_iSamplerSoundcard], channel, 1.0f, 1.0f);
  ERRCHECK_HERE(channel->setPaused(paused));
  return kResultOk;
}

// The mode is set on the sound itself, and a newly loaded sound starts with looping off.
int CVTCore::SetSampleMode(int slot, bool loop) {
  banner("SetSampleMode");
  if (!validSlot(slot)) return kSlotOutOfRange;
  FMOD::Sound *sound = g_samplerSlots[static_cast<size_t>(slot)].sound;
  if (!sound) return kSlotWithoutSound;
  ERRCHECK_HERE(sound->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF));
  return kResultOk;
}

int CVTCore::SetSampleVolume(int slot, int volume) {
  banner("SetSampleVolume");
  if (!validSlot(slot)) return kSlotOutOfRange;
  SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
  // Stored before the slot is checked, so even an empty slot keeps the volume for its next sample
  // although kSlotWithoutSound is returned. 2500 is stored as 0.25.
  s.volume = static_cast<float>(volume) / 10000.0f;
  if (s.channel && s.sound) ERRCHECK_HERE(s.channel->setVolume(s.volume));
  if (!s.channel && !s.sound) return kSlotWithoutSound;
  return kResultOk;
}

// Needs a channel, so a sample that was loaded but never played cannot be positioned yet.
int CVTCore::SetSamplePosition(int slot, int position) {
  banner("SetSamplePosition");
  if (!validSlot(slot)) return kSlotOutOfRange;
  FMOD::Channel *channel = g_samplerSlots[static_cast<size_t>(slot)].channel;
  if (!channel) return kSlotWithoutSound;
  ERRCHECK_HERE(channel->setPosition(static_cast<unsigned int>(position), FMOD_TIMEUNIT_MS));
  return kResultOk;
}

int CVTCore::GetSamplePosition(int slot, uint32_t *position) {
  if (!validSlot(slot)) return kSlotOutOfRange;
  const SamplerSlot &s = g_samplerSlots[static_cast<size_t>(slot)];
  // Under the slot lock throughout: an unload empties the slot under it
  // before it releases the sound, so the sound read here stays alive.
  CRITSECT_SCOPE(slotLock, g_samplerLock);
  // On this path the caller's position is left untouched.
  if (!s.channel || !s.sound) CRITSECT_RETURN(slotLock, kSlotWithoutSound);
  unsigned int value = 0;
  // A sample that has finished reports its full length, not 0. If the position or length cannot be
  // read, the answer is 0 and still kResultOk.
  if (mayBePlaying(s.channel)) {
    if (s.channel->getPosition(&value, FMOD_TIMEUNIT_MS) != FMOD_OK) value = 0;
  } else if (s.sound->getLength(&value, FMOD_TIMEUNIT_MS) != FMOD_OK) {
    value = 0;
  }
  if (position) *position = value;
  CRITSECT_RETURN(slotLock, kResultOk);
}
