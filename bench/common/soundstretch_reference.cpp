/*
 * Prices a command by running it as a child process and reading the resource usage the kernel
 * hands back when it is reaped. The stretch measurement only builds a command line and scales the
 * result; spawning, waiting and failure handling sit in the general runner. A failure there ends
 * the whole benchmark, so callers never see an error value.
 */
#include "soundstretch_reference.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern char **environ;

namespace benchkit {

bool haveSoundstretch() { return std::string(SOUNDSTRETCH_PATH).size() > 0; }

double soundstretchCoreFraction(const std::string &wav, double sourceSeconds, double tempo,
                                const std::string &scratchWav) {
  char tempoArg[32];
  // Percent change, rounded to one decimal: 1.08 becomes 80 / 10, giving "-tempo=8".
  std::snprintf(tempoArg, sizeof tempoArg, "-tempo=%g", std::round((tempo - 1.0) * 1000.0) / 10.0);
  const double cpu = childCpuSeconds({SOUNDSTRETCH_PATH, wav, scratchWav, tempoArg}, "soundstretch",
                                     "soundstretch failed on " + wav);
  // Faster tempo shortens the output: 30 s at 1.08 yields about 27.8 s.
  return cpu / (sourceSeconds / tempo);
}

double childCpuSeconds(std::vector<std::string> args, const std::string &spawnLabel, const std::string &failure) {
  // These pointers reach into the strings of `args`, which must stay untouched until the spawn.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(spawnLabel.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // Death by a signal counts as failure too.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::exit(1);
  }
  auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace benchkit
