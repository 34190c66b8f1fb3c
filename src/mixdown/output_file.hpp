// Opening a recording's or a conversion's output file without ever
// blocking: a FIFO (or a device) under the output's name would make a
// plain fopen wait for a reader for as long as it likes, with the caller's
// locks held. Only a regular file (new or existing) is opened.
//
// Threads: any; the call never waits on anything but the file system.
#pragma once

#include <cstdio>

// Like std::fopen(path, mode) for the write modes "wb" and "wb+" (created
// 0644, emptied), "wbx" (created, failing with EEXIST when the name is
// taken), or "rb+" (an existing file); null when the path names
// something other than a regular file, or cannot be opened.
std::FILE *openRegularOutputFile(const char *path, const char *mode);
