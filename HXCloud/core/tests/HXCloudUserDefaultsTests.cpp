#include <gtest/gtest.h>

#include <thread>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"

namespace {

std::vector<std::string> emails(const std::vector<HXCloudAccountPtr>& accounts) {
  std::vector<std::string> out;
  for (const auto& account : accounts) out.push_back(account->email());
  return out;
}

}  // namespace

TEST(HXCloudUserDefaults, NothingStored) {
  TempHome home;
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  EXPECT_FALSE(HXCloudUserDefaults::hasAccountsWithAutoUpload());
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox}), std::nullopt);
  NSUserDefaults::standardUserDefaults()->setObjectForKey("garbage", kHXCloudAccountsDefaultsKey);
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox}), std::nullopt);
  // A malformed value is replaced by the first save.
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("1", "a@x.org", HXCloudService::box));
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), 1u);
}

TEST(HXCloudUserDefaults, SortsByServiceThenEmailAndFiltersServices) {
  TempHome home;
  HXCloudAccount box("b1", "a@box.org", HXCloudService::box);
  box.setShouldAutoUpload(true);
  HXCloudUserDefaults::saveCloudAccount(box);
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("d1", "zed@x.org", HXCloudService::dropbox));
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("d2", "Zed@x.org", HXCloudService::dropbox));
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("g1", "m@x.org", HXCloudService::googleDrive));
  HXCloudUserDefaults::saveCloudAccount(HXCloudWebDAVAccount("dav", "https://d", "443"));

  EXPECT_EQ(emails(HXCloudUserDefaults::loadAllAccounts(false)),
            (std::vector<std::string>{"m@x.org", "Zed@x.org", "zed@x.org", "a@box.org", "dav"}));
  EXPECT_EQ(emails(HXCloudUserDefaults::loadAllAccounts(true)), (std::vector<std::string>{"a@box.org"}));
  EXPECT_TRUE(HXCloudUserDefaults::hasAccountsWithAutoUpload());
  // A saved WebDAV entry comes back whatever services were asked for, in its own class.
  auto dropboxOnly = HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox});
  ASSERT_TRUE(dropboxOnly);
  EXPECT_EQ(emails(*dropboxOnly), (std::vector<std::string>{"Zed@x.org", "zed@x.org", "dav"}));
  EXPECT_NE(std::dynamic_pointer_cast<HXCloudWebDAVAccount>(dropboxOnly->back()), nullptr);
}

TEST(HXCloudUserDefaults, SaveReplacesRemoveDeletesAndUnreadableEntriesStay) {
  TempHome home;
  auto defaults = NSUserDefaults::standardUserDefaults();
  PlistDictionary odd{{"userid", "x"}, {"accountname", "odd@x.org"}, {"cloudservicerawvalue", 9}};
  defaults->setObjectForKey(PlistDictionary{{"HX_Odd_x", odd}}, kHXCloudAccountsDefaultsKey);

  HXCloudAccount account("d1", "a@x.org", HXCloudService::dropbox);
  HXCloudUserDefaults::saveCloudAccount(account);
  account.setDisplayName("Work");
  HXCloudUserDefaults::saveCloudAccount(account);
  auto stored = *defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["HX_Odd_x"], PlistValue(odd));
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).at(0)->displayName(), "Work");

  auto writes = defaults->writeCount();
  HXCloudAccount stranger("zz", "s@x.org", HXCloudService::box);
  HXCloudUserDefaults::removeCloudAccount(&stranger);
  HXCloudUserDefaults::removeCloudAccount(nullptr);
  EXPECT_EQ(defaults->writeCount(), writes);

  HXCloudUserDefaults::removeCloudAccount(&account);
  stored = *defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.count("HX_Odd_x"));
}

TEST(HXCloudUserDefaults, AnErrorUpdateNeverBringsBackARemovedAccountNorUndoesOtherChanges) {
  TempHome home;
  HXCloudAccount account("b1", "a@x.org", HXCloudService::box);
  EXPECT_FALSE(HXCloudUserDefaults::updateCloudAccountError(account));
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  HXCloudUserDefaults::saveCloudAccount(account);
  // The user switches automatic upload on while a check of the older copy is under way.
  HXCloudAccount changed = *HXCloudUserDefaults::loadAllAccounts(false).at(0);
  changed.setShouldAutoUpload(true);
  HXCloudUserDefaults::saveCloudAccount(changed);
  account.setError(HXCloudError::make(HXCloudError::ErrorCode::authentication));
  EXPECT_TRUE(HXCloudUserDefaults::updateCloudAccountError(account));
  auto saved = HXCloudUserDefaults::loadAllAccounts(false).at(0);
  EXPECT_TRUE(saved->shouldAutoUpload());
  ASSERT_NE(saved->error(), nullptr);
  account.setError(nullptr);
  EXPECT_TRUE(HXCloudUserDefaults::updateCloudAccountError(account));
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).at(0)->error(), nullptr);
  HXCloudUserDefaults::removeCloudAccount(&account);
  EXPECT_FALSE(HXCloudUserDefaults::updateCloudAccountError(account));
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
}

TEST(HXCloudUserDefaults, LookupByEmailAndTypeIsExactAndCopiesEverything) {
  TempHome home;
  HXCloudAccount account("d1", "Ann@x.org", HXCloudService::dropbox);
  account.setOnlyWifiUpload(false);
  account.setError(HXCloudError::make(HXCloudError::ErrorCode::missingFolder));
  HXCloudUserDefaults::saveCloudAccount(account);
  HXCloudUserDefaults::saveCloudAccount(HXCloudWebDAVAccount("dav", "https://d", "443"));

  auto found = HXCloudAccount::initWithEmailServiceType("Ann@x.org", "dropbox");
  ASSERT_NE(found, nullptr);
  EXPECT_FALSE(found->onlyWifiUpload());
  EXPECT_EQ(found->toDict(), account.toDict());
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("ann@x.org", "dropbox"), nullptr);
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("Ann@x.org", "box"), nullptr);
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("Ann@x.org", "Dropbox"), nullptr);
  auto dav = HXCloudAccount::initWithEmailServiceType("dav", "web_dav");
  ASSERT_NE(dav, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<HXCloudWebDAVAccount>(dav), nullptr);
}

TEST(HXCloudUserDefaults, ConcurrentSavesKeepEveryAccount) {
  TempHome home;
  constexpr int kThreads = 8, kPerThread = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        HXCloudUserDefaults::saveCloudAccount(HXCloudAccount(id, id + "@x.org", HXCloudService::box));
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), static_cast<std::size_t>(kThreads * kPerThread));
  // And they are on disk, not only in memory.
  NSUserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), static_cast<std::size_t>(kThreads * kPerThread));
}
