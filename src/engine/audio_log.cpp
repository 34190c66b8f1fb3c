#include "engine/audio_log.hpp"

#include <cstdarg>
#include <cstddef>

#include "engine/vt_core.hpp"

namespace {

constexpr size_t kSlots = 128;
constexpr size_t kLineBytes = 192;

// A slot's state counts its rounds through the ring: 2k while it is free
// for the line of round k, 2k + 1 while that line waits to be written.
// Zero-initialised, so the queue needs no constructor that an audio thread
// could be the first to run.
struct Slot {
  std::atomic<size_t> state;
  char text[kLineBytes];
};

Slot g_slots[kSlots];
std::atomic<size_t> g_nextWrite{0};  // the producers' claim counter
size_t g_nextRead = 0;               // under the debug log's lock
std::atomic<unsigned> g_dropped{0};

void post(const char *format, va_list args) {
  if (!CVTCore::g_bDebug.load(std::memory_order_relaxed)) return;
  size_t at = g_nextWrite.load(std::memory_order_relaxed);
  Slot *slot = nullptr;
  size_t round = 0;
  for (;;) {
    slot = &g_slots[at % kSlots];
    round = 2 * (at / kSlots);
    const size_t state = slot->state.load(std::memory_order_acquire);
    if (state == round) {
      if (g_nextWrite.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) break;
    } else if (state < round) {
      // Still holding the line of the previous round: the queue is full.
      g_dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      at = g_nextWrite.load(std::memory_order_relaxed);
    }
  }
  const int length = std::vsnprintf(slot->text, kLineBytes, format, args);
  // A cut line keeps its end: the next line must not run on from it.
  if (length >= static_cast<int>(kLineBytes)) slot->text[kLineBytes - 2] = '\n';
  slot->state.store(round + 1, std::memory_order_release);
}

}  // namespace

void audioLogMsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  post(format, args);
  va_end(args);
}

void audioLogOnce(std::atomic<bool> &reported, const char *format, ...) {
  if (reported.load(std::memory_order_relaxed) || reported.exchange(true, std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  post(format, args);
  va_end(args);
}

void drainAudioLog(std::FILE *file) {
  for (;;) {
    Slot &slot = g_slots[g_nextRead % kSlots];
    const size_t round = 2 * (g_nextRead / kSlots);
    // A line claimed but not yet written stops the drain here; it and the
    // lines after it go out with a later message.
    if (slot.state.load(std::memory_order_acquire) != round + 1) break;
    if (file) std::fputs(slot.text, file);
    slot.state.store(round + 2, std::memory_order_release);
    ++g_nextRead;
  }
  const unsigned dropped = g_dropped.exchange(0, std::memory_order_relaxed);
  if (file && dropped > 0) std::fprintf(file, "(%u lines of the audio threads dropped: their queue was full)\n", dropped);
}
