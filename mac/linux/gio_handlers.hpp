// Default applications on a freedesktop desktop, through GIO: handlers live
// in mimeapps.list and the desktop files of the XDG data folders, as every
// Linux desktop keeps them. An application identifier "id" stands for the
// desktop file id "id.desktop"; a URL scheme "s" for the content type
// "x-scheme-handler/s". GIO's lookups are thread-safe; any thread may call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desk_platform.hpp"

namespace deskpanels::gio {

std::optional<std::string> ContentTypeForExtension(const std::string& extension);
std::optional<std::string> DefaultHandler(HandlerTarget target, const std::string& name);
int SetDefaultHandler(HandlerTarget target, const std::string& name, const std::string& applicationId);
std::vector<std::string> AllHandlers(HandlerTarget target, const std::string& name);
bool SameApplication(const std::string& a, const std::string& b);

}  // namespace deskpanels::gio
