#include "engine/commands/deck_commands.hpp"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"

namespace {

using Arguments = std::vector<std::string>;

// The argument's leading decimal number (blanks and a sign allowed); 0
// without digits, and the nearest int when it does not fit.
int integer(const std::string &argument) {
  const long value = std::strtol(argument.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double real(const std::string &argument) { return std::strtod(argument.c_str(), nullptr); }

bool flag(const std::string &argument) { return argument == "true"; }

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

std::string trueOrFalse(int result) { return result == 1 ? "true" : "false"; }

std::string load(const Arguments &a) {
  return t_core.Load(integer(a[0]), a[1].c_str(), integer(a[2]), integer(a[3]), false) == 1
             ? "File loaded"
             : "File properly not loaded!";
}

std::string play(const Arguments &a) {
  return t_core.Play(integer(a[0]), flag(a[1])) == 1 ? "Playing!" : "not Playing!";
}

std::string stop(const Arguments &a) {
  t_core.Stop(integer(a[0]));
  return "Channel stopped!";
}

std::string getVolume(const Arguments &a) {
  int deck = integer(a[0]);
  deck = deck < 0 ? 0 : deck > 255 ? 255 : deck;
  return format("%d", t_core.GetVolume(deck));
}

std::string setFrameSearchLength(const Arguments &a) {
  return trueOrFalse(t_core.SetFrameSearchLength(integer(a[0]), integer(a[1])));
}

std::string frameSearchForward(const Arguments &a) {
  return trueOrFalse(t_core.FrameSearchForward(integer(a[0]), integer(a[1])));
}

std::string frameSearchBackward(const Arguments &a) {
  return trueOrFalse(t_core.FrameSearchBackward(integer(a[0]), integer(a[1])));
}

std::string setVolume(const Arguments &a) {
  const int volume = integer(a[1]);
  t_core.SetVolume(integer(a[0]), volume);
  return format("%d", volume);
}

std::string setVolumeMonitor(const Arguments &a) {
  const int volume = integer(a[1]);
  t_core.SetVolumeMonitor(integer(a[0]), volume);
  return format("%d", volume);
}

std::string getPosition(const Arguments &a) { return format("%d", t_core.GetPosition(integer(a[0]))); }
std::string getEqHigh(const Arguments &a) { return format("%d", t_core.GetEqHigh(integer(a[0]))); }
std::string getEqMid(const Arguments &a) { return format("%d", t_core.GetEqMid(integer(a[0]))); }
std::string getEqLow(const Arguments &a) { return format("%d", t_core.GetEqLow(integer(a[0]))); }

std::string setPosition(const Arguments &a) {
  t_core.SetPosition(integer(a[0]), integer(a[1]));
  return "Position set!";
}

std::string setReverse(const Arguments &a) {
  return t_core.SetIsReverse(integer(a[0]), flag(a[1])) != 0 ? "Reverse set!" : "";
}

std::string setMute(const Arguments &a) {
  t_core.SetMute(integer(a[0]), flag(a[1]));
  return "Mute set!";
}

std::string setMuteMonitor(const Arguments &a) {
  t_core.SetMuteMonitor(integer(a[0]), flag(a[1]));
  return "Mute set!";
}

std::string getLevel(const Arguments &a) {
  uint32_t levels[2] = {0, 0};
  t_core.GetLevels(integer(a[0]), levels);
  return format("%d,%d", static_cast<int>(levels[0]), static_cast<int>(levels[1]));
}

std::string isPlaying(const Arguments &a) { return t_core.IsPlaying(integer(a[0])) ? "true" : "false"; }

std::string setEqHigh(const Arguments &a) {
  t_core.SetEqHigh(integer(a[0]), integer(a[1]));
  return "EQ High set!";
}

std::string setEqMid(const Arguments &a) {
  t_core.SetEqMid(integer(a[0]), integer(a[1]));
  return "EQ Mid set!";
}

std::string setEqLow(const Arguments &a) {
  t_core.SetEqLow(integer(a[0]), integer(a[1]));
  return "EQ Low set!";
}

std::string setTimeStretcher(const Arguments &a) {
  t_core.SetTimeStretcher(integer(a[0]), integer(a[1]));
  return "SetTimeStretcher!";
}

std::string setFrequencyPitch(const Arguments &a) {
  const double pitch = real(a[1]);
  return t_core.SetFrequencyPitch(integer(a[0]), pitch) != 0 ? format("FrequencyPitch (%f) set!", pitch)
                                                             : format("FrequencyPitch (%f) NOT set!", pitch);
}

// "<Name> (%d) set!" or "<Name> (%d) NOT set!" with the value.
std::string setOrNot(const char *name, int value, int result) {
  return result != 0 ? format("%s (%d) set!", name, value) : format("%s (%d) NOT set!", name, value);
}

std::string setGain(const Arguments &a) {
  const int gain = integer(a[1]);
  return setOrNot("Gain", gain, t_core.SetGain(integer(a[0]), gain));
}

std::string setCutOff(const Arguments &a) {
  const int value = integer(a[1]);
  return setOrNot("CutOff", value, t_core.SetCutOff(integer(a[0]), value));
}

std::string setResonance(const Arguments &a) {
  const int value = integer(a[1]);
  return setOrNot("Resonance", value, t_core.SetResonance(integer(a[0]), value));
}

std::string setPan(const Arguments &a) {
  const int pan = integer(a[1]);
  return setOrNot("Pan", pan, t_core.SetPan(integer(a[0]), pan));
}

std::string setLoop(const Arguments &a) {
  return t_core.SetLoop(integer(a[0]), flag(a[1]), flag(a[2])) != 0 ? "Loop set!" : "Loop NOT set!";
}

std::string setLoopPoints(const Arguments &a) {
  return t_core.SetLoopPoints(integer(a[0]), integer(a[1]), integer(a[2])) != 0 ? "LoopPoints set!"
                                                                                 : "LoopPoints NOT set!";
}

std::string getLength(const Arguments &a) { return format("%d", t_core.GetLength(integer(a[0]))); }

std::string setEcho(const Arguments &a) {
  return trueOrFalse(t_core.SetEcho(integer(a[0]), flag(a[1]), real(a[2]), real(a[3]), real(a[4]), real(a[5])));
}

std::string getBPM(const Arguments &a) { return format("%f", static_cast<double>(t_core.GetBPM(integer(a[0])))); }

std::string setBufferSize(const Arguments &a) {
  std::string reply = format("%d", t_core.SetBufferSize(integer(a[0]), integer(a[1])));
  debugMsg("sRetVal: %s\n", reply.c_str());
  return reply;
}

struct DeckCommandRow {
  const char *word;
  size_t argumentCount;
  std::string (*action)(const Arguments &);
};

// In the interface's walk order; no word here is also a row of the frame's
// own table, so walking this table after that one answers alike.
constexpr DeckCommandRow kDeckCommands[] = {
    {"Load", 4, load},
    {"Play", 2, play},
    {"Stop", 1, stop},
    {"GetVolume", 1, getVolume},
    {"SetFrameSearchLength", 2, setFrameSearchLength},
    {"FrameSearchForward", 2, frameSearchForward},
    {"FrameSearchBackward", 2, frameSearchBackward},
    {"SetVolume", 2, setVolume},
    {"SetVolumeMonitor", 2, setVolumeMonitor},
    {"GetPosition", 1, getPosition},
    {"GetEqHigh", 1, getEqHigh},
    {"GetEqMid", 1, getEqMid},
    {"GetEqLow", 1, getEqLow},
    {"SetPosition", 2, setPosition},
    {"SetReverse", 2, setReverse},
    {"SetMute", 2, setMute},
    {"SetMuteMonitor", 2, setMuteMonitor},
    {"GetLevel", 1, getLevel},
    {"IsPlaying", 1, isPlaying},
    {"SetEqHigh", 2, setEqHigh},
    {"SetEqMid", 2, setEqMid},
    {"SetEqLow", 2, setEqLow},
    {"SetTimeStretcher", 2, setTimeStretcher},
    {"SetFrequencyPitch", 2, setFrequencyPitch},
    {"SetGain", 2, setGain},
    {"SetCutOff", 2, setCutOff},
    {"SetResonance", 2, setResonance},
    {"SetPan", 2, setPan},
    {"SetLoop", 3, setLoop},
    {"SetLoopPoints", 3, setLoopPoints},
    {"GetLength", 1, getLength},
    {"SetEcho", 6, setEcho},
    {"GetBPM", 1, getBPM},
    {"SetBufferSize", 2, setBufferSize},
};

}  // namespace

bool runDeckCommand(const ParsedCommand &command, std::string &reply) {
  for (const DeckCommandRow &row : kDeckCommands) {
    if (command.name == row.word && command.arguments.size() == row.argumentCount) {
      reply = row.action(command.arguments);
      return true;
    }
  }
  return false;
}
