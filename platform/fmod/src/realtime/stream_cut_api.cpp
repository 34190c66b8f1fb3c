// soundlib_streams.h: read requests and cuts of user streams.
#include <algorithm>
#include <limits>

#include "channel_access.hpp"
#include "soundlib_streams.h"
#include "sound_impl.hpp"

namespace soundlib_streams {

// Two calls that post a request and return: one asks a streamed channel's feed for a read and
// wakes the stream thread, the other leaves a cut on a user sound, which the feed collects after
// the read callback.
FMOD_RESULT requestRead(FMOD::Channel *channel) {
  return soundlib::withChannel(channel, [](soundlib::SystemImpl &system, soundlib::ChannelSlot &slot) {
    if (!slot.streamed) return FMOD_OK;
    slot.feed->requestRead();
    system.wakeStreamThread();
    return FMOD_OK;
  });
}

FMOD_RESULT replaceQueuedAudio(FMOD::Sound *sound, unsigned int fadeFrames) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  soundlib::SoundImpl *self = soundlib::SoundImpl::from(sound);
  if (self->storage() != soundlib::SoundImpl::Storage::User) return FMOD_ERR_UNSUPPORTED;
  // Capped one below the maximum because the request is stored as fade + 1, keeping 0 free for "no
  // cut".
  const uint32_t fade = std::min<uint32_t>(fadeFrames, std::numeric_limits<uint32_t>::max() - 1);
  self->requestCut(fade + 1);
  return FMOD_OK;
}

}  // namespace soundlib_streams
