// What a deck reports about what it plays: stereo levels, live tempo and
// the note of the strongest frequency.
#include <cstdio>
#include <cstring>

#include "deck/meter/level_meter.hpp"
#include "deck/meter/note_table.hpp"
#include "deck/player.hpp"
#include "deck/tempo/analysed_tempo.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"
#include "output/monitor.hpp"

namespace {

constexpr unsigned int kMeterValues = 64;
// Shared by every deck's tone query; guarded by CVTCore::g_LoadLock.
float g_toneSpectrum[deck::kToneSpectrumBins];

}  // namespace

int CPlayer::GetLevels(uint32_t *out) {
  if (!m_pConfig || !mainOutput()) return 0;
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  CConfig &cfg = *m_pConfig;
  if (!cfg.m_bPlaying) {
    out[0] = out[1] = 0;
    m_nLevelLeft = m_nLevelRight = 0;
    CRITSECT_RETURN(load, 1);
  }
  float left[kMeterValues] = {}, right[kMeterValues] = {};
  int channels = 0;
  mainOutput()->getLevels(left, right, kMeterValues, &channels);
  float leftLevel = deck::meterLevelFromSpectrum(left);
  float rightLevel = channels == 1 ? leftLevel : deck::meterLevelFromSpectrum(right);
  out[0] = deck::updateMeterSide(m_nLevelLeft, leftLevel, deck::meterPanWeightLeft(cfg.m_dPan));
  out[1] = deck::updateMeterSide(m_nLevelRight, rightLevel, deck::meterPanWeightRight(cfg.m_dPan));
  CRITSECT_RETURN(load, 1);
}

float CPlayer::GetBPM() {
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  CConfig &cfg = *m_pConfig;
  if (!cfg.m_pBPMDetect || cfg.m_dBaseFrequency <= 0) CRITSECT_RETURN(load, 0.0f);
  // The detector hears the song as it is; the listener hears it at the
  // deck's tempo and speed. A deck in scratch mode feeds it what it plays.
  const double speed = cfg.m_fTempo * cfg.m_dFrequency / cfg.m_dBaseFrequency;
  const float live = cfg.m_pBPMDetect->getBpm();
  const float heard = cfg.m_pBPMDetect->isFedByUnit() ? live : static_cast<float>(live * speed);
  // The live reading can take a beat an octave off (half-time drums over a
  // fast bass read as the half, an off-beat skank as the double); where the
  // song was analysed, its octave is the analysis's, which weighed the
  // whole song.
  const float analysed = deck::analysedTempo(cfg.m_szFileName);
  CRITSECT_RETURN(load, deck::atAnalysedOctave(heard, static_cast<float>(analysed * speed)));
}

int CPlayer::GetTone(char *out) {
  if (!m_pConfig || !mainOutput()) return 0;
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  std::memset(g_toneSpectrum, 0, sizeof g_toneSpectrum);
  if (FMOD::Channel *channel = mainChannel())
    ERRCHECK_HERE(channel->getSpectrum(g_toneSpectrum, deck::kToneSpectrumBins, 0, FMOD_DSP_FFT_WINDOW_TRIANGLE));
  // The spectrum spans half the main card's mixer rate, whatever that card runs at.
  MONITOR_TAP *tap = mainOutput()->GetTap();
  const int mixerRate = tap ? tap->sampleRate.load() : 48000;
  deck::DetectedTone tone = deck::detectTone(g_toneSpectrum, deck::toneBinWidth(mixerRate));
  std::fputs(deck::toneReportLine(tone).c_str(), stdout);
  std::fflush(stdout);
  std::memcpy(out, deck::noteTable()[static_cast<size_t>(tone.note)].name, 4);
  CRITSECT_RETURN(load, 1);
}
