#include "gtk_panels.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace deskpanels::gtk {
namespace {

// One panel on its way through the UI thread. The caller owns it and waits
// on `done`; the UI thread fills `paths` and sets `done` under the mutex.
struct PanelJob {
  const PanelRequest* request = nullptr;  // non-owning; the caller keeps it alive while waiting
  bool save = false;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<std::vector<std::string>> paths;
};

enum class UiState { NotStarted, Starting, Running, Failed };

std::mutex g_uiMutex;
std::condition_variable g_uiStateChanged;
UiState g_uiState = UiState::NotStarted;

// Runs on the UI thread for the whole life of the process.
void UiThreadMain() {
  // GTK would otherwise call setlocale(LC_ALL, "") and change number
  // formatting for the whole JVM process under everyone's feet.
  gtk_disable_setlocale();
  const bool ready = gtk_init_check(nullptr, nullptr);
  {
    std::lock_guard lock(g_uiMutex);
    g_uiState = ready ? UiState::Running : UiState::Failed;
  }
  g_uiStateChanged.notify_all();
  if (!ready) {
    std::fprintf(stderr, "DeskPanels: no display can be opened (DISPLAY/WAYLAND_DISPLAY), panels are not shown\n");
    return;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);  // never quits: GTK cannot be initialised twice
}

bool EnsureUiThread() {
  std::unique_lock lock(g_uiMutex);
  if (g_uiState == UiState::NotStarted) {
    g_uiState = UiState::Starting;
    std::thread(UiThreadMain).detach();
  }
  g_uiStateChanged.wait(lock, [] { return g_uiState == UiState::Running || g_uiState == UiState::Failed; });
  return g_uiState == UiState::Running;
}

// "mp3" -> "*.[mM][pP]3": GTK 3's patterns match case-sensitively, and
// "SONG.MP3" is as much an MP3 file as "song.mp3".
std::string CaseInsensitivePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Taken literally: a type never widens the filter by itself.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void AddTypeFilter(GtkFileChooser* chooser, const std::vector<std::string>& types) {
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string name;
  for (const std::string& type : types) {
    gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(type).c_str());
    name += name.empty() ? "*." : ", *.";
    name += type;
  }
  gtk_file_filter_set_name(filter, name.c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
}

void FinishJob(PanelJob* job, std::optional<std::vector<std::string>> paths) {
  {
    std::lock_guard lock(job->mutex);
    job->paths = std::move(paths);
    job->done = true;
  }
  job->finished.notify_all();
}

// UI thread: the user closed the panel.
void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<PanelJob*>(data);
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item != nullptr; item = item->next) {
      paths->emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(names, g_free);
  }
  g_object_unref(dialog);
  FinishJob(job, std::move(paths));
}

// UI thread: builds and shows the panel; the answer comes through OnResponse.
gboolean ShowPanel(gpointer data) {
  auto* job = static_cast<PanelJob*>(data);
  const PanelRequest& request = *job->request;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (job->save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else if (request.canChooseDirectories && !request.canChooseFiles) {
    // GTK choosers pick files or folders, never both; files win when both are asked.
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.c_str(), nullptr, action, job->save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (job->save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(chooser, request.allowMultipleSelections);
  }
  if (request.directory && !request.directory->empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.directory->c_str());
  }
  if (!request.fileTypes.empty() && action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
    AddTypeFilter(chooser, request.fileTypes);
  }
  g_signal_connect(native, "response", G_CALLBACK(OnResponse), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return G_SOURCE_REMOVE;
}

std::optional<std::vector<std::string>> RunPanel(const PanelRequest& request, bool save) {
  if (!EnsureUiThread()) {
    return std::nullopt;
  }
  PanelJob job;
  job.request = &request;
  job.save = save;
  // An idle source on the default context always runs on the thread that
  // iterates it, the UI thread (g_main_context_invoke might run it here).
  g_idle_add(ShowPanel, &job);
  std::unique_lock lock(job.mutex);
  job.finished.wait(lock, [&job] { return job.done; });
  return std::move(job.paths);
}

}  // namespace

std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request) {
  return RunPanel(request, false);
}

std::optional<std::string> RunSavePanel(const PanelRequest& request) {
  std::optional<std::vector<std::string>> paths = RunPanel(request, true);
  if (!paths || paths->empty()) {
    return std::nullopt;
  }
  return std::move(paths->front());
}

}  // namespace deskpanels::gtk
