// The small platform interface behind libDeskPanels.
//
// The JNI layer (desk_panels_jni.cpp) owns everything that is the same on
// every desktop: reading Java strings, the order of calls, mapping results to
// Java values. What a desktop does for it is below, implemented once per
// platform (linux/ on GIO and GTK, apple/ on Launch Services and AppKit).
//
// Strings crossing this interface are UTF-8, on every platform.
//
// Threads: every function is called on whatever Java thread called the
// native method. The panel functions block that thread until the user has
// closed the panel; the implementation shows the panel on the thread its
// toolkit requires and waits for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace deskpanels {

// Statuses of SetDefaultHandler. The values are those of Launch Services, so
// that Java sees the same numbers whichever platform answers.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = -10810;               // kLSUnknownErr
inline constexpr int kStatusApplicationNotFound = -10814;  // kLSApplicationNotFoundErr

// What a handler is registered for: a content type (see
// ContentTypeForExtension) or a URL scheme such as "https".
enum class HandlerTarget { ContentType, UrlScheme };

// One open or save panel as the Java side asked for it.
struct PanelRequest {
  std::string title;
  std::optional<std::string> directory;  // none: the panel's own default location
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowMultipleSelections = false;
  std::vector<std::string> fileTypes;    // extensions without the dot; empty: every type
};

class DeskPlatform {
 public:
  virtual ~DeskPlatform() = default;

  // The content type files with this extension (no leading dot) have; none
  // when the platform knows no type for it.
  virtual std::optional<std::string> ContentTypeForExtension(const std::string& extension) = 0;

  // The default handler's application identifier; none when there is none
  // (or the name cannot be a content type / scheme at all).
  virtual std::optional<std::string> DefaultHandler(HandlerTarget target, const std::string& name) = 0;
  // Makes the application the default handler; a status above.
  virtual int SetDefaultHandler(HandlerTarget target, const std::string& name,
                                const std::string& applicationId) = 0;
  // Every handler's application identifier in the platform's order; empty
  // when there are none.
  virtual std::vector<std::string> AllHandlers(HandlerTarget target, const std::string& name) = 0;
  // Whether two application identifiers name the same application: equal
  // without regard to letter case.
  virtual bool SameApplication(const std::string& a, const std::string& b) = 0;

  // Shows a panel and waits for the user. The chosen paths (open) or path
  // (save); none when the user cancelled or no panel could be shown.
  virtual std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request) = 0;
  virtual std::optional<std::string> RunSavePanel(const PanelRequest& request) = 0;

  // Dock and menu bar (where the desktop has them) hidden or shown.
  virtual void SetSystemUIHidden(bool hidden) = 0;
  virtual bool IsSystemUIHidden() = 0;

  // The user's full name; the login name where no full name is recorded.
  virtual std::string FullUserName() = 0;
};

// The platform of this library. Defined by exactly one implementation per
// built library (the test library defines a scripted one).
DeskPlatform& ThePlatform();

}  // namespace deskpanels
