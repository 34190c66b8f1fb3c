/*
 * vt_bd: offline tempo and beat analysis of one song.
 *
 * The caller decodes a file and feeds it block by block; afterwards the
 * component answers one tempo (60 to 200 BPM) and a list of beat events: a
 * constant-tempo grid where the music keeps one tempo (most dance music), a
 * grid per side of a tempo step, the tracked beats where the tempo moves
 * otherwise. A song with a tempo step answers the tempo it keeps longer.
 *
 * Calling order of one analysis (every step once, in this order):
 *   VT_InitBeatDetection, VT_SetConfig, VT_PutFrame (zero or more times),
 *   VT_FinishProcessing, VT_FindBeats, VT_DeleteBeats, VT_DeInitBeatDetection.
 * A call out of order answers 0 (or does nothing, for the void entries).
 *
 * Threads
 *   The entry points take no context argument, so the analysis state is kept
 *   per calling thread: one analysis runs from VT_InitBeatDetection to
 *   VT_DeInitBeatDetection on one thread, and analyses on different threads
 *   run at the same time without touching each other. An event list may be
 *   freed (VT_DeleteBeats) on any thread. No entry point is meant for an
 *   audio thread: VT_SetConfig allocates, VT_FindBeats does all the work.
 *
 * Results
 *   1  success
 *   0  refused: call out of order, unknown mode, configuration out of range
 *      (channels 1..8, rate 8000..192000 Hz), or no beats found
 *      (VT_FindBeats without audio, or with too little or nothing periodic in
 *      it: tempo 0, no events)
 *  -13 out of memory
 *
 * Modes (VT_InitBeatDetection)
 *   1  tempo only: VT_FindBeats writes the tempo and answers no events.
 *   2  tempo and beat events (the usual analysis).
 *   Any other value is refused with 0.
 *
 * Input (VT_PutFrame)
 *   Interleaved 16-bit signed native-endian samples of the configured channel
 *   count. Blocks should have the size VT_SetConfig answered; a block of any
 *   whole number of frames is accepted (a trailing part frame is ignored).
 *   Audio beyond the configured length is analysed too; the length sizes
 *   buffers in advance (0 means unknown), and for audio under 6 s, taken
 *   for a loop of whole beats, it is the loop's length (the caller's last
 *   part block, left out, still belongs to the loop).
 *
 * Event values (BeatEvent)
 *   keyDown    the beat's time in milliseconds from the start of the audio fed
 *   scoreBeat  the beat's position in its bar, 1..4 (1 = downbeat), from the
 *              downbeat detection; the music is taken to be in 4/4
 *   salience   the onset strength at the beat, 0..1 (1 = the strongest beat
 *              of the song, 0 = nothing sounds there, e.g. in a breakdown the
 *              grid runs through)
 *   Events come in time order and are linked through `next`; the last one has
 *   `next` null.
 */
#ifndef VT_BD_H
#define VT_BD_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VT_BD_API __attribute__((visibility("default")))
#else
#define VT_BD_API
#endif

typedef struct BeatEvent {
  double keyDown;
  double scoreBeat;
  double salience;
  struct BeatEvent *next;
} BeatEvent;

/* Starts an analysis on the calling thread; any analysis this thread left
 * unfinished is discarded. */
VT_BD_API int VT_InitBeatDetection(unsigned int mode);

/* Describes the audio and answers in *blockSize the bytes per VT_PutFrame
 * block (left untouched when refused). */
VT_BD_API int VT_SetConfig(int channels, float sampleRate, unsigned int lengthFrames,
                           unsigned int *blockSize);

/* Analyses one block; does nothing before a successful VT_SetConfig or with a
 * null block. */
VT_BD_API void VT_PutFrame(const void *block, unsigned int byteCount);

/* Ends the feeding; the audio is complete. */
VT_BD_API void VT_FinishProcessing(void);

/* Writes the tempo in beats per minute (0 when nothing was found) and the
 * first event of a list the caller frees with VT_DeleteBeats (null when there
 * are none), and the number of events. Any pointer may be null. */
VT_BD_API int VT_FindBeats(float *bpm, BeatEvent **firstEvent, unsigned int *eventCount);

/* Frees a list VT_FindBeats answered; null is allowed. */
VT_BD_API void VT_DeleteBeats(BeatEvent *firstEvent);

/* Ends the analysis and frees its state. 1, or 0 when none was started. */
VT_BD_API int VT_DeInitBeatDetection(void);

#ifdef __cplusplus
}
#endif

#endif /* VT_BD_H */
