// CConfig: a deck's state record. Every setter stores its control value here
// before applying it, and loading re-applies the stored values, so settings
// survive a change of song. The deck owns it; both of its outputs and the
// engine core read and write it (control threads, under the deck's and the
// engine's locks). Values an audio thread reads while a control thread
// writes them are single words written whole.
#pragma once

#include <cstdint>

#include "fmod.hpp"

class CPlayer;
class CMonitor;
class BPMDetect;

class CConfig {
 public:
  CConfig();

  char m_szFileName[512];
  bool m_bPlaying = false;
  bool m_bScratchMode = false;
  int32_t m_nSongLoopStart = 0, m_nSongLoopEnd = 0;
  int32_t m_nSavedLoopStart = 0, m_nSavedLoopEnd = 0;
  int32_t m_nLoopStart = 0, m_nLoopEnd = 0;
  bool m_bLoop = false;
  bool m_bReverse = false;
  double m_dFrequency = 5000.0;
  double m_dFrequencyPitch = 5000.0;
  double m_dPan = 0.0;
  int32_t m_nPan = 5000;
  int32_t m_nChannels = 2;
  int32_t m_nBytesPerSample = 2;
  int32_t m_nFrameSearchLength = 100;
  int32_t m_nFrameSearchStart = 0;
  bool m_bFrameSearching = false;
  double m_dBaseFrequency = 44100.0;
  int32_t m_nCard = 0;
  int32_t m_nMonitorCard = 0;
  CPlayer *m_pPlayer = nullptr;  // non-owning: the deck that owns this record
  FMOD::Sound *m_pSound = nullptr;
  FMOD::Sound *m_pCDSound = nullptr;
  FMOD::DSP *m_pBPMCounterDSP = nullptr;
  FMOD::DSP *m_pFlangeDSP = nullptr;
  bool m_bFlanger = false;
  double m_dFlangeDryMix = 0.0, m_dFlangeWetMix = 0.0, m_dFlangeDepth = 0.0, m_dFlangeRate = 0.0;
  FMOD::DSP *m_pLowPassDSP = nullptr;
  bool m_bLowPass = false;
  int32_t m_nResonance = 10000, m_nCutOff = 10000;
  FMOD::DSP *m_pHighPassDSP = nullptr;
  bool m_bHighPass = false;
  int32_t m_nHighPassResonance = 0, m_nHighPassCutOff = 0;
  FMOD::DSP *m_pNormalizeDSP = nullptr;
  bool m_bNormalizer = false;
  float m_fNormalizeFadeTime = 5000.0f, m_fNormalizeThreshold = 0.1f, m_fNormalizeMaxAmp = 20.0f;
  int32_t m_nTimeStretch = 5000;
  float m_fPitch = 0.0f;
  // VT_TS_ENGINE_* chosen for this deck, or deck::kKeyLockEngineUnset for the
  // engine-wide default; taken at the next load.
  int32_t m_nKeyLockEngine = -1;
  FMOD::DSP *m_pGainDSP = nullptr;
  CMonitor *m_pPrelistenMonitor = nullptr;  // owned by the deck
  CMonitor *m_pMainMonitor = nullptr;       // owned by the deck
  BPMDetect *m_pBPMDetect = nullptr;        // owned by the deck while a song is loaded
  float m_fGainFactor = 1.0f;
  int32_t m_nGain = 5000;
  void *m_hTimeStretch = nullptr;  // the deck's time-stretch instance
  FMOD::DSP *m_pEqHighDSP = nullptr, *m_pEqMidDSP = nullptr, *m_pEqLowDSP = nullptr;
  float m_fEqBandWidth = 1.0f;
  int32_t m_nEqHigh = 5000, m_nEqMid = 5000, m_nEqLow = 5000;
  uint32_t m_nLengthMs = 0;
  float m_fTempo = 1.0f;
  int32_t m_nPosition = 0;
  uint32_t m_nLastChannelPosition = 0;
};
