// Shared by the analysis benchmarks: the test file, timing and the engine.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace analysisbench {

// Best wall time in seconds of `runs` runs of the work.
double bestOf(int runs, const std::function<void()> &work);

// Runs a shell command and answers its wall time in seconds (negative when
// it failed).
double timeCommand(const std::string &command);

// A temporary folder, the engine initialised on the silent system alone.
std::string prepare();

// Writes `seconds` of 44.1 kHz stereo: a quiet noise floor (below 1 % of
// full scale) with music-like tones only from `loudFrom` to `loudTo`
// seconds, as WAV and as a VBR MP3 (lame -V 2). Answers the MP3's path.
std::string writeMp3(const std::string &dir, int seconds, int loudFrom, int loudTo);

// Decodes the whole file through the analysis open (our decoders on the
// silent system), as every analysis does.
void decodeAll(const std::string &path, unsigned int framesPerRead = 32000);

}  // namespace analysisbench
