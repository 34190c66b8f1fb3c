// The native method GetCDInfo of model.PlayerNative. It takes no lock of
// its own: the core lock is taken inside.
#include <jni.h>

#include "engine/cddb.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

namespace {

jlong capacityOf(JNIEnv *env, jobject buffer) { return buffer ? env->GetDirectBufferCapacity(buffer) : -1; }

}  // namespace

extern "C" {

// Element counts: the identifier's and the query's must be 1; a track
// count other than 1 is let through only with a buffer of capacity 1. The
// engine then writes 9 and 2048 bytes and one int, so smaller buffers are
// refused with -4 before anything is opened.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetCDInfo(JNIEnv *env, jclass, jbyteArray drive, jobject trackCount,
                                                          jint trackCountCount, jobject discId, jint discIdCount,
                                                          jobject query, jint queryCount) {
  return guardNative<jlong>(__func__, [&]() -> jlong {
    if (discIdCount != 1 || queryCount != 1) return kResultBadArgument;
    const jlong trackCapacity = capacityOf(env, trackCount);
    const jlong discIdCapacity = capacityOf(env, discId);
    const jlong queryCapacity = capacityOf(env, query);
    if (trackCountCount != 1 && trackCapacity != 1 && discIdCapacity != 1 && queryCapacity != 1)
      return kResultBadArgument;
    if (trackCapacity < 1 || discIdCapacity < static_cast<jlong>(kCddbDiscIdBufferSize) ||
        queryCapacity < static_cast<jlong>(kCddbQueryBufferSize))
      return kResultBadArgument;
    std::unique_ptr<char[]> name = getByteArrayElements(env, drive);
    if (!name) return kResultBadArgument;
    auto *tracks = directBufferAddress<jint>(env, trackCount);
    auto *idText = directBufferAddress<char>(env, discId);
    auto *queryText = directBufferAddress<char>(env, query);
    if (!tracks || !idText || !queryText) return kResultBadArgument;
    // A name with a zero byte names no drive: answered as a drive that
    // cannot be opened, no disc and nothing of the previous one left.
    if (byteArrayPathHoldsZero(env, drive, name.get())) {
      tracks[0] = 0;
      idText[0] = queryText[0] = '\0';
      return kResultNoDisc;
    }
    // The core writes the count only where it has one to give.
    auto count = static_cast<uint32_t>(tracks[0]);
    const int result = t_core.GetCDInfo(name.get(), &count, idText, queryText);
    if (result == kResultOk || result == kResultNoDisc) tracks[0] = static_cast<jint>(count);
    return result;
  });
}

}  // extern "C"
