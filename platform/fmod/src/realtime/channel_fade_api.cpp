// soundlib_channels.h: fade-out stops.
#include "channel_access.hpp"
#include "soundlib_channels.h"

namespace soundlib_channels {

FMOD_RESULT fadeOutAndStop(FMOD::Channel *channel) {
  bool paused = false;
  const FMOD_RESULT r = soundlib::withChannel(channel, [&](soundlib::SystemImpl &, soundlib::ChannelSlot &slot) {
    paused = slot.paused;
    slot.fadingOut = true;
    return FMOD_OK;
  });
  if (r != FMOD_OK) return r;
  // Stopped outside the graph lock, which stop takes itself.
  if (paused) return channel->stop();
  return FMOD_OK;
}

}  // namespace soundlib_channels
