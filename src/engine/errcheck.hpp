// ERRCHECK: the one report of a failed sound-library call. It never stops
// the caller; code that must react to a result tests the value itself.
#pragma once

#include "fmod_common.h"

// Nothing for FMOD_OK; otherwise "Please report the CORE error! ..." to the
// debug log and, whatever the debug flag, to standard output.
void ERRCHECK(const char *operation, const char *file, unsigned int line, FMOD_RESULT result);

// The usual call: names the calling function, file and line.
#define ERRCHECK_HERE(result) ERRCHECK(__func__, __FILE__, __LINE__, (result))
// Inside a lambda, where __func__ would only say "operator()".
#define ERRCHECK_AS(operation, result) ERRCHECK((operation), __FILE__, __LINE__, (result))
