// The mode words the engine stores are made of the flags it names, and the
// result codes it compares by value keep their numbers.
#include "fmod.hpp"

static_assert((FMOD_LOOP_NORMAL | FMOD_2D | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME |
               FMOD_MPEGSEARCH) == 0xE0CA);
static_assert((0xE0CA | FMOD_UNICODE) == 0x100E0CA);
static_assert((FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME) == 0x60C0);
static_assert((FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY) == 0x20C0);
static_assert((FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE | FMOD_LOOP_NORMAL) == 1218);
static_assert((FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_OFF) == 585);
static_assert((585 | FMOD_UNICODE) == 16777801);
static_assert(FMOD_ERR_CDDA_NODISC == 8 && FMOD_ERR_FILE_NOTFOUND == 23 && FMOD_ERR_FORMAT == 25 &&
              FMOD_ERR_MEMORY == 44);
static_assert(FMOD_VERSION == 0x42607);
