// The engine core without output devices (output type 3): lifecycle, deck
// registry, buffer settings and loading refusals.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "engine/player_list.hpp"
#include "engine_test_support.hpp"

// Tests drive the global t_core from its uninitialised state, mostly through InitPlayer(3, 1,
// 44100), and check return codes, process-wide globals and the debug log. The fixture saves the
// six buffer-size globals before a test and restores them after it, because the buffer tests
// overwrite them. It also calls CleanUp, so the next test starts without an engine or decks.
// Registry tests count decks through CPlayerList, where deck 0 is there right after InitPlayer and
// others join on first use. The last two tests end the process, so their bodies run in a child
// process.
class CoreLifecycle : public DebugLogDirTest {
 protected:
  void SetUp() override {
    DebugLogDirTest::SetUp();
    // The values are matched to the members of Saved by position. Swapping two of the same type
    // would still compile and would restore the wrong globals.
    saved_ = {g_usebuffersizesMS, g_stream_buffer_size, g_dsp_buffer_size, g_dsp_buffer_count,
              g_stream_buffer_sizeMS, g_dsp_buffer_sizeMS};
  }
  void TearDown() override {
    // Runs even if the test never initialised the engine or has already cleaned up. It comes
    // before the globals are restored, so no engine is running while they change.
    t_core.CleanUp();
    g_usebuffersizesMS = saved_.ms;
    g_stream_buffer_size = saved_.stream;
    g_dsp_buffer_size = saved_.block;
    g_dsp_buffer_count = saved_.count;
    g_stream_buffer_sizeMS = saved_.streamMs;
    g_dsp_buffer_sizeMS = saved_.factor;
    DebugLogDirTest::TearDown();
  }

  struct Saved {
    bool ms;
    uint32_t stream, block;
    int32_t count;
    uint32_t streamMs, factor;
  } saved_{};
};

TEST_F(CoreLifecycle, OutputTypeThreeInitialisesWithoutCards) {
  EXPECT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  EXPECT_TRUE(CPlayerList::isInitialized());
  EXPECT_NE(g_SilentSystem, nullptr);
  // Starts at -1 so that the 0 expected below must have been written by the call. With no cards
  // the list is still a non-null pointer, while the recorder list is null.
  int count = -1;
  EXPECT_NE(t_core.GetSoundcards(&count), nullptr);
  EXPECT_EQ(count, 0);
  int recorders = -1;
  EXPECT_EQ(t_core.GetRecorderDevices(&recorders), nullptr);
  EXPECT_EQ(recorders, 0);
}

TEST_F(CoreLifecycle, InitialisationIsLoggedWithItsBannerAndLocks) {
  // Switched on before InitPlayer, since the banner and lock lines are written during that call.
  CVTCore::g_bDebug.store(true);
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  const std::string text = log();
  // rfind with position 0 can match only at the very start, so this is a "starts with" test:
  // nothing may be logged ahead of the banner.
  EXPECT_EQ(text.rfind("\n==========\ninitPlayer()\n==========\n", 0), 0u) << text;
  EXPECT_NE(text.find("CritSect(0): Enter: Coreglobal at InitPlayer in "), std::string::npos) << text;
  EXPECT_NE(text.find("CritSect(0): Leave: Coreglobal at InitPlayer in "), std::string::npos) << text;
}

TEST_F(CoreLifecycle, SecondInitPlayerChangesNothing) {
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  // The system and deck 2 are remembered by address, so rebuilding either one in the second call
  // would show.
  FMOD::System *silent = g_SilentSystem;
  CPlayer *deck2 = t_core.getPlayerObject(2);
  ASSERT_NE(deck2, nullptr);
  // Logging starts only after the first InitPlayer, so the message looked for below belongs to the
  // second.
  CVTCore::g_bDebug.store(true);
  // All three arguments differ from the first call, yet the reply is again 1: the return code does
  // not tell a caller that its settings were ignored.
  EXPECT_EQ(t_core.InitPlayer(2, 0, 8000), 1);
  EXPECT_EQ(g_SilentSystem, silent);
  EXPECT_EQ(g_soundcardcount, 0);
  EXPECT_EQ(CPlayerList::getInstance()->getCount(), 2) << "decks 0 and 2";
  EXPECT_EQ(t_core.getPlayerObject(2), deck2);
  EXPECT_NE(log().find("You don't need to call initPlayer() again, because it's already initialized!"),
            std::string::npos);
}

TEST_F(CoreLifecycle, CleanUpReturnsToNotInitialisedAndInitWorksAgain) {
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  ASSERT_NE(t_core.getPlayerObject(1), nullptr);
  CVTCore::g_bDebug.store(true);
  t_core.CleanUp();
  EXPECT_FALSE(CPlayerList::isInitialized());
  EXPECT_EQ(CPlayerList::ref, nullptr);
  EXPECT_EQ(g_SilentSystem, nullptr);
  EXPECT_EQ(g_soundcards, nullptr);
  int count = -1;
  // Null here, unlike the empty but non-null list that the same call gives after InitPlayer with
  // output type 3.
  EXPECT_EQ(t_core.GetSoundcards(&count), nullptr);
  EXPECT_EQ(t_core.getPlayerObject(0), nullptr);
  const std::string text = log();
  EXPECT_NE(text.find("\n==========\ncleanUp()\n==========\n"), std::string::npos);
  EXPECT_NE(text.find("\n==========\ncleanUp done!\n==========\n"), std::string::npos);

  t_core.CleanUp();  // a second clean-up has nothing to do
  EXPECT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  EXPECT_NE(g_SilentSystem, nullptr);
  EXPECT_NE(t_core.getPlayerObject(0), nullptr);
}

TEST_F(CoreLifecycle, RepeatedInitAndCleanUpLeaveNothingBehind) {
  // The sanitizer build's leak check watches this loop.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1) << i;
    // A deck now and then: decks are costly to build (their time stretcher
    // warms up), and the registry's part is the same every time.
    if (i % 25 == 0) {
      // Reached for i = 0, 25, 50 and 75, so four of the hundred rounds also tear down a deck
      // created on request.
      ASSERT_NE(t_core.getPlayerObject(1), nullptr);
    }
    t_core.CleanUp();
    ASSERT_EQ(g_SilentSystem, nullptr);
  }
}

TEST_F(CoreLifecycle, DecksAreCreatedOnFirstUseOneAtATime) {
  // getInstance gives null until InitPlayer has run, so its result has to be checked before use.
  EXPECT_EQ(CPlayerList::getInstance(), nullptr);
  EXPECT_EQ(t_core.getPlayerObject(0), nullptr) << "no decks before initialisation";
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  CPlayerList *list = CPlayerList::getInstance();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getCount(), 1);
  CPlayer *deck0 = t_core.getPlayerObject(0);
  CPlayer *deck3 = t_core.getPlayerObject(3);
  ASSERT_NE(deck3, nullptr);
  EXPECT_EQ(list->getCount(), 2) << "deck 3 alone joins deck 0";
  // findChannelObject only looks a deck up, while getPlayerObject creates a missing one. Asking
  // through the latter here would add the very decks whose absence is being checked.
  EXPECT_EQ(list->findChannelObject(1), nullptr);
  EXPECT_EQ(list->findChannelObject(2), nullptr);
  EXPECT_EQ(t_core.getPlayerObject(0), deck0);
  EXPECT_EQ(t_core.getPlayerObject(3), deck3);
  // This creates decks 1 and 2, which with 0 and 3 makes the four counted next.
  EXPECT_NE(t_core.getPlayerObject(1), t_core.getPlayerObject(2));
  EXPECT_EQ(list->getCount(), 4);
  EXPECT_EQ(t_core.getPlayerObject(-1), nullptr);
  // Valid indices run from 0 to kMaxDecks - 1, so kMaxDecks itself is the first one refused at the
  // upper end.
  EXPECT_EQ(t_core.getPlayerObject(CPlayerList::kMaxDecks), nullptr);
  EXPECT_EQ(list->getCount(), 4) << "a refused index creates nothing";
}

// Asking about a deck never builds it (a stray index from a polling loop
// would otherwise cost a deck, or in the old registry every deck below it),
// and the answer is the one a deck without a song gives.
TEST_F(CoreLifecycle, QueriesOnADeckThatDoesNotExistCreateNothing) {
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  CPlayerList *list = CPlayerList::getInstance();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getCount(), 1);
  // Deck 5 is created by a setter and stays empty; deck 250 is never created.
  t_core.SetEqBandWidth(5, 1.0f);
  ASSERT_NE(list->findChannelObject(5), nullptr);
  // Each query turns its return value and any output parameters into one string, so calls with
  // different signatures can be compared in the same way.
  struct Query {
    const char *name;
    std::function<std::string(int)> ask;
  };
  auto text = [](auto value) { return std::to_string(value); };
  const Query queries[] = {
      {"IsPlaying", [&](int d) { return text(t_core.IsPlaying(d)); }},
      {"GetLength", [&](int d) { return text(t_core.GetLength(d)); }},
      {"GetChannelHandle", [&](int d) { return text(t_core.GetChannelHandle(d)); }},
      {"GetPosition", [&](int d) { return text(t_core.GetPosition(d)); }},
      {"IsLooping", [&](int d) { return text(t_core.IsLooping(d)); }},
      {"CalcSongLengthRaw",
       [&](int d) {
         // The 77 is a marker: if one deck's call writes the value and the other's leaves it
         // alone, the two strings differ.
         uint32_t bytes = 77;
         const int answer = t_core.CalcSongLengthRaw(d, &bytes);
         return text(answer) + " " + text(bytes);
       }},
      {"GetEqLow", [&](int d) { return text(t_core.GetEqLow(d)); }},
      {"GetEqMid", [&](int d) { return text(t_core.GetEqMid(d)); }},
      {"GetEqHigh", [&](int d) { return text(t_core.GetEqHigh(d)); }},
      {"GetVolume", [&](int d) { return text(t_core.GetVolume(d)); }},
      {"GetVolumeMonitor", [&](int d) { return text(t_core.GetVolumeMonitor(d)); }},
      {"GetLevels",
       [&](int d) {
         uint32_t levels[2] = {77, 77};
         const int answer = t_core.GetLevels(d, levels);
         return text(answer) + " " + text(levels[0]) + " " + text(levels[1]);
       }},
      {"GetBPM", [&](int d) { return text(t_core.GetBPM(d)); }},
  };
  for (const Query &q : queries) {
    EXPECT_EQ(q.ask(250), q.ask(5)) << q.name << ": a missing deck answers as an empty one";
    // These answers are dropped; only the deck count matters, and it must stay at 2 (decks 0 and
    // 5). Index 1 lies below an existing deck, the others above.
    for (int stray : {250, 255, 1, CPlayerList::kMaxDecks - 1}) q.ask(stray);
    EXPECT_EQ(list->getCount(), 2) << q.name << " created a deck";
  }
  char note[255] = {};
  EXPECT_EQ(t_core.GetTone(250, note), 0);
  EXPECT_STREQ(note, "") << "no note for a deck that does not exist";
  EXPECT_EQ(list->getCount(), 2);
}

// Play, Stop and Unload on a deck that was never created build nothing and
// answer as an empty deck does; an empty deck has nothing to play and stays
// stopped.
TEST_F(CoreLifecycle, TransportOnADeckThatDoesNotExistCreatesNothing) {
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  CPlayerList *list = CPlayerList::getInstance();
  ASSERT_NE(list, nullptr);
  t_core.SetEqBandWidth(5, 1.0f);  // deck 5: created by a setter, no song
  ASSERT_EQ(list->getCount(), 2);
  // Unlike the queries above, each call here is held to a fixed code, so the empty deck and the
  // missing ones must both give exactly that answer.
  struct Call {
    const char *name;
    std::function<int(int)> run;
    int answer;
  };
  const Call calls[] = {
      {"Play", [](int d) { return t_core.Play(d, true); }, -5},
      {"Pause", [](int d) { return t_core.Play(d, false); }, 1},
      {"Stop", [](int d) { return t_core.Stop(d); }, 1},
      {"Unload", [](int d) { return t_core.Unload(d); }, 1},
  };
  for (const Call &c : calls) {
    EXPECT_EQ(c.run(5), c.answer) << c.name << " on an empty deck";
    EXPECT_EQ(t_core.IsPlaying(5), 0) << c.name;
    for (int stray : {250, 255, 1, CPlayerList::kMaxDecks - 1}) EXPECT_EQ(c.run(stray), c.answer) << c.name << " " << stray;
    EXPECT_EQ(list->getCount(), 2) << c.name << " created a deck";
  }
}

TEST_F(CoreLifecycle, LoadRefusesBeforeInitialisationAndForNoDeck) {
  // Index 0 is valid, so -1 reports the missing initialisation. Once the engine runs, a negative
  // index gets its own code, -2.
  EXPECT_EQ(t_core.Load(0, "/music/a.mp3", 0, 0, false), -1);
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  EXPECT_EQ(t_core.Load(-1, "/music/a.mp3", 0, 0, false), -2);
}

// InitPlayer is not called here, so these answers hold without a running engine. The 1 for a path
// that does not exist shows that IsFileAvailable's reply is no proof of a file.
TEST_F(CoreLifecycle, PlatformAnswers) {
  EXPECT_EQ(t_core.increaseProcessPriority(), 1);
  EXPECT_EQ(t_core.IsValidFileType("/any/file.xyz", false), 1);
  EXPECT_EQ(t_core.IsFileAvailable("/does/not/exist", true), 1);
  EXPECT_EQ(t_core._hasQuickTime(nullptr), 0);
  EXPECT_EQ(t_core.ASIOControlPanel(), -1);
}

TEST_F(CoreLifecycle, BufferSizesAreBroughtIntoTheirBounds) {
  struct Case {
    uint32_t stream, block, count;
    int result;
    uint32_t storedStream, storedBlock;
    int32_t storedCount;
  };
  // Stream size is held to 1024..1048576, block size to 512..16384 and count to 2..16. A result of
  // -21 means that something was adjusted, not that the call was refused: 1023, 4096, 4 is stored
  // as 1024, 4096, 4.
  const Case cases[] = {
      {100, 100, 1, -21, 1024, 512, 2},
      {1024, 512, 2, 1, 1024, 512, 2},
      {8192, 1024, 8, 1, 8192, 1024, 8},
      {1023, 4096, 4, -21, 1024, 4096, 4},
      {4096, 511, 4, -21, 4096, 512, 4},
      {4096, 1024, 0, -21, 4096, 1024, 2},
      // The largest accepted values, and what a negative Java int becomes.
      {1u << 20, 16384, 16, 1, 1u << 20, 16384, 16},
      {(1u << 20) + 1, 1024, 8, -21, 1u << 20, 1024, 8},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, -21, 1u << 20, 16384, 16},
      {8192, 16385, 17, -21, 8192, 16384, 16},
  };
  for (const Case &c : cases) {
    // Set to the opposite of what is expected, so the check proves that the call switches the
    // mode, even when it returns -21.
    g_usebuffersizesMS = true;
    EXPECT_EQ(t_core.SetBufferSizes(c.stream, c.block, c.count), c.result) << c.stream << " " << c.block;
    EXPECT_FALSE(g_usebuffersizesMS);
    EXPECT_EQ(g_stream_buffer_size, c.storedStream);
    EXPECT_EQ(g_dsp_buffer_size, c.storedBlock);
    EXPECT_EQ(g_dsp_buffer_count, c.storedCount);
  }
}

TEST_F(CoreLifecycle, MillisecondBufferSizesAreBroughtIntoTheirBounds) {
  struct Case {
    uint32_t streamMs, factor;
    int result;
    uint32_t storedMs, storedFactor;
  };
  // Milliseconds are held to 1..5000 and the factor to 1..100, each on its own: 0xFFFFFFFF with 40
  // stores 5000 and keeps the 40.
  const Case cases[] = {{0, 5, -21, 1, 5},          {3, 0, -21, 3, 1},         {0, 0, -21, 1, 1},
                        {10, 2, 1, 10, 2},          {5000, 100, 1, 5000, 100}, {5001, 101, -21, 5000, 100},
                        {0xFFFFFFFFu, 40, -21, 5000, 40}};
  for (const Case &c : cases) {
    g_usebuffersizesMS = false;
    EXPECT_EQ(t_core.SetBufferSizesMS(c.streamMs, c.factor), c.result);
    EXPECT_TRUE(g_usebuffersizesMS);
    EXPECT_EQ(g_stream_buffer_sizeMS, c.storedMs);
    EXPECT_EQ(g_dsp_buffer_sizeMS, c.storedFactor);
  }
}

// Process exit unloads the library, which takes the engine down.
TEST_F(CoreLifecycle, ExitCleansUpTheEngine) {
  EXPECT_EXIT(
      {
        CVTCore::g_bDebug.store(true);
        t_core.InitPlayer(3, 1, 44100);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // Only the child started an engine, and std::exit skips the fixture's TearDown, so this line
  // must come from the clean-up at process exit.
  EXPECT_NE(log().find("\n==========\ncleanUp done!\n==========\n"), std::string::npos) << log();
}

// A thread still inside a native method at exit must not hang the exit.
TEST_F(CoreLifecycle, ExitDoesNotWaitForAThreadInsideTheEngine) {
  EXPECT_EXIT(
      {
        alarm(10);  // a hang ends as SIGALRM, not as exit code 0
        t_core.InitPlayer(3, 1, 44100);
        std::atomic<bool> inside{false};
        std::thread([&inside] {
          // As a native method inside a core operation: both locks held.
          g_GlobalLock.Enter("Java_model_PlayerNative_Busy", "test", __LINE__);
          t_core.coreLock().Enter("InitPlayer", "test", __LINE__);
          // Set only once both locks are held. Otherwise the main thread could exit before the
          // locks were taken, and the test would pass without trying anything. The reference to
          // this flag stays valid because std::exit does not unwind the main thread's stack.
          inside.store(true);
          // Keeps the thread alive with both locks held until the process ends; neither is ever
          // released.
          pause();
        }).detach();
        while (!inside.load()) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
