// Checks, without loading it, that a file is a shared object for this
// process (same class, byte order and machine) that exports a given
// function through its dynamic symbol table, the table the dynamic loader
// itself resolves names with. Loading a file runs its constructors, so a
// plug-in is only loaded once this check has passed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundlib {

enum class ElfCheck {
  Exports,          // a shared object for this machine exporting the function
  NotElf,
  WrongMachine,     // ELF, but another class, byte order, OS ABI or machine
  NotSharedObject,  // an executable, an object file, a core dump
  Malformed,        // tables that point outside the file, and the like
  NoSuchExport,     // well-formed, but the function is not exported
};

// `data` is the whole file.
ElfCheck checkElfExport(const uint8_t *data, size_t size, const char *function);

const char *describe(ElfCheck check);

}  // namespace soundlib
