/*
 * Decides from a file's bytes alone, without loading it, whether it is a shared object for this
 * machine that exports a given function. checkElfExport() validates the header, collects the
 * loadable segments and reads the dynamic section, then hands the lookup to one of two hash table
 * walks. Addresses found in the file are translated to file offsets through the segments, and
 * reads go through a bounds-checked view. The first failed check determines the result, which
 * describe() turns into text.
 */
#include "elf_export_check.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <vector>

namespace soundlib {
namespace {

// The ELF header of our own image: whatever we load must match it.
const ElfW(Ehdr) *ownHeader() {
  // Computed on the first call and kept, null included; a null makes checkElfExport() answer
  // WrongMachine.
  static const ElfW(Ehdr) *header = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&ownHeader), &info) == 0 || !info.dli_fbase) return (const ElfW(Ehdr) *)nullptr;
    auto *h = static_cast<const ElfW(Ehdr) *>(info.dli_fbase);
    return std::memcmp(h->e_ident, ELFMAG, SELFMAG) == 0 ? h : nullptr;
  }();
  return header;
}

// Bounds-checked access to the file's bytes.
class FileView {
 public:
  FileView(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  bool read(uint64_t offset, T &out) const {
    // The offset is compared first so that the subtraction cannot wrap. Copying with memcpy also
    // allows offsets that are not aligned for T.
    if (offset > size_ || size_ - offset < sizeof(T)) return false;
    std::memcpy(&out, data_ + offset, sizeof(T));
    return true;
  }
  bool contains(uint64_t offset, uint64_t length) const { return offset <= size_ && size_ - offset >= length; }
  // Does no check of its own: call contains() for the range first.
  const uint8_t *at(uint64_t offset) const { return data_ + offset; }

 private:
  const uint8_t *data_;
  size_t size_;
};

// Holds the size in the file, not in memory, so addresses in zero-filled data such as .bss map to
// nothing.
struct Segment {
  uint64_t vaddr, filesz, offset;
  bool executable;
};

// Keeps a reference to the FileView, which must outlive it. The public fields are filled from the
// dynamic section and must be validated before either find function runs.
class DynamicSymbols {
 public:
  DynamicSymbols(const FileView &file, std::vector<Segment> segments) : file_(file), segments_(std::move(segments)) {}

  // Maps a virtual address to a file offset; false when no loaded segment holds it.
  bool offsetOf(uint64_t vaddr, uint64_t &offset) const {
    for (const Segment &s : segments_)
      if (vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) {
        // With a segment at address 0x2000 and file offset 0x1000, address 0x2100 becomes offset
        // 0x1100.
        offset = s.offset + (vaddr - s.vaddr);
        return true;
      }
    return false;
  }
  bool inExecutableSegment(uint64_t vaddr) const {
    for (const Segment &s : segments_)
      if (s.executable && vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) return true;
    return false;
  }

  // The tables are file offsets, already translated; strsz and syment are byte counts. syment
  // starts at the native size in case the file gives none.
  uint64_t symtab = 0, strtab = 0, strsz = 0, syment = sizeof(ElfW(Sym)), gnuHash = 0, sysvHash = 0;
  bool haveSymtab = false, haveStrtab = false, haveGnuHash = false, haveSysvHash = false;

  // Answers 1 for a matching exported function, 0 for none, -1 for a table that is broken.
  int isExportedFunction(uint64_t index, const char *name) const {
    ElfW(Sym) sym;
    // The division rules out overflow in the offset below; it relies on syment being nonzero,
    // which the caller has checked.
    if (index > (UINT64_MAX - symtab) / syment || !file_.read(symtab + index * syment, sym)) return -1;
    if (sym.st_name >= strsz) return -1;
    size_t nameLength = std::strlen(name);
    // The extra byte is the terminating zero, so a longer symbol that merely starts with the name
    // does not match.
    if (strsz - sym.st_name < nameLength + 1 || !file_.contains(strtab + sym.st_name, nameLength + 1)) return 0;
    if (std::memcmp(file_.at(strtab + sym.st_name), name, nameLength + 1) != 0) return 0;
    // The ELF32_ST_* macros serve both classes (the 64-bit ones are defined as them).
    return sym.st_shndx != SHN_UNDEF && ELF32_ST_TYPE(sym.st_info) == STT_FUNC &&
           ELF32_ST_BIND(sym.st_info) == STB_GLOBAL && ELF32_ST_VISIBILITY(sym.st_other) == STV_DEFAULT &&
           inExecutableSegment(sym.st_value);
  }

  ElfCheck findGnu(const char *name) const {
    uint32_t header[4];  // buckets, first hashed symbol, bloom words, bloom shift
    if (!file_.read(gnuHash, header) || header[0] == 0) return ElfCheck::Malformed;
    uint32_t h = 5381;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c) h = h * 33 + *c;
    // The bloom filter is only stepped over, since it merely speeds up misses. In a 64-bit file
    // with two bloom words the buckets start 16 + 16 bytes into the table.
    uint64_t buckets = gnuHash + sizeof header + uint64_t{header[2]} * sizeof(ElfW(Addr));
    uint64_t chains = buckets + uint64_t{header[0]} * 4;
    uint32_t index;
    if (!file_.read(buckets + (h % header[0]) * 4ull, index)) return ElfCheck::Malformed;
    if (index == 0) return ElfCheck::NoSuchExport;
    // Symbols before header[1] are not hashed and have no chain entry; a smaller index would make
    // the subtraction below wrap.
    if (index < header[1]) return ElfCheck::Malformed;
    // The chain ends at an entry with its low bit set; every step reads
    // further into the file, so a broken table ends at the file's end.
    for (;; ++index) {
      uint32_t chainHash;
      if (!file_.read(chains + (uint64_t{index} - header[1]) * 4, chainHash)) return ElfCheck::Malformed;
      // The low bit marks the chain's end and is not part of the hash, so both sides set it. Equal
      // hashes can still belong to different names, hence the full check.
      if ((chainHash | 1) == (h | 1)) {
        int match = isExportedFunction(index, name);
        if (match < 0) return ElfCheck::Malformed;
        if (match > 0) return ElfCheck::Exports;
      }
      if (chainHash & 1) return ElfCheck::NoSuchExport;
    }
  }

  ElfCheck findSysv(const char *name) const {
    uint32_t header[2];  // buckets, chain length
    if (!file_.read(sysvHash, header) || header[0] == 0) return ElfCheck::Malformed;
    uint32_t h = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c) {
      h = (h << 4) + *c;
      uint32_t g = h & 0xF0000000u;
      // Folds the top four bits back into bits 4 to 7 before they are cleared, so h stays below
      // 2^28. The name "ab" gives 97 * 16 + 98 = 1650.
      if (g) h ^= g >> 24;
      h &= ~g;
    }
    uint64_t buckets = sysvHash + sizeof header;
    uint64_t chains = buckets + uint64_t{header[0]} * 4;
    uint32_t index;
    if (!file_.read(buckets + (h % header[0]) * 4ull, index)) return ElfCheck::Malformed;
    // At most one step per chain entry: a chain with a loop cannot spin.
    for (uint32_t steps = 0; index != STN_UNDEF; ++steps) {
      if (steps > header[1] || index >= header[1]) return ElfCheck::Malformed;
      int match = isExportedFunction(index, name);
      if (match < 0) return ElfCheck::Malformed;
      if (match > 0) return ElfCheck::Exports;
      // The entry at a symbol's index holds the index of the next symbol in the same bucket.
      if (!file_.read(chains + uint64_t{index} * 4, index)) return ElfCheck::Malformed;
    }
    return ElfCheck::NoSuchExport;
  }

 private:
  const FileView &file_;
  std::vector<Segment> segments_;
};

}  // namespace

ElfCheck checkElfExport(const uint8_t *data, size_t size, const char *function) {
  FileView file(data, size);
  ElfW(Ehdr) eh;
  // A file shorter than an ELF header also ends here.
  if (!file.read(0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return ElfCheck::NotElf;
  const ElfW(Ehdr) *own = ownHeader();
  if (!own || eh.e_ident[EI_CLASS] != own->e_ident[EI_CLASS] || eh.e_ident[EI_DATA] != own->e_ident[EI_DATA] ||
      eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_machine != own->e_machine ||
      (eh.e_ident[EI_OSABI] != ELFOSABI_SYSV && eh.e_ident[EI_OSABI] != own->e_ident[EI_OSABI]))
    return ElfCheck::WrongMachine;
  if (eh.e_type != ET_DYN) return ElfCheck::NotSharedObject;
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 ||
      !file.contains(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr))))
    return ElfCheck::Malformed;

  std::vector<Segment> segments;
  uint64_t dynOffset = 0, dynSize = 0;
  int dynamicCount = 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph;
    // The result needs no check, because the whole program header table was found to lie inside
    // the file above.
    file.read(eh.e_phoff + uint64_t{i} * sizeof ph, ph);
    if (ph.p_type == PT_LOAD) {
      // Because of this check, every offset that offsetOf() produces lies inside the file.
      if (!file.contains(ph.p_offset, ph.p_filesz)) return ElfCheck::Malformed;
      segments.push_back({ph.p_vaddr, ph.p_filesz, ph.p_offset, (ph.p_flags & PF_X) != 0});
    } else if (ph.p_type == PT_DYNAMIC) {
      ++dynamicCount;
      dynOffset = ph.p_offset;
      dynSize = ph.p_filesz;
    }
  }
  if (dynamicCount != 1 || segments.empty() || !file.contains(dynOffset, dynSize)) return ElfCheck::Malformed;

  DynamicSymbols symbols(file, std::move(segments));
  for (uint64_t at = dynOffset; at + sizeof(ElfW(Dyn)) <= dynOffset + dynSize; at += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) d;
    file.read(at, d);
    // DT_NULL ends the section even when bytes remain after it.
    if (d.d_tag == DT_NULL) break;
    uint64_t value = d.d_un.d_val;
    switch (d.d_tag) {
      case DT_SYMTAB:
        // Entries may come in any order, so they are only collected here and judged after the
        // loop.
        symbols.haveSymtab = symbols.offsetOf(value, symbols.symtab);
        break;
      case DT_STRTAB:
        symbols.haveStrtab = symbols.offsetOf(value, symbols.strtab);
        break;
      case DT_STRSZ:
        symbols.strsz = value;
        break;
      case DT_SYMENT:
        symbols.syment = value;
        break;
      case DT_GNU_HASH:
        symbols.haveGnuHash = symbols.offsetOf(value, symbols.gnuHash);
        break;
      case DT_HASH:
        symbols.haveSysvHash = symbols.offsetOf(value, symbols.sysvHash);
        break;
      default:
        break;
    }
  }
  if (!symbols.haveSymtab || !symbols.haveStrtab || symbols.syment != sizeof(ElfW(Sym)) ||
      !file.contains(symbols.strtab, symbols.strsz))
    return ElfCheck::Malformed;
  // The loader prefers the GNU table when both are present; so do we.
  if (symbols.haveGnuHash) return symbols.findGnu(function);
  if (symbols.haveSysvHash) return symbols.findSysv(function);
  // Without a usable hash table there is no lookup, so the symbol table is not scanned linearly.
  return ElfCheck::Malformed;
}

const char *describe(ElfCheck check) {
  switch (check) {
    case ElfCheck::Exports: return "a shared object with the plug-in entry";
    case ElfCheck::NotElf: return "not an ELF file";
    case ElfCheck::WrongMachine: return "built for another machine";
    case ElfCheck::NotSharedObject: return "not a shared object";
    case ElfCheck::Malformed: return "a malformed ELF file";
    case ElfCheck::NoSuchExport: return "a shared object without the plug-in entry";
  }
  // Reached only by a value outside the enumerators above.
  return "?";
}

}  // namespace soundlib
