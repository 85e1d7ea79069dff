/*
 * Exercises the keychain through its public calls and then looks at what reached the disk: the
 * sealed file, the key file and any copies set aside. Each test starts in the empty folders made
 * by the base fixture, writes through one keychain object, and usually reads back through a second
 * one, so that a value held only in memory cannot pass. Results come in layers: an error when the
 * keychain cannot be used, an empty optional when the item is absent, and otherwise the item.
 * Tests that change the key's environment variable must do so before constructing the keychain
 * meant to use it.
 */
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "platform/security/SKKeychain.h"
#include "platform/security/tests/SecurityTestSupport.h"

namespace fs = std::filesystem;

namespace {

class SKKeychainTest : public SecurityEnvironment {
 protected:
  // Both paths are spelled out here rather than asked of the keychain, so a change of location
  // fails these tests. The two files sit under separate roots, home_ and config_.
  fs::path keychainFile() const { return home_ / "Library" / "Keychains" / "skanvo.keychain"; }
  fs::path keyFile() const { return config_ / "skanvo" / "keychain.key"; }

  // Items from this helper differ only in account and password. Two calls with the same account
  // therefore name the same key, and a lookup or delete can take just the .key of the result.
  static SKInternetPasswordItem webdavItem(const std::string& account,
                                           const std::string& password) {
    SKInternetPasswordItem item;
    item.key = {"dav.example.org", account, "https", 8443, "/remote.php/webdav"};
    item.password = password;
    item.attributes = {{"type", 3}, {"label", "Office"}};
    return item;
  }

  // Collects the files whose names start with the set-aside prefix; rfind with position 0 matches
  // only at the start of the name. The iterator throws when the folder does not exist, so call
  // this only after a keychain file has been written.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(keychainFile().parent_path()))
      if (entry.path().filename().string().rfind("skanvo.keychain.unreadable-", 0) == 0)
        found.push_back(entry.path());
    return found;
  }
};

TEST_F(SKKeychainTest, ItemsSurviveAReload) {
  {
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234"));
    // The explicit length of 3 keeps the leading zero byte, which would otherwise end the string
    // at once. Together with 0xff it shows that secrets are arbitrary bytes, not text.
    ASSERT_TRUE(keychain.setGenericPassword("UUIDForFax", "Skanvo", std::string("\0\xff\x01", 3),
                                            {{"label", "fax"}}));
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "5678"));  // replaces
    ASSERT_TRUE(keychain.setInternetPassword(webdavItem("alice", "pw-a")));
    ASSERT_TRUE(keychain.setInternetPassword(webdavItem("bob", "pw-b")));
    ASSERT_TRUE(keychain.setInternetPassword(webdavItem("alice", "pw-a2")));  // replaces in place
  }
  // A new object has no items in memory, so everything below must come from the file.
  SKKeychain reopened;
  EXPECT_EQ(reopened.genericPassword("SVAppLockScreen", "Skanvo").value(), "5678");
  auto fax = reopened.genericPasswordItem("UUIDForFax", "Skanvo").value();
  ASSERT_TRUE(fax.has_value());
  EXPECT_EQ(fax->secret, std::string("\0\xff\x01", 3));
  EXPECT_EQ(fax->attributes.at("label"), PlistValue("fax"));

  auto all = reopened.allInternetPasswordItems().value();
  ASSERT_EQ(all.size(), 2u);
  // Replacing alice's password after bob was added must not move her behind him: the list keeps
  // the order of first insertion.
  EXPECT_EQ(all[0].key.account, "alice");
  EXPECT_EQ(all[0].password, "pw-a2");
  EXPECT_EQ(all[0].attributes.at("type").asInteger(), 3);
  EXPECT_EQ(all[1].key.account, "bob");
  auto bob = reopened.internetPassword(webdavItem("bob", "").key).value();
  ASSERT_TRUE(bob.has_value());
  EXPECT_EQ(bob->password, "pw-b");
}

TEST_F(SKKeychainTest, AbsentItemsAreNotErrors) {
  SKKeychain keychain;
  // The first check is on the result (no error), the second on the optional inside it (no item).
  // Deleting something absent likewise succeeds, with the value false.
  auto missing = keychain.genericPassword("SVAppLockScreen", "Skanvo");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(keychain.deleteGenericPassword("SVAppLockScreen", "Skanvo").value());
  // A copy of the stored item's key that will differ only in its port, 443 instead of 8443.
  auto otherPort = webdavItem("alice", "").key;
  ASSERT_TRUE(keychain.setInternetPassword(webdavItem("alice", "pw")));
  otherPort.port = 443;  // every field of the key counts
  EXPECT_FALSE(keychain.internetPassword(otherPort).value().has_value());
  EXPECT_FALSE(keychain.deleteInternetPassword(otherPort).value());
}

TEST_F(SKKeychainTest, DeleteRemovesFromDisk) {
  SKKeychain keychain;
  ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234"));
  ASSERT_TRUE(keychain.setInternetPassword(webdavItem("alice", "pw")));
  EXPECT_TRUE(keychain.deleteGenericPassword("SVAppLockScreen", "Skanvo").value());
  EXPECT_TRUE(keychain.deleteInternetPassword(webdavItem("alice", "").key).value());
  SKKeychain reopened;
  EXPECT_FALSE(reopened.genericPassword("SVAppLockScreen", "Skanvo").value().has_value());
  EXPECT_TRUE(reopened.allInternetPasswordItems().value().empty());
}

// Unlike the set calls, which replace, add fails on an existing key and leaves the stored password
// as it was.
TEST_F(SKKeychainTest, AddRefusesADuplicate) {
  SKKeychain keychain;
  ASSERT_TRUE(keychain.addInternetPassword(webdavItem("alice", "first")));
  auto again = keychain.addInternetPassword(webdavItem("alice", "second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, errSecDuplicateItem);
  EXPECT_EQ(keychain.internetPassword(webdavItem("alice", "").key).value()->password, "first");
}

TEST_F(SKKeychainTest, FileHoldsNoPlaintextAndNoSecretIsLogged) {
  const std::string secret = "correct-horse-battery-staple";
  {
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", secret));
    ASSERT_TRUE(keychain.setInternetPassword(webdavItem("alice", secret + "-dav")));
  }
  std::string first = readFile(keychainFile());
  // Account, service and server names must be as hidden as the secrets. The WebDAV password
  // contains the generic secret, so searching for that one string covers both.
  for (const std::string& needle : {secret, std::string("SVAppLockScreen"), std::string("alice"),
                                    std::string("dav.example.org")})
    EXPECT_EQ(first.find(needle), std::string::npos) << needle;
  struct stat st {};
  ASSERT_EQ(stat(keychainFile().c_str(), &st), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {  // the same content written again is sealed under a new nonce
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", secret));
  }
  EXPECT_NE(readFile(keychainFile()), first);
  EXPECT_EQ(logText().find(secret), std::string::npos);
}

TEST_F(SKKeychainTest, KeyFileIsCreatedPrivateAndWiderModeIsRefused) {
  {
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234"));
  }
  struct stat st {};
  ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(keyFile()).size(), 65u);  // 64 hex characters and a newline

  // Kept to compare byte for byte after the refused read and write.
  const std::string sealed = readFile(keychainFile());
  ASSERT_EQ(chmod(keyFile().c_str(), 0644), 0);
  SKKeychain widened;
  auto refused = widened.genericPassword("SVAppLockScreen", "Skanvo");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, errSecNotAvailable);
  EXPECT_NE(refused.error().message.find("chmod 600"), std::string::npos);
  // Writing has to fail as well as reading, since a write that went ahead would replace the sealed
  // items.
  EXPECT_FALSE(widened.setGenericPassword("x", "y", "z"));
  EXPECT_EQ(readFile(keychainFile()), sealed);  // nothing moved aside or rewritten
  EXPECT_TRUE(asideFiles().empty());

  ASSERT_EQ(chmod(keyFile().c_str(), 0600), 0);
  // The same object recovers once the mode is put right and reload() is called; no new keychain is
  // needed.
  widened.reload();
  EXPECT_EQ(widened.genericPassword("SVAppLockScreen", "Skanvo").value(), "1234");
}

TEST_F(SKKeychainTest, KeyFromEnvironment) {
  setenv("SKANVO_KEYCHAIN_KEY", std::string(64, 'a').c_str(), 1);
  {
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("UUIDForFax", "Skanvo", "id"));
  }
  EXPECT_FALSE(fs::exists(keyFile()));
  // The 64 letters are read as hex, two per byte, so "aa" repeated gives 32 bytes of 0xaa. Opening
  // the file with exactly those bytes proves how the variable is decoded.
  SKKeychain fixed(keychainFile(), [] {
    std::array<unsigned char, 32> key;
    key.fill(0xaa);
    return key;
  }());
  EXPECT_EQ(fixed.genericPassword("UUIDForFax", "Skanvo").value(), "id");

  // Appended to 62 valid digits, "abc" gives 65 characters, which is too long, and "zz" gives the
  // right 64 but ends in two that are not hex digits.
  for (const char* bad : {"abc", "zz", ""}) {
    setenv("SKANVO_KEYCHAIN_KEY", (std::string(62, 'a') + bad).c_str(), 1);
    SKKeychain keychain;
    auto result = keychain.genericPassword("UUIDForFax", "Skanvo");
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().code, errSecNotAvailable);
  }
}

TEST_F(SKKeychainTest, KeyFileInsideTheAppHomeIsRefused) {
  // Moves the app home onto the folder that holds the key file, so the key would lie beside the
  // data it protects. From here on keychainFile() no longer names the file this keychain uses, as
  // it still builds on home_.
  setenv("SKANVO_HOME", (config_ / "skanvo").c_str(), 1);
  SKKeychain keychain;
  auto result = keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, errSecNotAvailable);
  EXPECT_FALSE(fs::exists(keyFile()));
}

// A key that does not belong to the file is refused and the file stays where it is, so the
// right key finds every secret again; only a file that fails its own integrity check is moved.
TEST_F(SKKeychainTest, AnotherKeyIsRefusedAndTheKeychainKept) {
  setenv("SKANVO_KEYCHAIN_KEY", std::string(64, '3').c_str(), 1);
  {
    SKKeychain keychain;
    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234"));
  }
  const std::string sealed = readFile(keychainFile());
  setenv("SKANVO_KEYCHAIN_KEY", std::string(64, '7').c_str(), 1);
  // The second run checks that the first refusal, and the write attempted after it, left nothing
  // behind that changes the outcome.
  for (int run = 0; run < 2; ++run) {
    SKKeychain keychain;
    auto read = keychain.genericPassword("SVAppLockScreen", "Skanvo");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, errSecNotAvailable);
    EXPECT_NE(read.error().message.find("SKANVO_KEYCHAIN_KEY"), std::string::npos) << read.error().message;
    // Had this write gone through, the file would be sealed under the second key and the first
    // secret lost.
    EXPECT_FALSE(keychain.setGenericPassword("other", "Skanvo", "x"));
  }
  EXPECT_TRUE(asideFiles().empty());
  EXPECT_EQ(readFile(keychainFile()), sealed);
  setenv("SKANVO_KEYCHAIN_KEY", std::string(64, '3').c_str(), 1);
  SKKeychain keychain;
  EXPECT_EQ(keychain.genericPassword("SVAppLockScreen", "Skanvo").value(), "1234");
  unsetenv("SKANVO_KEYCHAIN_KEY");
}

// A damaged file is set aside untouched; the keychain goes on empty and later writes never
// reach the set-aside file.
TEST_F(SKKeychainTest, UnreadableFileIsKeptAside) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> spoil;
  } cases[] = {
      {"flipped byte",
       [](const fs::path& file) {
         std::string bytes = readFile(file);
         // Flipping one bit always changes the byte while the length stays the same, so only a
         // check of the content can notice it.
         bytes[bytes.size() / 2] ^= 0x40;
         writeFile(file, bytes);
       }},
      {"truncated", [](const fs::path& file) { writeFile(file, readFile(file).substr(0, 20)); }},
      {"not a keychain", [](const fs::path& file) { writeFile(file, "plain text"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's set-aside file, so that exactly one is expected below. The key
    // file goes too, and the keychain has to make the missing folders again.
    fs::remove_all(home_);
    fs::remove_all(config_);
    unsetenv("SKANVO_KEYCHAIN_KEY");
    {
      SKKeychain keychain;
      ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "1234"));
    }
    c.spoil(keychainFile());
    // Taken before the keychain opens the file, because opening moves it away.
    const std::string spoiled = readFile(keychainFile());

    SKKeychain keychain;
    auto read = keychain.genericPassword("SVAppLockScreen", "Skanvo");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), spoiled);
    EXPECT_NE(logText().find("unreadable"), std::string::npos);

    ASSERT_TRUE(keychain.setGenericPassword("SVAppLockScreen", "Skanvo", "9999"));
    // The path found before the write is read again: the new secret must go into a fresh file, not
    // the set-aside one.
    EXPECT_EQ(readFile(aside[0]), spoiled);
    SKKeychain reopened;
    EXPECT_EQ(reopened.genericPassword("SVAppLockScreen", "Skanvo").value(), "9999");
  }
}

TEST_F(SKKeychainTest, ConcurrentWritersLoseNothing) {
  // One object is shared by all the threads, so this covers locking within a keychain; separate
  // objects on one file are tested below.
  SKKeychain keychain;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&keychain, t] {
      // Each thread writes its own accounts, "0-0" to "3-9", 40 in all. No write replaces another,
      // so a missing account means a lost update. A failed ASSERT here ends only its own thread's
      // loop.
      for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(keychain.setGenericPassword("svc", std::to_string(t) + "-" + std::to_string(i),
                                                "secret"));
    });
  for (auto& thread : threads) thread.join();
  SKKeychain reopened;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_TRUE(reopened.genericPassword("svc", std::to_string(t) + "-" + std::to_string(i))
                      .value()
                      .has_value());
}

// Two keychain objects on one file stand for two runs sharing the app home: each read its items
// before the other wrote, and neither change may undo the other's.
TEST_F(SKKeychainTest, RunsSharingTheFileKeepEachOthersItems) {
  SKKeychain first;
  SKKeychain second;
  ASSERT_TRUE(first.setGenericPassword("svc", "kept", "old"));
  // The lookup makes the second object read the file while it holds only "kept". Its later writes
  // must build on what the first has added since, or "a" would vanish.
  ASSERT_FALSE(second.genericPassword("svc", "a").value().has_value());  // read before the others wrote

  ASSERT_TRUE(first.setGenericPassword("svc", "a", "secret a"));
  ASSERT_TRUE(second.setGenericPassword("svc", "b", "secret b"));
  ASSERT_TRUE(second.setInternetPassword(webdavItem("joe", "pw")));
  ASSERT_TRUE(first.deleteGenericPassword("svc", "kept").value());

  struct Case {
    const char* account;
    std::optional<std::string> secret;
  } cases[] = {{"a", "secret a"}, {"b", "secret b"}, {"kept", std::nullopt}};
  // Both objects must agree, including the one that did not make the last change: "kept" was
  // deleted through the first and must be gone for the second too.
  for (SKKeychain* keychain : {&first, &second}) {
    for (const auto& c : cases) EXPECT_EQ(keychain->genericPassword("svc", c.account).value(), c.secret) << c.account;
    EXPECT_EQ(keychain->allInternetPasswordItems().value().size(), 1u);
  }
}

// Two keychain objects counting on one file stand for runs counting failed attempts at once:
// each step reads what the other wrote, so no count is lost; a nullopt result removes the item.
TEST_F(SKKeychainTest, UpdatesFromTwoRunsLoseNoStep) {
  SKKeychain first;
  SKKeychain second;
  // An absent item counts as zero, so the first step stores "1", and "7" would become "8". The
  // callback must work from the value it is handed, not from one read earlier.
  auto increment = [](const std::optional<std::string>& now) {
    return std::optional<std::string>(std::to_string(now ? std::stoi(*now) + 1 : 1));
  };
  std::vector<std::thread> threads;
  for (SKKeychain* keychain : {&first, &second})
    threads.emplace_back([keychain, increment] {
      // Two threads of ten steps must end at 20. If both read "4" and both stored "5", the total
      // would fall short.
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(keychain->updateGenericPassword("svc", "count", increment));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first.genericPassword("svc", "count").value(), "20");
  ASSERT_TRUE(second.updateGenericPassword("svc", "count", [](const auto&) { return std::nullopt; }));
  EXPECT_EQ(first.genericPassword("svc", "count").value(), std::nullopt);
}

TEST_F(SKKeychainTest, NonTextFieldsAreRefusedWithoutChangingTheFile) {
  SKKeychain keychain;
  ASSERT_TRUE(keychain.setGenericPassword("svc", "acct", "one"));
  // The bytes 0xff and 0xfe never occur in UTF-8, so this account name is not text. Secrets may
  // hold such bytes; names may not.
  auto bad = keychain.setGenericPassword("svc", std::string("\xff\xfe", 2), "two");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, errSecParam);
  // Reads from disk, to show that the refused call did not damage the item already stored.
  SKKeychain reopened;
  EXPECT_EQ(reopened.genericPassword("svc", "acct").value(), "one");
}

}  // namespace
