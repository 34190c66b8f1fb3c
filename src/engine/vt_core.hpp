// CVTCore: the engine core behind every native method, and its single
// instance t_core. It starts and stops the sound systems, turns output
// devices into logical cards, owns the deck registry and serialises its
// operations with its lock "Coreglobal".
//
// Threads: control threads (Java threads through the native methods, which
// hold the lock "global"). Nothing here runs on an audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "engine/crit_sect.hpp"
#include "engine/engine_state.hpp"
#include "fmod.hpp"

class CPlayer;

// Results of engine operations shared by every subsystem.
enum EngineResult : int {
  kResultOk = 1,
  kResultNotInitialised = -1,
  kResultNoDeck = -2,
  kResultBadArgument = -4,
  kResultNotAvailable = -5,
  kResultOutOfMemory = -13,
  kResultWrongSoundLibraryVersion = -14,
  kResultBufferSizesCorrected = -21,
  kResultHardwareEmulated = -31,
};

// The sound library version the engine is written against.
constexpr unsigned int kRequiredSoundLibraryVersion = 0x42607;

class CVTCore {
 public:
  constexpr CVTCore() : m_coreLock("Coreglobal") {}
  // Runs CleanUp: the engine is taken down when the library is unloaded.
  ~CVTCore();
  CVTCore(const CVTCore &) = delete;
  CVTCore &operator=(const CVTCore &) = delete;

  // Opens the silent system, checks the sound library's version, enumerates
  // the output devices into logical cards and puts a master gain unit on
  // each system group. outputType: 0 ALSA then OSS, 1 OSS, 2 ALSA, anything
  // else no devices. Answers 1, -13, -14 or -31.
  int InitPlayer(uint32_t outputType, uint32_t interpolation, uint32_t rate);
  // Takes everything down again; afterwards InitPlayer may start anew.
  void CleanUp();

  // The card name table and its length; null while not initialised.
  char **GetSoundcards(int *count);
  // The recorder name table (none on this platform) and count 0.
  char **GetRecorderDevices(int *count);

  // Buffer settings for the next initialisation. Values below their minimum
  // (or 0 in millisecond mode) are corrected and answered with -21.
  int SetBufferSizes(uint32_t streamBytes, uint32_t blockSamples, uint32_t blockCount);
  int SetBufferSizesMS(uint32_t streamMs, uint32_t factor);

  // Loads a song into a deck, creating the deck on first use.
  int Load(int deck, const char *path, int card, int monitorCard, bool unicode);
  // The deck, created on first use; null when not initialised or out of range.
  // Called only by operations that already hold the core lock.
  CPlayer *getPlayerObject(int deck);

  // Platform answers.
  int increaseProcessPriority();
  int IsValidFileType(const char *path, bool unicode);
  int IsFileAvailable(const char *path, bool unicode);
  int _hasQuickTime(FMOD::Sound *sound);
  int ASIOControlPanel();

  // ---- debug log (see debug_log.hpp) ----
  static std::atomic<bool> g_bDebug;
  static FILE *g_fDebugFile;    // guarded by g_cDebugLock
  static CritSect g_cDebugLock;  // unnamed: innermost, never logs

  // One lock for all decks' load, unload, position, level and tempo queries.
  static CritSect g_LoadLock;

  // Global normaliser make-up gain and switch, read by every master gain unit
  // on its mixer thread.
  static std::atomic<float> m_fNormalizerGain;
  static std::atomic<bool> m_bEnableNormalizer;

 private:
  int enumerateDevices(FMOD_OUTPUTTYPE outputType, const char *typeName, uint32_t interpolation, uint32_t rate);
  int openDriver(FMOD_OUTPUTTYPE outputType, const char *typeName, int driver, uint32_t interpolation,
                 uint32_t rate);
  void registerCards(FMOD::System *system, FMOD_SPEAKERMODE speakerMode, const char *driverName,
                     const char *typeName);
  void addMasterGainUnits();
  void releaseOutputSystems();
  void releaseSilentSystem();
  void freeNameTables();

  CritSect m_coreLock;
  // The mix-down recorder (CMixDown) is the core's second member; it joins
  // here with mix-down recording, and CleanUp closes its output first.
};

extern CVTCore t_core;
// Taken by most native methods on entry, after their argument checks.
extern CritSect g_GlobalLock;
// Guards the mix-down sample queue between the capture units and the writer.
extern CritSect csLockSampleQueue;
