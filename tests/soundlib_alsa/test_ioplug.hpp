// In-process `ioplug` PCMs (libasound's external-plugin layer) that tests
// drive like a card's driver: the test supplies the callbacks, this opens
// the PCM as a 16-bit stereo interleaved playback device at one rate.
#pragma once

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

namespace testpcm {

struct Ioplug {
  snd_pcm_ioplug_t io{};
  snd_pcm_ioplug_callback_t callbacks{};
  int pipe[2] = {-1, -1};
};

// Creates the PCM once `plug.callbacks` are set; `owner` becomes the
// plug-in's private data. The poll descriptor is a pipe's write end, always
// ready, so a full buffer is waited out by polling the pointer. Returns
// nullptr when libasound refuses.
snd_pcm_t *open(Ioplug &plug, const char *name, void *owner, unsigned rate);

// Closes the pipe `open` made (from the plug-in's close callback).
void closePipe(Ioplug &plug);

}  // namespace testpcm
