// libdeskpanels_scripted: the real native methods of DeskPanels over a
// scripted platform, for the Java test of what the JNI layer hands a panel and
// what it makes of the panel's answer. The script and the record of requests
// are reached from Java through deskpanels.ScriptedPlatform. Test-only.
#include <jni.h>

#include <mutex>

#include "desk_platform.hpp"
#include "java_strings.hpp"

namespace deskpanels {
namespace {

// Each panel call returns at once with the answer last scripted and records the request it was
// given. Answers are copied out, not used up, so one script serves repeated panels until it is
// replaced. panelsShown only grows, so a test needs the count from before its own call.
class ScriptedPlatform final : public DeskPlatform {
 public:
  // Guards the fields below, which scripting calls and panel calls both touch, possibly from
  // different threads.
  std::mutex mutex;
  // std::nullopt until scripted, which is distinct from an empty list of paths.
  std::optional<std::vector<std::string>> openAnswer;
  std::optional<std::string> saveAnswer;
  std::optional<PanelRequest> lastRequest;
  bool lastWasSave = false;
  int panelsShown = 0;
  std::optional<std::string> lastExtension;

  // Notes the extension as it arrives from the native layer, then answers that no content type is
  // known.
  std::optional<std::string> ContentTypeForExtension(const std::string& extension) override {
    std::lock_guard lock(mutex);
    lastExtension = extension;
    return std::nullopt;
  }
  std::optional<std::string> DefaultHandler(HandlerTarget, const std::string&) override { return std::nullopt; }
  int SetDefaultHandler(HandlerTarget, const std::string&, const std::string&) override { return kStatusFailed; }
  std::vector<std::string> AllHandlers(HandlerTarget, const std::string&) override { return {}; }
  bool SameApplication(const std::string& a, const std::string& b) override { return a == b; }

  std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request) override {
    std::lock_guard lock(mutex);
    Record(request, false);
    return openAnswer;
  }
  std::optional<std::string> RunSavePanel(const PanelRequest& request) override {
    std::lock_guard lock(mutex);
    Record(request, true);
    return saveAnswer;
  }
  void SetSystemUIHidden(bool) override {}
  bool IsSystemUIHidden() override { return false; }
  std::string FullUserName() override { return ""; }

 private:
  // Callers already hold the mutex; it must not be locked again here, as std::mutex is not
  // recursive.
  void Record(const PanelRequest& request, bool save) {
    lastRequest = request;
    lastWasSave = save;
    ++panelsShown;
  }
};

// One instance for the process, built on first use, so the JNI functions below and ThePlatform()
// share the same script and record.
ScriptedPlatform& Scripted() {
  static ScriptedPlatform platform;
  return platform;
}

}  // namespace

DeskPlatform& ThePlatform() { return Scripted(); }

}  // namespace deskpanels

using deskpanels::Scripted;

extern "C" {

JNIEXPORT void JNICALL Java_deskpanels_ScriptedPlatform_answerOpenPanel(JNIEnv* env, jclass, jobjectArray paths) {
  std::lock_guard lock(Scripted().mutex);
  // A null array is not read at all; it scripts std::nullopt.
  Scripted().openAnswer = paths == nullptr ? std::nullopt : deskpanels::ReadJavaStringArray(env, paths);
}

JNIEXPORT void JNICALL Java_deskpanels_ScriptedPlatform_answerSavePanel(JNIEnv* env, jclass, jstring path) {
  std::lock_guard lock(Scripted().mutex);
  Scripted().saveAnswer = deskpanels::ReadJavaString(env, path);
}

JNIEXPORT jint JNICALL Java_deskpanels_ScriptedPlatform_panelsShown(JNIEnv*, jclass) {
  std::lock_guard lock(Scripted().mutex);
  return Scripted().panelsShown;
}

JNIEXPORT jboolean JNICALL Java_deskpanels_ScriptedPlatform_lastPanelWasSave(JNIEnv*, jclass) {
  std::lock_guard lock(Scripted().mutex);
  return Scripted().lastWasSave;
}

JNIEXPORT jstring JNICALL Java_deskpanels_ScriptedPlatform_lastTitle(JNIEnv* env, jclass) {
  std::lock_guard lock(Scripted().mutex);
  // The reference points into shared state; it stays valid because the lock is held until the Java
  // string has been made.
  const auto& request = Scripted().lastRequest;
  return request ? deskpanels::MakeJavaString(env, request->title) : nullptr;
}

JNIEXPORT jstring JNICALL Java_deskpanels_ScriptedPlatform_lastDirectory(JNIEnv* env, jclass) {
  std::lock_guard lock(Scripted().mutex);
  const auto& request = Scripted().lastRequest;
  // Null both when no panel has been shown and when the last request carried no directory;
  // panelsShown tells the two apart.
  return request && request->directory ? deskpanels::MakeJavaString(env, *request->directory) : nullptr;
}

// {canChooseFiles, canChooseDirectories, allowMultipleSelections} of the last panel.
JNIEXPORT jbooleanArray JNICALL Java_deskpanels_ScriptedPlatform_lastFlags(JNIEnv* env, jclass) {
  std::lock_guard lock(Scripted().mutex);
  const auto& request = Scripted().lastRequest;
  if (!request) {
    return nullptr;
  }
  const jboolean flags[] = {request->canChooseFiles, request->canChooseDirectories,
                            request->allowMultipleSelections};
  jbooleanArray array = env->NewBooleanArray(3);
  // A null array means the JVM has an OutOfMemoryError pending; returning null lets it surface in
  // Java, whereas the array could not be filled.
  if (array != nullptr) {
    env->SetBooleanArrayRegion(array, 0, 3, flags);
  }
  return array;
}

JNIEXPORT jobjectArray JNICALL Java_deskpanels_ScriptedPlatform_lastFileTypes(JNIEnv* env, jclass) {
  std::lock_guard lock(Scripted().mutex);
  const auto& request = Scripted().lastRequest;
  return request ? deskpanels::MakeJavaStringArray(env, request->fileTypes) : nullptr;
}

JNIEXPORT jstring JNICALL Java_deskpanels_ScriptedPlatform_lastExtension(JNIEnv* env, jclass) {
  std::lock_guard lock(Scripted().mutex);
  // Empty until ContentTypeForExtension has been called; showing a panel does not by itself set
  // it.
  const auto& extension = Scripted().lastExtension;
  return extension ? deskpanels::MakeJavaString(env, *extension) : nullptr;
}

}  // extern "C"
