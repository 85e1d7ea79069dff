#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/tests/ScopedHome.h"

namespace fs = std::filesystem;

namespace {

class NSUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { NSUserDefaults::resetStandardUserDefaults(); }
  void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }

  fs::path defaultsFile() const { return home.path() / "Library" / "Preferences" / "com.halvorix.Skanvo.json"; }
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
  defaults->registerDefaults({{"Flag", "YES"}, {"Count", "12"}, {"Ratio", 0.75}, {"Int", 3}, {"Name", "Scan"}});
  EXPECT_TRUE(defaults->boolForKey("Flag"));
  EXPECT_EQ(defaults->integerForKey("Count"), 12);
  EXPECT_EQ(defaults->integerForKey("Ratio"), 0);
  EXPECT_EQ(defaults->stringForKey("Int"), "3");
  EXPECT_TRUE(defaults->boolForKey("Int"));
  EXPECT_EQ(defaults->arrayForKey("Name"), std::nullopt) << "a string is not an array";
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
  EXPECT_EQ(stored, (PlistDictionary{{"SVDefaultProcessingOption", 5}}));

  // The persistent value wins over the registered one, and removing it uncovers the registered one.
  defaults->setIntegerForKey(1, "DefaultPaperSize");
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 1);
  defaults->removeObjectForKey("DefaultPaperSize");
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 2);
  EXPECT_EQ(fileContents().count("DefaultPaperSize"), 0u);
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
  defaults->setObjectForKey(PlistValue(data), "FileSize");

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
  defaults->setValuesForKeys({{"SharingFormat", PlistValue()}, {"DefaultPaperSize", 2}, {"ShowGridLayout", false}});
  EXPECT_EQ(defaults->writeCount(), 2u);
  EXPECT_EQ(fileContents(), (PlistDictionary{{"DefaultPaperSize", 2}, {"ShowGridLayout", false}}));
  defaults->setValuesForKeys({{"DefaultPaperSize", 2}, {"NeverSet", PlistValue()}});
  EXPECT_EQ(defaults->writeCount(), 2u) << "nothing changed";
}

TEST_F(NSUserDefaultsTest, CorruptFileIsKeptAsideAndDefaultsStillWork) {
  fs::create_directories(defaultsFile().parent_path());
  const std::string garbage = "{\"OpenToCamera\": tru";
  std::ofstream(defaultsFile()) << garbage;

  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->registerDefaults({{"OpenToCamera", false}});
  EXPECT_FALSE(defaults->boolForKey("OpenToCamera"));

  auto names = NSFileManager::contentsOfDirectoryAtPath(defaultsFile().parent_path());
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 1u);
  const std::string& aside = names->front();
  EXPECT_EQ(aside.rfind("com.halvorix.Skanvo.json.corrupt-", 0), 0u) << aside;
  auto kept = NSFileManager::contentsAtPath(defaultsFile().parent_path() / aside);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);

  defaults->setBoolForKey(true, "OpenToCamera");
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(fileContents(), (PlistDictionary{{"OpenToCamera", true}}));
  kept = NSFileManager::contentsAtPath(defaultsFile().parent_path() / aside);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage) << "the corrupt copy is never overwritten";
}

TEST_F(NSUserDefaultsTest, AFileHoldingNoDictionaryCountsAsCorrupt) {
  fs::create_directories(defaultsFile().parent_path());
  std::ofstream(defaultsFile()) << "[1, 2, 3]";
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  EXPECT_FALSE(fs::exists(defaultsFile()));
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(defaultsFile().parent_path())->size(), 1u);
}

TEST_F(NSUserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) defaults->setIntegerForKey(i, "k" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(fileContents().size(), 100u);
}
