// Every process-wide object of the engine, defined in one place and in this
// order on purpose: objects of one file are constructed top to bottom and
// destroyed bottom to top, so t_core (whose destructor runs CleanUp, which
// logs, locks and touches every table) goes first at unload and everything
// it uses is still alive. The locks are constant-initialised and so exist
// before any code of the library runs.
#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"
#include "master/sampler.hpp"

// ---- debug log and locks -----------------------------------------------------
constinit std::atomic<bool> CVTCore::g_bDebug{false};
FILE *CVTCore::g_fDebugFile = nullptr;
constinit CritSect CVTCore::g_cDebugLock{nullptr};
constinit CritSect g_GlobalLock{"global"};
constinit CritSect CVTCore::g_LoadLock{"CVTCore::Load"};
constinit CritSect csLockSampleQueue{"SampleQueue"};

namespace {
// Destroyed after t_core: closes the debug log once the last message is out.
struct DebugLogCloser {
  ~DebugLogCloser() { debugLogClose(); }
} g_debugLogCloser;
}  // namespace

// ---- logical cards and systems ----------------------------------------------
FMOD::System *g_Systems[kMaxLogicalCards] = {};
int32_t g_outputstate[kMaxLogicalCards] = {};
int32_t g_SystemsUseCount[kMaxLogicalCards] = {};
char **g_soundcards = nullptr;
int32_t g_soundcardcount = 0;
char **g_recorderdevices = nullptr;
int32_t g_recordercount = 0;
FMOD::System *g_SilentSystem = nullptr;
constinit std::atomic<bool> g_bHaveAACPlugin{false};

// ---- buffer settings ---------------------------------------------------------
bool g_usebuffersizesMS = false;
uint32_t g_stream_buffer_size = 8192;
uint32_t g_dsp_buffer_size = 1024;
int32_t g_dsp_buffer_count = 8;
uint32_t g_stream_buffer_sizeMS = 1;
uint32_t g_dsp_buffer_sizeMS = 1;

// ---- master bus ---------------------------------------------------------------
constinit std::atomic<float> g_fMasterGain{1.0f};
constinit std::atomic<float> CVTCore::m_fNormalizerGain{1.0f};
constinit std::atomic<bool> CVTCore::m_bEnableNormalizer{false};
PerCardDspLists g_masterGainList;
PerCardDspLists g_masterEQList;
PerCardDspLists g_masterNormalizeList;
std::vector<float> g_masterEQValues;
unsigned char g_masterEQAddedDSP[kMaxLogicalCards][kMaxMasterEqBands] = {};

// ---- sampler (its clean-up releases the slots' sounds) ------------------------
std::array<SamplerSlot, kSamplerSlots> g_samplerSlots;
constinit CritSect g_samplerLock{nullptr};
int g_iSamplerSoundcard = 0;
bool g_bSamplerFirstSetup = true;

// ---- deck registry -------------------------------------------------------------
CPlayerList *CPlayerList::ref = nullptr;
constinit std::atomic<bool> CPlayerList::initialized{false};

// ---- the core: last, so that it is destroyed first ------------------------------
constinit CVTCore t_core;
