// The deck rows of the text-command interface: each reaches the engine
// core's deck operation of the same name and turns its answer into the
// command's reply text. Their place in the walk is the table's
// (command_table.cpp).
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_row.hpp"

namespace deck_rows {

std::string load(const CommandArguments &arguments);
std::string play(const CommandArguments &arguments);
std::string stop(const CommandArguments &arguments);
std::string getVolume(const CommandArguments &arguments);
std::string setFrameSearchLength(const CommandArguments &arguments);
std::string frameSearchForward(const CommandArguments &arguments);
std::string frameSearchBackward(const CommandArguments &arguments);
std::string setVolume(const CommandArguments &arguments);
std::string setVolumeMonitor(const CommandArguments &arguments);
std::string getPosition(const CommandArguments &arguments);
std::string getEqHigh(const CommandArguments &arguments);
std::string getEqMid(const CommandArguments &arguments);
std::string getEqLow(const CommandArguments &arguments);
std::string setPosition(const CommandArguments &arguments);
std::string setReverse(const CommandArguments &arguments);
std::string setMute(const CommandArguments &arguments);
std::string setMuteMonitor(const CommandArguments &arguments);
std::string getLevel(const CommandArguments &arguments);
std::string isPlaying(const CommandArguments &arguments);
std::string setEqHigh(const CommandArguments &arguments);
std::string setEqMid(const CommandArguments &arguments);
std::string setEqLow(const CommandArguments &arguments);
std::string setTimeStretcher(const CommandArguments &arguments);
std::string setKeyLockEngine(const CommandArguments &arguments);
std::string setFrequencyPitch(const CommandArguments &arguments);
std::string setGain(const CommandArguments &arguments);
std::string setCutOff(const CommandArguments &arguments);
std::string setResonance(const CommandArguments &arguments);
std::string setPan(const CommandArguments &arguments);
std::string setLoop(const CommandArguments &arguments);
std::string setLoopPoints(const CommandArguments &arguments);
std::string getLength(const CommandArguments &arguments);
std::string setEcho(const CommandArguments &arguments);
std::string getBPM(const CommandArguments &arguments);
std::string setBufferSize(const CommandArguments &arguments);

}  // namespace deck_rows
