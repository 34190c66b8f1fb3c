// CPlayer: one deck. One loaded song with its decoder, its time stretcher,
// its chain of effect units and its two outputs (main and pre-listen).
//
// Threads: every operation runs on a control thread, under the engine's
// "global" and "Coreglobal" locks. The stream readers run on the main card's
// stream thread; GainFactor runs on the main card's mixer thread. Those take
// no deck lock: they share single words of CConfig and the song object,
// which loading and unloading create and release only while the outputs are
// stopped.
//
// Lock order: CVTCore::g_LoadLock -> "position" -> "origstream".
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "deck/config.hpp"
#include "deck/gain/auto_gain_control.hpp"
#include "deck/gain/gain_ramp.hpp"
#include "deck/heard_timeline.hpp"
#include "deck/song_reader.hpp"
#include "engine/crit_sect.hpp"
#include "fmod.hpp"

class CMonitor;

class CPlayer {
 public:
  CPlayer();
  virtual ~CPlayer();
  CPlayer(const CPlayer &) = delete;
  CPlayer &operator=(const CPlayer &) = delete;

  // ---- loading
  // `decoded`: the song already decoded by DecodeScratchSong, or null; the
  // deck takes it when it is still in scratch mode, and releases it otherwise.
  int Load(const char *file, int card, int monitorCard, bool unicode, FMOD::Sound *decoded = nullptr);
  int LoadFile(const char *file, bool unicode, FMOD::Sound *&decoded);
  // A scratch-mode song decoded into memory on the silent system, before the
  // locks are taken: seconds for a long song, during which no other deck
  // control may wait. Null for a CD track, a recording or a file it cannot
  // decode (the load then tries under the locks and answers the code).
  // Threads: any control thread, holding an AnalysisSession.
  static FMOD::Sound *DecodeScratchSong(const char *file, bool unicode);
  int Unload();
  int SetScratchMode(bool on);
  bool IsPlaying() const { return m_pConfig && m_pConfig->m_bPlaying; }
  uint32_t GetLength() const { return m_pConfig ? m_pConfig->m_nLengthMs : 0; }
  CConfig *GetConfig() const { return m_pConfig; }
  int SetBufferSize(int) { return 1; }
  CritSect &OrigStreamLock() { return m_csOrigStream; }

  // ---- stream pipeline (stream thread)
  // `output` is the main output's stream whose read this is (a seek of the
  // playing deck replaces what its ring holds).
  static int TimeStretchedStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes, void *user,
                                       FMOD::Sound *output);
  static int StaticStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes, void *user);
  int FileStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes);
  static FMOD_RESULT playstream(FMOD_SOUND *sound, void *data, unsigned int datalen);
  // Stream thread: the main output's stream was moved to song frame `frame`
  // (a seek of the paused deck, or the load's seek to the start).
  void ChannelSeeked(unsigned int frame);

  // ---- position, scratch and reverse
  int GetPosition();
  int SetPosition(int ms, bool flush);
  int SetIsReverse(bool on);
  int FrameSearchForward(int step);
  int FrameSearchBackward(int step);
  int SetFrameSearchLength(int ms);
  bool IsFrameSearching() const { return m_pConfig && m_pConfig->m_bFrameSearching; }

  // ---- transport, tempo and loops
  int Play(bool play, bool keepPosition);
  int Stop();
  int SetTimeStretcher(int value);
  int SetKeyLockEngine(int engine);  // VT_TS_ENGINE_*; heard from the next load
  int SetPitch(float percent);
  int ClearTimeStretcher();
  int SetPitchShifter(float) { return 0; }
  int SetFrequencyPitch(double value);
  int SetFrequencyPitchEx(double value);
  int SetLoopPoints(int start, int end);
  int SetLoop(bool loop, bool jump);
  bool IsLooping() const { return m_pConfig && m_pConfig->m_bLoop; }
  int SaveLoopState();
  int CalcSongLengthRaw(uint32_t *out);

  // ---- effects, volume, pan, automatic gain
  int SetEqHigh(int value);
  int SetEqMid(int value);
  int SetEqLow(int value);
  int GetEqHigh();
  int GetEqMid();
  int GetEqLow();
  int SetEqBandWidth(float octaves);
  int SetFlanger(bool on, double dry, double wet, double depth, double rate);
  int SetCutOff(int value);
  int SetResonance(int value);
  int EnableLowPass(bool on);
  int SetHighPassCutOff(int value);
  int SetHighPassResonance(int value);
  int EnableHighPass(bool on);
  int SetNormalizer(float fadeTime, float threshold, float maxAmp);
  int EnableNormalizer(bool on);
  int SetEcho(bool, double, double, double, double) { return 1; }
  int SetGain(int value);
  float GetGain() const { return m_pConfig ? m_pConfig->m_fGainFactor : 0.0f; }
  int SetPan(int value);
  int SetVolume(int value);
  int GetVolume();
  int SetVolumeMonitor(int value);
  int GetVolumeMonitor();
  int SetMute(bool mute);
  int SetMuteMonitor(bool mute);
  int setAGCAttackDelay(uint32_t attackMs, uint32_t delayMs);
  int enableAGC(bool on);
  int setAGCOutputLevel(float decibels);

  // ---- metering
  int GetLevels(uint32_t *out);
  float GetBPM();
  int GetTone(char *out);

  static FMOD_RESULT GainFactor(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inchannels,
                                int outchannels);

  CAutoGainControl m_AutoGain;

 private:
  int updateChannelLoop(bool jump);
  bool playsSongDirectly() const;
  int positionLocked();
  int heardLocked(int estimate);
  uint64_t outputClockNow();
  void markPlayStateLocked();
  double msPerOutputFrame(FMOD::System *system, FMOD::Channel *channel);
  void seekTo(int ms);
  void restretchFromHereLocked();
  void startOutput();
  void pauseOutput();
  int frameSearchOrigin();
  void loopFrameAt(int start);
  int setEq(FMOD::DSP *unit, int32_t &stored, int value, float centre);
  int getEq(FMOD::DSP *unit);
  void buildEffectChain(FMOD::System *system, FMOD::Channel *channel);
  void prepareTimeStretcher(float frequency);
  int buildForFirstSong();
  void releaseUnit(FMOD::DSP *&unit, bool bypassFirst);
  CMonitor *mainOutput() const { return m_pConfig ? m_pConfig->m_pMainMonitor : nullptr; }
  CMonitor *prelistenOutput() const { return m_pConfig ? m_pConfig->m_pPrelistenMonitor : nullptr; }
  FMOD::Channel *mainChannel() const;

  CConfig *m_pConfig;
  CritSect m_csPosition;
  CritSect m_csOrigStream;
  uint32_t m_nLevelLeft = 0, m_nLevelRight = 0;

  // The stream thread's float buffer: sized for the largest request seen, so
  // steady playback allocates nothing.
  std::vector<float> m_streamFloats;

  // The song as the time stretcher reads it, loop included.
  deck::SongReader m_song;

  // A seek of the playing deck, served by the stream thread, whose new
  // place replaces the audio the main output has queued, crossfaded from
  // what is heard: the control thread requests (target and serial) and
  // wakes the stream thread, which answers with the output frame (channel
  // position) at which the new place starts.
  std::atomic<uint64_t> m_seekTargetFrame{0};
  std::atomic<uint32_t> m_seekSerial{0};
  std::atomic<uint32_t> m_seekServedSerial{0};
  std::atomic<uint64_t> m_seekOutFrame{0};
  // Control side: a requested seek not heard yet reports its target.
  bool m_bSeekPending = false;
  double m_dPositionRemainder = 0;  // under "position"
  // Under "position": the estimate's recent course, for the position of
  // what the card plays (GetPosition); a seek just heard at the mixer, and
  // the channel frames played of its new place when that was seen.
  deck::HeardTimeline m_heard;
  bool m_bSeekJustHeard = false;
  uint64_t m_estimateClock = 0;  // the output clock read just before the estimate
  uint64_t m_seekHeardSince = 0;

  int32_t m_nSeekTargetMs = 0;
  // Stream thread only: frames handed to the main output since its stream
  // was last positioned (that is, its channel position), and the last seek
  // served.
  uint64_t m_outFrames = 0;
  uint32_t m_servedSeek = 0;
  // Stream thread only (the load resets them, no read running): what the
  // song's pull has reported to the debug log, once per song rather than
  // once a block.
  bool m_pullStartLogged = false;
  bool m_songEndLogged = false;

  // Play, pause and stop ramps, done by the gain unit on the mixer thread:
  // the control thread opens or closes, the mixer ramps and reports when a
  // close has reached silence.
  std::atomic<bool> m_bOutputOpen{false};
  std::atomic<bool> m_bOutputSilent{true};
  float m_fRampGain = 0.0f;  // mixer thread
  deck::GainRamp m_gainRamp{1.0f};  // mixer thread: the deck's gain on its way to m_fGainFactor
};
