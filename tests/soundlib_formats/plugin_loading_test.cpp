// System::loadPlugin: what it loads, what it refuses, and that a refused
// file never gets to run any of its code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "build_names.h"
#include "sound_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Set by the fixture libraries' constructors.
constexpr const char *kRanMark = "DECKENGINE_FIXTURE_RAN";

class PluginLoadingTest : public SilentSystemTest {
 protected:
  void SetUp() override {
    SilentSystemTest::SetUp();
    unsetenv(kRanMark);
    folder_ = dir_.path() / "plugins";
    fs::create_directory(folder_);
    ASSERT_EQ(system_->setPluginPath(folder_.c_str()), FMOD_OK);
  }
  void place(const std::string &from, const std::string &as) {
    fs::copy_file(from, folder_ / as, fs::copy_options::overwrite_existing);
  }
  static std::string realPlugin() { return std::string(DE_TEST_PLUGIN_DIR) + "/" + DECKENGINE_AAC_PLUGIN_NAME; }
  fs::path folder_;
};

TEST_F(PluginLoadingTest, OurPluginLoadsAndLoadingAgainGivesTheSameHandle) {
  place(realPlugin(), DECKENGINE_AAC_PLUGIN_NAME);
  unsigned first = 0, second = 0;
  ASSERT_EQ(system_->loadPlugin(DECKENGINE_AAC_PLUGIN_NAME, &first), FMOD_OK);
  ASSERT_EQ(system_->loadPlugin(DECKENGINE_AAC_PLUGIN_NAME, &second), FMOD_OK);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
}

TEST_F(PluginLoadingTest, FilesThatAreNotOurPluginsAreRefusedWithoutRunningThem) {
  place(DE_TEST_FOREIGN_LIBRARY, "codec_foreign.so");
  place(DE_TEST_ENTRY_AS_DATA, "codec_entry_as_data.so");
  place(DE_TEST_WRONG_ABI, "codec_wrong_abi.so");
  testaudio::writeBytes((folder_ / "codec_text.so").string(), {'h', 'e', 'l', 'l', 'o', '\n'});
  testaudio::writeBytes((folder_ / "codec_empty.so").string(), {});
  fs::create_directory(folder_ / "codec_folder.so");
  fs::create_symlink(realPlugin(), folder_ / "codec_link.so");
  std::vector<uint8_t> cut = testaudio::readBytes(realPlugin());
  cut.resize(8192);  // the headers, not the code: the loadable parts run past the end
  testaudio::writeBytes((folder_ / "codec_cut.so").string(), cut);

  struct Case {
    const char *name;
    FMOD_RESULT expected;
  } cases[] = {
      {"codec_missing.so", FMOD_ERR_FILE_NOTFOUND},
      {"codec_foreign.so", FMOD_ERR_PLUGIN},         // a library without our entry
      {"codec_entry_as_data.so", FMOD_ERR_PLUGIN},   // the entry's name on data, not on a function
      {"codec_text.so", FMOD_ERR_PLUGIN},            // not ELF
      {"codec_cut.so", FMOD_ERR_PLUGIN},             // our plug-in with its tables cut off
      {"codec_empty.so", FMOD_ERR_FILE_BAD},
      {"codec_folder.so", FMOD_ERR_FILE_BAD},
      {"codec_link.so", FMOD_ERR_FILE_BAD},          // a link could lead out of the plug-in folder
      {"codec_wrong_abi.so", FMOD_ERR_VERSION},      // ours, but for another interface version
  };
  for (const Case &c : cases) {
    unsigned handle = 77;
    EXPECT_EQ(system_->loadPlugin(c.name, &handle), c.expected) << c.name;
    EXPECT_EQ(handle, 0u) << c.name;
    EXPECT_EQ(std::getenv(kRanMark), nullptr) << c.name << " ran code of " << std::getenv(kRanMark);
  }
}

TEST_F(PluginLoadingTest, NamesThatLeaveThePluginFolderAreRefused) {
  place(realPlugin(), DECKENGINE_AAC_PLUGIN_NAME);
  fs::create_directory(folder_ / "sub");
  place(realPlugin(), std::string("sub/") + DECKENGINE_AAC_PLUGIN_NAME);
  const std::string names[] = {
      realPlugin(),                                         // absolute, and the file exists
      std::string("../plugins/") + DECKENGINE_AAC_PLUGIN_NAME,
      std::string("sub/") + DECKENGINE_AAC_PLUGIN_NAME,
      std::string("./") + DECKENGINE_AAC_PLUGIN_NAME,
      "", ".", "..",
  };
  for (const std::string &name : names) {
    unsigned handle = 77;
    EXPECT_EQ(system_->loadPlugin(name.c_str(), &handle), FMOD_ERR_INVALID_PARAM) << name;
    EXPECT_EQ(handle, 0u);
  }
  EXPECT_EQ(system_->loadPlugin(nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(PluginLoadingTest, ARelativePluginPathIsNeverTheWorkingDirectory) {
  // A "plugins" folder in the working directory holding a library that
  // marks the environment when loaded; the relative path must not reach it.
  fs::path cwdPlugins = dir_.path() / "cwd" / "plugins";
  fs::create_directories(cwdPlugins);
  fs::copy_file(DE_TEST_FOREIGN_LIBRARY, cwdPlugins / "codec_here.so");
  fs::path before = fs::current_path();
  fs::current_path(dir_.path() / "cwd");
  system_->setPluginPath("./plugins");
  FMOD_RESULT r = system_->loadPlugin("codec_here.so", nullptr);
  system_->setPluginPath("plugins");
  FMOD_RESULT r2 = system_->loadPlugin("codec_here.so", nullptr);
  fs::current_path(before);
  EXPECT_EQ(r, FMOD_ERR_FILE_NOTFOUND);
  EXPECT_EQ(r2, FMOD_ERR_FILE_NOTFOUND);
  EXPECT_EQ(std::getenv(kRanMark), nullptr);
}

TEST_F(PluginLoadingTest, TheFixturesDoMarkTheEnvironmentWhenLoaded) {
  // The check above is only worth something if loading a fixture would
  // have left the mark: load one directly, as a careless loader would.
  fs::path copy = dir_.path() / "direct.so";
  fs::copy_file(DE_TEST_FOREIGN_LIBRARY, copy);
  void *image = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(image, nullptr) << dlerror();
  ASSERT_NE(std::getenv(kRanMark), nullptr);
  EXPECT_STREQ(std::getenv(kRanMark), "foreign_library");
  unsetenv(kRanMark);
}

}  // namespace
