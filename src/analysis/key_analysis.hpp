// The key of a file as CVTCore::CalcKey finds it, with the detector's whole
// estimate (tuning, profiles, clarity) for the benchmark.
//
// Threads: any Java or benchmark thread; the caller holds an AnalysisSession.
#pragma once

#include <jni.h>

#include "analysis/key_detector.hpp"

// 1 with the estimate; -16 for a file that cannot be opened or decoded (or
// has more than two channels), -5 for a bad CD track, -13 out of memory.
// Progress goes to the Java object's "setValue" "(I)V" (env and object may
// be null).
int analyseKey(const char *path, bool unicode, JNIEnv *env, jobject progress, keydetect::KeyEstimate *estimate);
