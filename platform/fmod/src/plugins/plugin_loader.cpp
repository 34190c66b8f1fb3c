// Codec plug-ins: shared objects in the system's plug-in folder that add a
// decoder family (the AAC plug-in adds m4a and aac).
//
// Loading a shared object runs its constructors, so nothing is loaded
// before the file has shown that it is one of ours:
//   1. the name is a plain file name (no '/'), looked up only in the
//      plug-in folder; a relative folder is taken relative to this
//      library's own folder, never to the process's working directory;
//   2. the file is opened once, without following a symbolic link, and
//      must be a regular file of sensible size;
//   3. its bytes must be an ELF shared object for this machine whose
//      dynamic symbol table exports our entry function;
//   4. only then is it loaded, through the descriptor that was checked
//      (/proc/self/fd/N), so that a file swapped in under the same name in
//      the meantime is not the one that gets loaded;
//   5. its entry must answer our magic number and ABI version.
// A loaded plug-in stays loaded for the life of the process: sounds decode
// through its code and systems list its family.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../system_impl.hpp"
#include "elf_export_check.hpp"
#include "fmod.hpp"
#include "plugin_decoder.hpp"

namespace soundlib {
namespace {

constexpr off_t kMaxPluginBytes = 256 << 20;
constexpr size_t kMaxPluginText = 256;  // name and extension list

struct PluginRegistry {
  std::mutex lock;
  struct Entry {
    dev_t device;
    ino_t inode;
    std::unique_ptr<LoadedPlugin> plugin;
  };
  std::vector<Entry> entries;
};

PluginRegistry &registry() {
  static PluginRegistry *r = new PluginRegistry;  // never destroyed: plug-ins outlive static destruction
  return *r;
}

std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&ownFolder), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  std::string path = resolved;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash == 0 ? 1 : slash);
}

// Found while the library loads, before the process can change its working
// directory (the loader may have been given a relative file name).
const std::string kOwnFolder = ownFolder();

// The folder plug-ins are loaded from: the system's plug-in path, made
// absolute against this library's folder; "plugins" beside it when unset.
std::string pluginFolder(const std::string &configured) {
  if (!configured.empty() && configured[0] == '/') return configured;
  if (kOwnFolder.empty()) return {};
  return kOwnFolder + "/" + (configured.empty() ? std::string("plugins") : configured);
}

bool plainFileName(const char *name) {
  size_t length = std::strlen(name);
  return length > 0 && length < NAME_MAX && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

bool readAll(int fd, std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool boundedText(const char *text) { return text && ::strnlen(text, kMaxPluginText + 1) <= kMaxPluginText; }

FMOD_RESULT validateEntry(const de_codec_plugin *api) {
  if (!api || api->magic != DECKENGINE_CODEC_MAGIC) return FMOD_ERR_PLUGIN;
  if (api->abi_version != DECKENGINE_CODEC_ABI_VERSION || api->struct_size < sizeof(de_codec_plugin))
    return FMOD_ERR_VERSION;
  if (!api->open || !api->read || !api->seek || !api->close || !boundedText(api->name) ||
      !boundedText(api->extensions))
    return FMOD_ERR_PLUGIN;
  return FMOD_OK;
}

// Checks and loads the file open on `fd`; answers the plug-in or null with `why` set.
std::unique_ptr<LoadedPlugin> loadChecked(int fd, const struct stat &st, FMOD_RESULT &why) {
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc &) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  if (!readAll(fd, bytes)) {
    why = FMOD_ERR_FILE_BAD;
    return nullptr;
  }
  if (checkElfExport(bytes.data(), bytes.size(), DECKENGINE_CODEC_ENTRY_NAME) != ElfCheck::Exports) {
    why = FMOD_ERR_PLUGIN;
    return nullptr;
  }
  std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
  void *image = ::dlopen(viaDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!image) {  // a library it needs is missing, or /proc is not mounted
    why = FMOD_ERR_PLUGIN;
    return nullptr;
  }
  auto entry = reinterpret_cast<de_codec_plugin_entry_fn>(::dlsym(image, DECKENGINE_CODEC_ENTRY_NAME));
  const de_codec_plugin *api = entry ? entry() : nullptr;
  why = validateEntry(api);
  if (why != FMOD_OK) {
    ::dlclose(image);
    return nullptr;
  }
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->api = api;
  plugin->name = api->name;
  plugin->extensions = api->extensions;
  return plugin;
}

// Finds or loads the plug-in `name` in `folder`.
FMOD_RESULT findOrLoad(const std::string &folder, const char *name, const LoadedPlugin *&out) {
  std::string path = folder + "/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxPluginBytes) {
    ::close(fd);
    return FMOD_ERR_FILE_BAD;
  }

  PluginRegistry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto &e : r.entries)
    if (e.device == st.st_dev && e.inode == st.st_ino) {
      ::close(fd);
      out = e.plugin.get();
      return FMOD_OK;
    }
  FMOD_RESULT why = FMOD_OK;
  std::unique_ptr<LoadedPlugin> plugin = loadChecked(fd, st, why);
  if (!plugin) {
    ::close(fd);
    return why;
  }
  // The descriptor stays open: the loader knows the plug-in by the name
  // /proc/self/fd/N, and debuggers read its symbols through that name.
  plugin->handle = static_cast<unsigned int>(r.entries.size() + 1);
  out = plugin.get();
  r.entries.push_back({st.st_dev, st.st_ino, std::move(plugin)});
  return FMOD_OK;
}

}  // namespace
}  // namespace soundlib

namespace FMOD {

FMOD_RESULT System::loadPlugin(const char *filename, unsigned int *handle, unsigned int) {
  using namespace soundlib;
  if (handle) *handle = 0;
  if (!filename || !plainFileName(filename)) return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  std::string folder = pluginFolder(self->pluginPath);
  if (folder.empty()) return FMOD_ERR_PLUGIN_MISSING;

  const LoadedPlugin *plugin = nullptr;
  FMOD_RESULT result = findOrLoad(folder, filename, plugin);
  if (result != FMOD_OK) return result;
  bool present = false;
  for (const DecoderFamily &family : self->decoderFamilies()) present = present || isPluginFamily(family, *plugin);
  if (!present) self->addDecoderFamily(pluginFamily(*plugin));
  if (handle) *handle = plugin->handle;
  return FMOD_OK;
}

}  // namespace FMOD
