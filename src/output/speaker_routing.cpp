// Speaker routing of logical cards: how a deck's (or a sample's) left and
// right gains reach the speakers of the card it plays on. Left input goes to
// the first channel of a pair and right to the second on every card kind,
// so that a pan follows its sign wherever the deck plays; a mono source is
// panned like a stereo one with both sides equal.
#include "engine/errcheck.hpp"
#include "output/monitor.hpp"

void CMonitor::SetupSpeakerMixes(int outputState, FMOD::Channel *channel, float right, float left) {
  if (!channel) return;
  int channels = 2;
  FMOD::Sound *current = nullptr;
  if (channel->getCurrentSound(&current) == FMOD_OK && current &&
      current->getFormat(nullptr, nullptr, &channels, nullptr) == FMOD_OK && channels < 1)
    channels = 2;
  SetupSpeakerMixes(outputState, channel, right, left, channels);
}

void CMonitor::SetupSpeakerMixes(int outputState, FMOD::Channel *channel, float right, float left,
                                 int inputChannels) {
  if (!channel) return;
  if (right < 0.05f) right = 0.0f;
  if (left < 0.05f) left = 0.0f;
  const bool mono = inputChannels == 1;

  // The matrix is set in several calls (silence, then speaker by speaker);
  // the mixer is held meanwhile so that no block plays it half set: a pan
  // move on a playing deck would otherwise dip for a block now and then.
  FMOD::System *system = nullptr;
  if (channel->getSystemObject(&system) != FMOD_OK) system = nullptr;
  if (system) ERRCHECK_HERE(system->lockDSP());
  setSpeakerMatrix(outputState, channel, right, left, mono);
  if (system) ERRCHECK_HERE(system->unlockDSP());
}

void CMonitor::setSpeakerMatrix(int outputState, FMOD::Channel *channel, float right, float left, bool mono) {
  ERRCHECK_HERE(channel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0));
  // One pair of speakers: the first carries the left input at the left
  // gain, the second the right input (a mono source's only input) at the
  // right gain.
  auto pair = [&](FMOD_SPEAKER first, FMOD_SPEAKER second) {
    float firstLevels[2] = {left, 0.0f};
    float secondLevels[2] = {mono ? right : 0.0f, mono ? 0.0f : right};
    ERRCHECK_HERE(channel->setSpeakerLevels(first, firstLevels, 2));
    ERRCHECK_HERE(channel->setSpeakerLevels(second, secondLevels, 2));
  };
  switch (outputState) {
    case 0:
    case 1:
      pair(FMOD_SPEAKER_FRONT_LEFT, FMOD_SPEAKER_FRONT_RIGHT);
      break;
    case 2:
      ERRCHECK_HERE(channel->setSpeakerMix(0, 0, 0, 0, left, right, 0, 0));
      break;
    case 3:
      pair(FMOD_SPEAKER_FRONT_CENTER, FMOD_SPEAKER_LOW_FREQUENCY);
      break;
    case 4:
      pair(FMOD_SPEAKER_SIDE_LEFT, FMOD_SPEAKER_SIDE_RIGHT);
      break;
    case 5: {
      // The centre and low-frequency speakers take both sides, so they
      // follow the pan by its average.
      const float middle = 0.5f * (left + right);
      ERRCHECK_HERE(channel->setSpeakerMix(left, right, middle, middle, left, right, left, right));
      break;
    }
    default:
      if (outputState >= 10 && outputState <= 17) {
        int k = outputState - 10;
        pair(static_cast<FMOD_SPEAKER>(2 * k), static_cast<FMOD_SPEAKER>(2 * k + 1));
      }
      break;  // any other state: the channel stays silent
  }
}
