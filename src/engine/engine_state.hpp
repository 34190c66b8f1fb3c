// Engine-wide state: the logical-card tables, the silent system, buffer
// settings and the master-bus bookkeeping. Written by initialisation and
// clean-up under the core lock; read by every subsystem that addresses
// output by logical card.
//
// A logical card is an index 0..kMaxLogicalCards-1 into the tables below. A
// plain device gives one card; a multi-speaker device gives several cards
// that share one system and differ in routing. A maximal run of consecutive
// cards with the same system is a system group.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "fmod.hpp"

constexpr int kMaxLogicalCards = 200;
// Room for a card name: up to 254 characters and the terminator.
constexpr int kSoundcardNameSize = 255;
// Master equaliser bands that can be controlled per system group.
constexpr int kMaxMasterEqBands = 32;

// Speaker routing of a logical card (g_outputstate).
enum OutputRouting : int32_t {
  kRoutingPlain = 0,   // a plain device: its stereo pair
  kRoutingFront = 1,   // front pair of a multi-speaker device
  kRoutingRear = 2,    // rear pair
  kRoutingCenter = 3,  // centre and low-frequency pair
  kRoutingSide = 4,    // side pair
  kRoutingAll = 5,     // every speaker of the device
  kRoutingRaw12 = 10,  // raw channels 1/2 of a device in raw speaker mode
  kRoutingRaw34 = 11,  // raw channels 3/4
};

using DspList = std::vector<FMOD::DSP *>;
using PerCardDspLists = std::array<DspList, kMaxLogicalCards>;

// ---- logical cards ---------------------------------------------------------
extern FMOD::System *g_Systems[kMaxLogicalCards];  // non-owning per card; owned by the core
extern int32_t g_outputstate[kMaxLogicalCards];
// Loaded decks playing on each card: raised by a deck's load, lowered by its
// unload; the master effects read it.
extern int32_t g_SystemsUseCount[kMaxLogicalCards];
// kMaxLogicalCards buffers of kSoundcardNameSize bytes while initialised, else null.
extern char **g_soundcards;
extern int32_t g_soundcardcount;
// Recording devices: never filled on this platform (no table, count 0).
extern char **g_recorderdevices;
extern int32_t g_recordercount;

// ---- systems ---------------------------------------------------------------
// The non-real-time system without audible output on which files are opened
// and decoded, for decks and for analysis.
extern FMOD::System *g_SilentSystem;
// Set once the AAC codec plug-in has loaded on a probe system; read without
// a lock by GetSupportedFiles.
extern std::atomic<bool> g_bHaveAACPlugin;

// ---- buffer settings, applied when the output systems are created ---------
extern bool g_usebuffersizesMS;
extern uint32_t g_stream_buffer_size;    // PCM bytes
extern uint32_t g_dsp_buffer_size;       // samples per mixer block
extern int32_t g_dsp_buffer_count;       // mixer blocks
extern uint32_t g_stream_buffer_sizeMS;  // milliseconds (millisecond mode)
extern uint32_t g_dsp_buffer_sizeMS;     // mixer factor (millisecond mode)

// ---- master bus --------------------------------------------------------------
// Master gain factor 0.0..2.0; read on every block by each master gain unit
// on its mixer thread, written whole by control calls.
extern std::atomic<float> g_fMasterGain;
static_assert(std::atomic<float>::is_always_lock_free, "the mixer thread reads the gain without a lock");
// One list of units per logical card; the cards of a system group hold the
// same units. The master gain unit of card k is g_masterGainList[k][0].
extern PerCardDspLists g_masterGainList;
extern PerCardDspLists g_masterEQList;
extern PerCardDspLists g_masterNormalizeList;
// The last gain requested for each master equaliser band ever added.
extern std::vector<float> g_masterEQValues;
// Per system group (by its cards) and band: the band's unit is in the network.
extern unsigned char g_masterEQAddedDSP[kMaxLogicalCards][kMaxMasterEqBands];
