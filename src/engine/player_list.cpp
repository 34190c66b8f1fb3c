/*
 * Keeps decks in a vector indexed by deck number, behind one instance gated by the initialized
 * flag. setInitialized(true) must come before getInstance, which otherwise answers null even if a
 * registry exists. deleteInstance ignores the flag.
 */
#include "engine/player_list.hpp"

#include "deck/player.hpp"
#include "engine/debug_log.hpp"

CPlayerList::CPlayerList() { m_players.push_back(std::make_unique<CPlayer>()); }

CPlayerList::~CPlayerList() = default;

CPlayerList *CPlayerList::getInstance() {
  if (!initialized.load()) return nullptr;
  if (!ref) ref = new CPlayerList();
  return ref;
}

void CPlayerList::deleteInstance() {
  delete ref;
  ref = nullptr;
}

void CPlayerList::setInitialized(bool value) { initialized.store(value); }

CPlayer *CPlayerList::getChannelObject(int index) {
  if (!initialized.load()) {
    debugMsg("Init the library first! \n");
    return nullptr;
  }
  if (index < 0 || index >= kMaxDecks) return nullptr;
  const auto at = static_cast<size_t>(index);
  // On a fresh list index 5 grows the size from 1 to 6, leaving slots 1 to 4 null. Only the owning
  // pointers move, so deck addresses handed out earlier stay valid.
  if (m_players.size() <= at) m_players.resize(at + 1);
  if (!m_players[at]) m_players[at] = std::make_unique<CPlayer>();
  return m_players[at].get();
}

CPlayer *CPlayerList::findChannelObject(int index) const {
  if (!initialized.load() || index < 0 || index >= getEnd()) return nullptr;
  return m_players[static_cast<size_t>(index)].get();
}

int CPlayerList::getCount() const {
  int count = 0;
  for (const auto &player : m_players) count += player ? 1 : 0;
  return count;
}

void CPlayerList::unloadAll() {
  for (auto &player : m_players) {
    if (!player) continue;
    player->Unload();
    player.reset();
  }
  m_players.clear();
}
