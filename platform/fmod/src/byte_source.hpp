// Where a decoder's encoded bytes come from: a file on disk, or a copy of a
// file held in memory (compressed samples). Decoders see only this
// interface, so every decoder works on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fmod_common.h"

namespace soundlib {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `count` bytes; answers the number read (0 at the end or on error).
  virtual size_t read(void *dst, size_t count) = 0;
  // Moves to `offset` measured from `whence` (SEEK_SET, SEEK_CUR, SEEK_END);
  // answers the new offset, or -1 when it cannot.
  virtual int64_t seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() const = 0;
  virtual int64_t size() const = 0;
  // Total bytes handed out by read(): lets tests prove a quick open reads little.
  uint64_t bytesRead() const { return bytesRead_; }

 protected:
  uint64_t bytesRead_ = 0;
};

class FileByteSource final : public ByteSource {
 public:
  // Opens `path` for reading. On failure answers null and sets `why` to
  // FMOD_ERR_FILE_NOTFOUND (no such file) or FMOD_ERR_FILE_BAD (not a
  // regular file, or unreadable).
  static std::unique_ptr<FileByteSource> open(const std::string &path, FMOD_RESULT &why);
  ~FileByteSource() override;

  size_t read(void *dst, size_t count) override;
  int64_t seek(int64_t offset, int whence) override;
  int64_t tell() const override;
  int64_t size() const override { return size_; }

 private:
  FileByteSource(std::FILE *file, int64_t size) : file_(file), size_(size) {}
  std::FILE *file_;
  int64_t size_;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  size_t read(void *dst, size_t count) override;
  int64_t seek(int64_t offset, int whence) override;
  int64_t tell() const override { return pos_; }
  int64_t size() const override { return static_cast<int64_t>(bytes_->size()); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  int64_t pos_ = 0;
};

// Reads a whole file into memory, bounded by what the file really holds.
std::shared_ptr<const std::vector<uint8_t>> readWholeFile(ByteSource &source, FMOD_RESULT &why);

}  // namespace soundlib
