#include "gio_handlers.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>
#include <memory>

namespace deskpanels::gio {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, GObjectDeleter>;

std::string ContentTypeOf(HandlerTarget target, const std::string& name) {
  return target == HandlerTarget::UrlScheme ? "x-scheme-handler/" + name : name;
}

// "org.example.Player.desktop" -> "org.example.Player"; none for an
// application that has no desktop file id (one made up from a command line).
std::optional<std::string> ApplicationIdOf(GAppInfo* app) {
  const char* id = g_app_info_get_id(app);
  if (id == nullptr) {
    return std::nullopt;
  }
  std::string text = id;
  if (text.size() > kDesktopSuffix.size() && text.ends_with(kDesktopSuffix)) {
    text.resize(text.size() - kDesktopSuffix.size());
  }
  return text;
}

std::string CaseFolded(const std::string& text) {
  OwnedText folded(g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size())));
  return folded ? std::string(folded.get()) : text;
}

// The installed application with this identifier: its desktop file by exact
// name, else one whose id differs only in letter case (application
// identifiers compare without case, desktop file names do not).
AppInfoPtr FindApplication(const std::string& applicationId) {
  if (applicationId.empty() || applicationId.find('/') != std::string::npos) {
    return nullptr;
  }
  const std::string desktopId = applicationId + std::string(kDesktopSuffix);
  if (GDesktopAppInfo* exact = g_desktop_app_info_new(desktopId.c_str())) {
    return AppInfoPtr(G_APP_INFO(exact));
  }
  AppInfoPtr found;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* app = static_cast<GAppInfo*>(item->data);
    std::optional<std::string> id = ApplicationIdOf(app);
    if (!found && id && SameApplication(*id, applicationId)) {
      found.reset(G_APP_INFO(g_object_ref(app)));
    }
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

}  // namespace

std::optional<std::string> ContentTypeForExtension(const std::string& extension) {
  // The shared MIME database matches file names by glob; the name alone (no
  // data) is what decides, as for a file not yet written.
  const std::string fileName = "file." + extension;
  gboolean uncertain = FALSE;
  OwnedText type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
  // Without a matching glob GIO answers the generic type: making an
  // application the default for that would capture every unknown file.
  if (!type || g_content_type_is_unknown(type.get())) {
    return std::nullopt;
  }
  return std::string(type.get());
}

std::optional<std::string> DefaultHandler(HandlerTarget target, const std::string& name) {
  const std::string type = ContentTypeOf(target, name);
  AppInfoPtr app(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) {
    return std::nullopt;
  }
  return ApplicationIdOf(app.get());
}

int SetDefaultHandler(HandlerTarget target, const std::string& name, const std::string& applicationId) {
  AppInfoPtr app = FindApplication(applicationId);
  if (!app) {
    return kStatusApplicationNotFound;
  }
  const std::string type = ContentTypeOf(target, name);
  GError* error = nullptr;
  if (!g_app_info_set_as_default_for_type(app.get(), type.c_str(), &error)) {
    g_clear_error(&error);
    return kStatusFailed;
  }
  return kStatusOk;
}

std::vector<std::string> AllHandlers(HandlerTarget target, const std::string& name) {
  const std::string type = ContentTypeOf(target, name);
  std::vector<std::string> ids;
  GList* apps = g_app_info_get_all_for_type(type.c_str());
  for (GList* item = apps; item != nullptr; item = item->next) {
    if (std::optional<std::string> id = ApplicationIdOf(static_cast<GAppInfo*>(item->data))) {
      ids.push_back(std::move(*id));
    }
  }
  g_list_free_full(apps, g_object_unref);
  return ids;
}

bool SameApplication(const std::string& a, const std::string& b) {
  return CaseFolded(a) == CaseFolded(b);
}

}  // namespace deskpanels::gio
