/*
 * Runs NSUserDefaults against real JSON files in a temporary home, first through the shared
 * standard instance and then through pairs of objects opened on one file. Reads prefer persistent
 * values and fall back on registered ones. A change is merged into what the file currently holds
 * and saved at once, or stays pending while another writer holds the file. The tests compare
 * values read through the object with the file contents and with writeCount, which shows whether a
 * call really led to a save.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/tests/ScopedHome.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest calls SetUp after the members are built and TearDown before they are destroyed, so
// both resets happen while home still has SKANVO_HOME pointing at its folder. Without them, the
// shared instance of one test would carry its values and file path into the next.
class NSUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { NSUserDefaults::resetStandardUserDefaults(); }
  void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }

  fs::path defaultsFile() const { return home.path() / "Library" / "Preferences" / "com.halvorix.Skanvo.json"; }
  // Reads the disk without going through NSUserDefaults. A missing file, broken JSON and a top
  // level that is not a dictionary all come back empty, so tests that must tell these apart also
  // look at the path.
  PlistDictionary fileContents() const {
    auto bytes = NSFileManager::contentsAtPath(defaultsFile());
    if (!bytes) return {};
    auto value = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()));
    return value && value->asDictionary() ? *value->asDictionary() : PlistDictionary{};
  }

  ScopedHome home;
};

}  // namespace

TEST_F(NSUserDefaultsTest, AbsentKeysReadAsFalseZeroAndNothing) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->objectForKey("Missing").isNull());
  EXPECT_FALSE(defaults->boolForKey("Missing"));
  EXPECT_EQ(defaults->integerForKey("Missing"), 0);
  EXPECT_EQ(defaults->doubleForKey("Missing"), 0.0);
  EXPECT_EQ(defaults->floatForKey("Missing"), 0.0f);
  EXPECT_EQ(defaults->stringForKey("Missing"), std::nullopt);
  EXPECT_EQ(defaults->arrayForKey("Missing"), std::nullopt);
  EXPECT_EQ(defaults->dictionaryForKey("Missing"), std::nullopt);
  EXPECT_EQ(defaults->dataForKey("Missing"), std::nullopt);
  EXPECT_EQ(defaults->writeCount(), 0u);
  EXPECT_FALSE(fs::exists(defaultsFile())) << "reading creates no file";
}

TEST_F(NSUserDefaultsTest, TypedReadsConvertAsThePlatformDoes) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Registered strings take part in conversion: "YES" reads as true and "12" as 12.
  defaults->registerDefaults({{"Flag", "YES"}, {"Count", "12"}, {"Ratio", 0.75}, {"Int", 3}, {"Name", "Scan"}});
  EXPECT_TRUE(defaults->boolForKey("Flag"));
  EXPECT_EQ(defaults->integerForKey("Count"), 12);
  // 0.75 is cut to 0; rounding would give 1.
  EXPECT_EQ(defaults->integerForKey("Ratio"), 0);
  EXPECT_EQ(defaults->stringForKey("Int"), "3");
  EXPECT_TRUE(defaults->boolForKey("Int"));
  EXPECT_EQ(defaults->arrayForKey("Name"), std::nullopt) << "a string is not an array";
  // Text that is no number reads as 0, just like an absent key.
  EXPECT_EQ(defaults->integerForKey("Name"), 0);
}

TEST_F(NSUserDefaultsTest, RegistrationDomainIsNeverWritten) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->registerDefaults({{"OpenToCamera", true}, {"DefaultPaperSize", 2}});
  EXPECT_TRUE(defaults->boolForKey("OpenToCamera"));
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 2);

  defaults->setIntegerForKey(5, "SVDefaultProcessingOption");
  ASSERT_TRUE(defaults->synchronize());
  PlistDictionary stored = fileContents();
  // The two registered values are absent although the file has just been saved, so they live in
  // memory alone.
  EXPECT_EQ(stored, (PlistDictionary{{"SVDefaultProcessingOption", 5}}));

  // The persistent value wins over the registered one, and removing it uncovers the registered one.
  defaults->setIntegerForKey(1, "DefaultPaperSize");
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 1);
  defaults->removeObjectForKey("DefaultPaperSize");
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 2);
  // There is no synchronize() in between, so the removal must have reached the disk by the time
  // removeObjectForKey returned.
  EXPECT_EQ(fileContents().count("DefaultPaperSize"), 0u);
  // The merged view includes registered keys, even one that was never stored.
  EXPECT_EQ(defaults->dictionaryRepresentation().at("OpenToCamera"), PlistValue(true));
}

TEST_F(NSUserDefaultsTest, ValuesPersistAcrossReset) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  PlistData data = {1, 2, 3};
  defaults->setBoolForKey(true, "PasswordStyle");
  defaults->setDoubleForKey(0.6, "Quality");
  defaults->setFloatForKey(1.5f, "Scale");
  defaults->setObjectForKey(PlistValue("Medium"), "Preset");
  defaults->setObjectForKey(PlistValue(PlistArray{"a", 2}), "Tags");
  defaults->setObjectForKey(PlistValue(PlistDictionary{{"k", "v"}}), "Nested");
  // JSON has no type for raw bytes, so this checks that the stored form is recognised as data
  // again after loading.
  defaults->setObjectForKey(PlistValue(data), "FileSize");

  // Makes the next call build a new instance from the file. The local pointer keeps the old one
  // alive, so the new object cannot reuse its address and the pointer comparison below is
  // reliable.
  NSUserDefaults::resetStandardUserDefaults();
  auto again = NSUserDefaults::standardUserDefaults();
  ASSERT_NE(again.get(), defaults.get());
  EXPECT_TRUE(again->boolForKey("PasswordStyle"));
  EXPECT_DOUBLE_EQ(again->doubleForKey("Quality"), 0.6);
  EXPECT_FLOAT_EQ(again->floatForKey("Scale"), 1.5f);
  EXPECT_EQ(again->stringForKey("Preset"), "Medium");
  EXPECT_EQ(again->arrayForKey("Tags"), (PlistArray{"a", 2}));
  EXPECT_EQ(again->dictionaryForKey("Nested"), (PlistDictionary{{"k", "v"}}));
  EXPECT_EQ(again->dataForKey("FileSize"), data);
}

TEST_F(NSUserDefaultsTest, StoringAnUnchangedValueWritesNothing) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setIntegerForKey(3, "SharingFormat");
  EXPECT_EQ(defaults->writeCount(), 1u);
  defaults->setIntegerForKey(3, "SharingFormat");
  // The same value through the general setter is no change either, and neither is removing a key
  // that is not there.
  defaults->setObjectForKey(PlistValue(3), "SharingFormat");
  defaults->removeObjectForKey("NeverSet");
  EXPECT_EQ(defaults->writeCount(), 1u);
  defaults->setBoolForKey(true, "SharingFormat");  // a different kind is a change
  EXPECT_EQ(defaults->writeCount(), 2u);
  defaults->removeObjectForKey("SharingFormat");
  EXPECT_EQ(defaults->writeCount(), 3u);
}

TEST_F(NSUserDefaultsTest, ValuesSetTogetherAreWrittenOnce) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setIntegerForKey(3, "SharingFormat");
  // A null value in the batch removes its key, so SharingFormat goes while the other two are
  // stored. The count reaches 2: one write for the set above and one for the whole batch.
  defaults->setValuesForKeys({{"SharingFormat", PlistValue()}, {"DefaultPaperSize", 2}, {"ShowGridLayout", false}});
  EXPECT_EQ(defaults->writeCount(), 2u);
  EXPECT_EQ(fileContents(), (PlistDictionary{{"DefaultPaperSize", 2}, {"ShowGridLayout", false}}));
  // Equal values and the removal of an absent key leave the batch without any change, so no save
  // follows.
  defaults->setValuesForKeys({{"DefaultPaperSize", 2}, {"NeverSet", PlistValue()}});
  EXPECT_EQ(defaults->writeCount(), 2u) << "nothing changed";
}

TEST_F(NSUserDefaultsTest, CorruptFileIsKeptAsideAndDefaultsStillWork) {
  // The stream does not create folders, and its failure would go unnoticed.
  fs::create_directories(defaultsFile().parent_path());
  // Cut off inside the word true, so it cannot be parsed.
  const std::string garbage = "{\"OpenToCamera\": tru";
  std::ofstream(defaultsFile()) << garbage;

  // The damaged file has to be in place before this first use of the shared instance, which loads
  // it.
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->registerDefaults({{"OpenToCamera", false}});
  EXPECT_FALSE(defaults->boolForKey("OpenToCamera"));

  auto names = NSFileManager::contentsOfDirectoryAtPath(defaultsFile().parent_path());
  ASSERT_TRUE(names);
  // One entry means that the file was moved, not copied, so its normal name is free for the next
  // save.
  ASSERT_EQ(names->size(), 1u);
  const std::string& aside = names->front();
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the name is left open.
  EXPECT_EQ(aside.rfind("com.halvorix.Skanvo.json.corrupt-", 0), 0u) << aside;
  auto kept = NSFileManager::contentsAtPath(defaultsFile().parent_path() / aside);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);

  defaults->setBoolForKey(true, "OpenToCamera");
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(fileContents(), (PlistDictionary{{"OpenToCamera", true}}));
  // Read again after a save, since that save creates a new file next to the one set aside.
  kept = NSFileManager::contentsAtPath(defaultsFile().parent_path() / aside);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage) << "the corrupt copy is never overwritten";
}

TEST_F(NSUserDefaultsTest, AFileHoldingNoDictionaryCountsAsCorrupt) {
  fs::create_directories(defaultsFile().parent_path());
  // Valid JSON, but an array at the top level, where only a dictionary is accepted.
  std::ofstream(defaultsFile()) << "[1, 2, 3]";
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  EXPECT_FALSE(fs::exists(defaultsFile()));
  // The single entry left is the rejected file under its new name, as the line above shows the
  // original name gone.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(defaultsFile().parent_path())->size(), 1u);
}

TEST_F(NSUserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Four threads with 25 keys each, such as k2-7, make 100 distinct entries. A save built from
      // a stale copy would drop another thread's key and lower the count.
      for (int i = 0; i < 25; ++i) defaults->setIntegerForKey(i, "k" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(fileContents().size(), 100u);
}

// Two objects on one file stand in for two runs of the program sharing an app home: each loaded
// the file before the other wrote.
class SharedDefaultsFileTest : public NSUserDefaultsTest {
 protected:
  // A path apart from the standard file, so the shared instance plays no part and each object is
  // built directly on this file.
  fs::path file() const { return home.path() / "shared.json"; }
  PlistDictionary stored() const {
    auto bytes = NSFileManager::contentsAtPath(file());
    if (!bytes) return {};
    auto value = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()));
    return value && value->asDictionary() ? *value->asDictionary() : PlistDictionary{};
  }
  // Call this before constructing the objects that should load the contents. ASSERT_TRUE leaves
  // just this helper, so after a failed write the test records the failure and goes on.
  void seed(const PlistDictionary& contents) {
    ASSERT_TRUE(NSFileManager::writeDataAtomically(file(), PlistValue(contents).toJSONString()));
  }
};

TEST_F(SharedDefaultsFileTest, RunsChangingDifferentKeysKeepBothChanges) {
  seed({{"Shared", "start"}, {"Untouched", 1}});
  // Both objects load the seed here, before any change, so each one's copy goes stale once the
  // other saves.
  NSUserDefaults first(file());
  NSUserDefaults second(file());

  first.setBoolForKey(false, "WifiOnly");
  second.setIntegerForKey(7, "SharingFormat");
  first.removeObjectForKey("Shared");
  second.setObjectForKey(PlistValue("late"), "Other");  // written after the removal, from an older copy

  // Saving second's whole copy would bring Shared back, because that copy was loaded before first
  // removed it. Only the changed keys may be applied to the file's current contents.
  EXPECT_EQ(stored(), (PlistDictionary{{"Untouched", 1}, {"WifiOnly", false}, {"SharingFormat", 7}, {"Other", "late"}}));
  // Each also sees what the other saved, and not what the other removed.
  EXPECT_EQ(first.integerForKey("SharingFormat"), 7);
  EXPECT_EQ(second.objectForKey("WifiOnly"), PlistValue(false));
  EXPECT_TRUE(second.objectForKey("Shared").isNull());
}

TEST_F(SharedDefaultsFileTest, UpdatesOfDifferentEntriesOfOneDictionaryKeepBoth) {
  seed({{"accounts", PlistDictionary{{"box", PlistDictionary{{"wifi", true}}},
                                     {"webdav", PlistDictionary{{"wifi", true}}}}}});
  NSUserDefaults first(file());
  NSUserDefaults second(file());
  // Makes an updater that replaces one entry and keeps the rest of the dictionary it is handed. It
  // works from current, not from a copy taken earlier, so it can be applied to newer contents.
  // Captures are by value because the returned lambda outlives the arguments.
  auto setEntry = [](const std::string& entry, const PlistValue& value) {
    return [entry, value](const PlistValue& current) {
      PlistDictionary accounts = current.asDictionary() ? *current.asDictionary() : PlistDictionary{};
      accounts[entry] = value;
      return PlistValue(accounts);
    };
  };

  // After this save, first still holds the old webdav entry with wifi true. Its own update below
  // must build on the file, or it would undo this one.
  second.updateObjectForKey("accounts", setEntry("webdav", PlistDictionary{{"wifi", false}}));
  PlistValue held = first.updateObjectForKey("accounts", setEntry("box", PlistDictionary{{"wifi", true}, {"token", "t"}}));

  PlistDictionary expected{{"box", PlistDictionary{{"wifi", true}, {"token", "t"}}},
                           {"webdav", PlistDictionary{{"wifi", false}}}};
  EXPECT_EQ(stored(), (PlistDictionary{{"accounts", expected}}));
  EXPECT_EQ(held, PlistValue(expected)) << "the updater gets the merged value back";
}

TEST_F(SharedDefaultsFileTest, AWriteThatCouldNotBeMadeIsRetriedOntoTheFreshFile) {
  seed({{"accounts", PlistDictionary{}}});
  NSUserDefaults first(file());
  NSUserDefaults second(file());
  // A short limit lets the blocked writes below give up quickly.
  first.setLockTimeout(std::chrono::milliseconds(50));

  // Another writer holds the file for longer than `first` waits.
  NSFileCoordinator coordinator;
  // The file stays held for as long as this block runs. The inner thread is joined inside it, so
  // both of its attempts end before the file is released.
  auto held = coordinator.coordinateWritingItemAtURL(URL::fileURLWithPath(file().string()), [&](const URL&) {
    std::thread([&] {
      first.setIntegerForKey(1, "Pending");
      // The updater may run more than once: here for the value seen in memory, and again when the
      // pending change is finally saved.
      first.updateObjectForKey("accounts", [](const PlistValue& current) {
        PlistDictionary accounts = current.asDictionary() ? *current.asDictionary() : PlistDictionary{};
        accounts["box"] = "mine";
        return PlistValue(accounts);
      });
    }).join();
  });
  ASSERT_TRUE(held);
  EXPECT_EQ(stored(), (PlistDictionary{{"accounts", PlistDictionary{}}})) << "nothing of `first` was written";
  EXPECT_EQ(first.integerForKey("Pending"), 1) << "the pending change is seen here meanwhile";
  EXPECT_EQ(first.writeCount(), 0u);

  // Saved while first still has its changes pending, so the file moves on from what first last
  // saw.
  second.updateObjectForKey("accounts", [](const PlistValue& current) {
    PlistDictionary accounts = current.asDictionary() ? *current.asDictionary() : PlistDictionary{};
    accounts["webdav"] = "theirs";
    return PlistValue(accounts);
  });
  second.setIntegerForKey(2, "Theirs");

  ASSERT_TRUE(first.synchronize());
  // The pending updater is applied to the newer dictionary that already holds webdav. Had its
  // earlier result, with box alone, been written as it stood, the entry "theirs" would be lost.
  EXPECT_EQ(stored(), (PlistDictionary{{"accounts", PlistDictionary{{"box", "mine"}, {"webdav", "theirs"}}},
                                       {"Pending", 1},
                                       {"Theirs", 2}}));
  EXPECT_EQ(first.writeCount(), 1u) << "both pending changes went in one write";
  // With nothing pending, synchronize() still reports success, and the count below shows that it
  // does not write the file again.
  EXPECT_TRUE(first.synchronize()) << "nothing is left pending";
  EXPECT_EQ(first.writeCount(), 1u);
}

TEST_F(SharedDefaultsFileTest, SettingWhatTheFileAlreadyHoldsWritesNothing) {
  NSUserDefaults first(file());
  NSUserDefaults second(file());
  second.setIntegerForKey(3, "SharingFormat");
  first.setIntegerForKey(3, "SharingFormat");  // `first` never held it, but the file does
  // first was built before the file had this key. Compared with its own copy the value would look
  // new, so the comparison has to be made with the file.
  EXPECT_EQ(first.writeCount(), 0u);
  EXPECT_EQ(stored(), (PlistDictionary{{"SharingFormat", 3}}));
}
