/*
 * Checks the HXCloud texts at both ends: what the accessors return at run time, and the English
 * strings file inside the bundle they load from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXCloud/core/HXCloudString.h"
#include "platform/locale/NSBundle.h"

TEST(HXCloudString, TextsComeFromTheBundleAndEndAsDesigned) {
  ASSERT_NE(HXCLOUD_BUNDLE(), nullptr) << BUNDLE_PATH();
  EXPECT_TRUE(BUNDLE_PATH().ends_with("/HXCloud.bundle"));
  EXPECT_EQ(HXCloudString::UPLOAD_ERROR(), "Upload Error");
  EXPECT_EQ(HXCloudString::SELECT_DEFAULT_FOLDER(), "Upload Here");
  EXPECT_FALSE(HXCloudString::GENERIC_ERROR().ends_with("."));
  EXPECT_TRUE(HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR().ends_with("."));
  EXPECT_TRUE(HXCloudString::DOCUMENT_UPLOAD_FAILED_CONNECTION().ends_with("."));
  // The stored text is returned from then on.
  EXPECT_EQ(&HXCloudString::CANCEL(), &HXCloudString::CANCEL());
}

TEST(HXCloudString, ShippedEnglishTableMapsEveryTextToItself) {
  std::ifstream in(std::filesystem::path(BUNDLE_PATH()) / "en.lproj" / "Localizable.strings");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto table = NSBundle::parseStringsData(bytes);
  // Stops the test here, because table is dereferenced below.
  ASSERT_TRUE(table.ok());
  std::vector<std::string> texts;
// Expands each table entry into one accessor call and ignores its key, so new entries join the
// checks without edits here.
#define HXCLOUD_STRING(name, key) texts.push_back(HXCloudString::name());
#include "HXCloud/core/HXCloudStringTable.inc"
#undef HXCLOUD_STRING
  // Adding or removing an entry means changing this 43; the next check then fails unless the
  // strings file changed too.
  EXPECT_EQ(texts.size(), 43u);
  EXPECT_EQ(table->size(), texts.size());
  for (const auto& text : texts) {
    auto found = table->find(text);
    ASSERT_NE(found, table->end()) << text;
    EXPECT_EQ(found->second, text);
  }
}
