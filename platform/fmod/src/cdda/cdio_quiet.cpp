/*
 * Makes libcdio drop its log messages, installing the handler once per process unless
 * DECKENGINE_CDIO_LOG is exactly "1" at the first call.
 */
#include "cdda/cdio_quiet.hpp"

#include <cdio/logging.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace soundlib {
namespace {
void dropMessage(cdio_log_level_t, const char *) {}
}  // namespace

void quietCdio() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char *wanted = std::getenv("DECKENGINE_CDIO_LOG");
    if (!wanted || std::strcmp(wanted, "1") != 0) cdio_log_set_handler(dropMessage);
  });
}

}  // namespace soundlib
