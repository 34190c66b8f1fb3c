/*
 * Answers the deck commands: each function converts its text arguments, calls the core with the
 * deck number first, and turns the result into reply text. The command table has matched the
 * argument count before a function runs, so the arguments are indexed directly. Many setters pass
 * their result through shared helpers that reply a negative code as a bare number and otherwise a
 * sentence. Others reply a fixed text, the requested value or true and false, so a caller must
 * know the command to read its reply.
 */
#include "engine/commands/deck_commands.hpp"

#include <cstdint>

#include "deck/keylock_engine.hpp"
#include "engine/vt_core.hpp"

namespace {

// Only 1 counts as true; a negative failure code reads "false", just like 0.
std::string trueOrFalse(int result) { return result == 1 ? "true" : "false"; }

// A setter that failed (no deck, a value out of range) replies its code, so
// that no "set!" reply stands for a setting that was not made.
std::string unlessFailed(int result, std::string reply) {
  // Only negative results count as failures here; 0 keeps the caller's reply, so callers that
  // treat 0 differently choose the text beforehand.
  return result < 0 ? formatReply("%d", result) : reply;
}

// "<Name> (%d) set!" or "<Name> (%d) NOT set!" with the value, or the code.
std::string setOrNot(const char *name, int value, int result) {
  // For "SetPan(0,40)" a result of 1 replies "Pan (40) set!", 0 replies "Pan (40) NOT set!", and
  // -4 replies "-4".
  return unlessFailed(result, result != 0 ? formatReply("%s (%d) set!", name, value)
                                          : formatReply("%s (%d) NOT set!", name, value));
}

}  // namespace

namespace deck_rows {

std::string load(const CommandArguments &a) {
  // The path arrives as the parser cut it: a ',' or ')' inside a file name splits it into more
  // arguments, so the count no longer matches this row and the load is never tried. A result other
  // than 1 gives the failure text, without its code.
  return t_core.Load(integerArgument(a[0]), a[1].c_str(), integerArgument(a[2]), integerArgument(a[3]), false) == 1
             ? "File loaded"
             : "File properly not loaded!";
}

std::string play(const CommandArguments &a) {
  return t_core.Play(integerArgument(a[0]), flagArgument(a[1])) == 1 ? "Playing!" : "not Playing!";
}

std::string stop(const CommandArguments &a) {
  // The result is not looked at; the reply is the same for every deck number.
  t_core.Stop(integerArgument(a[0]));
  return "Channel stopped!";
}

std::string getVolume(const CommandArguments &a) {
  int deck = integerArgument(a[0]);
  // Brings the deck number into 0 to 255 before the call: -1 asks for deck 0, 300 for deck 255.
  deck = deck < 0 ? 0 : deck > 255 ? 255 : deck;
  return formatReply("%d", t_core.GetVolume(deck));
}

std::string setFrameSearchLength(const CommandArguments &a) {
  return trueOrFalse(t_core.SetFrameSearchLength(integerArgument(a[0]), integerArgument(a[1])));
}

std::string frameSearchForward(const CommandArguments &a) {
  return trueOrFalse(t_core.FrameSearchForward(integerArgument(a[0]), integerArgument(a[1])));
}

std::string frameSearchBackward(const CommandArguments &a) {
  return trueOrFalse(t_core.FrameSearchBackward(integerArgument(a[0]), integerArgument(a[1])));
}

std::string setVolume(const CommandArguments &a) {
  const int volume = integerArgument(a[1]);
  t_core.SetVolume(integerArgument(a[0]), volume);
  // Echoes the number as parsed from the request, not what the core made of it; "abc" replies "0".
  return formatReply("%d", volume);
}

std::string setVolumeMonitor(const CommandArguments &a) {
  const int volume = integerArgument(a[1]);
  t_core.SetVolumeMonitor(integerArgument(a[0]), volume);
  return formatReply("%d", volume);
}

// These getters print the core's int unchanged, so a negative code would appear as an ordinary
// number.
std::string getPosition(const CommandArguments &a) { return formatReply("%d", t_core.GetPosition(integerArgument(a[0]))); }
std::string getEqHigh(const CommandArguments &a) { return formatReply("%d", t_core.GetEqHigh(integerArgument(a[0]))); }
std::string getEqMid(const CommandArguments &a) { return formatReply("%d", t_core.GetEqMid(integerArgument(a[0]))); }
std::string getEqLow(const CommandArguments &a) { return formatReply("%d", t_core.GetEqLow(integerArgument(a[0]))); }

std::string setPosition(const CommandArguments &a) {
  return unlessFailed(t_core.SetPosition(integerArgument(a[0]), integerArgument(a[1])), "Position set!");
}

std::string setReverse(const CommandArguments &a) {
  const int result = t_core.SetIsReverse(integerArgument(a[0]), flagArgument(a[1]));
  // A result of 0 replies the empty text, which is also what runCommand returns for an unknown
  // command.
  return unlessFailed(result, result != 0 ? "Reverse set!" : "");
}

std::string setMute(const CommandArguments &a) {
  // A result of 0 also replies "Mute set!", since only negative codes replace the text.
  return unlessFailed(t_core.SetMute(integerArgument(a[0]), flagArgument(a[1])), "Mute set!");
}

std::string setMuteMonitor(const CommandArguments &a) {
  return unlessFailed(t_core.SetMuteMonitor(integerArgument(a[0]), flagArgument(a[1])), "Mute set!");
}

std::string getLevel(const CommandArguments &a) {
  // Starts at zero so that the reply is "0,0" if the core writes no levels.
  uint32_t levels[2] = {0, 0};
  t_core.GetLevels(integerArgument(a[0]), levels);
  return formatReply("%d,%d", static_cast<int>(levels[0]), static_cast<int>(levels[1]));
}

// Every non-zero result counts as true here, unlike in trueOrFalse, which accepts only 1.
std::string isPlaying(const CommandArguments &a) { return t_core.IsPlaying(integerArgument(a[0])) ? "true" : "false"; }

std::string setEqHigh(const CommandArguments &a) {
  return unlessFailed(t_core.SetEqHigh(integerArgument(a[0]), integerArgument(a[1])), "EQ High set!");
}

std::string setEqMid(const CommandArguments &a) {
  return unlessFailed(t_core.SetEqMid(integerArgument(a[0]), integerArgument(a[1])), "EQ Mid set!");
}

std::string setEqLow(const CommandArguments &a) {
  return unlessFailed(t_core.SetEqLow(integerArgument(a[0]), integerArgument(a[1])), "EQ Low set!");
}

std::string setTimeStretcher(const CommandArguments &a) {
  t_core.SetTimeStretcher(integerArgument(a[0]), integerArgument(a[1]));
  return "SetTimeStretcher!";
}

// SetKeyLockEngine(deck, soundtouch|rubberband|rubberband-fine); another word
// answers -4.
std::string setKeyLockEngine(const CommandArguments &a) {
  const int engine = deck::keyLockEngineFromWord(a[1]);
  // An unknown word yields a negative code, which skips the core call and becomes the reply
  // itself.
  const int result = engine < 0 ? engine : t_core.SetKeyLockEngine(integerArgument(a[0]), engine);
  return unlessFailed(result, result != 0 ? formatReply("KeyLockEngine (%s) set!", a[1].c_str())
                                          : formatReply("KeyLockEngine (%s) NOT set!", a[1].c_str()));
}

std::string setFrequencyPitch(const CommandArguments &a) {
  // Parsed with a decimal point in every locale and printed with six decimals: "1.5" with a
  // non-zero, non-negative result replies "FrequencyPitch (1.500000) set!".
  const double pitch = realArgument(a[1]);
  const int result = t_core.SetFrequencyPitch(integerArgument(a[0]), pitch);
  return unlessFailed(result, result != 0 ? formatReply("FrequencyPitch (%f) set!", pitch)
                                          : formatReply("FrequencyPitch (%f) NOT set!", pitch));
}

std::string setGain(const CommandArguments &a) {
  // Text without digits parses as 0, so 0 is then what gets passed on and named in the reply.
  const int gain = integerArgument(a[1]);
  return setOrNot("Gain", gain, t_core.SetGain(integerArgument(a[0]), gain));
}

std::string setCutOff(const CommandArguments &a) {
  const int value = integerArgument(a[1]);
  return setOrNot("CutOff", value, t_core.SetCutOff(integerArgument(a[0]), value));
}

std::string setResonance(const CommandArguments &a) {
  const int value = integerArgument(a[1]);
  return setOrNot("Resonance", value, t_core.SetResonance(integerArgument(a[0]), value));
}

std::string setPan(const CommandArguments &a) {
  const int pan = integerArgument(a[1]);
  return setOrNot("Pan", pan, t_core.SetPan(integerArgument(a[0]), pan));
}

std::string setLoop(const CommandArguments &a) {
  // Flags are true only for the exact text "true"; "TRUE", "1" or " true" with a leading blank all
  // pass false.
  const int result = t_core.SetLoop(integerArgument(a[0]), flagArgument(a[1]), flagArgument(a[2]));
  return unlessFailed(result, result != 0 ? "Loop set!" : "Loop NOT set!");
}

std::string setLoopPoints(const CommandArguments &a) {
  const int result = t_core.SetLoopPoints(integerArgument(a[0]), integerArgument(a[1]), integerArgument(a[2]));
  return unlessFailed(result, result != 0 ? "LoopPoints set!" : "LoopPoints NOT set!");
}

std::string getLength(const CommandArguments &a) { return formatReply("%d", t_core.GetLength(integerArgument(a[0]))); }

std::string setEcho(const CommandArguments &a) {
  // The four reals keep the order of the text; one without a leading number becomes 0.
  return trueOrFalse(t_core.SetEcho(integerArgument(a[0]), flagArgument(a[1]), realArgument(a[2]), realArgument(a[3]), realArgument(a[4]), realArgument(a[5])));
}

std::string getBPM(const CommandArguments &a) { return formatReply("%f", static_cast<double>(t_core.GetBPM(integerArgument(a[0])))); }

std::string setBufferSize(const CommandArguments &a) {
  // Replies the core's result as a number, whatever its sign, rather than a "set!" sentence.
  return formatReply("%d", t_core.SetBufferSize(integerArgument(a[0]), integerArgument(a[1])));
}

}  // namespace deck_rows
