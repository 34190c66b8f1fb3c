// libDeskPanels on a Linux desktop: handlers through GIO, panels through
// GTK, the full name from the account database.
//
// Linux desktops have no common switch for a dock or a menu bar (each shell
// keeps its own panels, if any), so the hidden state is only remembered here
// for isDockHidden; nothing on screen changes.
#include <atomic>

#include "account_name.hpp"
#include "desk_platform.hpp"
#include "gio_handlers.hpp"
#include "gtk_panels.hpp"

namespace deskpanels {
namespace {

class LinuxPlatform final : public DeskPlatform {
 public:
  std::optional<std::string> ContentTypeForExtension(const std::string& extension) override {
    return gio::ContentTypeForExtension(extension);
  }
  std::optional<std::string> DefaultHandler(HandlerTarget target, const std::string& name) override {
    return gio::DefaultHandler(target, name);
  }
  int SetDefaultHandler(HandlerTarget target, const std::string& name, const std::string& applicationId) override {
    return gio::SetDefaultHandler(target, name, applicationId);
  }
  std::vector<std::string> AllHandlers(HandlerTarget target, const std::string& name) override {
    return gio::AllHandlers(target, name);
  }
  bool SameApplication(const std::string& a, const std::string& b) override { return gio::SameApplication(a, b); }

  std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request) override {
    return gtk::RunOpenPanel(request);
  }
  std::optional<std::string> RunSavePanel(const PanelRequest& request) override { return gtk::RunSavePanel(request); }

  void SetSystemUIHidden(bool hidden) override { hidden_.store(hidden); }
  bool IsSystemUIHidden() override { return hidden_.load(); }

  std::string FullUserName() override { return account::CurrentFullUserName(); }

 private:
  std::atomic<bool> hidden_{false};
};

}  // namespace

DeskPlatform& ThePlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace deskpanels
