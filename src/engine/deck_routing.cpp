// Deck routing of loading, transport, position, tempo and loops: each
// operation finds its deck under the core lock and forwards the call (see
// deck_route.hpp for the answers without a deck).
#include <cstdint>

#include "engine/deck_route.hpp"
#include "output/monitor.hpp"

using deck_route::banner;
using deck_route::kGoOn;
using deck_route::kGoOnAnswerZero;
using deck_route::kRefuse;
using deck_route::kRefuseWithZero;
using deck_route::toDeck;
using deck_route::toExistingDeck;

namespace {

// Play on a deck without a song.
constexpr int kNothingToPlay = -5;

}  // namespace

// kGoOn does not stop on an uninitialised engine: the hint is logged and the deck is looked up all
// the same. An index outside 0 to kMaxDecks - 1 answers kResultNoDeck, while a valid index without
// a deck answers kResultOk.
int CVTCore::Unload(int deck) {
  // The argument of leaving() is evaluated in full before leaving() runs, so the banner, the
  // lookup and the player's call all finish under m_coreLock, and only the finished result
  // outlives it. If the call throws, the scope's destructor releases the lock. The lock is not
  // recursive, so nothing called from here may enter another of these operations on the same
  // thread.
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // A deck never created has nothing to unload, and is not built for it.
  return core.leaving(toExistingDeck(kGoOn, deck, banner("Unload(%d)", deck), kResultOk,
                                     [](CPlayer &p) { return p.Unload(); }),
                      __LINE__);
}

// Every answer without a deck is 0 under kGoOnAnswerZero, so a caller cannot tell a stopped deck
// from a bad index or an uninitialised engine.
int CVTCore::IsPlaying(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kGoOnAnswerZero, deck, banner("IsPlaying(%d)", deck), 0,
                                     [](CPlayer &p) { return p.IsPlaying() ? 1 : 0; }),
                      __LINE__);
}

// 0 stands for an uninitialised engine as well as for a deck not yet created; only an index that
// cannot exist answers kResultNoDeck. The player's length is narrowed to int.
int CVTCore::GetLength(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kRefuseWithZero, deck, banner("GetLength(%d)", deck), 0,
                                     [](CPlayer &p) { return static_cast<int>(p.GetLength()); }),
                      __LINE__);
}

int64_t CVTCore::GetChannelHandle(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // toExistingDeck takes its result type from the rule, and the shared rules are all Rule<int>, so
  // a 64-bit answer needs a rule of its own. Here a missing deck answers 0 instead of
  // kResultNoDeck.
  constexpr deck_route::Rule<int64_t> rule{true, kResultNotInitialised, 0};
  return core.leaving(toExistingDeck(rule, deck, banner("GetChannelHandle(%d)", deck), int64_t{0},
                                     [](CPlayer &p) -> int64_t {
                                       CConfig *config = p.GetConfig();
                                       // A deck without a configuration or main monitor answers 0,
                                       // the same as a deck that was never created.
                                       if (!config || !config->m_pMainMonitor) return 0;
                                       // The application only compares it: 32 bits of the handle, never negative.
                                       const auto handle =
                                           reinterpret_cast<uintptr_t>(config->m_pMainMonitor->GetChannelObject());
                                       // The step through uint32_t keeps the value positive: a
                                       // pointer 0x00007f12a4c01000 gives 0xa4c01000, that is
                                       // 2764050432, where a signed 32-bit cast would turn
                                       // negative. The upper half is lost, so the result cannot be
                                       // turned back into a pointer.
                                       return static_cast<int64_t>(static_cast<uint32_t>(handle));
                                     }),
                      __LINE__);
}

int CVTCore::SetBufferSize(int deck, int size) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // toDeck gets the player from getPlayerObject and has no separate answer for an empty deck: a
  // null player answers kResultNoDeck. The lambda may capture by reference because toDeck runs it
  // before returning.
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetBufferSize(%d, %d)", deck, size),
                             [&](CPlayer &p) { return p.SetBufferSize(size); }),
                      __LINE__);
}

// For an uncreated deck 2, Play(2, true) answers -5 and Play(2, false) answers 1. Index -1 answers
// kResultNoDeck in both cases, since the range check comes before the empty-deck answer.
int CVTCore::Play(int deck, bool play) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // What an empty deck answers: nothing to play (-5), stopped already (1).
  return core.leaving(toExistingDeck(kGoOn, deck, banner("Play(%d, %d)", deck, play), play ? kNothingToPlay : kResultOk,
                                     [&](CPlayer &p) { return p.Play(play, false); }),
                      __LINE__);
}

int CVTCore::Stop(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kGoOn, deck, banner("Stop(%d)", deck), kResultOk,
                                     [](CPlayer &p) { return p.Stop(); }),
                      __LINE__);
}

// 0 means either the start of the song or a deck not yet created; an uninitialised engine is told
// apart by kResultNotInitialised.
int CVTCore::GetPosition(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kRefuse, deck, banner("GetPosition(%d)", deck), 0, [](CPlayer &p) { return p.GetPosition(); }),
      __LINE__);
}

int CVTCore::SetPosition(int deck, int ms) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetPosition(%d, %d)", deck, ms),
                             [&](CPlayer &p) { return p.SetPosition(ms, true); }),
                      __LINE__);
}

int CVTCore::SetIsReverse(int deck, bool reverse) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetIsReverse(%d, %d)", deck, reverse),
                             [&](CPlayer &p) { return p.SetIsReverse(reverse); }),
                      __LINE__);
}

// Unlike SetIsReverse, this goes on to the lookup when the engine is not initialised, so the
// answer then comes from getPlayerObject's result and not from an early refusal.
int CVTCore::SetScratchMode(int deck, bool scratchMode) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetScratchMode(%d, %d)", deck, scratchMode),
                             [&](CPlayer &p) { return p.SetScratchMode(scratchMode); }),
                      __LINE__);
}

// An uninitialised engine answers 0 here, not kResultNotInitialised as SetPosition does. The step
// reaches the player unchanged.
int CVTCore::FrameSearchForward(int deck, int step) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuseWithZero, deck, banner("FrameSearchForward(%d, %d)", deck, step),
                             [&](CPlayer &p) { return p.FrameSearchForward(step); }),
                      __LINE__);
}

int CVTCore::FrameSearchBackward(int deck, int step) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuseWithZero, deck, banner("FrameSearchBackward(%d, %d)", deck, step),
                             [&](CPlayer &p) { return p.FrameSearchBackward(step); }),
                      __LINE__);
}

int CVTCore::SetFrameSearchLength(int deck, int length) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuseWithZero, deck, banner("SetFrameSearchLength(%d, %d)", deck, length),
                             [&](CPlayer &p) { return p.SetFrameSearchLength(length); }),
                      __LINE__);
}

int CVTCore::SetPitchShifter(int deck, float value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // The cast only spells out the promotion that a float undergoes in a variable argument list; the
  // player still receives the float.
  return core.leaving(
      toDeck(*this, kRefuseWithZero, deck, banner("SetPitchShifter(%d, %f)", deck, static_cast<double>(value)),
             [&](CPlayer &p) { return p.SetPitchShifter(value); }),
      __LINE__);
}

int CVTCore::SetTimeStretcher(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuseWithZero, deck, banner("SetTimeStretcher(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetTimeStretcher(value); }),
                      __LINE__);
}

int CVTCore::SetKeyLockEngine(int deck, int engine) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetKeyLockEngine(%d, %d)", deck, engine),
                             [&](CPlayer &p) { return p.SetKeyLockEngine(engine); }),
                      __LINE__);
}

int CVTCore::SetFrequencyPitch(int deck, double value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // The negated test is what catches NaN: every comparison with it is false, so a plain "value <
  // 0.0" and the upper limit below would both let it through. So -5.0 and NaN become 0.0, and
  // 25000.0 becomes 10000.0. Clamping before the banner makes the log show the value the player
  // gets.
  if (!(value >= 0.0)) value = 0.0;  // NaN too
  if (value > 10000.0) value = 10000.0;
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetFrequencyPitch(%d, %f)", deck, value),
                             [&](CPlayer &p) { return p.SetFrequencyPitch(value); }),
                      __LINE__);
}

// No limits are applied here, unlike in SetFrequencyPitch: negative, very large and NaN values
// reach the player as given.
int CVTCore::SetFrequencyPitchEx(int deck, double value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetFrequencyPitchEx(%d, %f)", deck, value),
                             [&](CPlayer &p) { return p.SetFrequencyPitchEx(value); }),
                      __LINE__);
}

int CVTCore::SetLoop(int deck, bool loop, bool jump) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetLoop(%d, %d, %d)", deck, loop, jump),
                             [&](CPlayer &p) {
                               // The test and the call run under one hold of m_coreLock, so no
                               // FrameSearchForward or FrameSearchBackward made through this core
                               // can slip between them. During a search the answer is -7 and the
                               // player's loop is left untouched.
                               return p.IsFrameSearching() ? deck_route::kRefusedDuringFrameSearch
                                                           : p.SetLoop(loop, jump);
                             }),
                      __LINE__);
}

// The order and range of start and end are not checked here; they go to the player as given unless
// a frame search is running.
int CVTCore::SetLoopPoints(int deck, int start, int end) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetLoopPoints(%d, %d, %d)", deck, start, end),
                             [&](CPlayer &p) {
                               return p.IsFrameSearching() ? deck_route::kRefusedDuringFrameSearch
                                                           : p.SetLoopPoints(start, end);
                             }),
                      __LINE__);
}

// Unlike IsPlaying, an impossible index answers kResultNoDeck and not 0, so callers should compare
// with 1 to learn that the deck loops.
int CVTCore::IsLooping(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kRefuseWithZero, deck, banner("IsLooping(%d)", deck), 0,
                                     [](CPlayer &p) { return p.IsLooping() ? 1 : 0; }),
                      __LINE__);
}

// What a deck without a song answers CalcSongLengthRaw: it has no output
// channel yet.
constexpr int kEmptyDeckHasNoOutput = -8;

// Only the player's method is handed `bytes`. When the engine is not initialised, the index is
// impossible or the deck was never created (-8), nothing is written through it, so the result must
// be checked before the value is read.
int CVTCore::CalcSongLengthRaw(int deck, uint32_t *bytes) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kRefuse, deck, banner("CalcSongLengthRaw(%d)", deck), kEmptyDeckHasNoOutput,
                                     [&](CPlayer &p) { return p.CalcSongLengthRaw(bytes); }),
                      __LINE__);
}
