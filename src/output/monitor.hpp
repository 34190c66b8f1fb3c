// CMonitor: one of a deck's two outputs.
//
// The main output (role 0) plays the deck's time-stretched stream (or, in
// scratch mode, the song itself) on the deck's card and carries the deck's
// effect chain, volume, mute and pan. The pre-listen output (any other role)
// plays, on a second card, what a tap at the end of the main channel's chain
// copies into the deck's look-ahead ring. Both share one MONITOR_TAP.
//
// Threads: the public operations run on control threads under the engine's
// locks. playstream/setposition run on the main card's stream thread,
// DSPRecordCallback on the main card's mixer thread and DSPReadCallback on
// the pre-listen card's mixer thread; they take no CritSect.
#pragma once

#include <atomic>

#include "deck/lab/la_buffer.hpp"
#include "engine/crit_sect.hpp"
#include "fmod.hpp"
#include "output/prelisten_feed.hpp"

class CPlayer;
class CConfig;

// Shared by a deck's two outputs; the deck frees it after both are gone.
struct MONITOR_TAP {
  deck::CLABuffer<float> *ring = nullptr;
  CritSect lock;
  std::atomic<int> sampleRate{44100};  // the main card's mixer rate
  PrelistenFeed feed;                  // keeps the pre-listen output in step through the ring
};

class CMonitor {
 public:
  static constexpr int kRoleMain = 0;
  static constexpr int kRolePrelisten = 1;

  // Without a partner the output creates the tap; with one it shares the
  // partner's. The ring comes with PrepareRing, at the deck's first load.
  CMonitor(CPlayer *player, CConfig *config, CMonitor *partner);
  ~CMonitor();
  CMonitor(const CMonitor &) = delete;
  CMonitor &operator=(const CMonitor &) = delete;

  // Gives the tap its ring (a megabyte) if it has none: 1, or -13. Before the
  // first Init; a deck that is never loaded never pays for it.
  int PrepareRing();
  int Init(int card, int role);
  int ActivateMonitoring();
  int DeActivateMonitoring();
  int ClearMonitoring();
  int Play(bool play);
  int Stop();
  int SetVolume(float volume);
  int SetMute(bool mute);
  int SetPan(float pan);
  int getLevels(float *left, float *right, unsigned int count, int *channels);

  // The channel's input count comes from its current sound (2 without one).
  static void SetupSpeakerMixes(int outputState, FMOD::Channel *channel, float right, float left);
  static void SetupSpeakerMixes(int outputState, FMOD::Channel *channel, float right, float left, int inputChannels);

  FMOD::Channel *GetChannelObject() const { return m_pChannel; }
  FMOD::Sound *GetMonitorSound() const { return m_pMonitorSound; }
  MONITOR_TAP *GetTap() const { return m_pTap; }
  int GetRole() const { return m_nRole; }
  int GetCard() const { return m_nCard; }

  // Sound-library callbacks.
  static FMOD_RESULT playstream(FMOD_SOUND *sound, void *data, unsigned int datalen);
  static FMOD_RESULT setposition(FMOD_SOUND *sound, int subsound, unsigned int position, FMOD_TIMEUNIT postype);
  static FMOD_RESULT DSPRecordCallback(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length,
                                       int inchannels, int outchannels);
  static FMOD_RESULT DSPReadCallback(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length,
                                     int inchannels, int outchannels);

 private:
  void releaseUnit(FMOD::DSP *&unit);
  // The calls that make up SetupSpeakerMixes' matrix; the caller holds the mixer.
  static void setSpeakerMatrix(int outputState, FMOD::Channel *channel, float right, float left, bool mono);

  CConfig *m_pConfig;   // non-owning: the deck's record
  CPlayer *m_pPlayer;   // non-owning: the deck
  std::atomic<int> m_nRole{kRoleMain};
  FMOD::Sound *m_pMonitorSound = nullptr;
  bool m_bOwnsMonitorSound = false;
  CritSect m_lock;
  FMOD::Channel *m_pChannel = nullptr;
  int m_nCard = 0;
  float m_fVolume = -1.0f;
  bool m_bMute = false;
  MONITOR_TAP *m_pTap = nullptr;  // shared; freed by the deck
  FMOD::DSP *m_pUnit = nullptr;
};
