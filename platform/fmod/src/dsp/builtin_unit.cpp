/*
 * Maps an FMOD effect type to a newly built unit owned by the caller, with one class serving both
 * pass filters and its flag choosing high-pass; other types give null.
 */
#include "builtin_unit.hpp"

#include "filter_units.hpp"
#include "flange_unit.hpp"
#include "normalize_unit.hpp"

namespace soundlib {

std::unique_ptr<BuiltinUnit> makeBuiltinUnit(FMOD_DSP_TYPE type) {
  switch (type) {
    case FMOD_DSP_TYPE_LOWPASS: return std::make_unique<PassFilterUnit>(false);
    case FMOD_DSP_TYPE_HIGHPASS: return std::make_unique<PassFilterUnit>(true);
    case FMOD_DSP_TYPE_PARAMEQ: return std::make_unique<ParamEqUnit>();
    case FMOD_DSP_TYPE_FLANGE: return std::make_unique<FlangeUnit>();
    case FMOD_DSP_TYPE_NORMALIZE: return std::make_unique<NormalizeUnit>();
    default: return nullptr;
  }
}

}  // namespace soundlib
