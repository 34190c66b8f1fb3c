// CVTCore::InitPlayer and CVTCore::CleanUp: starting and stopping the sound
// systems, the card tables and the master gain units.
#include <cstring>
#include <new>

#include "analysis/analysis_file.hpp"
#include "analysis/analysis_handles.hpp"
#include "deck/keylock_engine.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/player_list.hpp"
#include "engine/plugin_folder.hpp"
#include "engine/vt_core.hpp"
#include "master/master_gain.hpp"
#include "master/master_normalize.hpp"
#include "master/sampler.hpp"
#include "mixdown/mixdown.hpp"

namespace {

// Output types of InitPlayer.
constexpr uint32_t kOutputAlsaThenOss = 0;
constexpr uint32_t kOutputOss = 1;
constexpr uint32_t kOutputAlsa = 2;

bool allocateNameTable() {
  g_soundcards = new (std::nothrow) char *[kMaxLogicalCards]();
  if (!g_soundcards) return false;
  for (int k = 0; k < kMaxLogicalCards; ++k) {
    g_soundcards[k] = new (std::nothrow) char[kSoundcardNameSize]();
    if (!g_soundcards[k]) return false;
  }
  return true;
}

void clearMasterLists() {
  for (auto &list : g_masterGainList) list = DspList();
  for (auto &list : g_masterEQList) list = DspList();
  for (auto &list : g_masterNormalizeList) list = DspList();
  g_masterEQValues = std::vector<float>();
  std::memset(g_masterEQAddedDSP, 0, sizeof g_masterEQAddedDSP);
}

// Calls f(first, end) for each system group: cards [first, end) share one system.
template <typename F>
void forEachSystemGroup(F f) {
  int first = 0;
  while (first < g_soundcardcount) {
    int end = first + 1;
    while (end < g_soundcardcount && g_Systems[end] == g_Systems[first]) ++end;
    f(first, end);
    first = end;
  }
}

}  // namespace

int CVTCore::InitPlayer(uint32_t outputType, uint32_t interpolation, uint32_t rate) {
  debugMsg("\n==========\ninitPlayer()\n==========\n");
  increaseProcessPriority();
  if (CPlayerList::isInitialized()) {
    debugMsg("You don't need to call initPlayer() again, because it's already initialized!");
    return kResultOk;
  }

  CRITSECT_SCOPE(core, m_coreLock);
  deck::readKeyLockEngineFromEnvironment();
  clearMasterLists();
  for (auto &system : g_Systems) system = nullptr;

  ERRCHECK_HERE(FMOD_System_Create(&g_SilentSystem));
  if (!g_SilentSystem) CRITSECT_RETURN(core, kResultOutOfMemory);
  loadCodecPlugins(g_SilentSystem);
  ERRCHECK_HERE(g_SilentSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT));
  ERRCHECK_HERE(g_SilentSystem->init(16, FMOD_INIT_NORMAL, nullptr));
  ERRCHECK_HERE(g_SilentSystem->setStreamBufferSize(8192, FMOD_TIMEUNIT_RAWBYTES));

  unsigned int version = 0;
  ERRCHECK_HERE(g_SilentSystem->getVersion(&version));
  if (version != kRequiredSoundLibraryVersion) {
    debugMsg("FMOD version is incorrect!!!\nYou have got to use version %X\n", kRequiredSoundLibraryVersion);
    // Not initialised: nothing else would ever release it.
    releaseSilentSystem();
    CRITSECT_RETURN(core, kResultWrongSoundLibraryVersion);
  }

  if (!allocateNameTable()) {
    freeNameTables();
    releaseSilentSystem();
    CRITSECT_RETURN(core, kResultOutOfMemory);
  }
  g_soundcardcount = 0;

  int result = kResultOk;
  switch (outputType) {
    case kOutputAlsaThenOss:
      enumerateDevices(FMOD_OUTPUTTYPE_ALSA, "ALSA", interpolation, rate);
      result = enumerateDevices(FMOD_OUTPUTTYPE_AUTODETECT, "OSS", interpolation, rate);
      break;
    case kOutputOss:
      result = enumerateDevices(FMOD_OUTPUTTYPE_AUTODETECT, "OSS", interpolation, rate);
      break;
    case kOutputAlsa:
      result = enumerateDevices(FMOD_OUTPUTTYPE_ALSA, "ALSA", interpolation, rate);
      break;
    default:
      break;
  }

  addMasterGainUnits();
  addMasterNormalizeUnits();
  CPlayerList::setInitialized(true);
  CRITSECT_RETURN(core, result);
}

void CVTCore::addMasterGainUnits() {
  // The library keeps what it needs of the description; static all the same,
  // since it names our callback and our gain for the life of every unit.
  static FMOD_DSP_DESCRIPTION description = [] {
    FMOD_DSP_DESCRIPTION d{};
    std::strncpy(d.name, "MasterGain", sizeof d.name - 1);
    d.version = 1;
    d.channels = 0;
    d.read = MasterGainFactor;
    d.userdata = &g_fMasterGain;
    return d;
  }();

  resetMasterGainRamps();
  forEachSystemGroup([](int first, int end) {
    FMOD::System *system = g_Systems[first];
    FMOD::DSP *unit = nullptr;
    ERRCHECK_AS("addMasterGainUnits", system->createDSP(&description, &unit));
    if (!unit) return;
    FMOD::ChannelGroup *master = nullptr;
    ERRCHECK_AS("addMasterGainUnits", system->getMasterChannelGroup(&master));
    if (master) ERRCHECK_AS("addMasterGainUnits", master->addDSP(unit, nullptr));
    ERRCHECK_AS("addMasterGainUnits", unit->setActive(true));
    ERRCHECK_AS("addMasterGainUnits", unit->setBypass(false));
    for (int k = first; k < end; ++k) g_masterGainList[k].push_back(unit);
  });
}

void CVTCore::CleanUp() {
  // Analyses decode on the silent system without the control locks: wait
  // for them, and keep new ones out, before taking it down.
  AnalysisShutdown analyses;
  CRITSECT_SCOPE(core, m_coreLock);
  // The recording is finished before anything it captures goes away.
  if (m_mixDown) {
    m_mixDown->close();
    m_mixDown->releaseUnits();
  }
  if (!CPlayerList::isInitialized()) {
    CRITSECT_LEAVE(core);
    return;
  }
  closeAllAnalysisFiles();

  debugMsg("\n==========\ncleanUp()\n==========\n");
  if (CPlayerList::ref) CPlayerList::ref->unloadAll();
  CPlayerList::deleteInstance();
  CPlayerList::setInitialized(false);

  releaseSamplerSounds();
  releaseOutputSystems();
  releaseSilentSystem();
  freeNameTables();

  debugMsg("\n==========\ncleanUp done!\n==========\n");
  clearMasterLists();
  CRITSECT_LEAVE(core);
}

void CVTCore::releaseOutputSystems() {
  // Master units first, each once although the cards of a group share it;
  // a unit is bypassed and taken out of the network before it is released.
  forEachSystemGroup([](int first, int) {
    for (PerCardDspLists *lists : {&g_masterGainList, &g_masterEQList, &g_masterNormalizeList}) {
      for (FMOD::DSP *unit : (*lists)[first]) {
        ERRCHECK_AS("releaseOutputSystems", unit->setBypass(true));
        ERRCHECK_AS("releaseOutputSystems", unit->remove());
        ERRCHECK_AS("releaseOutputSystems", unit->release());
      }
    }
  });
  for (int k = 0; k < kMaxLogicalCards; ++k) {
    FMOD::System *system = g_Systems[k];
    if (!system) continue;
    // Cards that share the system are cleared with it.
    for (int j = k; j < kMaxLogicalCards; ++j)
      if (g_Systems[j] == system) g_Systems[j] = nullptr;
    ERRCHECK_HERE(system->close());
    ERRCHECK_HERE(system->release());
  }
  for (int k = 0; k < kMaxLogicalCards; ++k) {
    g_outputstate[k] = 0;
    g_SystemsUseCount[k] = 0;
  }
}

void CVTCore::releaseSilentSystem() {
  if (!g_SilentSystem) return;
  ERRCHECK_HERE(g_SilentSystem->close());
  ERRCHECK_HERE(g_SilentSystem->release());
  g_SilentSystem = nullptr;
}

void CVTCore::freeNameTables() {
  if (g_soundcards) {
    for (int k = 0; k < kMaxLogicalCards; ++k) delete[] g_soundcards[k];
    delete[] g_soundcards;
    g_soundcards = nullptr;
  }
  g_soundcardcount = 0;
  delete[] g_recorderdevices;
  g_recorderdevices = nullptr;
  g_recordercount = 0;
}
