// The debug log "VTPNdebug.log": diagnostics written while the debug flag
// (CVTCore::g_bDebug) is set.
//
// Threads: control threads only. Audio callbacks (mixer and stream threads)
// never call these: they would do file I/O and take a lock. They log
// through audio_log.hpp, whose lines the next message here writes first.
#pragma once

// Appends the formatted text (no time stamp, no added line end) to the debug
// log and flushes it. Does nothing while debug logging is off. The file is
// opened (emptied) in the current directory at the first message; when it
// cannot be created the message is dropped and the next one tries again.
void debugMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debugMsg2(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log file if it is open. Runs when the library is unloaded; the
// next message after it starts a fresh file.
void debugLogClose();
