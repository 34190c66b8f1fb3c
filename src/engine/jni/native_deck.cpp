// Deck methods of model.PlayerNative for loading, song information,
// transport, position, frame search, tempo and loops. Each reaches the engine
// core operation of the same name (deck_routing.cpp).
#include <jni.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "analysis/analysis_file.hpp"
#include "deck/player.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

using native_deck::lockedCall;
using native_deck::lockedGetter;
using native_deck::valueOrZero;

namespace {

// Load's answer for a file it cannot open.
constexpr int kDeckFileUnusable = -16;

// A deck in scratch mode holds its song in memory: it is decoded here,
// before the lock "global", so that every other deck control goes on
// meanwhile (a ten-minute song takes half a second). The analysis gate keeps
// CleanUp from taking the silent system away until the load has the song;
// it is let go at once when there is nothing to decode, and never held by a
// load that waits for "global" while a clean-up is under way.
struct ScratchSong {
  std::optional<AnalysisSession> session;
  FMOD::Sound *decoded = nullptr;

  ScratchSong(int deck, const char *path) {
    session.emplace();
    if (session->ok() && t_core.IsScratchMode(deck)) decoded = CPlayer::DecodeScratchSong(path, false);
    if (!decoded) session.reset();
  }
  // Handed to the load, which releases it when the deck does not keep it.
  FMOD::Sound *take() { return std::exchange(decoded, nullptr); }
  ~ScratchSong() {
    if (decoded) decoded->release();
  }
};

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_model_PlayerNative_Load(JNIEnv *env, jclass, jint deck, jbyteArray path, jint card,
                                                     jint monitorCard) {
  std::unique_ptr<char[]> file = getByteArrayElements(env, path);
  std::optional<ScratchSong> scratch;
  if (file && !byteArrayPathHoldsZero(env, path, file.get())) scratch.emplace(deck, file.get());
  return lockedCall(__func__, __LINE__, [&] {
    if (!file) return static_cast<int>(kResultOutOfMemory);
    // Refused before the engine: the deck keeps the song it holds.
    if (byteArrayPathHoldsZero(env, path, file.get())) return kDeckFileUnusable;
    return t_core.Load(deck, file.get(), card, monitorCard, false, scratch ? scratch->take() : nullptr);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_LoadUnicode(JNIEnv *env, jclass, jint deck, jstring path, jint card,
                                                            jint monitorCard) {
  if (!path) {
    JavaStringChars raisesNullPointerException(env, path);
    return kResultBadArgument;
  }
  JavaStringChars file(env, path);
  std::optional<ScratchSong> scratch;
  if (file.ok()) scratch.emplace(deck, file.c_str());
  return lockedCall(__func__, __LINE__, [&] {
    if (!file.ok()) return static_cast<int>(kResultOutOfMemory);
    return t_core.Load(deck, file.c_str(), card, monitorCard, false, scratch ? scratch->take() : nullptr);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_Unload(JNIEnv *, jclass, jint deck) {
  // __func__ and __LINE__ are evaluated here, outside the lambda, so the lock carries the exported
  // method's name; inside the lambda __func__ would name its operator().
  return lockedCall(__func__, __LINE__, [&] { return t_core.Unload(deck); });
}

JNIEXPORT jint JNICALL Java_model_PlayerNative_IsPlaying(JNIEnv *, jclass, jint deck) {
  // lockedCall widens the answer with its sign, so for an int cutting it back to jint loses
  // nothing: -2 stays -2.
  return static_cast<jint>(lockedCall(__func__, __LINE__, [&] { return t_core.IsPlaying(deck); }));
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetLength(JNIEnv *env, jclass, jint deck, jobject lengthMs,
                                                          jint count) {
  // The core is asked first and valueOrZero then judges the answer, both under one hold of the
  // lock. For deck -1 the buffer gets 0 and Java still receives 1, so the return value tells that
  // the buffer was accepted, not that the deck has a length.
  return lockedGetter<jint>(env, __func__, __LINE__, lengthMs, count, 1,
                            [&](jint *out) { out[0] = valueOrZero(deck, t_core.GetLength(deck)); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetChannelHandle(JNIEnv *, jclass, jint deck) {
  // The handle is itself the return value, carried to Java as a 64-bit integer, so no output
  // buffer is involved.
  return lockedCall(__func__, __LINE__, [&] { return t_core.GetChannelHandle(deck); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetBufferSize(JNIEnv *, jclass, jint deck, jint size) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetBufferSize(deck, size); });
}

// No lock of its own: the core takes its lock inside.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSongLengthRaw(JNIEnv *env, jclass, jint deck,
                                                                  jobject lengthBytes, jint count) {
  if (!native_deck::outputBufferAccepted(env, lengthBytes, count, 1)) return kResultBadArgument;
  auto *out = directBufferAddress<uint32_t>(env, lengthBytes);
  // A null or non-direct buffer can pass outputBufferAccepted, so the address is tested as well.
  // lockedGetter answers 1 for a non-direct buffer; here it is a bad argument and the core is not
  // called.
  if (!out) return kResultBadArgument;
  return guardNative<jlong>(__func__, [&] { return t_core.CalcSongLengthRaw(deck, out); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_Play(JNIEnv *, jclass, jint deck, jboolean play) {
  // jboolean is an 8-bit integer, and != 0 turns it into a bool. False also goes to the core's
  // Play, not to its Stop.
  return lockedCall(__func__, __LINE__, [&] { return t_core.Play(deck, play != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_Stop(JNIEnv *, jclass, jint deck) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.Stop(deck); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetPosition(JNIEnv *env, jclass, jint deck, jobject positionMs,
                                                            jint count) {
  return lockedGetter<jint>(env, __func__, __LINE__, positionMs, count, 1,
                            [&](jint *out) { out[0] = valueOrZero(deck, t_core.GetPosition(deck)); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetPosition(JNIEnv *, jclass, jint deck, jint positionMs) {
  return lockedCall(__func__, __LINE__, [&] {
    // No code is taken from the core here, so Java gets 1 once the call returns, whatever the deck
    // and position were.
    t_core.SetPosition(deck, positionMs);
    return kResultOk;
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetReverse(JNIEnv *, jclass, jint deck, jboolean reverse) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetIsReverse(deck, reverse != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetScratchMode(JNIEnv *, jclass, jint deck, jboolean scratchMode) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetScratchMode(deck, scratchMode != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_FrameSearchForward(JNIEnv *, jclass, jint deck, jint step) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.FrameSearchForward(deck, step); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_FrameSearchBackward(JNIEnv *, jclass, jint deck, jint step) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.FrameSearchBackward(deck, step); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetFrameSearchLength(JNIEnv *, jclass, jint deck, jint length) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetFrameSearchLength(deck, length); });
}

// Both names reach the deck's pitch shifter.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetPitch(JNIEnv *, jclass, jint deck, jfloat value) {
  if (!allFinite({value})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetPitchShifter(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetPitchShifter(JNIEnv *, jclass, jint deck, jfloat value) {
  if (!allFinite({value})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetPitchShifter(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetTimeStretcher(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetTimeStretcher(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetFrequencyPitch(JNIEnv *, jclass, jint deck, jint value) {
  // A double holds each 32-bit integer exactly, so the cast changes nothing. Fractions need
  // SetFrequencyPitchEx, which passes its double to a core operation of its own.
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetFrequencyPitch(deck, static_cast<double>(value)); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetFrequencyPitchEx(JNIEnv *, jclass, jint deck, jdouble value) {
  if (!allFinite({value})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetFrequencyPitchEx(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetLoop(JNIEnv *, jclass, jint deck, jboolean loop, jboolean jump) {
  return lockedCall(__func__, __LINE__, [&] {
    t_core.SetLoop(deck, loop != 0, jump != 0);
    return kResultOk;
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetLoopPoints(JNIEnv *, jclass, jint deck, jlong startMs,
                                                              jlong endMs) {
  // Example: a startMs of 4294967301 (2^32 + 5) reaches the core as 5, while -1 stays -1.
  return lockedCall(__func__, __LINE__, [&] {
    // The low 32 bits of each: positions are 32-bit milliseconds in the deck.
    t_core.SetLoopPoints(deck, static_cast<int32_t>(startMs), static_cast<int32_t>(endMs));
    return kResultOk;
  });
}

JNIEXPORT jint JNICALL Java_model_PlayerNative_IsLooping(JNIEnv *, jclass, jint deck) {
  return static_cast<jint>(lockedCall(__func__, __LINE__, [&] { return t_core.IsLooping(deck); }));
}

}  // extern "C"
