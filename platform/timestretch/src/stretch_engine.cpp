/*
 * Turns an engine kind into a new engine, owned by the caller, who must configure it before use.
 */
#include "stretch_engine.hpp"

namespace vtts {

std::unique_ptr<StretchEngine> makeStretchEngine(EngineKind kind) {
  switch (kind) {
    case EngineKind::kRubberBandFaster:
      return makeRubberBandEngine(false);
    case EngineKind::kRubberBandFiner:
      return makeRubberBandEngine(true);
    case EngineKind::kSoundTouch:
      break;
  }
  // Also reached by a value outside the enum, so the result is never null.
  return makeSoundTouchEngine();
}

}  // namespace vtts
