// CPlayerList: the deck registry. Deck n is found by index and created on
// first use, alone: the decks below it are not created with it, so a stray
// index costs one deck at most. The registry owns its decks.
//
// Threads: control threads, under the core lock.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

class CPlayer;

class CPlayerList {
 public:
  // The highest deck count the registry creates. The application uses a
  // handful of decks; the bound keeps a stray index from allocating decks
  // until memory runs out.
  static constexpr int kMaxDecks = 256;

  // The registry, created on first use with one default deck; null while the
  // engine is not initialised.
  static CPlayerList *getInstance();
  // Destroys the registry and its decks, and forgets it.
  static void deleteInstance();
  static void setInitialized(bool initialized);
  static bool isInitialized() { return initialized.load(); }

  // Deck `index`, created if it does not exist yet. Null for a negative
  // index, an index of kMaxDecks or more, or when the engine is not
  // initialised ("Init the library first! " is logged).
  CPlayer *getChannelObject(int index);
  // Deck `index` if it exists; never creates one. For the read-only queries:
  // asking about a deck must not build it.
  CPlayer *findChannelObject(int index) const;
  // The number of decks that exist.
  int getCount() const;
  // One past the highest index a deck may exist at: walk 0..getEnd() - 1
  // with findChannelObject to visit every deck in index order.
  int getEnd() const { return static_cast<int>(m_players.size()); }
  // Unloads every deck from the first on and destroys each.
  void unloadAll();

  virtual ~CPlayerList();

  static CPlayerList *ref;  // owning; the instance or null
  static std::atomic<bool> initialized;

 private:
  CPlayerList();
  std::vector<std::unique_ptr<CPlayer>> m_players;  // by index; null where no deck was created
};
