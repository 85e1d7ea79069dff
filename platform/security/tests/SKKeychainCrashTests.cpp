// A power loss at every step of storing a secret, replayed by the crash layer: the keychain
// opens afterwards with its old items or its new ones, never unreadable or with another key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/foundation/NSFileCoordinator.h"
#include "platform/security/SKKeychain.h"
#include "platform/security/tests/SecurityTestSupport.h"
#include "platform/testing/crash/SKCrashReplay.h"

namespace fs = std::filesystem;

namespace {

class SKKeychainCrashTest : public SecurityEnvironment {};

// The secret stored for `account`, or "" for none; an error when the keychain cannot be opened.
Result<std::string> secretOf(const std::string& account) {
  SKKeychain keychain;
  auto found = keychain.genericPassword("crash", account);
  if (!found) return found.error();
  return found->value_or("");
}

}  // namespace

TEST_F(SKKeychainCrashTest, StoringASecretLeavesTheOldOrTheNewKeychainAtEveryCut) {
  struct Case {
    const char* name;
    bool existing;  // a key file and a keychain with one secret before the change
  } cases[] = {{"the first secret (key file and keychain made)", false}, {"a second secret", true}};
  for (const auto& c : cases) {
    fs::remove_all(home_);
    fs::remove_all(config_);
    fs::create_directories(home_);
    fs::create_directories(config_);
    if (c.existing) {
      SKKeychain keychain;
      ASSERT_TRUE(keychain.setGenericPassword("crash", "first", "one", {}));
    }
    // The lock files and the app home's folders are not the keychain's to make durable.
    const fs::path library = SKKeychain::defaultFilePath().parent_path().parent_path();
    ASSERT_TRUE(NSFileCoordinator().coordinateWritingItemAtURL(
        URL::fileURLWithPath(SKKeychain::defaultFilePath().string()), [](const URL&) {}));

    SKCrashReplay replay({library, config_});
    {
      SKKeychain keychain;
      ASSERT_TRUE(keychain.setGenericPassword("crash", "second", "two", {})) << c.name;
    }
    replay.stopRecording();
    ASSERT_THAT(replay.problems(), ::testing::IsEmpty()) << c.name;
    const std::size_t states = replay.replay([&](const SKCrashReplay::CrashState& crash) {
      auto first = secretOf("first");
      auto second = secretOf("second");
      ASSERT_TRUE(first && second) << c.name << ": " << (first ? second : first).error().message << "\n"
                                   << crash.describe();
      EXPECT_EQ(*first, c.existing ? "one" : "") << c.name << ": " << crash.describe();
      EXPECT_TRUE(*second == "" || *second == "two") << c.name << ": " << crash.describe();
      // Once the secret was stored, no crash takes it away.
      if (crash.cut == replay.callCount()) {
        EXPECT_EQ(*second, "two") << c.name << ": " << crash.describe();
      }
    });
    std::printf("[ replay   ] keychain, %s: %zu calls, %zu cut points, %zu crash states\n", c.name,
                replay.callCount(), replay.callCount() + 1, states);
  }
}
