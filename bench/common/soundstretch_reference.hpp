// The reference for what a keylocked stream may cost: SoundTouch's own
// command-line tool stretching the same audio, file to file, in a child
// process whose CPU time the kernel counts for us. Benchmarks run it in the
// same run as what they measure, interleaved, so both meet the same machine.
#pragma once

#include <string>
#include <vector>

namespace benchkit {

// Whether the tool was found when the benchmarks were configured.
bool haveSoundstretch();

// Runs `soundstretch wav out -tempo=<percent>` once and answers the CPU it
// spent (user + system) per second of stretched output: the fraction of a
// core one such stream costs in real time. `sourceSeconds` is the length
// of `wav`. Exits with a message when the tool fails.
double soundstretchCoreFraction(const std::string &wav, double sourceSeconds, double tempo,
                                const std::string &scratchWav);

// Runs `args` (args[0] searched on PATH when it names no folder) with its
// output discarded and answers the CPU the child spent (user + system),
// counted by the kernel whatever else the machine does meanwhile. Exits
// through perror(spawnLabel) when it cannot start, and with `failure` as
// the message when it does not exit with 0.
double childCpuSeconds(std::vector<std::string> args, const std::string &spawnLabel, const std::string &failure);

// The median of a non-empty set of figures (the upper middle for an even count).
double median(std::vector<double> values);

}  // namespace benchkit
