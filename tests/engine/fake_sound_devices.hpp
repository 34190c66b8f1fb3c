// Scripted output devices for the enumeration tests.
//
// The test executable defines the sound library's device, set-up and unit
// calls itself (it is linked with exported symbols, so the engine library's
// calls bind to these definitions instead of the library's). Each test
// describes the drivers an output type lists and how opening them goes, and
// afterwards reads back what the engine asked of every system it created.
// FMOD_System_Create and System::release still reach the real library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace fakedevices {

struct Driver {
  std::string name;
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  FMOD_CAPS caps = 0;
  int minFrequency = 0;
  int maxFrequency = 0;
  // init's answer in the driver's own multi-speaker mode, and in stereo.
  FMOD_RESULT speakerModeInit = FMOD_OK;
  FMOD_RESULT stereoInit = FMOD_OK;
};

struct Unit;

struct SystemRecord {
  FMOD::System *system = nullptr;
  FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
  int driver = -1;
  // setSoftwareFormat arguments (-1: never called).
  int rate = -1;
  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
  int outputChannels = -1;
  int maxInputChannels = -1;
  FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
  unsigned int dspLength = 0;
  int dspCount = 0;
  unsigned int streamSize = 0;
  FMOD_TIMEUNIT streamUnit = 0;
  std::vector<FMOD_SPEAKERMODE> speakerModes;  // every setSpeakerMode, in order
  int initChannels = 0;
  bool initialised = false;
  int closes = 0;
  bool released = false;
  std::vector<Unit *> masterGroupUnits;  // added to the master channel group, in order
};

struct Unit {
  FMOD_DSP_DESCRIPTION description{};
  FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;  // a built-in unit's type; UNKNOWN for a custom one
  int system = -1;  // index into systems()
  bool active = false;
  bool bypass = false;
  bool removed = false;
  bool bypassedWhenReleased = false;
  bool removedWhenReleased = false;
  int releases = 0;
  FMOD::DSP *handle();
};

// Forgets every record and unit; the drivers of every output type are empty.
void reset();
void setDrivers(FMOD_OUTPUTTYPE output, std::vector<Driver> drivers);
// getNumDrivers answers this instead of FMOD_OK (the count is then 0).
void failDriverCount(FMOD_RESULT result);
// What getVersion reports.
void setVersion(unsigned int version);

// Every system created since reset(), in creation order.
const std::vector<SystemRecord> &systems();
const SystemRecord *find(FMOD::System *system);
int indexOf(FMOD::System *system);
const std::vector<std::unique_ptr<Unit>> &units();
Unit *unitOf(FMOD::DSP *dsp);

}  // namespace fakedevices
