/*
 * Binds each command word to its argument count and to the function that answers it. runCommand
 * walks the rows in order and takes the first whose word and count both match, so
 * "SetLoop(0,true)" with two arguments passes by the three-argument row and ends as an unknown
 * command. The actions index their arguments without checking, which makes the count here their
 * only bounds check: it must exceed the highest index the action reads, as SetEcho's 6 covers
 * a[5]. Row order also decides what commandFunctionList reports, since it stops after
 * "GetFunctions".
 */
#include "engine/commands/command_table.hpp"

#include "engine/commands/analysis_commands.hpp"
#include "engine/commands/deck_commands.hpp"
#include "engine/commands/engine_commands.hpp"
#include "engine/commands/master_commands.hpp"

namespace {

// Walk order. "GetFunctions" lists the words from the first row to its own;
// the rows after it answer but are not listed.
constexpr CommandRow kCommandTable[] = {
    {"GetVersion", 0, engine_rows::getVersion},
    {"Load", 4, deck_rows::load},
    {"CalcSongLength", 1, analysis_rows::calcSongLength},
    {"Play", 2, deck_rows::play},
    {"Stop", 1, deck_rows::stop},
    {"GetVolume", 1, deck_rows::getVolume},
    {"SetFrameSearchLength", 2, deck_rows::setFrameSearchLength},
    {"FrameSearchForward", 2, deck_rows::frameSearchForward},
    {"FrameSearchBackward", 2, deck_rows::frameSearchBackward},
    {"GetVolumeRange", 0, engine_rows::getVolumeRange},
    {"SetVolume", 2, deck_rows::setVolume},
    {"SetVolumeMonitor", 2, deck_rows::setVolumeMonitor},
    {"GetSoundcards", 0, engine_rows::getSoundcards},
    {"GetCDDrives", 0, engine_rows::getCDDrives},
    {"GetCDInfo", 1, engine_rows::getCDInfo},
    {"GetRecorderDevices", 0, engine_rows::getRecorderDevices},
    {"GetPosition", 1, deck_rows::getPosition},
    {"GetEqHigh", 1, deck_rows::getEqHigh},
    {"GetEqMid", 1, deck_rows::getEqMid},
    {"GetEqLow", 1, deck_rows::getEqLow},
    {"SetPosition", 2, deck_rows::setPosition},
    {"SetReverse", 2, deck_rows::setReverse},
    {"SetMute", 2, deck_rows::setMute},
    {"SetMuteMonitor", 2, deck_rows::setMuteMonitor},
    // Writes "Debug set!" or "Debug not set!" itself, with the log already
    // switched the new way.
    {"SetDebug", 1, engine_rows::setDebug, false},
    {"GetLevel", 1, deck_rows::getLevel},
    {"IsPlaying", 1, deck_rows::isPlaying},
    {"SetEqHigh", 2, deck_rows::setEqHigh},
    {"SetEqMid", 2, deck_rows::setEqMid},
    {"SetEqLow", 2, deck_rows::setEqLow},
    {"SetTimeStretcher", 2, deck_rows::setTimeStretcher},
    {"SetFrequencyPitch", 2, deck_rows::setFrequencyPitch},
    {"SetGain", 2, deck_rows::setGain},
    {"SetCutOff", 2, deck_rows::setCutOff},
    {"SetResonance", 2, deck_rows::setResonance},
    {"SetPan", 2, deck_rows::setPan},
    {"SetLoop", 3, deck_rows::setLoop},
    {"SetLoopPoints", 3, deck_rows::setLoopPoints},
    {"GetFrequencyPitchRange", 0, engine_rows::getFrequencyPitchRange},
    {"GetLength", 1, deck_rows::getLength},
    {"SetEcho", 6, deck_rows::setEcho},
    {"GetBPM", 1, deck_rows::getBPM},
    {"CalcReplayGain", 1, analysis_rows::calcReplayGain},
    {"CalcSilence", 2, analysis_rows::calcSilence},
    {"SetBufferSize", 2, deck_rows::setBufferSize},
    {"SetMasterVolume", 1, master_rows::setMasterVolume},
    {"SetMasterGain", 1, master_rows::setMasterGain},
    {"PlaySample", 1, master_rows::playSample},
    {"SetSampleMode", 2, master_rows::setSampleMode},
    {"GetSupportedFiles", 0, engine_rows::getSupportedFiles},
    {"ASIOControlPanel", 0, engine_rows::asioControlPanel},
    {"GetFunctions", 0, engine_rows::getFunctions},
    {"vinyl", 0, engine_rows::nothing, false},
    {"Crash", 0, engine_rows::nothing, false},
    {"SetCrashDirectory", 1, engine_rows::nothing, false},
    // Newer than the listed words: after them, so that the list stays as
    // applications know it.
    {"CalcKey", 1, analysis_rows::calcKey},
    {"GetMixDownLostFrames", 0, engine_rows::getMixDownLostFrames},
    {"SetKeyLockEngine", 2, deck_rows::setKeyLockEngine},
};

}  // namespace

// The span refers to the constant table itself, which has static storage, so callers may keep it,
// and the word pointers in its rows, for as long as the library is loaded. Its length follows the
// array, so a new row needs no count changed elsewhere. A row placed before "GetFunctions" shows
// up in the list that applications read; one placed after it is answered but stays unlisted.
std::span<const CommandRow> commandTable() { return kCommandTable; }
