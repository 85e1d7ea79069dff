/*
 * Checks how HXCloudUserDefaults saves, sorts, finds, updates and removes cloud accounts, which
 * share one dictionary in the user defaults. Tests work in a temporary home, and some put raw
 * values into the dictionary to see how unreadable data is treated. Resetting the standard
 * defaults drops what is in memory, so that the next load shows what reached the disk. The last
 * two tests are a pair: the second starts the first as a child process, and two pipes fix the
 * order in which they load and save.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TestChild.h"

namespace {

// Keeps the order of the accounts, so comparing the result also checks the sorting.
std::vector<std::string> emails(const std::vector<HXCloudAccountPtr>& accounts) {
  std::vector<std::string> out;
  for (const auto& account : accounts) out.push_back(account->email());
  return out;
}

}  // namespace

// With nothing readable stored, loadAllAccounts gives an empty list while loadAccounts gives
// nullopt, so callers must handle both forms.
TEST(HXCloudUserDefaults, NothingStored) {
  TempHome home;
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  EXPECT_FALSE(HXCloudUserDefaults::hasAccountsWithAutoUpload());
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox}), std::nullopt);
  // A string where a dictionary is expected counts as nothing stored.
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
  // Only the box account had automatic upload switched on, so the filtered list holds it alone.
  EXPECT_EQ(emails(HXCloudUserDefaults::loadAllAccounts(true)), (std::vector<std::string>{"a@box.org"}));
  EXPECT_TRUE(HXCloudUserDefaults::hasAccountsWithAutoUpload());
  // A saved WebDAV entry comes back whatever services were asked for, in its own class.
  auto dropboxOnly = HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox});
  ASSERT_TRUE(dropboxOnly);
  EXPECT_EQ(emails(*dropboxOnly), (std::vector<std::string>{"Zed@x.org", "zed@x.org", "dav"}));
  // WebDAV sorts last, which is why back() is the entry to test.
  EXPECT_NE(std::dynamic_pointer_cast<HXCloudWebDAVAccount>(dropboxOnly->back()), nullptr);
}

TEST(HXCloudUserDefaults, SaveReplacesRemoveDeletesAndUnreadableEntriesStay) {
  TempHome home;
  auto defaults = NSUserDefaults::standardUserDefaults();
  // No account can be made from service value 9, so loading skips this entry, but saving and
  // removing others must leave it in place.
  PlistDictionary odd{{"userid", "x"}, {"accountname", "odd@x.org"}, {"cloudservicerawvalue", 9}};
  defaults->setObjectForKey(PlistDictionary{{"HX_Odd_x", odd}}, kHXCloudAccountsDefaultsKey);

  HXCloudAccount account("d1", "a@x.org", HXCloudService::dropbox);
  HXCloudUserDefaults::saveCloudAccount(account);
  account.setDisplayName("Work");
  HXCloudUserDefaults::saveCloudAccount(account);
  auto stored = *defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  // Two saves of the same account leave one entry; the other is the unreadable one.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["HX_Odd_x"], PlistValue(odd));
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).at(0)->displayName(), "Work");

  // Removing an unknown account or null must not write at all, which the unchanged write count
  // shows.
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

// An error update touches only the error of an entry that still exists. It returns false and
// creates nothing when the account was never saved or has been removed.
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
  // This object still has automatic upload off. Saving it whole would undo the change just stored,
  // so only its error may be written.
  EXPECT_TRUE(HXCloudUserDefaults::updateCloudAccountError(account));
  auto saved = HXCloudUserDefaults::loadAllAccounts(false).at(0);
  EXPECT_TRUE(saved->shouldAutoUpload());
  ASSERT_NE(saved->error(), nullptr);
  // A null error is written as well, and clears the stored one.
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
  // Comparing the dictionaries covers every stored field, including the error and the Wi-Fi
  // setting changed above.
  EXPECT_EQ(found->toDict(), account.toDict());
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("ann@x.org", "dropbox"), nullptr);
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("Ann@x.org", "box"), nullptr);
  EXPECT_EQ(HXCloudAccount::initWithEmailServiceType("Ann@x.org", "Dropbox"), nullptr);
  auto dav = HXCloudAccount::initWithEmailServiceType("dav", "web_dav");
  ASSERT_NE(dav, nullptr);
  // The lookup gives a plain account even for a WebDAV entry, unlike loadAccounts, which restores
  // the WebDAV class.
  EXPECT_EQ(std::dynamic_pointer_cast<HXCloudWebDAVAccount>(dav), nullptr);
}

// Each save changes one dictionary shared by all accounts, so saves that overlap without a lock
// would overwrite each other's entries. All 8 × 8 = 64 must remain.
TEST(HXCloudUserDefaults, ConcurrentSavesKeepEveryAccount) {
  TempHome home;
  constexpr int kThreads = 8, kPerThread = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread and counter make the id unique, for example "3-5", so no save legitimately
        // replaces another.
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

// Two runs of the program in one app home, each changing its own saved account while the other
// holds the accounts it loaded: `skanvo accounts link box` (a slow sign-in) beside
// `skanvo accounts set web_dav alice --wifi-only off`. The child is the second run.
TEST(HXCloudUserDefaultsSecondRun, TurnsWifiOnlyOffAfterTheFirstRunSaved) {
  const char* loadedFd = ::getenv("HX_SECOND_RUN_LOADED_FD");
  const char* goFd = ::getenv("HX_SECOND_RUN_GO_FD");
  // The variables are set only by the parent test, so in an ordinary run this test skips itself.
  if (!loadedFd || !goFd) GTEST_SKIP() << "runs as the child of HXCloudUserDefaults.TwoRunsChangingDifferentAccountsKeepBoth";
  // Loading must come before the signal to the parent: the point is that this process holds
  // accounts from before the parent's save.
  auto accounts = HXCloudUserDefaults::loadAllAccounts(false);
  auto dav = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a->email() == "alice"; });
  ASSERT_NE(dav, accounts.end());
  char byte = 1;
  // One byte tells the parent that the accounts are loaded; its value does not matter.
  ASSERT_EQ(::write(std::atoi(loadedFd), &byte, 1), 1);
  pollfd go{std::atoi(goFd), POLLIN, 0};
  // Waits up to 30 seconds for the parent to save. A timeout returns 0 and fails the test instead
  // of hanging it.
  ASSERT_EQ(::poll(&go, 1, 30000), 1) << "the first run never saved";
  (*dav)->setOnlyWifiUpload(false);
  // What this process loaded has no box account, so the save must merge with the current state on
  // disk, or it would erase that account.
  HXCloudUserDefaults::saveCloudAccount(**dav);
}

TEST(HXCloudUserDefaults, TwoRunsChangingDifferentAccountsKeepBoth) {
  TempHome home;
  HXCloudUserDefaults::saveCloudAccount(HXCloudWebDAVAccount("alice", "https://dav.example.org", "443"));
  // Forces the following load to read the file, as a newly started program would.
  NSUserDefaults::resetStandardUserDefaults();
  ASSERT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), 1u);  // this run has loaded the accounts

  // In each pair index 0 is read and index 1 written. The child reports through "loaded" and the
  // parent answers through "go".
  int loaded[2], go[2];
  ASSERT_EQ(::pipe(loaded), 0);
  ASSERT_EQ(::pipe(go), 0);
  // The child inherits the open pipe ends, so it is enough to pass their numbers as text. It gets
  // the write end of one pipe and the read end of the other.
  pid_t child = startTestChild("HXCloudUserDefaultsSecondRun.TurnsWifiOnlyOffAfterTheFirstRunSaved",
                               {{"HX_SECOND_RUN_LOADED_FD", std::to_string(loaded[1])},
                                {"HX_SECOND_RUN_GO_FD", std::to_string(go[0])}});
  ASSERT_GE(child, 0);
  ::close(loaded[1]);
  ::close(go[0]);
  // Nothing is saved before the child reports, otherwise it might load the box account and the
  // test would prove nothing.
  pollfd ready{loaded[0], POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30000), 1) << "the second run did not load the accounts";

  // Both runs have loaded; this one saves first, then lets the other save.
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("b1", "me@box.org", HXCloudService::box));
  char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = 0;
  // Waiting for the child to exit ensures that its save is finished before the result is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(loaded[0]);
  ::close(go[1]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run failed, status " << status;

  // Drops this process's own copy, so the checks see what both runs left on disk.
  NSUserDefaults::resetStandardUserDefaults();
  auto accounts = HXCloudUserDefaults::loadAllAccounts(false);
  EXPECT_EQ(emails(accounts), (std::vector<std::string>{"me@box.org", "alice"})) << "the box account was lost";
  auto dav = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a->email() == "alice"; });
  ASSERT_NE(dav, accounts.end());
  // Together with the list above this shows that neither save undid the other: the parent's new
  // account and the child's changed setting are both there.
  EXPECT_FALSE((*dav)->onlyWifiUpload()) << "the second run's Wi-Fi only off was lost";
}
