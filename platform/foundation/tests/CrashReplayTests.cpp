// A power loss at every step of the atomic replacement and of the settings' save, replayed by
// the crash layer: what is read afterwards is the old state or the new one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/tests/ScopedHome.h"
#include "platform/testing/crash/SKCrashReplay.h"

namespace fs = std::filesystem;
using ::testing::IsEmpty;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The layer itself: the replacement that skips its flushes loses the file at some cut (a name
// that points at bytes never written), the durable one never does.
TEST(CrashReplay, AReplacementIsSafeOnlyWithItsFlushes) {
  struct Case {
    const char* name;
    bool durable;
  } cases[] = {{"durable", true}, {"scratch", false}};
  for (const auto& c : cases) {
    ScopedHome home;
    const fs::path folder = home.path() / "data";
    fs::create_directory(folder);
    const fs::path file = folder / "item";
    writeFile(file, "the old contents");
    SKCrashReplay replay({folder});
    const std::string next = "the new contents, longer";
    ASSERT_TRUE(c.durable ? NSFileManager::writeDataAtomically(file, next)
                          : NSFileManager::writeScratchDataAtomically(file, next));
    replay.stopRecording();
    EXPECT_THAT(replay.problems(), IsEmpty()) << c.name;
    std::size_t damaged = 0;
    const std::size_t states = replay.replay([&](const SKCrashReplay::CrashState&) {
      auto found = readFile(file);
      if (!found || (*found != "the old contents" && *found != next)) ++damaged;
    });
    EXPECT_GT(states, 1u) << c.name;
    if (c.durable) EXPECT_EQ(damaged, 0u) << c.name;
    else EXPECT_GT(damaged, 0u) << c.name;
  }
}

// A change that bypasses the layer is reported, so a replay never rests on a partial record.
TEST(CrashReplay, ReportsChangesMadeBehindTheLayer) {
  ScopedHome home;
  const fs::path folder = home.path() / "data";
  fs::create_directory(folder);
  SKCrashReplay replay({folder});
  writeFile(folder / "unseen", "x");
  replay.stopRecording();
  EXPECT_THAT(replay.problems(), ::testing::ElementsAre(::testing::HasSubstr("unseen")));
}

TEST(CrashReplay, TheSettingsFileHoldsTheOldOrTheNewSettingsAtEveryCut) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the settings file before the save
  } cases[] = {{"first save", std::nullopt}, {"a save over saved settings", R"({"A": 1})"}};
  for (const auto& c : cases) {
    ScopedHome home;
    const fs::path folder = AppHome::preferencesDirectory();
    const fs::path file = folder / "com.halvorix.Skanvo.json";
    if (c.before) writeFile(file, *c.before);
    const long a = c.before ? 1 : 0;
    SKCrashReplay replay({folder});
    {
      NSUserDefaults defaults(file);
      defaults.setIntegerForKey(2, "B");
      ASSERT_TRUE(defaults.synchronize()) << c.name;
    }
    replay.stopRecording();
    ASSERT_THAT(replay.problems(), IsEmpty()) << c.name;
    const std::size_t states = replay.replay([&](const SKCrashReplay::CrashState& crash) {
      NSUserDefaults reopened(file);
      const PlistValue b = reopened.objectForKey("B");
      EXPECT_EQ(reopened.integerForKey("A"), a) << c.name << ": " << crash.describe();
      EXPECT_TRUE(b.isNull() || reopened.integerForKey("B") == 2) << c.name << ": " << crash.describe();
      // Once the save reported success, no crash takes it back.
      if (crash.cut == replay.callCount()) {
        EXPECT_FALSE(b.isNull()) << c.name << ": " << crash.describe();
      }
      // Nothing was set aside as corrupt.
      const auto names = NSFileManager::contentsOfDirectoryAtPath(folder);
      for (const auto& name : *names)
        EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << c.name << ": " << crash.describe();
    });
    std::printf("[ replay   ] settings, %s: %zu calls, %zu cut points, %zu crash states\n", c.name,
                replay.callCount(), replay.callCount() + 1, states);
  }
}
