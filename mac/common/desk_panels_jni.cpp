// The native methods of com.veltrane.deskpanels.DeskPanels, written once for
// every platform against DeskPlatform.
//
// Threads: each method runs on the Java thread that called it; panels block
// that thread until they close (the platform shows them on its UI thread).
// Nothing here keeps state between calls.
//
// Every entry point catches everything: a C++ exception never reaches the
// JVM, the caller gets the method's failure value instead.
#include <jni.h>

#include <optional>
#include <string>
#include <vector>

#if __has_include("com_veltrane_deskpanels_DeskPanels.h")
// The javac-generated header: an export whose parameters drift from the Java
// declaration fails to compile.
#include "com_veltrane_deskpanels_DeskPanels.h"
#endif

#include "desk_platform.hpp"
#include "handler_names.hpp"
#include "java_strings.hpp"

using deskpanels::HandlerTarget;

namespace {

// The platform's name for what the Java side passed: the content type of an
// extension or the normalised URL scheme. None when there cannot be one.
std::optional<std::string> TargetName(HandlerTarget target, const std::string& javaName) {
  if (target == HandlerTarget::UrlScheme) {
    return deskpanels::NormalizedScheme(javaName);
  }
  std::optional<std::string> extension = deskpanels::NormalizedExtension(javaName);
  if (!extension) {
    return std::nullopt;
  }
  return deskpanels::ThePlatform().ContentTypeForExtension(*extension);
}

jint SetDefault(JNIEnv* env, HandlerTarget target, jstring name, jstring applicationId) {
  try {
    std::optional<std::string> javaName = deskpanels::ReadJavaString(env, name);
    std::optional<std::string> id = deskpanels::ReadJavaString(env, applicationId);
    if (!javaName || !id) {
      return -1;
    }
    std::optional<std::string> targetName = TargetName(target, *javaName);
    if (!targetName) {
      return deskpanels::kStatusFailed;
    }
    if (id->empty()) {
      return deskpanels::kStatusApplicationNotFound;
    }
    return deskpanels::ThePlatform().SetDefaultHandler(target, *targetName, *id);
  } catch (...) {
    return deskpanels::kStatusFailed;
  }
}

// Whether the application is the default; false also when a string cannot
// be read. (A byte of 255 for "cannot read" would reach Java as true, a
// failure reported as "yes, it is the default".)
jboolean IsTheDefault(JNIEnv* env, HandlerTarget target, jstring name, jstring applicationId) {
  try {
    std::optional<std::string> javaName = deskpanels::ReadJavaString(env, name);
    std::optional<std::string> id = deskpanels::ReadJavaString(env, applicationId);
    if (!javaName || !id) {
      return JNI_FALSE;
    }
    std::optional<std::string> targetName = TargetName(target, *javaName);
    if (!targetName) {
      return JNI_FALSE;
    }
    deskpanels::DeskPlatform& platform = deskpanels::ThePlatform();
    std::optional<std::string> current = platform.DefaultHandler(target, *targetName);
    return current && platform.SameApplication(*current, *id) ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    return JNI_FALSE;
  }
}

jboolean IsHandled(JNIEnv* env, HandlerTarget target, jstring name) {
  try {
    std::optional<std::string> javaName = deskpanels::ReadJavaString(env, name);
    if (!javaName) {
      return JNI_FALSE;
    }
    std::optional<std::string> targetName = TargetName(target, *javaName);
    if (!targetName) {
      return JNI_FALSE;
    }
    return deskpanels::ThePlatform().DefaultHandler(target, *targetName) ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    return JNI_FALSE;
  }
}

jobjectArray AllHandlers(JNIEnv* env, HandlerTarget target, jstring name) {
  try {
    std::optional<std::string> javaName = deskpanels::ReadJavaString(env, name);
    if (!javaName) {
      return nullptr;
    }
    std::optional<std::string> targetName = TargetName(target, *javaName);
    if (!targetName) {
      return nullptr;
    }
    std::vector<std::string> handlers = deskpanels::ThePlatform().AllHandlers(target, *targetName);
    if (handlers.empty()) {
      return nullptr;
    }
    return deskpanels::MakeJavaStringArray(env, handlers);
  } catch (...) {
    return nullptr;
  }
}

// The request as the Java side gave it; none when the title or a file type
// cannot be read (a null title included). A null directory means the panel's
// default location, a null type array every type.
std::optional<deskpanels::PanelRequest> ReadPanelRequest(JNIEnv* env, jstring title, jstring directory,
                                                         jboolean canChooseFiles, jboolean canChooseDirectories,
                                                         jboolean allowMultipleSelections, jobjectArray fileTypes) {
  deskpanels::PanelRequest request;
  std::optional<std::string> titleText = deskpanels::ReadJavaString(env, title);
  if (!titleText) {
    return std::nullopt;
  }
  request.title = std::move(*titleText);
  if (directory != nullptr) {
    request.directory = deskpanels::ReadJavaString(env, directory);
    if (!request.directory) {
      return std::nullopt;
    }
  }
  request.canChooseFiles = canChooseFiles != JNI_FALSE;
  request.canChooseDirectories = canChooseDirectories != JNI_FALSE;
  request.allowMultipleSelections = allowMultipleSelections != JNI_FALSE;
  std::optional<std::vector<std::string>> types = deskpanels::ReadJavaStringArray(env, fileTypes);
  if (!types) {
    return std::nullopt;
  }
  for (const std::string& type : *types) {
    // Types the panel could not use (empty, ".", a path) are left out
    // rather than turning the filter into one that matches nothing.
    if (std::optional<std::string> extension = deskpanels::NormalizedExtension(type)) {
      request.fileTypes.push_back(std::move(*extension));
    }
  }
  return request;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_veltrane_deskpanels_DeskPanels_GetCurrentFullUserName(JNIEnv* env, jclass) {
  try {
    return deskpanels::MakeJavaString(env, deskpanels::ThePlatform().FullUserName());
  } catch (...) {
    return nullptr;
  }
}

JNIEXPORT jint JNICALL Java_com_veltrane_deskpanels_DeskPanels_SetDefaultFileTypeHandler(JNIEnv* env, jclass,
                                                                                          jstring extension,
                                                                                          jstring bundleId) {
  return SetDefault(env, HandlerTarget::ContentType, extension, bundleId);
}

JNIEXPORT jint JNICALL Java_com_veltrane_deskpanels_DeskPanels_SetDefaultURLSchemeHandler(JNIEnv* env, jclass,
                                                                                           jstring scheme,
                                                                                           jstring bundleId) {
  return SetDefault(env, HandlerTarget::UrlScheme, scheme, bundleId);
}

JNIEXPORT jboolean JNICALL Java_com_veltrane_deskpanels_DeskPanels_IsApplicationTheDefaultFileTypeHandler(
    JNIEnv* env, jclass, jstring extension, jstring bundleId) {
  return IsTheDefault(env, HandlerTarget::ContentType, extension, bundleId);
}

JNIEXPORT jboolean JNICALL Java_com_veltrane_deskpanels_DeskPanels_IsApplicationTheDefaultURLSchemeHandler(
    JNIEnv* env, jclass, jstring scheme, jstring bundleId) {
  return IsTheDefault(env, HandlerTarget::UrlScheme, scheme, bundleId);
}

JNIEXPORT jboolean JNICALL Java_com_veltrane_deskpanels_DeskPanels_IsFileTypeHandled(JNIEnv* env, jclass,
                                                                                      jstring extension) {
  return IsHandled(env, HandlerTarget::ContentType, extension);
}

JNIEXPORT jboolean JNICALL Java_com_veltrane_deskpanels_DeskPanels_IsURLSchemeHandled(JNIEnv* env, jclass,
                                                                                       jstring scheme) {
  return IsHandled(env, HandlerTarget::UrlScheme, scheme);
}

JNIEXPORT jobjectArray JNICALL Java_com_veltrane_deskpanels_DeskPanels_GetAllHandlersForFileType(JNIEnv* env, jclass,
                                                                                                  jstring extension) {
  return AllHandlers(env, HandlerTarget::ContentType, extension);
}

JNIEXPORT jobjectArray JNICALL Java_com_veltrane_deskpanels_DeskPanels_GetAllHandlersForURLScheme(JNIEnv* env, jclass,
                                                                                                   jstring scheme) {
  return AllHandlers(env, HandlerTarget::UrlScheme, scheme);
}

JNIEXPORT jobjectArray JNICALL Java_com_veltrane_deskpanels_DeskPanels_OpenNativeFileDialog(
    JNIEnv* env, jclass, jstring title, jstring directory, jboolean canChooseFiles, jboolean canChooseDirectories,
    jboolean allowMultipleSelections, jobjectArray fileTypes) {
  try {
    std::optional<deskpanels::PanelRequest> request = ReadPanelRequest(
        env, title, directory, canChooseFiles, canChooseDirectories, allowMultipleSelections, fileTypes);
    if (!request) {
      return nullptr;
    }
    std::optional<std::vector<std::string>> paths = deskpanels::ThePlatform().RunOpenPanel(*request);
    // Nothing chosen is a cancel, never an empty array.
    if (!paths || paths->empty()) {
      return nullptr;
    }
    return deskpanels::MakeJavaStringArray(env, *paths);
  } catch (...) {
    return nullptr;
  }
}

JNIEXPORT jstring JNICALL Java_com_veltrane_deskpanels_DeskPanels_SaveNativeFileDialog(
    JNIEnv* env, jclass, jstring title, jstring directory, jboolean canChooseFiles, jboolean canChooseDirectories,
    jboolean allowMultipleSelections, jobjectArray fileTypes) {
  try {
    std::optional<deskpanels::PanelRequest> request = ReadPanelRequest(
        env, title, directory, canChooseFiles, canChooseDirectories, allowMultipleSelections, fileTypes);
    if (!request) {
      return nullptr;
    }
    std::optional<std::string> path = deskpanels::ThePlatform().RunSavePanel(*request);
    if (!path || path->empty()) {
      return nullptr;
    }
    return deskpanels::MakeJavaString(env, *path);
  } catch (...) {
    return nullptr;
  }
}

JNIEXPORT jint JNICALL Java_com_veltrane_deskpanels_DeskPanels_HideDock(JNIEnv*, jclass, jboolean hide) {
  try {
    deskpanels::ThePlatform().SetSystemUIHidden(hide != JNI_FALSE);
  } catch (...) {
  }
  return 0;
}

JNIEXPORT jboolean JNICALL Java_com_veltrane_deskpanels_DeskPanels_isDockHidden(JNIEnv*, jclass) {
  try {
    return deskpanels::ThePlatform().IsSystemUIHidden() ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    return JNI_FALSE;
  }
}

}  // extern "C"
