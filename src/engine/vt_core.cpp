// CVTCore: lifetime, buffer settings, card lists, deck lookup, loading and
// the platform answers. Initialisation and clean-up live in
// vt_core_lifecycle.cpp, device enumeration in device_enumeration.cpp.
#include "engine/vt_core.hpp"

#include "analysis/analysis_file.hpp"
#include "deck/config.hpp"
#include "deck/player.hpp"
#include "engine/debug_log.hpp"
#include "engine/player_list.hpp"

// The library is unloaded at process exit. A Java thread may still be inside
// a native method then (the runtime exits without waiting for threads in
// native code); waiting for its locks would hang the exit, and tearing the
// engine down under it would crash it. The clean-up therefore runs only when
// nobody is inside; otherwise the operating system reclaims everything.
CVTCore::~CVTCore() {
  if (!analysesIdle()) return;
  if (!g_GlobalLock.TryEnter(__func__, __FILE__, __LINE__)) return;
  if (m_coreLock.TryEnter(__func__, __FILE__, __LINE__)) {
    m_coreLock.Leave(__func__, __FILE__, __LINE__);
    CleanUp();
  }
  g_GlobalLock.Leave(__func__, __FILE__, __LINE__);
}

namespace {

// Upper bounds of the buffer settings: a few seconds of audio each. Java
// hands in signed ints; a negative one arrives here as about 4 billion, and
// every output stream would then try to allocate its ring from it.
constexpr uint32_t kMaxStreamBufferBytes = 1u << 20;  // about 6 s of 44.1 kHz stereo 16-bit PCM
constexpr uint32_t kMaxMixerBlockSamples = 16384;     // a third of a second at 48 kHz
constexpr uint32_t kMaxMixerBlockCount = 16;
constexpr uint32_t kMaxStreamBufferMs = 5000;
// The millisecond mode's factor spreads rate x factor samples over four
// blocks; the sound library bounds each block itself, so this bound only
// keeps the value meaningful.
constexpr uint32_t kMaxMixerFactor = 100;

// `value` brought into [minimum, maximum]; `corrected` is set when it moved.
uint32_t bounded(uint32_t value, uint32_t minimum, uint32_t maximum, bool &corrected) {
  if (value < minimum) {
    corrected = true;
    return minimum;
  }
  if (value > maximum) {
    corrected = true;
    return maximum;
  }
  return value;
}

}  // namespace

int CVTCore::SetBufferSizes(uint32_t streamBytes, uint32_t blockSamples, uint32_t blockCount) {
  debugMsg("\n==========\nSetBufferSizes()\n==========\n");
  g_usebuffersizesMS = false;
  bool corrected = false;
  g_stream_buffer_size = bounded(streamBytes, 1024, kMaxStreamBufferBytes, corrected);
  g_dsp_buffer_size = bounded(blockSamples, 512, kMaxMixerBlockSamples, corrected);
  g_dsp_buffer_count = static_cast<int32_t>(bounded(blockCount, 2, kMaxMixerBlockCount, corrected));
  return corrected ? kResultBufferSizesCorrected : kResultOk;
}

int CVTCore::SetBufferSizesMS(uint32_t streamMs, uint32_t factor) {
  debugMsg("\n==========\nSetBufferSizesMS()\n==========\n");
  bool corrected = false;
  g_stream_buffer_sizeMS = bounded(streamMs, 1, kMaxStreamBufferMs, corrected);
  g_dsp_buffer_sizeMS = bounded(factor, 1, kMaxMixerFactor, corrected);
  g_usebuffersizesMS = true;
  return corrected ? kResultBufferSizesCorrected : kResultOk;
}

char **CVTCore::GetSoundcards(int *count) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!CPlayerList::isInitialized()) {
    debugMsg("Init the library first!");
    CRITSECT_RETURN(core, nullptr);
  }
  if (count) *count = g_soundcardcount;
  CRITSECT_RETURN(core, g_soundcards);
}

char **CVTCore::GetRecorderDevices(int *count) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, nullptr);
  if (count) *count = g_recordercount;
  CRITSECT_RETURN(core, g_recorderdevices);
}

CPlayer *CVTCore::getPlayerObject(int deck) {
  CPlayerList *list = CPlayerList::getInstance();
  if (!list) {
    debugMsg("Init the library first! \n");
    return nullptr;
  }
  return list->getChannelObject(deck);
}

bool CVTCore::IsScratchMode(int deck) {
  CRITSECT_SCOPE(core, m_coreLock);
  CPlayerList *list = CPlayerList::getInstance();
  CPlayer *player = list ? list->findChannelObject(deck) : nullptr;
  const bool scratch = player && player->GetConfig() && player->GetConfig()->m_bScratchMode;
  CRITSECT_RETURN(core, scratch);
}

int CVTCore::Load(int deck, const char *path, int card, int monitorCard, bool unicode, FMOD::Sound *decoded) {
  // A path that ends before the deck is reached leaves the decoded song here.
  struct DropUnused {
    FMOD::Sound *sound;
    ~DropUnused() {
      if (sound) sound->release();
    }
  } unused{decoded};
  CRITSECT_SCOPE(core, m_coreLock);
  if (!CPlayerList::isInitialized()) {
    debugMsg("Init the library first!");
    CRITSECT_RETURN(core, kResultNotInitialised);
  }
  const int available = IsFileAvailable(path, unicode);
  if (available != kResultOk) CRITSECT_RETURN(core, available);
  debugMsg("\n==========\nfile loaded(%d, %s)\n==========\n", deck, path);
  if (g_bDebug.load()) {
    debugMsg("play soundfile: %s\n", path);
    debugMsg("Channel ID: %d\n", deck);
  }
  CPlayer *player = getPlayerObject(deck);
  if (!player) {
    debugMsg("failed to getObject() from channel list.");
    CRITSECT_RETURN(core, kResultNoDeck);
  }
  debugMsg("\n============\nChannel List is :%d values long\n", CPlayerList::getInstance()->getCount());
  unused.sound = nullptr;
  CRITSECT_RETURN(core, player->Load(path, card, monitorCard, unicode, decoded));
}

// The process keeps the scheduling it was started with: raising it needs
// privileges a desktop application does not have.
int CVTCore::increaseProcessPriority() { return kResultOk; }

int CVTCore::IsValidFileType(const char *, bool) { return kResultOk; }

int CVTCore::IsFileAvailable(const char *, bool) { return kResultOk; }

int CVTCore::_hasQuickTime(FMOD::Sound *) { return 0; }

int CVTCore::ASIOControlPanel() { return -1; }
