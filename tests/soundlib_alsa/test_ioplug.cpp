/*
 * Opens a playback PCM on libasound's plug-in layer and narrows what it accepts to one access
 * mode, one sample format, two channels and one rate. The pipe made first lives as long as the
 * PCM: it is closed here if creation fails, otherwise by the owner's close callback.
 */
#include "test_ioplug.hpp"

#include <poll.h>
#include <unistd.h>

namespace testpcm {

snd_pcm_t *open(Ioplug &plug, const char *name, void *owner, unsigned rate) {
  if (::pipe(plug.pipe) != 0) return nullptr;
  plug.io.version = SND_PCM_IOPLUG_VERSION;
  plug.io.name = name;
  plug.io.callback = &plug.callbacks;
  plug.io.private_data = owner;
  plug.io.poll_fd = plug.pipe[1];
  plug.io.poll_events = POLLOUT;
  if (snd_pcm_ioplug_create(&plug.io, name, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    closePipe(plug);
    return nullptr;
  }
  const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  const unsigned format[] = {SND_PCM_FORMAT_S16_LE};
  snd_pcm_ioplug_set_param_list(&plug.io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  snd_pcm_ioplug_set_param_list(&plug.io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
  snd_pcm_ioplug_set_param_minmax(&plug.io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
  snd_pcm_ioplug_set_param_minmax(&plug.io, SND_PCM_IOPLUG_HW_RATE, rate, rate);
  // A stereo 16-bit frame is 4 bytes, so the smallest period is 64 / 4 = 16 frames.
  snd_pcm_ioplug_set_param_minmax(&plug.io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  snd_pcm_ioplug_set_param_minmax(&plug.io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  return plug.io.pcm;
}

void closePipe(Ioplug &plug) {
  for (int &fd : plug.pipe) {
    if (fd >= 0) ::close(fd);
    // Marking each end closed makes a second call harmless.
    fd = -1;
  }
}

}  // namespace testpcm
