/*
 * Chooses between two fixed type lists by the AAC plug-in flag, read anew on each call.
 */
#include "engine/supported_files.hpp"

#include "engine/engine_state.hpp"

const char *supportedFileTypes() {
  return g_bHaveAACPlugin.load() ? "mp3|mp2|mp1|ogg|wav|mo3|it|xm|s3m|mtm|mod|umx|mid|flac|aiff|aif|m4a|aac"
                                 : "mp3|mp2|mp1|ogg|wav|mo3|it|xm|s3m|mtm|mod|umx|mid|flac|aiff|aif";
}
