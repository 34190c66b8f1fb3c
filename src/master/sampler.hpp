// The sampler: 65 slots of short sounds (jingles, effects) played on one
// logical card chosen for the whole sampler. Samples are held compressed in
// memory and decoded while they play; each slot remembers its file so that
// moving the sampler to another card reloads it there.
//
// Threads: control threads. Every operation but GetSamplePosition runs under
// the lock "global"; the slot table below is also guarded by the sampler's
// own lock, so that GetSamplePosition (called without "global") never meets
// a sound that a concurrent unload is releasing. Playback runs in the sound
// library; nothing here runs on an audio thread.
#pragma once

#include <array>
#include <string>

#include "engine/crit_sect.hpp"
#include "fmod.hpp"

constexpr int kSamplerSlots = 65;

struct SamplerSlot {
  FMOD::Sound *sound = nullptr;      // owned; null when empty
  FMOD::Channel *channel = nullptr;  // handle of the last play; kept after unloading
  std::string fileName;              // kept after unloading
  bool unicode = false;
  float volume = 1.0f;
};

// Guarded by g_samplerLock (pointer fields) and "global" (the rest).
extern std::array<SamplerSlot, kSamplerSlots> g_samplerSlots;
// Unnamed, so that a polled position never writes to the debug log. Taken
// inside "global" and "Coreglobal", held only for field reads and writes.
extern CritSect g_samplerLock;
extern int g_iSamplerSoundcard;
// Set until the first SetupSampler, which resets every slot's volume.
extern bool g_bSamplerFirstSetup;

// Engine clean-up, before the systems go: releases every slot's sound. The
// names, volumes and channel handles stay, so that the next SetupSampler
// after a new initialisation loads the same set again.
void releaseSamplerSounds();
