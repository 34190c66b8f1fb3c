// libcdio reports to stderr by default; this library answers with result
// codes instead, so its messages are dropped (debug builds of a caller can
// still see them with DECKENGINE_CDIO_LOG=1).
#pragma once

namespace soundlib {
void quietCdio();
}
