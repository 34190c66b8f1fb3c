// How an engine core operation reaches one deck: the answers it gives when
// the engine is not initialised or the deck cannot exist, the banner it
// writes to the debug log, and the lookup in the deck registry.
//
// Threads: control threads; the calling operation holds "Coreglobal".
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "deck/player.hpp"
#include "engine/debug_log.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"

namespace deck_route {

// Refused by SetLoop and SetLoopPoints: a frame search owns the loop.
constexpr int kRefusedDuringFrameSearch = -7;

template <typename Result>
struct Rule {
  // Answer `notInitialised` at once; otherwise look the deck up all the same
  // (the registry finds none) and answer `noDeck`.
  bool refuseWhenNotInitialised;
  Result notInitialised;
  Result noDeck;
};

// The usual variations of the deck operations.
inline constexpr Rule<int> kGoOn{false, 0, kResultNoDeck};
inline constexpr Rule<int> kGoOnAnswerZero{false, 0, 0};
inline constexpr Rule<int> kRefuse{true, kResultNotInitialised, kResultNoDeck};
inline constexpr Rule<int> kRefuseWithZero{true, 0, kResultNoDeck};

// "\n==========\n<call>\n==========\n", followed by `extra` lines; empty while
// debug logging is off, so that polled getters format nothing.
std::string banner(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One more formatted log line for a banner; empty while debug logging is off.
std::string logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

bool engineInitialised();

// Runs `call` on deck `deck`, or answers the rule's code.
template <typename Result, typename Call>
Result toDeck(CVTCore &core, const Rule<Result> &rule, int deck, const std::string &bannerText, Call &&call) {
  if (!engineInitialised()) {
    debugMsg("Init the library first!");
    if (rule.refuseWhenNotInitialised) return rule.notInitialised;
  }
  if (!bannerText.empty()) debugMsg("%s", bannerText.c_str());
  CPlayer *player = core.getPlayerObject(deck);
  if (!player) return rule.noDeck;
  return std::forward<Call>(call)(*player);
}

// The read-only queries: runs `call` on deck `deck` only if it exists. A
// deck that could exist but was never created answers `emptyDeck` (a value,
// or a callable that writes what the query writes and answers), what a deck
// without a song answers, and stays uncreated; an index that cannot exist
// answers as in toDeck.
template <typename Result, typename EmptyDeck, typename Call>
Result toExistingDeck(const Rule<Result> &rule, int deck, const std::string &bannerText, EmptyDeck &&emptyDeck,
                      Call &&call) {
  if (!engineInitialised()) {
    debugMsg("Init the library first!");
    if (rule.refuseWhenNotInitialised) return rule.notInitialised;
  }
  if (!bannerText.empty()) debugMsg("%s", bannerText.c_str());
  CPlayerList *list = CPlayerList::getInstance();
  if (!list || deck < 0 || deck >= CPlayerList::kMaxDecks) return rule.noDeck;
  CPlayer *player = list->findChannelObject(deck);
  if (!player) {
    if constexpr (std::is_invocable_v<EmptyDeck>)
      return std::forward<EmptyDeck>(emptyDeck)();
    else
      return static_cast<Result>(emptyDeck);
  }
  return std::forward<Call>(call)(*player);
}

// Runs `call` on every deck in list order and answers the first result that
// is not 1, or 1. The caller has checked that the engine is initialised.
template <typename Call>
int toEveryDeck(Call &&call) {
  CPlayerList *list = CPlayerList::getInstance();
  if (!list) return kResultNotInitialised;
  for (int i = 0; i < list->getEnd(); ++i) {
    CPlayer *player = list->findChannelObject(i);
    if (!player) continue;
    const int result = call(*player);
    if (result != kResultOk) return result;
  }
  return kResultOk;
}

}  // namespace deck_route
