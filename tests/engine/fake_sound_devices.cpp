/*
 * Keeps the scripted drivers and all that was recorded in one State object. A successful
 * FMOD_System_Create gives the new system an index into State::systems, and System members reach
 * their record through it; DSP and ChannelGroup members instead cast their handle to the fake type
 * that carries a Unit or an index. The output type and driver must be set before init, which uses
 * both to choose its scripted answer. Records and units outlive the release of what they describe,
 * until reset() drops them.
 */
#include "fake_sound_devices.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace fakedevices {
namespace {

struct FakeDsp : FMOD::DSP {
  Unit *unit = nullptr;
};

struct FakeGroup : FMOD::ChannelGroup {
  int system = -1;
};

struct State {
  std::map<FMOD_OUTPUTTYPE, std::vector<Driver>> drivers;
  FMOD_RESULT driverCountResult = FMOD_OK;
  unsigned int version = FMOD_VERSION;
  std::vector<SystemRecord> systems;
  // An entry goes at release while its record stays in systems, so a later system created at the
  // same address gets a record of its own.
  std::map<FMOD::System *, int> live;  // system -> index, until released
  // Held by pointer so that the addresses kept in FakeDsp and masterGroupUnits stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<Unit>> units;
  std::vector<std::unique_ptr<FakeDsp>> handles;
  std::vector<std::unique_ptr<FakeGroup>> groups;
};

// Never destroyed: the engine core may still call in while the process exits.
State &state() {
  static State *s = new State;
  return *s;
}

// The reference points into a vector, so it must not be kept across another FMOD_System_Create. A
// released system counts as unknown and throws.
SystemRecord &record(FMOD::System *system) {
  auto it = state().live.find(system);
  if (it == state().live.end()) throw std::logic_error("call on a system the fake did not see created");
  return state().systems[static_cast<size_t>(it->second)];
}

// Gives null for the initial driver id -1, for an output type with no script and for an id past
// the end: with two drivers only 0 and 1 are found.
const Driver *driverOf(const SystemRecord &r, int id) {
  const auto it = state().drivers.find(r.output);
  if (it == state().drivers.end() || id < 0 || id >= static_cast<int>(it->second.size())) return nullptr;
  return &it->second[static_cast<size_t>(id)];
}

// RTLD_NEXT starts the search after the object containing this code. A plain lookup could find the
// definition below, which would then call itself without end.
template <typename F>
F realFunction(const char *symbol) {
  void *address = dlsym(RTLD_NEXT, symbol);
  if (!address) throw std::logic_error(std::string("real sound library function not found: ") + symbol);
  return reinterpret_cast<F>(address);
}

}  // namespace

FMOD::DSP *Unit::handle() {
  for (auto &h : state().handles)
    if (h->unit == this) return h.get();
  return nullptr;
}

// Systems still alive are forgotten too, so a later call on one that needs its record throws. Unit
// pointers obtained earlier become invalid.
void reset() { state() = State(); }
void setDrivers(FMOD_OUTPUTTYPE output, std::vector<Driver> drivers) { state().drivers[output] = std::move(drivers); }
void failDriverCount(FMOD_RESULT result) { state().driverCountResult = result; }
void setVersion(unsigned int version) { state().version = version; }
const std::vector<SystemRecord> &systems() { return state().systems; }

const SystemRecord *find(FMOD::System *system) {
  const auto it = state().live.find(system);
  return it == state().live.end() ? nullptr : &state().systems[static_cast<size_t>(it->second)];
}

int indexOf(FMOD::System *system) {
  const auto it = state().live.find(system);
  return it == state().live.end() ? -1 : it->second;
}

const std::vector<std::unique_ptr<Unit>> &units() { return state().units; }

// The cast holds only for handles made by createDSP below.
Unit *unitOf(FMOD::DSP *dsp) { return dsp ? static_cast<FakeDsp *>(dsp)->unit : nullptr; }

}  // namespace fakedevices

using namespace fakedevices;

extern "C" FMOD_RESULT FMOD_System_Create(FMOD::System **system) {
  static auto real = realFunction<FMOD_RESULT (*)(FMOD::System **)>("FMOD_System_Create");
  const FMOD_RESULT result = real(system);
  if (result == FMOD_OK) {
    SystemRecord r;
    r.system = *system;
    // The index is taken before the push, so the first system gets 0 and matches its position in
    // the vector.
    state().live[*system] = static_cast<int>(state().systems.size());
    state().systems.push_back(r);
  }
  return result;
}

namespace FMOD {

FMOD_RESULT System::release() {
  // The symbol is the mangled name of FMOD::System::release(), called as a plain function with the
  // object as its first argument.
  static auto real = realFunction<FMOD_RESULT (*)(System *)>("_ZN4FMOD6System7releaseEv");
  record(this).released = true;
  // Must come after record(), which needs the entry. From here find() gives null for this system,
  // and its record is reached through systems().
  state().live.erase(this);
  return real(this);
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output) {
  record(this).output = output;
  return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int *count) {
  const SystemRecord &r = record(this);
  *count = 0;
  if (state().driverCountResult != FMOD_OK) return state().driverCountResult;
  const auto it = state().drivers.find(r.output);
  if (it != state().drivers.end()) *count = static_cast<int>(it->second.size());
  return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char *name, int length, FMOD_GUID *) {
  const Driver *d = driverOf(record(this), id);
  if (!d) return FMOD_ERR_INVALID_PARAM;
  snprintf(name, static_cast<size_t>(length), "%s", d->name.c_str());
  return FMOD_OK;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS *caps, int *minFrequency, int *maxFrequency,
                                  FMOD_SPEAKERMODE *speakerMode) {
  const Driver *d = driverOf(record(this), id);
  if (!d) return FMOD_ERR_INVALID_PARAM;
  if (caps) *caps = d->caps;
  if (minFrequency) *minFrequency = d->minFrequency;
  if (maxFrequency) *maxFrequency = d->maxFrequency;
  if (speakerMode) *speakerMode = d->speakerMode;
  return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driver) {
  record(this).driver = driver;
  return FMOD_OK;
}

FMOD_RESULT System::getHardwareChannels(int *num2d, int *num3d, int *total) {
  *num2d = *num3d = *total = 0;
  return FMOD_OK;
}

FMOD_RESULT System::getSoftwareFormat(int *rate, FMOD_SOUND_FORMAT *format, int *outputChannels,
                                      int *maxInputChannels, FMOD_DSP_RESAMPLER *resampler, int *bits) {
  // Fixed values, unaffected by setSoftwareFormat, whose arguments are kept only in the record.
  if (rate) *rate = 48000;
  if (format) *format = FMOD_SOUND_FORMAT_PCM16;
  if (outputChannels) *outputChannels = 2;
  if (maxInputChannels) *maxInputChannels = 6;
  if (resampler) *resampler = FMOD_DSP_RESAMPLER_LINEAR;
  if (bits) *bits = 16;
  return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int rate, FMOD_SOUND_FORMAT format, int outputChannels, int maxInputChannels,
                                      FMOD_DSP_RESAMPLER resampler) {
  SystemRecord &r = record(this);
  r.rate = rate;
  r.format = format;
  r.outputChannels = outputChannels;
  r.maxInputChannels = maxInputChannels;
  r.resampler = resampler;
  return FMOD_OK;
}

FMOD_RESULT System::setDSPBufferSize(unsigned int length, int count) {
  record(this).dspLength = length;
  record(this).dspCount = count;
  return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int *length, int *count) {
  *length = record(this).dspLength;
  *count = record(this).dspCount;
  return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit) {
  record(this).streamSize = size;
  record(this).streamUnit = unit;
  return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE mode) {
  record(this).speakerModes.push_back(mode);
  return FMOD_OK;
}

FMOD_RESULT System::init(int channels, FMOD_INITFLAGS, void *) {
  SystemRecord &r = record(this);
  FMOD_RESULT result = FMOD_OK;
  if (const Driver *d = driverOf(r, r.driver)) {
    // The last mode requested decides. After 5.1 and then stereo the answer is stereoInit, so a
    // driver can refuse its own mode and still open on a stereo retry. With no mode requested,
    // stereo is assumed.
    const bool multi = !r.speakerModes.empty() && r.speakerModes.back() != FMOD_SPEAKERMODE_STEREO;
    result = multi ? d->speakerModeInit : d->stereoInit;
  }
  // A refused init leaves the record as it was. A driver that is not listed keeps the initial
  // FMOD_OK and opens.
  if (result == FMOD_OK) {
    r.initialised = true;
    r.initChannels = channels;
  }
  return result;
}

FMOD_RESULT System::close() {
  SystemRecord &r = record(this);
  // Counted rather than flagged, so repeated closes show. The system stays live and can be
  // initialised again.
  r.closes++;
  r.initialised = false;
  return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int *version) {
  *version = state().version;
  return FMOD_OK;
}

FMOD_RESULT System::createDSP(FMOD_DSP_DESCRIPTION *description, DSP **dsp) {
  auto unit = std::make_unique<Unit>();
  // The description is copied, so the caller's structure need not outlive this call.
  unit->description = *description;
  unit->system = indexOf(this);
  auto handle = std::make_unique<FakeDsp>();
  handle->unit = unit.get();
  *dsp = handle.get();
  state().units.push_back(std::move(unit));
  state().handles.push_back(std::move(handle));
  return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP **dsp) {
  // A built-in unit has no callbacks or user data of its own, so its description stays zeroed and
  // only the type, set below, tells it apart.
  FMOD_DSP_DESCRIPTION none{};
  const FMOD_RESULT result = createDSP(&none, dsp);
  unitOf(*dsp)->type = type;
  return result;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup **group) {
  // Every call makes a new group object. They all carry the same system index, so units added
  // through different ones still land in one list, in order.
  auto g = std::make_unique<FakeGroup>();
  g->system = indexOf(this);
  *group = g.get();
  state().groups.push_back(std::move(g));
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addDSP(DSP *dsp, DSPConnection **) {
  const int system = static_cast<FakeGroup *>(this)->system;
  state().systems[static_cast<size_t>(system)].masterGroupUnits.push_back(unitOf(dsp));
  return FMOD_OK;
}

FMOD_RESULT DSP::setActive(bool active) {
  unitOf(this)->active = active;
  return FMOD_OK;
}

FMOD_RESULT DSP::getActive(bool *active) {
  *active = unitOf(this)->active;
  return FMOD_OK;
}

FMOD_RESULT DSP::setBypass(bool bypass) {
  unitOf(this)->bypass = bypass;
  return FMOD_OK;
}

FMOD_RESULT DSP::getBypass(bool *bypass) {
  *bypass = unitOf(this)->bypass;
  return FMOD_OK;
}

FMOD_RESULT DSP::remove() {
  unitOf(this)->removed = true;
  return FMOD_OK;
}

FMOD_RESULT DSP::release() {
  Unit *unit = unitOf(this);
  // The flags are captured at this moment, so a test can tell whether bypass and removal came
  // before the release. The unit itself is kept, and a second release shows as a count of 2.
  unit->bypassedWhenReleased = unit->bypass;
  unit->removedWhenReleased = unit->removed;
  unit->releases++;
  return FMOD_OK;
}

FMOD_RESULT DSP::getUserData(void **userdata) {
  *userdata = unitOf(this)->description.userdata;
  return FMOD_OK;
}

}  // namespace FMOD
