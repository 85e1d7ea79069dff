/*
 * Checks how accounts are named, written to a property-list dictionary and read back from it. The
 * tests build an account or a dictionary, pass it through toDict() or initWithDictionary(), and
 * compare fields or whole dictionaries. Malformed required entries must give no account, while
 * malformed optional ones must fall back to a default. The WebDAV case repeats the round trip for
 * the subclass with its server details.
 */
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"

namespace {

// The three required entries and nothing else. Tests change or erase one entry of a fresh copy, so
// a refusal can only come from that entry.
PlistDictionary baseDictionary() {
  return {{"userid", "u1"}, {"accountname", "ann@example.org"}, {"cloudservicerawvalue", 1}};
}

}  // namespace

// A key is "HX_", the service's name and the user id joined by underscores: Box with id "abc"
// gives "HX_Box_abc". Type lookup is case-sensitive, so "Dropbox" finds nothing while "dropbox"
// does.
TEST(HXCloudAccount, ServiceTableFacts) {
  HXCloudAccount drive("abc", "a@x.org", HXCloudService::googleDrive);
  HXCloudAccount box("abc", "a@x.org", HXCloudService::box);
  EXPECT_EQ(drive.key(), "HX_Google_Drive_abc");
  EXPECT_EQ(box.key(), "HX_Box_abc");
  EXPECT_EQ(HXCloudAccount("1", "e", HXCloudService::webDAV).key(), "HX_WebDAV_1");
  EXPECT_EQ(box.accountType(), "box");
  EXPECT_EQ(HXCloudAccount("1", "e", HXCloudService::oneNote).accountType(), "one_note");
  EXPECT_EQ(cloudServiceFromType("Dropbox"), std::nullopt);
  EXPECT_EQ(cloudServiceFromType("dropbox"), HXCloudService::dropbox);
  EXPECT_EQ(cloudServiceFromRawValue(7), std::nullopt);
  EXPECT_EQ(sessionClassNameForCloudService(HXCloudService::evernote), "HXCloudEvernoteSession");
  EXPECT_NE(drive.accountIcon(), nullptr);
}

TEST(HXCloudAccount, NewAccountDictionaryRoundTrips) {
  HXCloudAccount account("u1", "ann@example.org", HXCloudService::dropbox);
  EXPECT_EQ(account.displayName(), "ann@example.org");
  PlistDictionary dict = account.toDict();
  // Comparing the complete key list, not single entries, also proves that a new account writes
  // neither a folder nor an error entry.
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accountname", "cloudservicerawvalue", "displayname", "onlyuploadonwifi",
                                            "shouldAutoUpload", "userid"}));
  auto back = HXCloudAccount::initWithDictionary(dict);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toDict(), dict);
  EXPECT_TRUE(back->onlyWifiUpload());
  EXPECT_FALSE(back->shouldAutoUpload());
}

TEST(HXCloudAccount, DictionaryReadingRules) {
  // The raw value must be a true integer naming a service: 6 reads and 7 does not. Text "1" and
  // the Boolean true are refused although the integer 1 is accepted.
  struct Case { const char* what; PlistValue value; bool reads; } rawValues[] = {
      {"7", 7, false}, {"negative", -1, false}, {"digit text", "1", false}, {"bool", true, false}, {"6", 6, true}};
  for (const auto& c : rawValues) {
    auto dict = baseDictionary();
    dict["cloudservicerawvalue"] = c.value;
    EXPECT_EQ(HXCloudAccount::initWithDictionary(dict) != nullptr, c.reads) << c.what;
  }
  for (const char* required : {"userid", "accountname", "cloudservicerawvalue"}) {
    auto dict = baseDictionary();
    dict.erase(required);
    EXPECT_EQ(HXCloudAccount::initWithDictionary(dict), nullptr) << required;
  }

  // Wrongly typed optional entries are mixed with good ones in one dictionary, to show that each
  // falls back alone and the account still reads.
  auto dict = baseDictionary();
  dict["displayname"] = 5;             // not a string: the e-mail
  dict["onlyuploadonwifi"] = "NO";     // not a Boolean: true
  dict["shouldAutoUpload"] = true;
  dict["defaultuploadfolderinfo"] = "not a dictionary";
  dict["error"] = "missing_folder";
  auto account = HXCloudAccount::initWithDictionary(dict);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->displayName(), "ann@example.org");
  EXPECT_TRUE(account->onlyWifiUpload());
  EXPECT_TRUE(account->shouldAutoUpload());
  EXPECT_FALSE(account->uploadFolderInfo());
  ASSERT_NE(account->error(), nullptr);
  EXPECT_EQ(account->error()->errorCode(), HXCloudError::ErrorCode::missingFolder);

  // An unknown error string drops only the error; the account itself must still be returned, as
  // the call through the pointer requires.
  dict["error"] = "gone_code";
  EXPECT_EQ(HXCloudAccount::initWithDictionary(dict)->error(), nullptr);
}

TEST(HXCloudAccount, FolderAndErrorAreWrittenOnlyWhenPresent) {
  HXCloudAccount account("u1", "ann@example.org", HXCloudService::box);
  PlistDictionary folder{{"uploadFolderId", "42"}, {"uploadFolderName", "Scans"}, {"uploadFolderPath", "/Scans"}};
  account.setUploadFolderInfo(folder);
  account.setError(HXCloudError::make(HXCloudError::ErrorCode::authentication));
  auto dict = account.toDict();
  EXPECT_EQ(dict["defaultuploadfolderinfo"], PlistValue(folder));
  EXPECT_EQ(dict["error"], PlistValue("authentication"));
}

TEST(HXCloudWebDAVAccount, DictionaryKeepsServerDetailsAndUsername) {
  HXCloudWebDAVAccount account("joe", "https://dav.example.org", "8443");
  account.setLabel("Office");
  // The changed e-mail must not reach the dictionary: "accountname" is written from the username,
  // so the account read back has "joe" as its e-mail too.
  account.setEmail("changed@example.org");
  EXPECT_EQ(account.cloudService(), HXCloudService::webDAV);
  // The generated id has the length of a UUID's text, 32 hex digits and 4 hyphens, and
  // upper-casing it must change nothing.
  EXPECT_EQ(account.userId().size(), 36u);
  EXPECT_EQ(account.userId(), [&] { std::string up = account.userId(); for (auto& ch : up) ch = std::toupper(ch); return up; }());
  auto dict = account.toDict();
  EXPECT_EQ(dict["accountname"], PlistValue("joe"));
  auto back = HXCloudWebDAVAccount::initWithDictionary(dict);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->username(), "joe");
  EXPECT_EQ(back->url(), "https://dav.example.org");
  EXPECT_EQ(back->port(), "8443");
  EXPECT_EQ(back->label(), "Office");
  EXPECT_EQ(back->email(), "joe");
  EXPECT_EQ(back->userId(), account.userId());

  dict.erase("userid");
  EXPECT_EQ(HXCloudWebDAVAccount::initWithDictionary(dict), nullptr);
  // A WebDAV account never gets a session from the account itself.
  EXPECT_EQ(std::make_shared<HXCloudWebDAVAccount>("joe", "u", "1")->sessionForAccount(), nullptr);
}
