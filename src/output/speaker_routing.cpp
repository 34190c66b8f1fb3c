// Speaker routing of logical cards: how a deck's (or a sample's) left and
// right gains reach the speakers of the card it plays on.
#include "engine/errcheck.hpp"
#include "output/monitor.hpp"

void CMonitor::SetupSpeakerMixes(int outputState, FMOD::Channel *channel, float right, float left) {
  if (!channel) return;
  if (right < 0.05f) right = 0.0f;
  if (left < 0.05f) left = 0.0f;

  // A mono source feeds both sides of a pair at full level.
  float cross = 0.0f;
  FMOD::Sound *current = nullptr;
  int channels = 0;
  if (channel->getCurrentSound(&current) == FMOD_OK && current &&
      current->getFormat(nullptr, nullptr, &channels, nullptr) == FMOD_OK && channels <= 1)
    cross = 1.0f;

  ERRCHECK_HERE(channel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0));
  auto levels = [&](FMOD_SPEAKER speaker, float a, float b) {
    float pair[2] = {a, b};
    ERRCHECK_HERE(channel->setSpeakerLevels(speaker, pair, 2));
  };
  switch (outputState) {
    case 0:
      ERRCHECK_HERE(channel->setSpeakerMix(left, right, 0, 0, 0, 0, 0, 0));
      levels(FMOD_SPEAKER_FRONT_RIGHT, cross, right);
      levels(FMOD_SPEAKER_FRONT_LEFT, left, cross);
      break;
    case 1:
      levels(FMOD_SPEAKER_FRONT_RIGHT, cross, right);
      levels(FMOD_SPEAKER_FRONT_LEFT, left, cross);
      break;
    case 2:
      ERRCHECK_HERE(channel->setSpeakerMix(0, 0, 0, 0, left, right, 0, 0));
      break;
    case 3:
      levels(FMOD_SPEAKER_LOW_FREQUENCY, cross, right);
      levels(FMOD_SPEAKER_FRONT_CENTER, left, cross);
      break;
    case 4:
      levels(FMOD_SPEAKER_SIDE_RIGHT, cross, right);
      levels(FMOD_SPEAKER_SIDE_LEFT, left, cross);
      break;
    case 5:
      ERRCHECK_HERE(channel->setSpeakerMix(right, left, right, left, right, left, right, left));
      break;
    default:
      if (outputState >= 10 && outputState <= 17) {
        int k = outputState - 10;
        levels(static_cast<FMOD_SPEAKER>(2 * k + 1), right, cross);
        levels(static_cast<FMOD_SPEAKER>(2 * k), cross, left);
      }
      break;  // any other state: the channel stays silent
  }
}
