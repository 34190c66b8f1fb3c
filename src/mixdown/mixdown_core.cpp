// The core's mix-down operations: card checks, the core lock, and the
// recorder made on first use.
#include <new>

#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"
#include "mixdown/mixdown.hpp"

namespace {

constexpr int kBadCard = -30;

// Logs the refusal as well as reporting it, so callers only have to turn false into
// kResultNotInitialised. They ask while already holding the core lock.
bool initialised() {
  if (CPlayerList::isInitialized()) return true;
  debugMsg("Init the library first!");
  return false;
}

}  // namespace

// The delete stands here because mixdown.hpp makes CMixDown a complete type in this file, so its
// destructor really runs.
void CVTCore::MixDownDeleter::operator()(CMixDown *recorder) const { delete recorder; }

// Takes no lock itself: callers must hold m_coreLock, or two threads could each make a recorder. A
// failed allocation gives null and leaves m_mixDown empty, so the next call tries again. The core
// keeps ownership of the returned pointer.
CMixDown *CVTCore::mixDown() {
  if (!m_mixDown) m_mixDown.reset(new (std::nothrow) CMixDown());
  return m_mixDown.get();
}

int CVTCore::MixDown_setup(int firstCard, int secondCard) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nMixDown_setup(%d, %d)\n==========\n", firstCard, secondCard);
  if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);
  // Both indexes are checked before either is used on g_Systems. With two cards, 0 and 1 pass,
  // while -1 or 2 gives -30. The same card twice is allowed and records one system.
  if (firstCard < 0 || firstCard >= g_soundcardcount || secondCard < 0 || secondCard >= g_soundcardcount)
    CRITSECT_RETURN(core, kBadCard);
  CMixDown *recorder = mixDown();
  if (!recorder) CRITSECT_RETURN(core, kResultOutOfMemory);
  CRITSECT_RETURN(core, recorder->setup(g_Systems[firstCard], g_Systems[secondCard]));
}

int CVTCore::MixDown_openFile(const char *path, int type, int bitrate) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nMixDown_openFile(%s, %d, %d)\n==========\n", path ? path : "(null)", type, bitrate);
  if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);
  if (!path) CRITSECT_RETURN(core, kResultBadArgument);
  CMixDown *recorder = mixDown();
  if (!recorder) CRITSECT_RETURN(core, kResultOutOfMemory);
  // With custom false the three -1 values are only fillers; the file is stereo at the first
  // system's mixer rate.
  const int opened = recorder->openFile(path, static_cast<unsigned int>(type), static_cast<unsigned int>(bitrate),
                                        false, -1, -1, -1.0f);
  CRITSECT_RETURN(core, opened);
}

// `call` is pasted in as the recorder's method name and `name` also becomes the log text. The core
// lock is held until the method returns, so a close keeps other core calls waiting while the
// queued blocks are written.
#define MIXDOWN_FORWARD(name, call)                                            \
  int CVTCore::name() {                                                        \
    CRITSECT_SCOPE(core, m_coreLock);                                          \
    debugMsg("\n==========\n" #name "()\n==========\n");                      \
    if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);          \
    CMixDown *recorder = mixDown();                                            \
    CRITSECT_RETURN(core, recorder ? recorder->call() : kResultOutOfMemory);   \
  }

MIXDOWN_FORWARD(MixDown_start, start)
MIXDOWN_FORWARD(MixDown_pause, pause)
MIXDOWN_FORWARD(MixDown_close, close)

int CVTCore::MixDown_setGain(float first, float second) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);
  CMixDown *recorder = mixDown();
  CRITSECT_RETURN(core, recorder ? recorder->setGain(first, second) : kResultOutOfMemory);
}

int CVTCore::MixDown_getLevels(uint32_t *leftRight) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);
  CMixDown *recorder = mixDown();
  CRITSECT_RETURN(core, recorder ? recorder->getLevels(leftRight) : kResultOutOfMemory);
}

int64_t CVTCore::MixDown_getLostFrames() {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!initialised()) CRITSECT_RETURN(core, kResultNotInitialised);
  CMixDown *recorder = mixDown();
  // Without a recorder nothing can have been lost, so this gives 0 where the other operations
  // report kResultOutOfMemory.
  CRITSECT_RETURN(core, recorder ? static_cast<int64_t>(recorder->lostFramesOfRecording()) : 0);
}

// The query is static, so it needs neither lock nor recorder; before initialisation it logs the
// message but still answers.
const char *CVTCore::MixDown_queryFormats() {
  if (!CPlayerList::isInitialized()) debugMsg("Init the library first!");
  return CMixDown::queryFormats();
}

const char *CVTCore::MixDown_queryBitrates() {
  if (!CPlayerList::isInitialized()) debugMsg("Init the library first!");
  return CMixDown::queryBitrates();
}

const char *CVTCore::MixDown_queryXMLDescription() {
  if (!CPlayerList::isInitialized()) debugMsg("Init the library first!");
  return CMixDown::queryXMLDescription();
}
