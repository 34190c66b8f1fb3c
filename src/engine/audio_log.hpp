// Debug log lines from the mixer and stream threads. Those threads may not
// wait on the log's lock (control threads hold it while they open, write and
// flush the file) nor write files themselves: a line is formatted into a
// fixed slot of a lock-free queue, and the next message a control thread
// logs writes the waiting lines before its own. A line that finds the queue
// full is dropped; how many were is written with the next lines.
//
// Threads: audioLogMsg and audioLogOnce on any thread (they are meant for
// the mixer and stream threads): they allocate nothing and never wait.
// drainAudioLog only from the debug log itself, under its lock.
#pragma once

#include <atomic>
#include <cstdio>

// Queues the formatted line (at most 191 bytes: a longer one is cut and
// ends with a line end) while debug logging is on; does nothing while it
// is off.
void audioLogMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// audioLogMsg, the first time only: for a fault that would otherwise be
// reported once a block for as long as it lasts. `reported` is the site's
// own flag, set here.
void audioLogOnce(std::atomic<bool> &reported, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes the waiting lines to `file`, oldest first, or drops them when
// `file` is null.
void drainAudioLog(std::FILE *file);
