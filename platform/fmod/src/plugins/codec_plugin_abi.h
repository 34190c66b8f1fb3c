/* The interface between the sound library and its codec plug-ins.
 *
 * A codec plug-in is a shared object that exports one C function,
 * DECKENGINE_CODEC_ENTRY_NAME, answering a description with our magic
 * number and ABI version and the plug-in's decoder calls. The library looks
 * for that exported function in the file's dynamic symbol table before it
 * loads the file; a file without it is never loaded, so none of its code
 * runs. Only plain C types cross the boundary, so a plug-in built by
 * another compiler, or against another C++ library, still fits.
 *
 * Threads: every call on one decoder state comes from one thread at a time
 * (the sound serialises them); distinct states may be used in parallel.
 */
#ifndef DECKENGINE_CODEC_PLUGIN_ABI_H
#define DECKENGINE_CODEC_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DECKENGINE_CODEC_ENTRY_NAME "deckengine_codec_plugin_entry"
#define DECKENGINE_CODEC_MAGIC 0x44434F44u /* "DCOD" */
#define DECKENGINE_CODEC_ABI_VERSION 1u

/* Results of de_codec_plugin.open. */
enum {
  DE_CODEC_OK = 0,
  DE_CODEC_NOT_MINE = 1,   /* not this plug-in's format: the next family may try */
  DE_CODEC_NO_MEMORY = 2,
  DE_CODEC_CORRUPT = 3     /* this plug-in's format, but unreadable */
};

/* The encoded bytes, provided by the library (a file or a copy in memory). */
typedef struct de_codec_io {
  void *handle;
  /* Reads up to `count` bytes; answers the number read, 0 at the end. */
  size_t (*read)(void *handle, void *dst, size_t count);
  /* Moves to `offset` from `whence` (SEEK_SET, SEEK_CUR, SEEK_END); answers the new offset or -1. */
  int64_t (*seek)(void *handle, int64_t offset, int whence);
  int64_t (*size)(void *handle);
} de_codec_io;

typedef struct de_codec_info {
  int32_t channels;      /* 1..8 */
  int32_t rate;          /* frames per second */
  int32_t source_bits;   /* width of the source's samples, for diagnostics */
  int32_t sound_type;    /* an FMOD_SOUND_TYPE value */
  uint64_t frames;       /* length in PCM frames, decoder delay and padding removed */
  int32_t frames_exact;  /* 0 when `frames` is an estimate */
} de_codec_info;

typedef struct de_codec_plugin {
  uint32_t magic;        /* DECKENGINE_CODEC_MAGIC */
  uint32_t abi_version;  /* DECKENGINE_CODEC_ABI_VERSION */
  uint32_t struct_size;  /* sizeof(de_codec_plugin) as the plug-in knows it */
  const char *name;        /* short, for diagnostics */
  const char *extensions;  /* '|'-separated, lower case: the names it is asked first for */

  /* Opens a decoder on `io` (which stays valid until close). `extension` is
   * the file name's (lower case, may be empty); `accurate_length` asks for an
   * exact length even where that needs a scan of the file. Answers the
   * decoder's state, or NULL with *result set. */
  void *(*open)(const de_codec_io *io, const char *extension, int accurate_length, de_codec_info *info,
                int *result);
  /* Decodes up to `frames` frames of interleaved signed 16-bit PCM; answers
   * the frames delivered, fewer only at the end. */
  size_t (*read)(void *state, int16_t *out, size_t frames);
  /* Moves to PCM frame `frame` (clamped to the length); answers 1, or 0 when it cannot. */
  int (*seek)(void *state, uint64_t frame);
  void (*close)(void *state);
} de_codec_plugin;

typedef const de_codec_plugin *(*de_codec_plugin_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
