// The C entry points: argument checks, and no exception ever crosses into the
// caller.
#include <algorithm>
#include <new>

#include "time_stretcher.hpp"
#include "vt_ts.h"

// Each handle owns one stretcher: setting calls only store values in it, and the next read with at
// least one frame applies them before it produces audio.
struct vt_ts_instance {
  vt_ts_instance(vt_ts_pull_callback pull, void *user) : stretcher(pull, user) {}
  vtts::TimeStretcher stretcher;
};

extern "C" {

int vt_ts_create(vt_ts_pull_callback pull, void *user, vt_ts_handle *handle_out) {
  if (handle_out == nullptr) return -4;
  *handle_out = nullptr;
  // The handle is already null here, so a failed create never leaves a stale one behind.
  if (pull == nullptr) return -4;
  try {
    *handle_out = new vt_ts_instance(pull, user);
  } catch (...) {
    return -13;
  }
  return 1;
}

int vt_ts_reset(vt_ts_handle handle) {
  if (handle == nullptr) return -5;
  handle->stretcher.requestReset();
  return 1;
}

int vt_ts_setparam(vt_ts_handle handle, int id, float value) {
  if (handle == nullptr) return -5;
  return handle->stretcher.setParam(id, value);
}

// Runs on the deck's stream thread.
int vt_ts_read(vt_ts_handle handle, float *buffer, int frames, int channels, int bytes_per_sample) {
  if (handle == nullptr) return -5;
  if (buffer == nullptr || frames < 0) return -4;
  // Returns before settings are applied, so a pending reset waits for a later read.
  if (frames == 0) return 1;
  if (channels < 1) return -4;
  if (channels > VT_TS_MAX_CHANNELS || (bytes_per_sample != 1 && bytes_per_sample != 2)) {
    // The caller still gets a full block of silence: 256 frames of 2 channels at 3 bytes per
    // sample zero 512 floats.
    std::fill(buffer, buffer + static_cast<std::size_t>(frames) * channels, 0.0f);
    return -4;
  }
  try {
    return handle->stretcher.read(buffer, frames, channels, bytes_per_sample);
  } catch (const std::bad_alloc &) {
    std::fill(buffer, buffer + static_cast<std::size_t>(frames) * channels, 0.0f);
    return -13;
  } catch (...) {
    std::fill(buffer, buffer + static_cast<std::size_t>(frames) * channels, 0.0f);
    return -5;
  }
}

int vt_ts_release(vt_ts_handle handle) {
  if (handle == nullptr) return -5;
  // Nothing here waits for a running read, so the caller must have ended every other use of the
  // handle.
  delete handle;
  return 1;
}

}  // extern "C"
