// FMOD::DSP and FMOD::ChannelGroup: settings and placement of units change
// under the system's graph lock, so they reach the mixer between blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "dsp_impl.hpp"
#include "realtime/channel_slot.hpp"
#include "system_impl.hpp"

using soundlib::ChannelGroupImpl;
using soundlib::ChannelSlot;
using soundlib::DspImpl;
using soundlib::SystemImpl;

namespace {

// Runs `f` with the unit while the guard is held, and releases it only after the result is
// computed. Callers check their pointer arguments first, so a call with a null output never waits
// for the mixer.
template <typename F>
FMOD_RESULT locked(FMOD::DSP *dsp, F &&f) {
  DspImpl *unit = DspImpl::from(dsp);
  soundlib::GraphGuard guard(*unit->system());
  return f(*unit);
}

}  // namespace

namespace FMOD {

FMOD_RESULT DSP::release() {
  DspImpl *unit = DspImpl::from(this);
  unit->system()->releaseUnit(unit);
  return FMOD_OK;
}

FMOD_RESULT DSP::getSystemObject(System **system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *system = DspImpl::from(this)->system();
  return FMOD_OK;
}

FMOD_RESULT DSP::setParameter(int index, float value) {
  return locked(this, [&](DspImpl &unit) {
    if (!unit.builtin()) return FMOD_ERR_INVALID_PARAM;  // custom units have no parameters
    // False means an unknown index. A value out of range is clamped by the unit and still answers
    // FMOD_OK.
    return unit.builtin()->setParameter(index, value) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
  });
}

FMOD_RESULT DSP::getParameter(int index, float *value, char *valuestr, int valuestrlen) {
  return locked(this, [&](DspImpl &unit) {
    float v = 0.0f;
    // Reads into a local first, so a custom unit or an unknown index leaves both of the caller's
    // outputs untouched.
    if (!unit.builtin() || !unit.builtin()->parameter(index, &v)) return FMOD_ERR_INVALID_PARAM;
    if (value) *value = v;
    // snprintf cuts the text to fit and always terminates it: 440 in a 4-byte buffer reads "440",
    // not "440.00".
    if (valuestr && valuestrlen > 0) std::snprintf(valuestr, static_cast<size_t>(valuestrlen), "%.2f", v);
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::getNumParameters(int *numparams) {
  if (!numparams) return FMOD_ERR_INVALID_PARAM;
  return locked(this, [&](DspImpl &unit) {
    *numparams = unit.builtin() ? unit.builtin()->numParameters() : 0;
    return FMOD_OK;
  });
}

// Only the flag changes. The unit keeps its place in the chain, and `active` is a separate flag
// that this leaves alone.
FMOD_RESULT DSP::setBypass(bool bypass) {
  return locked(this, [&](DspImpl &unit) {
    unit.bypass = bypass;
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::getBypass(bool *bypass) {
  if (!bypass) return FMOD_ERR_INVALID_PARAM;
  return locked(this, [&](DspImpl &unit) {
    *bypass = unit.bypass;
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::setActive(bool active) {
  return locked(this, [&](DspImpl &unit) {
    unit.active = active;
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::getActive(bool *active) {
  if (!active) return FMOD_ERR_INVALID_PARAM;
  return locked(this, [&](DspImpl &unit) {
    *active = unit.active;
    return FMOD_OK;
  });
}

// In this library's network a unit has one input and one output, the
// neighbours in its chain; cutting either takes it out of the chain and
// joins the neighbours, as remove() does.
FMOD_RESULT DSP::disconnectAll(bool inputs, bool outputs) {
  // With neither side named there is nothing to cut, and the unit stays where it is.
  if (!inputs && !outputs) return FMOD_OK;
  return remove();
}

// Takes the unit out of its place but does not free it, so addDSP() can place it again; release()
// is the call that gives it up.
FMOD_RESULT DSP::remove() {
  return locked(this, [&](DspImpl &unit) {
    std::vector<ChannelSlot *> stopped;
    // forgetUnitLocked() expects the graph lock to be held already, which locked() sees to here
    // and the guard does in addDSP().
    unit.system()->forgetUnitLocked(&unit, stopped);
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::getDefaults(float *frequency, float *volume, float *pan, int *priority) {
  return locked(this, [&](DspImpl &unit) {
    if (frequency) *frequency = unit.defaultFrequency;
    if (volume) *volume = unit.defaultVolume;
    if (pan) *pan = unit.defaultPan;
    if (priority) *priority = unit.defaultPriority;
    return FMOD_OK;
  });
}

FMOD_RESULT DSP::setDefaults(float frequency, float volume, float pan, int priority) {
  // NaN needs its own test because NaN < 0 is false. A bad frequency refuses the whole call before
  // any default changes, while the other values are corrected below.
  if (std::isnan(frequency) || frequency < 0.0f) return FMOD_ERR_INVALID_PARAM;
  return locked(this, [&](DspImpl &unit) {
    unit.defaultFrequency = frequency;
    // std::clamp would hand NaN straight through, so it is replaced first, by full volume here and
    // by centre for pan. Otherwise a volume of 1.7 becomes 1, a pan of -3 becomes -1 and a
    // priority of 300 becomes 256.
    unit.defaultVolume = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
    unit.defaultPan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    unit.defaultPriority = std::clamp(priority, 0, 256);
    return FMOD_OK;
  });
}

// The value is atomic, so neither this nor getUserData() takes the graph lock.
FMOD_RESULT DSP::setUserData(void *userdata) {
  DspImpl::from(this)->setUserDataValue(userdata);
  return FMOD_OK;
}

FMOD_RESULT DSP::getUserData(void **userdata) {
  if (!userdata) return FMOD_ERR_INVALID_PARAM;
  *userdata = DspImpl::from(this)->userData();
  return FMOD_OK;
}

// ------------------------------------------------------------ ChannelGroup
FMOD_RESULT ChannelGroup::setVolume(float volume) {
  ChannelGroupImpl *group = ChannelGroupImpl::from(this);
  // NaN becomes silence here, unlike the default volume of a unit, where it becomes 1. It must not
  // reach the mix as a factor, since it would turn every sample into NaN.
  const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  soundlib::GraphGuard guard(*group->system());
  group->volume = v;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float *volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  ChannelGroupImpl *group = ChannelGroupImpl::from(this);
  soundlib::GraphGuard guard(*group->system());
  *volume = group->volume;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addDSP(DSP *dsp, DSPConnection **connection) {
  // Cleared before any check, so the caller reads null on every path, success included: no
  // connection object is handed out.
  if (connection) *connection = nullptr;
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  ChannelGroupImpl *group = ChannelGroupImpl::from(this);
  DspImpl *unit = DspImpl::from(dsp);
  // The guard below covers one system's graph only, so a unit from another system could not be
  // moved under it.
  if (unit->system() != group->system()) return FMOD_ERR_DSP_CONNECTION;
  soundlib::GraphGuard guard(*group->system());
  std::vector<ChannelSlot *> stopped;
  // A unit may sit in one place only, so it leaves its old one first. Adding A again to a group
  // holding A, B gives B, A rather than A twice.
  group->system()->forgetUnitLocked(unit, stopped);
  group->units.push_back(unit);
  unit->place = DspImpl::Place::Group;
  return FMOD_OK;
}

}  // namespace FMOD
