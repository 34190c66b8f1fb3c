// CVTCore: the engine core behind every native method, and its single
// instance t_core. It starts and stops the sound systems, turns output
// devices into logical cards, owns the deck registry and serialises its
// operations with its lock "Coreglobal".
//
// Threads: control threads (Java threads through the native methods, which
// hold the lock "global"). Nothing here runs on an audio thread.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <jni.h>
#include <memory>

#include "engine/crit_sect.hpp"
#include "engine/engine_state.hpp"
#include "fmod.hpp"

class CPlayer;
class CMixDown;

// Results of engine operations shared by every subsystem.
enum EngineResult : int {
  kResultOk = 1,
  kResultNotInitialised = -1,
  kResultNoDeck = -2,
  kResultBadArgument = -4,
  kResultNotAvailable = -5,
  kResultOutOfMemory = -13,
  kResultWrongSoundLibraryVersion = -14,
  kResultNoDisc = -20,
  kResultBufferSizesCorrected = -21,
  kResultHardwareEmulated = -31,
};

constexpr int kCdDriveNameSize = 256;

// The sound library version the engine is written against.
constexpr unsigned int kRequiredSoundLibraryVersion = 0x42607;

class CVTCore {
 public:
  constexpr CVTCore() : m_coreLock("Coreglobal") {}
  // Runs CleanUp: the engine is taken down when the library is unloaded
  // (see the definition for a process that exits mid-call).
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

  // ---- CD drives (cd_access.cpp) ----
  // Drive names into the caller's table of `capacity` buffers of
  // kCdDriveNameSize bytes; the count becomes the names written. 1, -1 not
  // initialised, -5 no output system, -20 no disc.
  int GetCDDrives(int *count, char **names, int capacity);
  // Opens the drive: the track count, and the CDDB identifier ("%08x", 9
  // bytes) and query text (2048 bytes) when the disc has a table of
  // contents (else the texts stay untouched). 1, -5 no output system,
  // -20 no disc; other failures answer 1 with no tracks.
  int GetCDInfo(const char *drive, uint32_t *tracks, char *discId, char *query);

  // Buffer settings for the next initialisation. Values below their minimum
  // (or 0 in millisecond mode) or above a few seconds of audio are corrected
  // and answered with -21.
  int SetBufferSizes(uint32_t streamBytes, uint32_t blockSamples, uint32_t blockCount);
  int SetBufferSizesMS(uint32_t streamMs, uint32_t factor);

  // Loads a song into a deck, creating the deck on first use.
  // `decoded`: see CPlayer::Load; released when no deck takes it.
  int Load(int deck, const char *path, int card, int monitorCard, bool unicode, FMOD::Sound *decoded = nullptr);
  // Whether deck `deck` exists and loads its songs into memory (scratch mode).
  bool IsScratchMode(int deck);
  // The deck, created on first use; null when not initialised or out of range.
  // Called only by operations that already hold the core lock.
  CPlayer *getPlayerObject(int deck);

  // Platform answers.
  int increaseProcessPriority();
  int IsValidFileType(const char *path, bool unicode);
  int IsFileAvailable(const char *path, bool unicode);
  int _hasQuickTime(FMOD::Sound *sound);
  int ASIOControlPanel();

  // ---- deck routing (deck_routing.cpp) ----
  // Each finds the deck in the registry under the core lock and forwards the
  // call to it. Before InitPlayer, and for a deck that cannot exist (a
  // negative index), they answer the codes below instead of the deck's.
  // Not initialised: the log line "Init the library first!"; then:
  //   -2:  Unload, Play, Stop, SetScratchMode, SetFrequencyPitch(Ex),
  //        SetEqLow/Mid/High, SetEqBandWidth, SetVolume(Monitor), SetMute(Monitor);
  //   0:   IsPlaying, GetVolume, GetVolumeMonitor (also for no deck);
  //   -1:  the other setters and getters (effects, position, loops, levels,
  //        tone, automatic gain), GetChannelHandle, the normaliser calls;
  //   0:   SetFlanger, SetPitchShifter, SetTimeStretcher, the frame search
  //        calls, IsLooping, GetEqLow/Mid/High, GetLength; 0.0 for GetBPM.
  // No deck (a negative index): -2; 0 for IsPlaying, GetVolume(Monitor) and
  // GetChannelHandle; 0.0 for GetBPM. SetLoop and SetLoopPoints answer -7
  // and change nothing while the deck is in a frame search.
  int Unload(int deck);
  int IsPlaying(int deck);
  int GetLength(int deck);
  // The deck's main output channel as a 32-bit value (zero-extended, so that
  // it never reads as a failure code); 0 without a deck, record or output;
  // -1 when not initialised.
  int64_t GetChannelHandle(int deck);
  int SetBufferSize(int deck, int size);
  int Play(int deck, bool play);  // never keeps the position of a frame search
  int Stop(int deck);
  int GetPosition(int deck);
  int SetPosition(int deck, int ms);  // always flushes the time stretcher
  int SetIsReverse(int deck, bool reverse);
  int SetScratchMode(int deck, bool scratchMode);
  int FrameSearchForward(int deck, int step);
  int FrameSearchBackward(int deck, int step);
  int SetFrameSearchLength(int deck, int length);
  int SetPitchShifter(int deck, float value);
  int SetTimeStretcher(int deck, int value);
  int SetKeyLockEngine(int deck, int engine);  // -4 for an engine not VT_TS_ENGINE_*
  int SetFrequencyPitch(int deck, double value);  // clamped to 0..10000 first
  int SetFrequencyPitchEx(int deck, double value);
  int SetLoop(int deck, bool loop, bool jump);
  int SetLoopPoints(int deck, int start, int end);
  int IsLooping(int deck);
  int CalcSongLengthRaw(int deck, uint32_t *bytes);
  int SetEqLow(int deck, int value);
  int SetEqMid(int deck, int value);
  int SetEqHigh(int deck, int value);
  int GetEqLow(int deck);
  int GetEqMid(int deck);
  int GetEqHigh(int deck);
  int SetEqBandWidth(int deck, float octaves);
  int SetEcho(int deck, bool on, double value1, double value2, double value3, double value4);
  int SetFlanger(int deck, bool on, double dry, double wet, double depth, double rate);
  int SetCutOff(int deck, int value);
  int SetResonance(int deck, int value);
  int SetHighPassCutOff(int deck, int value);
  int SetHighPassResonance(int deck, int value);
  int EnableLowPass(int deck, bool enable);
  int EnableHighPass(int deck, bool enable);
  int SetGain(int deck, int gain);
  int SetPan(int deck, int pan);
  int SetVolume(int deck, int volume);
  int SetVolumeMonitor(int deck, int volume);
  int GetVolume(int deck);
  int GetVolumeMonitor(int deck);
  int SetMute(int deck, bool mute);
  int SetMuteMonitor(int deck, bool mute);
  int enableAGC(int deck, bool enable);
  int setAGCAttackDelay(int deck, uint32_t attackMs, uint32_t delayMs);
  int setAGCGainOutputLevel(int deck, float level);
  int GetLevels(int deck, uint32_t *leftRight);
  float GetBPM(int deck);
  int GetTone(int deck, char *note);
  // Engine-wide: every deck in list order, stopping at the first that does
  // not answer 1 (that answer is the result). EnableNormalizer also keeps
  // the switch for the master gain stage, whatever the decks answered.
  int EnableNormalizer(bool enable);
  int SetNormalizer(float fadeTime, float threshold, float maxAmplification);
  int SetNormalizerGain(float gain);

  // ---- offline analysis (src/analysis; shared pieces in analysis_file.hpp) ----
  // Opens a file (or a CD track: "cd://device/discid/track", "X:\\TrackNN.cda")
  // on the silent system with a MyBlockBuffer attached: 1, -3, -5, -13, -16.
  int _openFmodSound(const char *path, FMOD::Sound **sound, bool unicode);
  // Frees the block buffer and releases the sound: 1, -1, -3 (null).
  int _closeFmodSound(FMOD::Sound *sound);
  // A file kept open under a handle (never reused, never an address) for
  // waveform requests; 0 is stored when the open fails. CloseFile and
  // CalcWaveForm answer -3 for a handle that is not open.
  int OpenFile(const char *path, bool unicode, int64_t *handle);
  int CloseFile(int64_t handle);
  int CalcSongLength(const char *path, uint32_t *lengthMs, bool unicode);
  int CalcSilence(const char *path, uint32_t *startMs, uint32_t *endMs, float startThreshold, float endThreshold,
                  bool unicode);
  int CalcSilenceDB(const char *path, uint32_t *startMs, uint32_t *endMs, float thresholdDb, bool unicode);
  int CalcWaveForm(int64_t handle, uint32_t startMs, uint8_t *points, uint32_t length, double msPerPoint);
  // Tempo and beat events of a file through the beat-detection component
  // (src/analysis/beat_analysis.cpp): 1, 0 (component refused start or end),
  // -22 (no beats found; events given are still delivered), -1, open codes.
  int CalcBPM(const char *path, float *bpm, JNIEnv *env, jobject progress, bool unicode, int32_t *stop,
              uint32_t mode, jobject events);
  // Progress goes to the Java object's "setValue" "(I)V" on the calling
  // thread (env and object may be null); the stop flag may be null.
  int CalcReplayGain(const char *path, float *gainDb, JNIEnv *env, jobject progress, bool unicode,
                     int32_t *stopFlag);
  // The key of a whole file (src/analysis/key_analysis.cpp): 1 with the key
  // code (1..12 major, 13..24 minor, 0 no clear key) in *key; -16 for a file
  // that cannot be opened or decoded, -1, -4, -13.
  int CalcKey(const char *path, int32_t *key, JNIEnv *env, jobject progress, bool unicode);
  // A file of any readable format written as WAV (format 1) or MP3 (2,
  // `bitrate` kbit/s) through a writer of its own (src/analysis/
  // file_conversion.cpp). Both paths are UTF-8 file names. 1; the open code
  // of the source (no file is created then); -4 for a destination name
  // longer than 255 bytes or one naming the source; the writer's code when
  // the destination cannot be created (-29) or the format is not written
  // (-16); the writer's code (19, 66) when a write fails midway (the file is
  // finished with what was written); -1 before initialisation.
  int ConvertFile(const char *source, const char *destination, JNIEnv *env, jobject progress, int32_t *stopFlag,
                  int format, int bitrate);

  // ---- master bus (src/master) ----
  // Volume 0..10000 of every card's master group (-5 when one refuses it),
  // gain 0..10000 with 5000 unity, equaliser bands (band number out of range
  // -12), the master normaliser and the meter of decks 1 to 3's systems.
  // -1 before InitPlayer (SetMasterEq and GetMasterLevels do not check).
  int SetMasterVolume(int volume);
  int SetMasterGain(int gain);
  int AddMasterEq(float centre, float bandwidth);
  int SetMasterEq(int band, int value, bool enable);
  int SetMasterNormalize(bool enable, float fadeTime, float threshold, float maxAmplification);
  int GetMasterLevels(uint32_t *leftRight);

  // ---- sampler (src/master/sampler.cpp) ----
  // Slots 0..64 (else -23) on the card of SetupSampler (0..199, else -5).
  // -24: a slot without the sound or channel the call needs; LoadSample
  // answers -1 before InitPlayer, -16 for an unusable file, -20 without a
  // disc. GetSamplePosition may run without "global".
  int SetupSampler(int card);
  int LoadSample(int slot, const char *path, bool unicode);
  int UnloadSample(int slot);
  int PlaySample(int slot, bool paused);
  int SetSampleMode(int slot, bool loop);
  int SetSampleVolume(int slot, int volume);
  int SetSamplePosition(int slot, int position);
  int GetSamplePosition(int slot, uint32_t *position);

  // ---- mix-down recording (mixdown/mixdown_core.cpp) ----
  // Before InitPlayer each answers -1 ("Init the library first!" in the
  // log); the query texts are answered all the same.
  int MixDown_setup(int firstCard, int secondCard);  // -30 for a card out of range
  int MixDown_openFile(const char *path, int type, int bitrate);
  int MixDown_start();
  int MixDown_pause();
  int MixDown_close();
  int MixDown_setGain(float first, float second);
  int MixDown_getLevels(uint32_t *leftRight);
  // Frames the current (or last) recording lost; -1 before InitPlayer.
  int64_t MixDown_getLostFrames();
  const char *MixDown_queryFormats();
  const char *MixDown_queryBitrates();
  const char *MixDown_queryXMLDescription();
  // The recorder, made on first use. Needs the core lock.
  CMixDown *mixDown();
  // Deletes the recorder where its type is complete (mixdown_core.cpp).
  struct MixDownDeleter {
    void operator()(CMixDown *recorder) const;
  };

  // The lock "Coreglobal", for core operations written as free functions.
  CritSect &coreLock() { return m_coreLock; }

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
  // The mix-down recorder; CleanUp closes its output first.
  std::unique_ptr<CMixDown, MixDownDeleter> m_mixDown;
};

extern CVTCore t_core;
// Taken by most native methods on entry, after their argument checks.
extern CritSect g_GlobalLock;
// Guards the mix-down sample queue between the capture units and the writer.
extern CritSect csLockSampleQueue;
