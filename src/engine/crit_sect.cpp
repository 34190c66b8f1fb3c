/*
 * Wraps the mutex and logs named locks. An unnamed lock returns before debugMsg, so the debug
 * log's own lock does not log itself.
 */
#include "engine/crit_sect.hpp"

#include "engine/debug_log.hpp"

std::atomic<uint32_t> CritSect::m_uiCritSectDepth{0};

void CritSect::Enter(const char *function, const char *file, int line) {
  m_mutex.lock();
  if (!m_bLogging) return;
  // fetch_add yields the depth before this entry, so an outermost Enter logs 0.
  const auto depth = static_cast<int32_t>(m_uiCritSectDepth.fetch_add(1));
  debugMsg("CritSect(%d): Enter: %s at %s in %s at line:%d\n", depth, name, function, file, line);
}

bool CritSect::TryEnter(const char *function, const char *file, int line) {
  if (!m_mutex.try_lock()) return false;
  if (m_bLogging) {
    const auto depth = static_cast<int32_t>(m_uiCritSectDepth.fetch_add(1));
    debugMsg("CritSect(%d): Enter: %s at %s in %s at line:%d\n", depth, name, function, file, line);
  }
  return true;
}

void CritSect::Leave(const char *function, const char *file, int line) {
  m_mutex.unlock();
  if (!m_bLogging) return;
  // Subtracting 1 gives the depth after leaving, which matches the number its Enter logged when
  // locks nest on one thread.
  const auto depth = static_cast<int32_t>(m_uiCritSectDepth.fetch_sub(1) - 1);
  debugMsg("CritSect(%d): Leave: %s at %s in %s at line:%d\n", depth, name, function, file, line);
}
