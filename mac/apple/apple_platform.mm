// libDeskPanels on the Mac: DeskPlatform on Launch Services, AppKit's open
// and save panels and the Carbon system UI mode.
//
// Written with manual retain/release (the panels' request objects, the
// autorelease pools) so that it also builds for toolchains without ARC.
// This file is compiled on Apple systems only and has not been built or run
// on the machines this library is developed on; see mac/README.md.
//
// Threads: every function runs on the calling Java thread; panels are shown
// on the application's main thread while the caller waits.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <string>
#include <vector>

#include "desk_platform.hpp"
#include "utf.hpp"

// One open panel request, created per call and released after it. Touched
// by the caller before and after the wait, and by -run on the main thread
// during it.
@interface RunnableForShowingFileDialogOnMainThread : NSObject {
  NSString* title;
  NSString* directoryPath;
  BOOL canChooseFiles;
  BOOL canChooseDirectories;
  BOOL allowMultipleSelections;
  NSArray* urls;
  NSMutableArray* filetypes;
}
- (void)setTitle:(NSString*)value;
- (void)setDirectoryPath:(NSString*)value;
- (void)setCanChooseFiles:(BOOL)value;
- (void)setCanChooseDirectories:(BOOL)value;
- (void)setAllowMultipleSelections:(BOOL)value;
- (void)addAllowedFileType:(NSString*)type;
- (void)run;
- (NSArray*)getFileURLs;
@end

// One save panel request; as above.
@interface RunnableForShowingSaveDialogOnMainThread : NSObject {
  NSString* title;
  NSString* directoryPath;
  BOOL canChooseFiles;
  BOOL canChooseDirectories;
  BOOL allowMultipleSelections;
  NSURL* url;
  NSMutableArray* filetypes;
}
- (void)setTitle:(NSString*)value;
- (void)setDirectoryPath:(NSString*)value;
- (void)setCanChooseFiles:(BOOL)value;
- (void)setCanChooseDirectories:(BOOL)value;
- (void)setAllowMultipleSelections:(BOOL)value;
- (void)addAllowedFileType:(NSString*)type;
- (void)run;
- (NSURL*)getFileURL;
@end

@implementation RunnableForShowingFileDialogOnMainThread
- (void)setTitle:(NSString*)value {
  [value retain];
  [title release];
  title = value;
}
- (void)setDirectoryPath:(NSString*)value {
  [value retain];
  [directoryPath release];
  directoryPath = value;
}
- (void)setCanChooseFiles:(BOOL)value {
  canChooseFiles = value;
}
- (void)setCanChooseDirectories:(BOOL)value {
  canChooseDirectories = value;
}
- (void)setAllowMultipleSelections:(BOOL)value {
  allowMultipleSelections = value;
}
- (void)addAllowedFileType:(NSString*)type {
  if (filetypes == nil) {
    filetypes = [NSMutableArray new];
  }
  [filetypes addObject:type];
}
// Main thread.
- (void)run {
  NSOpenPanel* panel = [[NSOpenPanel openPanel] retain];
  [panel setTitle:title];
  [panel setCanChooseFiles:canChooseFiles];
  [panel setCanChooseDirectories:canChooseDirectories];
  [panel setAllowsMultipleSelection:allowMultipleSelections];
  // A nil type list allows every type.
  const NSInteger result = [panel runModalForDirectory:directoryPath file:nil types:filetypes];
  [urls release];
  urls = result == NSOKButton ? [[panel URLs] copy] : nil;
  [panel release];
}
- (NSArray*)getFileURLs {
  return urls;
}
- (void)dealloc {
  [title release];
  [directoryPath release];
  [urls release];
  [filetypes release];
  [super dealloc];
}
@end

@implementation RunnableForShowingSaveDialogOnMainThread
- (void)setTitle:(NSString*)value {
  [value retain];
  [title release];
  title = value;
}
- (void)setDirectoryPath:(NSString*)value {
  [value retain];
  [directoryPath release];
  directoryPath = value;
}
- (void)setCanChooseFiles:(BOOL)value {
  canChooseFiles = value;
}
- (void)setCanChooseDirectories:(BOOL)value {
  canChooseDirectories = value;
}
- (void)setAllowMultipleSelections:(BOOL)value {
  allowMultipleSelections = value;
}
- (void)addAllowedFileType:(NSString*)type {
  if (filetypes == nil) {
    filetypes = [NSMutableArray new];
  }
  [filetypes addObject:type];
}
// Main thread.
- (void)run {
  NSSavePanel* panel = [[NSSavePanel savePanel] retain];
  [panel setTitle:title];
  [panel setAllowsOtherFileTypes:NO];
  [panel setCanCreateDirectories:YES];
  [panel setFloatingPanel:NO];
  // The file types the caller asked for filter the panel, as they do the open panel.
  if ([filetypes count] > 0) {
    [panel setAllowedFileTypes:filetypes];
  }
  const NSInteger result = [panel runModalForDirectory:directoryPath file:nil];
  [url release];
  url = result == NSOKButton ? [[panel URL] copy] : nil;
  [panel release];
}
- (NSURL*)getFileURL {
  return url;
}
- (void)dealloc {
  [title release];
  [directoryPath release];
  [url release];
  [filetypes release];
  [super dealloc];
}
@end

namespace deskpanels {
namespace {

// An autorelease pool for the length of a scope.
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_([[NSAutoreleasePool alloc] init]) {}
  ~AutoreleasePool() { [pool_ release]; }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  NSAutoreleasePool* pool_;
};

// A CFString owned for the length of a scope; null when it could not be made.
class OwnedCFString {
 public:
  explicit OwnedCFString(CFStringRef string) : string_(string) {}
  // UTF-8 on every path: encoding 0 (Mac Roman) would mangle every non-ASCII character.
  explicit OwnedCFString(const std::string& utf8)
      : string_(CFStringCreateWithCString(kCFAllocatorDefault, utf8.c_str(), kCFStringEncodingUTF8)) {}
  ~OwnedCFString() {
    if (string_ != nullptr) {
      CFRelease(string_);
    }
  }
  OwnedCFString(const OwnedCFString&) = delete;
  OwnedCFString& operator=(const OwnedCFString&) = delete;
  CFStringRef get() const { return string_; }

 private:
  CFStringRef string_;
};

std::string ToUtf8(CFStringRef string) {
  const CFIndex length = CFStringGetLength(string);
  std::u16string chars(static_cast<std::size_t>(length), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar*>(chars.data()));
  return Utf16ToUtf8(chars);
}

NSString* ToNSString(const std::string& utf8) {
  return [NSString stringWithCString:utf8.c_str() encoding:NSUTF8StringEncoding];
}

std::string PathOf(NSURL* url) {
  const char* path = [[url path] UTF8String];
  return path != nullptr ? path : "";
}

// Fills either request class from the Java side's request.
template <typename Request>
void Fill(Request* runnable, const PanelRequest& request) {
  [runnable setTitle:ToNSString(request.title)];
  for (const std::string& type : request.fileTypes) {
    [runnable addAllowedFileType:ToNSString(type)];
  }
  if (request.directory) {
    [runnable setDirectoryPath:ToNSString(*request.directory)];
  }
  [runnable setCanChooseFiles:request.canChooseFiles];
  [runnable setCanChooseDirectories:request.canChooseDirectories];
  [runnable setAllowMultipleSelections:request.allowMultipleSelections];
}

class ApplePlatform final : public DeskPlatform {
 public:
  std::optional<std::string> ContentTypeForExtension(const std::string& extension) override {
    OwnedCFString tag(extension);
    if (tag.get() == nullptr) {
      return std::nullopt;
    }
    OwnedCFString type(UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, tag.get(), kUTTypeData));
    if (type.get() == nullptr) {
      return std::nullopt;
    }
    return ToUtf8(type.get());
  }

  std::optional<std::string> DefaultHandler(HandlerTarget target, const std::string& name) override {
    OwnedCFString key(name);
    if (key.get() == nullptr) {
      return std::nullopt;
    }
    OwnedCFString handler(target == HandlerTarget::UrlScheme
                              ? LSCopyDefaultHandlerForURLScheme(key.get())
                              : LSCopyDefaultRoleHandlerForContentType(key.get(), kLSRolesAll));
    if (handler.get() == nullptr) {
      return std::nullopt;
    }
    return ToUtf8(handler.get());
  }

  int SetDefaultHandler(HandlerTarget target, const std::string& name, const std::string& applicationId) override {
    OwnedCFString key(name);
    OwnedCFString id(applicationId);
    if (key.get() == nullptr || id.get() == nullptr) {
      return kStatusFailed;
    }
    const OSStatus status = target == HandlerTarget::UrlScheme
                                ? LSSetDefaultHandlerForURLScheme(key.get(), id.get())
                                : LSSetDefaultRoleHandlerForContentType(key.get(), kLSRolesAll, id.get());
    return static_cast<int>(status);
  }

  std::vector<std::string> AllHandlers(HandlerTarget target, const std::string& name) override {
    std::vector<std::string> ids;
    OwnedCFString key(name);
    if (key.get() == nullptr) {
      return ids;
    }
    CFArrayRef handlers = target == HandlerTarget::UrlScheme
                              ? LSCopyAllHandlersForURLScheme(key.get())
                              : LSCopyAllRoleHandlersForContentType(key.get(), kLSRolesAll);
    if (handlers == nullptr) {
      return ids;
    }
    const CFIndex count = CFArrayGetCount(handlers);
    for (CFIndex i = 0; i < count; ++i) {
      ids.push_back(ToUtf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(handlers, i))));
    }
    CFRelease(handlers);
    return ids;
  }

  bool SameApplication(const std::string& a, const std::string& b) override {
    OwnedCFString first(a);
    OwnedCFString second(b);
    if (first.get() == nullptr || second.get() == nullptr) {
      return false;
    }
    return CFStringCompare(first.get(), second.get(), kCFCompareCaseInsensitive) == kCFCompareEqualTo;
  }

  std::optional<std::vector<std::string>> RunOpenPanel(const PanelRequest& request) override {
    AutoreleasePool pool;
    RunnableForShowingFileDialogOnMainThread* runnable = [[RunnableForShowingFileDialogOnMainThread alloc] init];
    Fill(runnable, request);
    [runnable performSelectorOnMainThread:@selector(run) withObject:nil waitUntilDone:YES];
    std::optional<std::vector<std::string>> paths;
    if (NSArray* urls = [runnable getFileURLs]) {
      paths.emplace();
      for (NSUInteger i = 0; i < [urls count]; ++i) {
        paths->push_back(PathOf([urls objectAtIndex:i]));
      }
    }
    [runnable release];
    return paths;
  }

  std::optional<std::string> RunSavePanel(const PanelRequest& request) override {
    AutoreleasePool pool;
    RunnableForShowingSaveDialogOnMainThread* runnable = [[RunnableForShowingSaveDialogOnMainThread alloc] init];
    Fill(runnable, request);
    [runnable performSelectorOnMainThread:@selector(run) withObject:nil waitUntilDone:YES];
    std::optional<std::string> path;
    if (NSURL* url = [runnable getFileURL]) {
      path = PathOf(url);
    }
    [runnable release];
    return path;
  }

  void SetSystemUIHidden(bool hidden) override {
    if (hidden) {
      SetSystemUIMode(kUIModeAllHidden, kUIOptionAutoShowMenuBar);
    } else {
      ShowMenuBar();
      SetSystemUIMode(kUIModeNormal, kUIOptionAutoShowMenuBar);
    }
    [NSMenu setMenuBarVisible:!hidden];
  }

  bool IsSystemUIHidden() override {
    SystemUIMode mode = kUIModeNormal;
    SystemUIOptions options = 0;
    GetSystemUIMode(&mode, &options);
    return mode != kUIModeNormal;
  }

  std::string FullUserName() override {
    AutoreleasePool pool;
    const char* name = [NSFullUserName() UTF8String];
    return name != nullptr ? name : "";
  }
};

}  // namespace

DeskPlatform& ThePlatform() {
  static ApplePlatform platform;
  return platform;
}

}  // namespace deskpanels
