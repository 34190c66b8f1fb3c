// Device enumeration: one sound system per usable output driver, split into
// logical cards by the speaker mode the driver reports.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/plugin_folder.hpp"
#include "engine/vt_core.hpp"

namespace {

// Channels of each output system: room for all 65 sampler slots playing at
// once beside the decks' main and pre-listen outputs on the same card.
constexpr int kOutputChannels = 128;
constexpr int kDriverNameSize = 256;

// Result of opening one driver.
enum class DriverOutcome { kRegistered, kSkipped, kHardwareEmulated };

bool isMultiSpeakerMode(FMOD_SPEAKERMODE mode) {
  return mode == FMOD_SPEAKERMODE_RAW || mode == FMOD_SPEAKERMODE_QUAD || mode == FMOD_SPEAKERMODE_SURROUND ||
         mode == FMOD_SPEAKERMODE_5POINT1 || mode == FMOD_SPEAKERMODE_7POINT1;
}

// The requested rate, clamped to what the driver reports. A bound the
// driver does not report (0) is no bound: clamping to it would ask for rate
// 0, and the device would mix at its own default instead of the rate asked
// for. A rate that is no rate (0, or a negative Java int) leaves the choice
// to the device as well.
int clampRate(uint32_t requested, int minFrequency, int maxFrequency) {
  const int rate = static_cast<int>(requested);
  if (rate <= 0) return 0;
  if (minFrequency > 0 && rate < minFrequency) return minFrequency;
  if (maxFrequency > 0 && rate > maxFrequency) return maxFrequency;
  return rate;
}

// Mixer block length of the millisecond mode: rate x factor samples spread
// over 4 blocks (saturating instead of wrapping for absurd factors).
uint32_t millisecondModeBlockLength(uint32_t rate, uint32_t factor) {
  const uint64_t samples = static_cast<uint64_t>(rate) * factor / 4;
  return static_cast<uint32_t>(std::min<uint64_t>(samples, UINT32_MAX));
}

struct CardLayout {
  int32_t routing;
  const char *pattern;  // %d card, %s driver name, %s type name
};

constexpr CardLayout kPlain[] = {{kRoutingPlain, "%d[%s]-%s"}};
constexpr CardLayout kQuad[] = {
    {kRoutingFront, "%d[%s]front-%s"}, {kRoutingRear, "%d[%s]rear-%s"}, {kRoutingAll, "%d[%s]all-%s"}};
constexpr CardLayout k5Point1[] = {{kRoutingFront, "%d[%s]front-%s"},
                                   {kRoutingCenter, "%d[%s]center-%s"},
                                   {kRoutingRear, "%d[%s]rear-%s"},
                                   {kRoutingAll, "%d[%s]all-%s"}};
constexpr CardLayout k7Point1[] = {{kRoutingFront, "%d[%s]front-%s"},
                                   {kRoutingCenter, "%d[%s]center-%s"},
                                   {kRoutingRear, "%d[%s]rear-%s"},
                                   {kRoutingSide, "%d[%s]side-%s"},
                                   {kRoutingAll, "%d[%s]all-%s"}};

template <size_t N>
constexpr std::pair<const CardLayout *, int> layout(const CardLayout (&cards)[N]) {
  return {cards, static_cast<int>(N)};
}

std::pair<const CardLayout *, int> cardLayoutFor(FMOD_SPEAKERMODE mode) {
  switch (mode) {
    case FMOD_SPEAKERMODE_QUAD:
    case FMOD_SPEAKERMODE_SURROUND:
      return layout(kQuad);
    case FMOD_SPEAKERMODE_5POINT1:
      return layout(k5Point1);
    case FMOD_SPEAKERMODE_7POINT1:
      return layout(k7Point1);
    default:
      return layout(kPlain);
  }
}

void logTableFull(int driver) {
  debugMsg("INFO: Soundcard %d left out: all %d logical cards are taken\n", driver, kMaxLogicalCards);
}

}  // namespace

int CVTCore::enumerateDevices(FMOD_OUTPUTTYPE outputType, const char *typeName, uint32_t interpolation,
                              uint32_t rate) {
  if (outputType == FMOD_OUTPUTTYPE_ASIO) return kResultOk;

  FMOD::System *probe = nullptr;
  ERRCHECK_HERE(FMOD_System_Create(&probe));
  if (!probe) return kResultOk;
  if (loadCodecPlugins(probe) == FMOD_OK) g_bHaveAACPlugin.store(true);
  const FMOD_RESULT outputSet = probe->setOutput(outputType);
  ERRCHECK_HERE(outputSet);
  debugMsg("System %d set to outputtype:%d!\n", static_cast<int>(outputSet), static_cast<int>(outputType));
  int drivers = 0;
  ERRCHECK_HERE(probe->getNumDrivers(&drivers));
  ERRCHECK_HERE(probe->release());
  debugMsg("count of soundcards: %d\n", drivers);

  for (int i = 0; i < drivers; ++i) {
    if (g_soundcardcount >= kMaxLogicalCards) {
      logTableFull(i);
      break;
    }
    if (openDriver(outputType, typeName, i, interpolation, rate) == kResultHardwareEmulated)
      return kResultHardwareEmulated;
  }
  return kResultOk;
}

// Opens driver i on a system of its own and registers its logical cards.
// Answers 1 (registered or skipped) or -31 (hardware emulation: stop).
int CVTCore::openDriver(FMOD_OUTPUTTYPE outputType, const char *typeName, int i, uint32_t interpolation,
                        uint32_t rate) {
  FMOD::System *system = nullptr;
  ERRCHECK_HERE(FMOD_System_Create(&system));
  if (!system) return kResultOk;
  ERRCHECK_HERE(system->setOutput(outputType));
  loadCodecPlugins(system);
  ERRCHECK_HERE(system->setDriver(i));
  int hardware2d = 0, hardware3d = 0, hardwareTotal = 0;
  ERRCHECK_HERE(system->getHardwareChannels(&hardware2d, &hardware3d, &hardwareTotal));

  int softwareRate = 0, outputChannels = 0, maxInputChannels = 0, bits = 0;
  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
  FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
  ERRCHECK_HERE(system->getSoftwareFormat(&softwareRate, &format, &outputChannels, &maxInputChannels, &resampler,
                                          &bits));
  // Interpolation asks for resampling that does not alias (songs at another
  // rate than the card's, and every speed but 1): the band-limited one.
  // Without it, the cheap path it always was.
  resampler = interpolation != 0 ? FMOD_DSP_RESAMPLER_SINC : FMOD_DSP_RESAMPLER_NOINTERP;

  char name[kDriverNameSize] = {};
  ERRCHECK_HERE(system->getDriverInfo(i, name, kDriverNameSize, nullptr));
  name[kDriverNameSize - 1] = '\0';
  // This codec family only behaves with float samples.
  if (std::strstr(name, "SigmaTel")) format = FMOD_SOUND_FORMAT_PCMFLOAT;

  FMOD_CAPS caps = 0;
  int minFrequency = 0, maxFrequency = 0;
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  ERRCHECK_HERE(system->getDriverCaps(i, &caps, &minFrequency, &maxFrequency, &speakerMode));
  const int clampedRate = clampRate(rate, minFrequency, maxFrequency);
  if (caps & FMOD_CAPS_HARDWARE_EMULATED) {
    ERRCHECK_HERE(system->release());
    return kResultHardwareEmulated;
  }

  debugMsg("numoutputchannel:%d\n", outputChannels);
  if (g_usebuffersizesMS) {
    ERRCHECK_HERE(system->setStreamBufferSize(g_stream_buffer_sizeMS, FMOD_TIMEUNIT_MS));
    g_dsp_buffer_count = 4;
    g_dsp_buffer_size = millisecondModeBlockLength(rate, g_dsp_buffer_sizeMS);
  } else {
    ERRCHECK_HERE(system->setStreamBufferSize(g_stream_buffer_size, FMOD_TIMEUNIT_PCMBYTES));
  }
  ERRCHECK_HERE(system->setDSPBufferSize(g_dsp_buffer_size, g_dsp_buffer_count));

  speakerMode = FMOD_SPEAKERMODE_STEREO;
  ERRCHECK_HERE(system->getDriverCaps(i, &caps, &minFrequency, &maxFrequency, &speakerMode));
  ERRCHECK_HERE(system->setSoftwareFormat(clampedRate, format, outputChannels, maxInputChannels, resampler));

  debugMsg("\nSpeakerMode: %d %d %d\n", g_soundcardcount, static_cast<int>(speakerMode), static_cast<int>(caps));
  if (isMultiSpeakerMode(speakerMode)) {
    ERRCHECK_HERE(system->setSpeakerMode(speakerMode));
    const FMOD_RESULT opened = system->init(kOutputChannels, FMOD_INIT_NORMAL, nullptr);
    ERRCHECK_HERE(opened);
    if (opened == FMOD_OK) {
      registerCards(system, speakerMode, name, typeName);
      return kResultOk;
    }
    debugMsg("INFO: Soundcard %d not usable! Please check your driver config\n", i);
    if (opened != FMOD_ERR_OUTPUT_CREATEBUFFER) {
      ERRCHECK_HERE(system->release());
      return kResultOk;
    }
    // The device cannot be opened with all its speakers: try it as a plain pair.
    speakerMode = FMOD_SPEAKERMODE_STEREO;
    ERRCHECK_HERE(system->setSpeakerMode(speakerMode));
  }

  const FMOD_RESULT opened = system->init(kOutputChannels, FMOD_INIT_NORMAL, nullptr);
  ERRCHECK_HERE(opened);
  if (opened != FMOD_OK) {
    debugMsg("INFO: Soundcard %d not usable! Please check your driver config\n", i);
    ERRCHECK_HERE(system->release());
    return kResultOk;
  }
  registerCards(system, speakerMode, name, typeName);
  return kResultOk;
}

// Gives the opened system its logical cards from g_soundcardcount on. Cards
// beyond the tables are left out (and logged); the system then serves the
// cards that fit.
void CVTCore::registerCards(FMOD::System *system, FMOD_SPEAKERMODE speakerMode, const char *driverName,
                            const char *typeName) {
  auto addCard = [&](int32_t routing, auto &&writeName) {
    if (g_soundcardcount >= kMaxLogicalCards) {
      debugMsg("INFO: Logical card of [%s] left out: all %d logical cards are taken\n", driverName,
               kMaxLogicalCards);
      return;
    }
    const int k = g_soundcardcount;
    g_Systems[k] = system;
    g_outputstate[k] = routing;
    writeName(g_soundcards[k], k);
    debugMsg("INFO: System initialized: %s\n", g_soundcards[k]);
    ++g_soundcardcount;
  };

  if (speakerMode == FMOD_SPEAKERMODE_RAW) {
    for (int pair = 0; pair < 2; ++pair) {
      addCard(pair == 0 ? kRoutingRaw12 : kRoutingRaw34, [&](char *out, int k) {
        std::snprintf(out, kSoundcardNameSize, "%d[%s] %d/%d-%s", k, driverName, 2 * pair + 1, 2 * pair + 2,
                      typeName);
      });
    }
  } else {
    // Plain names, not a structured binding: clang 14 (the fuzzing build)
    // cannot capture a binding in the lambda below.
    const std::pair<const CardLayout *, int> layoutOfMode = cardLayoutFor(speakerMode);
    const CardLayout *cards = layoutOfMode.first;
    for (int c = 0; c < layoutOfMode.second; ++c) {
      addCard(cards[c].routing, [&](char *out, int k) {
        std::snprintf(out, kSoundcardNameSize, cards[c].pattern, k, driverName, typeName);
      });
    }
  }
}
