// Open and save panels through GTK's native file chooser
// (GtkFileChooserNative: the desktop portal's chooser where one runs, GTK's
// own dialog otherwise).
//
// GTK is driven from one thread only, a UI thread this library starts on the
// first panel and keeps for the life of the process; the calling Java thread
// hands the request over and waits until the user closes the panel, as the
// Mac library waits for its main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desk_platform.hpp"

namespace deskpanels::gtk {

// None when cancelled, or when no display can be opened (then the reason is
// written to standard error once).
std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request);
std::optional<std::string> RunSavePanel(const PanelRequest& request);

}  // namespace deskpanels::gtk
