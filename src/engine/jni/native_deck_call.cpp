#include "engine/jni/native_deck_call.hpp"

#include "engine/player_list.hpp"

namespace native_deck {

bool outputBufferAccepted(JNIEnv *env, jobject buffer, jint count, jint expected) {
  if (!directBufferCountAccepted(env, buffer, count, expected)) return false;
  if (!buffer) return true;
  // -1: not a direct buffer; it has no address either, and nothing is written.
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  return capacity < 0 || capacity >= expected;
}

int valueOrZero(int deck, int coreAnswer) {
  const bool deckMayExist = CPlayerList::isInitialized() && deck >= 0 && deck < CPlayerList::kMaxDecks;
  return deckMayExist ? coreAnswer : 0;
}

}  // namespace native_deck
