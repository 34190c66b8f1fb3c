// The one argument of the corpus tools: the sound file they analyse.
#pragma once

#include <sndfile.h>

#include <cstdio>

// Opens argv[1] for reading; on a wrong command line or an unreadable file
// says why and returns null with the tool's exit code in `exitCode`.
inline SNDFILE *openFileArgument(int argc, char **argv, SF_INFO *info, int *exitCode) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    *exitCode = 2;
    return nullptr;
  }
  *info = SF_INFO{};
  SNDFILE *file = sf_open(argv[1], SFM_READ, info);
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    *exitCode = 1;
    return nullptr;
  }
  return file;
}
