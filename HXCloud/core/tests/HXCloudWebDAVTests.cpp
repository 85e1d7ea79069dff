// The WebDAV session against a loopback WebDAV server, and the WebDAV account form.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVController.h"
#include "HXCloud/core/HXCloudWebDAVSession.h"
#include "HXCloud/testing/HXCloudSessionAnswers.h"
#include "HXCloud/testing/HXCloudWebDAVFake.h"
#include "HXCommon/HXCommonHelper.h"
#include "platform/dispatch/DispatchEnd.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Builds an in-memory document whose bytes are those of `content`. The first flag is false here
// and true where the tests below make a folder.
HXCloudFilePtr document(const std::string& name, const std::string& content) {
  auto f = HXCloudFile::make(name, false, false);
  f->setFileData(PlistData(content.begin(), content.end()));
  return f;
}

// Sorted, so that a comparison does not depend on the order in which the server lists its folders.
std::vector<std::string> names(const std::vector<HXCloudFilePtr>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f->name());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// One recorder hears every answer of this test, and wait(n) counts from the start of the test, not
// from the last step. Each step therefore waits for one answer more than the step before it, and a
// step put in between shifts every later number. Later steps also use what earlier ones left on
// the server.
TEST(HXCloudWebDAVSession, ListsMakesSendsAndMovesAsTheServerHXCloudSessionAnswers) {
  TempHome home;
  HXCloudWebDAVFake server("/dav/", "joe", "pw");
  server.addCollection("/dav/Scans/");
  server.addCollection("/dav/My Receipts/");
  server.addFile("/dav/notes.txt", "n");
  auto account = std::make_shared<HXCloudWebDAVAccount>("joe", server.url("/dav/"), "");
  auto session = HXCloudWebDAVSession::initWithCloudAccount(account, std::string("pw"));
  ASSERT_NE(session, nullptr);
  auto answers = std::make_shared<HXCloudSessionAnswers>();
  session->setCloudSessionDelegate(answers);

  auto root = session->rootFolder();
  // Each call makes a new folder object, so callers must not tell the root by comparing pointers;
  // isRootFolder is the test for it.
  EXPECT_NE(root, session->rootFolder());
  EXPECT_EQ(root->name(), "WebDAV");
  EXPECT_TRUE(root->isRootFolder());
  session->loadFolders(root);
  ASSERT_TRUE(answers->wait(1));
  ASSERT_EQ(answers->events.back(), "folders");
  EXPECT_EQ(names(answers->folders), (std::vector<std::string>{"My Receipts", "Scans"}));

  // Into a folder whose name needs encoding; a folder is made there, then refused as existing.
  HXCloudFilePtr receipts;
  // The folder is taken from the listing because the uploads below need the one the server
  // reported, not one made up from a name.
  for (const auto& f : answers->folders)
    if (f->name() == "My Receipts") receipts = f;
  // The name holds a space and a '#', which would begin a fragment if it went into a URL
  // unescaped. The id expected back is the decoded path, with the closing slash of a collection.
  session->upload(HXCloudFile::make("2024 #1", true, false), receipts, false);
  ASSERT_TRUE(answers->wait(2));
  ASSERT_EQ(answers->events.back(), "uploaded");
  EXPECT_EQ(answers->file->id(), "/dav/My Receipts/2024 #1/");
  EXPECT_TRUE(server.hasCollection("/dav/My Receipts/2024 #1/"));
  // The same name with overwrite off: the second attempt has to come back as a conflict and not as
  // a quiet success.
  session->upload(HXCloudFile::make("2024 #1", true, false), receipts, false);
  ASSERT_TRUE(answers->wait(3));
  EXPECT_EQ(answers->events.back(), "uploadFailed");
  EXPECT_EQ(answers->error->errorCode(), HXCloudError::ErrorCode::fileConflict);

  // A document: kept, not replaced without overwrite, replaced with it.
  // One after the other: two requests under way at once may reach the server in either order.
  session->upload(document("a.pdf", "one"), receipts, false);
  ASSERT_TRUE(answers->wait(4));
  // events counts from zero, so the fourth answer is events[3].
  EXPECT_EQ(answers->events[3], "uploaded");
  session->upload(document("a.pdf", "two"), receipts, false);
  ASSERT_TRUE(answers->wait(5));
  EXPECT_EQ(answers->events[4], "uploadFailed");
  EXPECT_EQ(answers->error->errorCode(), HXCloudError::ErrorCode::fileConflict);
  // Looks at the server's copy, since an error alone would not show that the first content
  // survived the refused upload.
  EXPECT_EQ(server.file("/dav/My Receipts/a.pdf"), "one");
  session->upload(document("a.pdf", "two"), receipts, true);
  ASSERT_TRUE(answers->wait(6));
  EXPECT_EQ(server.file("/dav/My Receipts/a.pdf"), "two");
  // Names that are not one path segment never leave.
  session->upload(document("../x.pdf", "x"), receipts, true);
  // The refusal arrives through the delegate like any other failure, so it counts as the seventh
  // answer.
  ASSERT_TRUE(answers->wait(7));
  EXPECT_EQ(answers->events.back(), "uploadFailed");

  // Moved into Scans; renamed there; a rename of a copy that is gone sends the PDF anew.
  auto copy = HXCloudFile::make("a.pdf", false, false);
  // The file is made from its name alone, so the session has to find the server's copy through the
  // source folder and that name. folders still holds the first listing, in which Scans has to come
  // second for index 1 to be right.
  session->move({copy}, receipts, answers->folders[1]);
  ASSERT_TRUE(answers->wait(8));
  EXPECT_EQ(answers->moved.size(), 1u);
  EXPECT_EQ(server.file("/dav/Scans/a.pdf"), "two");
  auto scans = answers->folders[1];
  // The copy exists under its old name in Scans, so no PDF is needed and the provider may be null.
  session->rename(copy, "b.pdf", scans, false, nullptr);
  ASSERT_TRUE(answers->wait(9));
  EXPECT_EQ(answers->events.back(), "renamed");
  EXPECT_EQ(server.file("/dav/Scans/b.pdf"), "two");
  auto pdf = home.scratch() / "fresh.pdf";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(pdf, PlistData{'%', 'P'}).ok());
  // No gone.pdf was ever put on the server. The callback supplies the path of a local PDF, which
  // is then stored under the new name c.pdf. The answer is "uploaded" and not "renamed", which
  // shows that this second way was taken.
  session->rename(HXCloudFile::make("gone.pdf", false, false), "c.pdf", scans, false,
                  [pdf]() -> std::optional<std::string> { return pdf.string(); });
  ASSERT_TRUE(answers->wait(10));
  EXPECT_EQ(answers->events.back(), "uploaded");
  EXPECT_EQ(server.file("/dav/Scans/c.pdf"), "%P");

  // Refused credentials and a server that is gone.
  auto wrong = HXCloudWebDAVSession::initWithCloudAccount(account, std::string("nope"));
  // The second session reports to the same recorder, so its failure is answer 11 and the count
  // runs on.
  wrong->setCloudSessionDelegate(answers);
  wrong->loadFolders(wrong->rootFolder());
  ASSERT_TRUE(answers->wait(11));
  EXPECT_EQ(answers->error->errorCode(), HXCloudError::ErrorCode::authentication);
  // 507 is HTTP's Insufficient Storage. It has to reach the delegate as the quota error, so that a
  // full account can be told from other failures. The upload names no parent folder.
  server.failWith(507);
  session->upload(document("d.pdf", "d"), nullptr, true);
  ASSERT_TRUE(answers->wait(12));
  EXPECT_EQ(answers->error->errorCode(), HXCloudError::ErrorCode::storageQuotaReached);
}

// The calls here answer through callbacks instead of a delegate. Each callback adds a word to
// `seen` under the mutex, and the test waits until the list has grown before it looks at the last
// entry. The callbacks refer to local variables, so each call is waited for before the test goes
// on.
TEST(HXCloudWebDAVSession, AuthorizationAndTheSettingsFileAreChecked) {
  TempHome home;
  HXCloudWebDAVFake server("/dav/", "joe", "pw");
  server.addCollection("/dav/Scans/");
  auto account = std::make_shared<HXCloudWebDAVAccount>("joe", server.url("/dav/"), "");
  ASSERT_TRUE(HXCloudWebDAVSession::storePassword(*account, "pw"));
  // The factory's session reads the password from the keychain.
  auto session = std::dynamic_pointer_cast<HXCloudWebDAVSession>(HXCloudSessionFactory::initCloudSession(account));
  ASSERT_NE(session, nullptr);
  // The service value alone is not enough: a plain HXCloudAccount marked as webDAV is not an
  // HXCloudWebDAVAccount and gets no session.
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(std::make_shared<HXCloudAccount>("u", "d", HXCloudService::webDAV)),
            nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    seen.push_back(what);
    changed.notify_all();
  };
  // Gives false after twenty seconds. The predicate is checked before sleeping as well, so an
  // answer that came earlier is not missed and a spurious wake-up does not end the wait.
  auto waitFor = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= n; });
  };
  // Counted before a request goes out: its answer can come before the caller reads the count again.
  auto count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };
  session->isAuthorized([&](bool ok) { note(ok ? "yes" : "no"); });
  // The password passed in wins over the stored "pw", so this check must fail. The session is a
  // temporary, and its answer is still expected after the last reference held here is gone.
  HXCloudWebDAVSession::initWithCloudAccount(account, std::string("bad"))->isAuthorized([&](bool ok) {
    note(ok ? "yes" : "no");
  });
  ASSERT_TRUE(waitFor(2));
  // Both checks are under way at once and may answer in either order, so the test counts the
  // answers and does not look at their positions.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "yes"), 1);

  // Puts a settings file with this content on the server, downloads it and gives the answer as
  // "file or none/error code or ok". Only one download runs at a time, so the last entry belongs
  // to this call.
  auto settings = [&](const std::string& content) {
    server.addFile("/dav/.skanvosettings", content);
    const auto before = count();
    session->downloadSettingsFile([&](const HXCloudFilePtr& file, const HXCloudErrorPtr& error) {
      note(std::string(file ? "file" : "none") + "/" + (error ? error->getErrorCode() : "ok"));
    });
    EXPECT_TRUE(waitFor(before + 1));
    std::lock_guard lock(mutex);
    return seen.back();
  };
  // The folder named in the first file exists on the server, so there is no error. In the second
  // it does not, and the file is still handed over together with the error.
  EXPECT_EQ(settings(R"({"uploadFolderId":"/dav/Scans/","uploadFolderName":"Scans","uploadFolderPath":"/Scans"})"), "file/ok");
  EXPECT_EQ(settings(R"({"uploadFolderId":"/dav/Gone/","uploadFolderName":"Gone","uploadFolderPath":"/Gone"})"),
            "file/missing_folder");
  // Content that cannot be parsed is treated like a missing folder: the file arrives, with the
  // same error code.
  EXPECT_EQ(settings("not json"), "file/missing_folder");

  // The account is saved first, so that the empty list below proves a removal and not merely that
  // nothing was ever stored.
  HXCloudUserDefaults::saveCloudAccount(*account);
  const auto beforeRemoval = count();
  session->removeAuthorization([&](const HXCloudAccountPtr&, const std::optional<NSError>& error) { note(error ? "error" : "removed"); });
  ASSERT_TRUE(waitFor(beforeRemoval + 1));
  EXPECT_EQ(seen.back(), "removed");
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  // The first dereference opens the result of the read, the value inside is the password if there
  // is one. Comparing with nullopt thus asks for a read that worked and found no item.
  EXPECT_EQ(*SKKeychain::sharedKeychain().genericPassword("HXCloud", account->key()), std::nullopt);
}

namespace {

// Keeps the accounts the form reports as saved, so a test can show that a refused form reported
// none.
struct SavedRecorder : HXCloudAccountInfoDelegate {
  std::vector<HXCloudAccountPtr> saved;
  void didSaveCloudAccount(const HXCloudAccountPtr& account) override { saved.push_back(account); }
};

// Puts the form into a key window inside a navigation controller, so that an alert it presents can
// be found as the topmost view controller. Call showRows before fill and save: the test below
// shows that saveAccount does nothing until the rows have been made.
struct FormOnScreen {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  std::shared_ptr<HXCloudWebDAVController> form = std::make_shared<HXCloudWebDAVController>();
  std::shared_ptr<UINavigationController> navigation = std::make_shared<UINavigationController>(form);
  std::shared_ptr<SavedRecorder> recorder = std::make_shared<SavedRecorder>();

  FormOnScreen() {
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    form->setAccountInfoDelegate(recorder);
    // Loads the view now, since nothing here waits for a real display and showRows needs the
    // table.
    form->loadViewIfNeeded();
  }
  // Members are destroyed in reverse order, the window last, so it lets go of the navigation
  // controller first.
  ~FormOnScreen() { window->setRootViewController(nullptr); }
  // Asks for every cell of the three sections, as a table on screen would. The cells are thrown
  // away; what counts is that the form has been asked to make them.
  void showRows() {
    for (long section = 0; section < 3; ++section)
      for (long row = 0; row < form->tableViewNumberOfRowsInSection(*form->tableView(), section); ++row)
        form->tableViewCellForRowAtIndexPath(*form->tableView(), NSIndexPath::indexPathForRowInSection(row, section));
  }
  // Sets every field on each call, so nothing carries over from one case to the next. The label is
  // fixed and is checked again in the saved account.
  void fill(const std::string& user, const std::string& password, const std::string& url, bool validate = true) {
    form->usernameTextField()->setText(user);
    form->passwordTextField()->setText(password);
    form->urlTextField()->setText(url);
    form->labelTextField()->setText("Home NAS");
    form->validateSSLSwitch()->setOn(validate);
  }
  // Saves and answers the alert shown, if any, with its text.
  std::string save() {
    form->saveAccount();
    // The check against the server ends later, on the main run loop, so the loop is run until the
    // form is no longer saving. The drain after it gives an alert time to appear.
    MainRunLoop::runUntil([&] { return !form->isSaving(); }, 20);
    MainRunLoop::drainUntilIdle(1);
    // The topmost controller is an alert only if one was presented. Otherwise the cast gives null
    // and the empty string means that the form raised no objection.
    auto alert = std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
    if (!alert) return "";
    std::string message = alert->message().value_or("");
    // The alert has to be dismissed, or it would still be topmost and the next save would read its
    // old text.
    alert->pressActionAtIndex(0);
    MainRunLoop::drainUntilIdle(1);
    return message;
  }
};

}  // namespace

// Runs the refusals first and checks that they left nothing behind, then saves one account and
// looks for its parts in the settings and the keychain, and last saves it again.
TEST(HXCloudWebDAVController, SavesOnlyWhatTheServerAcceptsAndKeepsThePasswordInTheKeychain) {
  TempHome home;
  HXCloudWebDAVFake server("/dav/", "joe", "s3cret-pw");
  FormOnScreen screen;
  EXPECT_EQ(screen.form->title(), "WebDAV");
  screen.form->saveAccount();  // no rows shown yet: nothing happens
  EXPECT_FALSE(screen.form->isSaving());
  screen.showRows();
  EXPECT_TRUE(screen.form->passwordTextField()->isSecureTextEntry());
  EXPECT_TRUE(screen.form->validateSSLSwitch()->isOn());

  // The cases go from those wrong in the fields themselves (no user, another scheme, plain http to
  // another host) to those only the server can refuse (a wrong password, a path outside its root).
  // 127.1 is refused like the look-alike names, although inet_aton reads it as 127.0.0.1.
  struct Case {
    std::string user, password, url, message;
  } refused[] = {
      {"", "s3cret-pw", server.url("/dav/"), "Enter the user name of the WebDAV account."},
      {"joe", "s3cret-pw", "ftp://example.org/", "Enter the server's address as a URL starting with https://."},
      {"joe", "s3cret-pw", "http://example.org/dav/", "The password would travel unencrypted: use an https:// address."},
      // Names that only look like this machine may point anywhere.
      {"joe", "s3cret-pw", "http://127.example.test:8081/dav/", "The password would travel unencrypted: use an https:// address."},
      {"joe", "s3cret-pw", "http://127.0.0.1.example.test/dav/", "The password would travel unencrypted: use an https:// address."},
      {"joe", "s3cret-pw", "http://localhost.example.test/dav/", "The password would travel unencrypted: use an https:// address."},
      {"joe", "s3cret-pw", "http://127.1/dav/", "The password would travel unencrypted: use an https:// address."},
      {"joe", "wrong", server.url("/dav/"), HXCloudString::AUTHENTICATION_ERROR()},
      {"joe", "s3cret-pw", server.url("/other/"), HXCloudString::GENERIC_ERROR()},
  };
  for (const auto& c : refused) {
    screen.fill(c.user, c.password, c.url);
    EXPECT_EQ(screen.save(), c.message) << c.url;
  }
  // Neither the delegate nor the settings may have heard of any of the refused accounts.
  EXPECT_TRUE(screen.recorder->saved.empty());
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());

  // Certificate checking is turned off here because it is on by default: only the other value
  // shows that the switch is saved with the account.
  screen.fill("joe", "s3cret-pw", server.url("/dav/"), false);
  EXPECT_EQ(screen.save(), "");
  ASSERT_EQ(screen.recorder->saved.size(), 1u);
  // A failed load becomes an empty list, so it shows up as a wrong size in the next line and no
  // empty optional is dereferenced.
  auto saved = HXCloudUserDefaults::loadAccounts({HXCloudService::webDAV}).value_or(std::vector<HXCloudAccountPtr>{});
  ASSERT_EQ(saved.size(), 1u);
  auto dav = std::dynamic_pointer_cast<HXCloudWebDAVAccount>(saved[0]);
  ASSERT_NE(dav, nullptr);
  EXPECT_EQ(dav->email(), "joe");
  EXPECT_EQ(dav->label(), "Home NAS");
  EXPECT_FALSE(dav->validatesCertificate());
  EXPECT_EQ(*SKKeychain::sharedKeychain().genericPassword("HXCloud", dav->key()), "s3cret-pw");
  // The password is nowhere in the saved settings.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home() / "Library" / "Preferences")) {
    auto bytes = NSFileManager::contentsAtPath(entry.path());
    // The iterator yields directories too, so entries whose contents cannot be read are passed
    // over.
    if (bytes.ok()) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()).find("s3cret-pw"), std::string::npos);
    }
  }
  // Saving the same user on the same server again replaces the account.
  screen.fill("joe", "s3cret-pw", server.url("/dav/"));
  EXPECT_EQ(screen.save(), "");
  // Certificate checking is on this time and was off before. It is not part of what identifies the
  // account, so the count stays at one.
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::webDAV})->size(), 1u);
}

// A keychain this run cannot read says nothing about the account: no request goes out with an
// empty password in place of the unread one, and the start-up check leaves the account unmarked.
TEST(HXCloudWebDAVSession, AnUnreadableKeychainIsAnErrorNotAnEmptyPassword) {
  TempHome home;
  HXCloudWebDAVFake server("/dav/", "joe", "pw");
  auto account = std::make_shared<HXCloudWebDAVAccount>("joe", server.url("/dav/"), "");
  ::unsetenv("SKANVO_KEYCHAIN_KEY");
  // The keychain object is shared by the whole process, so each change of the environment variable
  // is followed by a reload. Here the password is stored while the variable is unset.
  SKKeychain::sharedKeychain().reload();
  ASSERT_TRUE(HXCloudWebDAVSession::storePassword(*account, "pw"));
  HXCloudUserDefaults::saveCloudAccount(*account);
  // Another key than the keychain file's: every read fails, and the file is left as it is.
  ::setenv("SKANVO_KEYCHAIN_KEY", std::string(64, 'a').c_str(), 1);
  SKKeychain::sharedKeychain().reload();

  // makeWithCloudAccount gives the reason for a failure, whereas the factory's initCloudSession
  // can only give null.
  auto made = HXCloudWebDAVSession::makeWithCloudAccount(account);
  ASSERT_FALSE(made.ok());
  // This code means that the keychain could not be read. It must stay distinct from
  // errSecItemNotFound, which the next test expects for a password that is gone.
  EXPECT_EQ(made.error().code, errSecNotAvailable);
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(account), nullptr);

  HXCloudAuthManager::sharedInstance().postSetup();
  // Waits until the dispatched work of the start-up check is done; otherwise a missing error mark
  // could just mean that the check had not got that far.
  EXPECT_TRUE(MainRunLoop::runUntil(DispatchIsIdle, 10));
  auto saved = HXCloudUserDefaults::loadAccounts({HXCloudService::webDAV});
  ASSERT_TRUE(saved && saved->size() == 1);
  EXPECT_EQ(saved->front()->error(), nullptr) << "marked although its credentials were never tried";
  // No request at all was sent, so no login was tried with a substitute password.
  EXPECT_TRUE(server.requests().empty());

  ::unsetenv("SKANVO_KEYCHAIN_KEY");
  // Variable and keychain belong to the process, so both are put back for the tests that follow.
  SKKeychain::sharedKeychain().reload();
}

// A saved account always has its password item (the form stores an empty one too): an item the
// keychain no longer holds is an error, never an empty password.
TEST(HXCloudWebDAVSession, ALostPasswordIsAnErrorNotAnEmptyPassword) {
  TempHome home;
  HXCloudWebDAVFake server("/dav/", "joe", "pw");
  auto account = std::make_shared<HXCloudWebDAVAccount>("joe", server.url("/dav/"), "");
  SKKeychain::sharedKeychain().reload();
  HXCloudUserDefaults::saveCloudAccount(*account);
  // No password has been stored in this test, so removing one that is not there has to count as
  // success.
  ASSERT_TRUE(HXCloudWebDAVSession::removePassword(*account));

  auto made = HXCloudWebDAVSession::makeWithCloudAccount(account);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().code, errSecItemNotFound);
  // The message names the user, so that someone with several accounts can tell which one lost its
  // password.
  EXPECT_NE(made.error().message.find("joe"), std::string::npos) << made.error().message;
  EXPECT_FALSE(HXCloudSessionFactory::makeCloudSession(account).ok());
  // A password given (the form checking what the user typed) needs no item.
  EXPECT_TRUE(HXCloudWebDAVSession::makeWithCloudAccount(account, std::string()).ok());
  // Making a session does not contact the server, not even with a password given.
  EXPECT_TRUE(server.requests().empty());
}
