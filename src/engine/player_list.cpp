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
  while (static_cast<int>(m_players.size()) <= index) m_players.push_back(std::make_unique<CPlayer>());
  return m_players[static_cast<size_t>(index)].get();
}

void CPlayerList::unloadAll() {
  for (auto &player : m_players) {
    player->Unload();
    player.reset();
  }
  m_players.clear();
}
