#include "byte_source.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace soundlib {

std::unique_ptr<FileByteSource> FileByteSource::open(const std::string &path, FMOD_RESULT &why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = (errno == ENOENT || errno == ENOTDIR) ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;
    return nullptr;
  }
  // Only regular files: a FIFO or a device would block or never end.
  if (!S_ISREG(st.st_mode)) {
    why = FMOD_ERR_FILE_BAD;
    return nullptr;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    why = FMOD_ERR_FILE_BAD;
    return nullptr;
  }
  // A stream's decoder asks for a few kilobytes at a time; with the default
  // buffer each ask was a system call of its own on the stream thread.
  std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
  return std::unique_ptr<FileByteSource>(new FileByteSource(file, static_cast<int64_t>(st.st_size)));
}

FileByteSource::~FileByteSource() { std::fclose(file_); }

size_t FileByteSource::read(void *dst, size_t count) {
  size_t got = std::fread(dst, 1, count, file_);
  bytesRead_ += got;
  return got;
}

int64_t FileByteSource::seek(int64_t offset, int whence) {
  if (fseeko(file_, static_cast<off_t>(offset), whence) != 0) return -1;
  return tell();
}

int64_t FileByteSource::tell() const { return static_cast<int64_t>(ftello(file_)); }

size_t MemoryByteSource::read(void *dst, size_t count) {
  int64_t left = size() - pos_;
  if (left <= 0) return 0;
  size_t n = std::min<size_t>(count, static_cast<size_t>(left));
  std::memcpy(dst, bytes_->data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  bytesRead_ += n;
  return n;
}

int64_t MemoryByteSource::seek(int64_t offset, int whence) {
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size();
  int64_t target = base + offset;
  if (target < 0) return -1;
  pos_ = target;  // past the end is allowed, as with files; reads then give 0
  return pos_;
}

std::shared_ptr<const std::vector<uint8_t>> readWholeFile(ByteSource &source, FMOD_RESULT &why) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (source.seek(0, SEEK_SET) < 0) {
    why = FMOD_ERR_FILE_COULDNOTSEEK;
    return nullptr;
  }
  try {
    bytes->reserve(static_cast<size_t>(std::max<int64_t>(source.size(), 0)));
    uint8_t chunk[1 << 16];
    for (size_t got; (got = source.read(chunk, sizeof chunk)) > 0;) bytes->insert(bytes->end(), chunk, chunk + got);
  } catch (const std::bad_alloc &) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  return bytes;
}

}  // namespace soundlib
