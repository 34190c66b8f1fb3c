/*
 * vt_ts: real-time tempo and key change for one deck.
 *
 * The component pulls raw source audio through a callback, in the source's
 * own sample format, and hands back exactly the number of float frames asked
 * for. Tempo (with the key kept) and key (with the tempo kept) can be changed
 * while audio is being read.
 *
 * Results follow the engine's convention: 1 success, 0 nothing was done,
 * negative failure (-4 bad argument, -5 missing handle, -13 out of memory,
 * or the pull callback's own negative code).
 *
 * Threads
 *   vt_ts_create, vt_ts_release: control thread, never while a read runs on
 *     the same handle.
 *   vt_ts_reset, vt_ts_setparam: any control thread, also while a read runs.
 *     They only store values into lock-free atomics; the reader picks them up
 *     at the start of its next vt_ts_read. Neither side ever waits.
 *   vt_ts_read: one reading thread at a time (the deck's stream thread).
 *     It takes no lock, does no I/O and allocates nothing, except when the
 *     source format changed (sample rate from id 4, or a different channel
 *     count passed to vt_ts_read) or a reset brought a different engine
 *     (id 6): then buffers are sized for the new format or engine once, on
 *     that read (the first read after such a change can take a few tens of
 *     milliseconds; a deck changes format and engine only when loading).
 *
 * Latency
 *   Start-up latency is hidden: after vt_ts_create, vt_ts_reset or a clear
 *   (id 3), the first frame read is the source frame at which the pull
 *   resumes. While stretching, the pull runs ahead of the audio being output
 *   by what the stretcher holds in its buffers; see VT_TS_LATENCY_FRAMES.
 */
#ifndef VT_TS_H
#define VT_TS_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VT_TS_API __attribute__((visibility("default")))
#else
#define VT_TS_API
#endif

/* Opaque instance; the handle word the caller keeps is pointer-wide. */
typedef struct vt_ts_instance *vt_ts_handle;

/*
 * Pull callback: fill `buffer` with `byte_count` bytes of source audio,
 * interleaved, in the source's own format (16-bit signed native-endian
 * samples, or 8-bit signed samples), continuing where the previous pull
 * stopped. Store the number of bytes delivered in `*out_byte_count`.
 *
 * Return 1 (or any value >= 0) when the bytes are there, a negative code on
 * failure (for example -5 for a null user pointer).
 *
 * - The component zeroes `buffer` before every pull, so bytes a callback does
 *   not write (at the end of a song) play as silence, never as stale audio.
 * - `*out_byte_count` is preset to `byte_count`; a callback that does not set
 *   it is taken to have filled the buffer. A smaller count means the source
 *   ran dry: the missing bytes stay silent. Larger counts are cut to
 *   `byte_count`.
 * - On failure nothing of that pull is used; the rest of the current read is
 *   silence and vt_ts_read returns the callback's code. The next read pulls
 *   again.
 *
 * Runs on the thread that calls vt_ts_read.
 */
typedef int (*vt_ts_pull_callback)(void *buffer, unsigned int byte_count,
                                   unsigned int *out_byte_count, void *user);

/* Parameter ids for vt_ts_setparam. */
enum vt_ts_param {
  /* Tempo ratio, source frames consumed per output frame; key unchanged.
   * 1.0 plays at the original tempo. Clamped to 0.05..2.0. */
  VT_TS_PARAM_TEMPO = 0,
  /* Reserved; always 1.0 in use. Accepted and ignored (result 0). */
  VT_TS_PARAM_RESERVED = 1,
  /* Key ratio, output frequency / source frequency; tempo unchanged.
   * 1.0 keeps the key. Clamped to 0.5..2.0 (an octave either way), so a key
   * ratio of 0.0 (or any negative value) plays one octave down. */
  VT_TS_PARAM_KEY = 2,
  /* Clear: any value. Audio buffered inside the component is dropped at the
   * next read, which starts fresh at the source position the pull resumes
   * from. Tempo and key changes pending at that moment apply at once instead
   * of gliding, as there is nothing to glide from. */
  VT_TS_PARAM_CLEAR = 3,
  /* Source sample rate in Hz, rounded; clamped to 1000..384000. */
  VT_TS_PARAM_SAMPLE_RATE = 4,
  /* Source channel count, rounded; clamped to 1..VT_TS_MAX_CHANNELS. Kept for
   * reference only: the channel count passed to vt_ts_read is the one used,
   * because it is the layout of the caller's buffer. */
  VT_TS_PARAM_CHANNELS = 5,
  /* Engine, rounded: VT_TS_ENGINE_SOUNDTOUCH (the default), or Rubber Band
   * in its real-time mode, VT_TS_ENGINE_RUBBERBAND (its R2 engine) or
   * VT_TS_ENGINE_RUBBERBAND_FINER (R3, far clearer on sustained chords and
   * exact in pitch, at about four times R2's CPU). Taken at the next vt_ts_reset, never mid-song; a reset
   * keeps the engine chosen. Other values are refused (-4). The key is
   * changed the same way for every engine, and every engine hides its
   * start-up delay, so positions in song time are the same whichever plays. */
  VT_TS_PARAM_ENGINE = 6
};

#define VT_TS_ENGINE_SOUNDTOUCH 0
#define VT_TS_ENGINE_RUBBERBAND 1
#define VT_TS_ENGINE_RUBBERBAND_FINER 2

#define VT_TS_MIN_TEMPO 0.05f
#define VT_TS_MAX_TEMPO 2.0f
#define VT_TS_MIN_KEY 0.5f
#define VT_TS_MAX_KEY 2.0f
#define VT_TS_MIN_SAMPLE_RATE 1000
#define VT_TS_MAX_SAMPLE_RATE 384000
#define VT_TS_MAX_CHANNELS 16

/*
 * Latency, in source frames at 44.1 kHz:
 * - start-up: 0. The first frame after create, reset or clear is the source
 *   frame the pull resumes at.
 * - pull lead: how far the pull runs ahead of the source position of the
 *   audio being output, i.e. what the stretcher holds. At most this many
 *   frames for tempo 0.5..2.0 at key 1.0 (measured 4096..5652 over 60 s of
 *   music-like audio at tempos 0.5, 0.92, 1.08, 2.0); it scales with the
 *   sample rate and grows towards twice this at the joint extremes of tempo
 *   and key. At tempo and key 1.0 the lead is under one pull block (1024).
 *   Rubber Band's engines stay within the same bounds (measured up to 7168
 *   at key 1.0 and 10240 at the joint extremes).
 * - a tempo or key change is heard within one splice sequence of the
 *   stretcher (40..90 ms) after the read that picks it up.
 */
#define VT_TS_LATENCY_FRAMES 8192

/*
 * Creates an instance and stores its handle in *handle_out.
 * The user pointer is passed to every pull unchanged (it may be null; the
 * callback decides what that means).
 * Results: 1; -4 if handle_out or pull is null (*handle_out, when given, is
 * set to null); -13 out of memory (*handle_out set to null).
 */
VT_TS_API int vt_ts_create(vt_ts_pull_callback pull, void *user, vt_ts_handle *handle_out);

/*
 * Forgets buffered audio and settings: tempo 1.0, key 1.0, sample rate
 * 44100, 2 channels; the engine becomes the one last set with id 6.
 * Applied at the start of the next read.
 * Results: 1; -5 for a null handle.
 */
VT_TS_API int vt_ts_reset(vt_ts_handle handle);

/*
 * Sets parameter `id` (enum vt_ts_param) to `value`; it takes effect at the
 * next read. Tempo and key changes glide from the old to the new value across
 * that read, so they never click.
 * Values past the limits are clamped (infinities included); NaN is refused.
 * Results: 1 set (possibly clamped); 0 for the reserved id 1; -4 unknown id or
 * NaN (nothing changes); -5 for a null handle.
 */
VT_TS_API int vt_ts_setparam(vt_ts_handle handle, int id, float value);

/*
 * Fills `buffer` with exactly `frames` frames of `channels` interleaved floats
 * in -1..1. `bytes_per_sample` is the source format: 2 for 16-bit samples,
 * 1 for 8-bit samples.
 * At tempo 1.0 and key 1.0 the source passes through unprocessed: each
 * output float is the source sample / 32768 (16-bit) or / 128 (8-bit).
 * Results:
 *   1   frames written;
 *   1   for frames == 0 (nothing touched);
 *   -5  null handle (nothing touched);
 *   -4  null buffer or frames < 0 (nothing touched); channels outside
 *       1..VT_TS_MAX_CHANNELS or bytes_per_sample not 1 or 2 (buffer
 *       zero-filled when channels >= 1, untouched otherwise);
 *   <0  the pull callback's failure code; the frames that could not be
 *       made are silence.
 *   -13 out of memory while resizing for a new format (buffer silent).
 */
VT_TS_API int vt_ts_read(vt_ts_handle handle, float *buffer, int frames, int channels,
                         int bytes_per_sample);

/*
 * Frees the instance. The caller zeroes its handle word.
 * Results: 1; -5 for a null handle.
 */
VT_TS_API int vt_ts_release(vt_ts_handle handle);

#ifdef __cplusplus
}
#endif

#endif /* VT_TS_H */
