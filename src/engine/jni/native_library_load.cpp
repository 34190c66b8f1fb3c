// JNI_OnLoad: the Java runtime calls it on the thread that loads the engine,
// right after the library and its dependencies were loaded and before any
// native method can run.
//
// Threads: the loading Java thread.
#include <jni.h>
#include <xmmintrin.h>

namespace {

// MXCSR bits: flush results that would be denormal to zero, and read
// denormal inputs as zero.
constexpr unsigned int kFlushToZero = 0x8000;
constexpr unsigned int kDenormalsAreZero = 0x0040;

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  // A dependency (the time stretcher's SoundTouch) switches on flush-to-zero
  // and denormals-are-zero in a load-time constructor, which runs on the
  // loading thread: the Java thread would compute with them from then on.
  // Give it back its standard mode; the audio threads set both themselves.
  _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
  return JNI_VERSION_1_6;
}
