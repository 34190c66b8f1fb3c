// The check that decides whether a file may be loaded as a plug-in.
#include <gtest/gtest.h>

#include <random>

#include "build_names.h"
#include "plugins/elf_export_check.hpp"
#include "codec_plugin_abi.h"
#include "test_audio.hpp"

namespace {

using soundlib::checkElfExport;
using soundlib::ElfCheck;

ElfCheck check(const std::vector<uint8_t> &bytes) {
  return checkElfExport(bytes.data(), bytes.size(), DECKENGINE_CODEC_ENTRY_NAME);
}

std::vector<uint8_t> realPlugin() {
  return testaudio::readBytes(std::string(DE_TEST_PLUGIN_DIR) + "/" + DECKENGINE_AAC_PLUGIN_NAME);
}

TEST(ElfExportCheckTest, KnowsOurEntryFromEverythingElse) {
  std::vector<uint8_t> plugin = realPlugin();
  ASSERT_GT(plugin.size(), 1000u);
  std::vector<uint8_t> otherMachine = plugin;
  otherMachine[18] ^= 0x01;  // e_machine
  std::vector<uint8_t> otherClass = plugin;
  otherClass[4] = otherClass[4] == 2 ? 1 : 2;  // EI_CLASS
  std::vector<uint8_t> executable = plugin;
  executable[16] = 2;  // e_type: ET_EXEC
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    ElfCheck expected;
  } cases[] = {
      {"our plug-in", plugin, ElfCheck::Exports},
      {"wrong ABI version, but our entry", testaudio::readBytes(DE_TEST_WRONG_ABI), ElfCheck::Exports},
      {"a library without the entry", testaudio::readBytes(DE_TEST_FOREIGN_LIBRARY), ElfCheck::NoSuchExport},
      {"the entry's name on data", testaudio::readBytes(DE_TEST_ENTRY_AS_DATA), ElfCheck::NoSuchExport},
      {"text", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, ElfCheck::NotElf},
      {"nothing", {}, ElfCheck::NotElf},
      {"another machine", otherMachine, ElfCheck::WrongMachine},
      {"another class", otherClass, ElfCheck::WrongMachine},
      {"an executable", executable, ElfCheck::NotSharedObject},
      {"the header alone", std::vector<uint8_t>(plugin.begin(), plugin.begin() + 64), ElfCheck::Malformed},
      {"cut after the program headers", std::vector<uint8_t>(plugin.begin(), plugin.begin() + 1024),
       ElfCheck::Malformed},
  };
  for (const Case &c : cases) EXPECT_EQ(check(c.bytes), c.expected) << c.what << ": " << describe(check(c.bytes));
}

TEST(ElfExportCheckTest, DamagedFilesNeverReadOutsideTheirBytes) {
  // Random damage anywhere in the plug-in: every answer must come from
  // inside the buffer (AddressSanitizer watches) and end (no endless chain).
  const std::vector<uint8_t> plugin = realPlugin();
  std::mt19937 random(1234);
  int stillOurs = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> damaged = plugin;
    // Most damage goes to the first pages, where the headers and tables live.
    size_t span = round % 2 ? damaged.size() : std::min<size_t>(damaged.size(), 8192);
    for (int i = 0; i < 1 + round % 8; ++i) damaged[random() % span] = static_cast<uint8_t>(random());
    if (round % 5 == 0) damaged.resize(random() % damaged.size());
    (check(damaged) == ElfCheck::Exports ? stillOurs : refused)++;
  }
  // Both outcomes occur: damage to code leaves the entry findable, damage to the tables does not.
  EXPECT_GT(stillOurs, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
