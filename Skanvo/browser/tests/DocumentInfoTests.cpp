// The document screen's information screen (tags, password), its share set-up by mode, and the
// rename from its title, on real packages.
#include <gtest/gtest.h>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "platform/uikit/UIAlertController.h"

using namespace docview_test;

namespace {

// Opens real packages in the document screen and works its information screen, share item and
// title by simulated taps, then checks the screens and what was written to disk. openInfo() and
// openPasscode() lead to a screen and give null if it did not appear, so callers assert on the
// result. saved() reads a package through a second document object, which shows that a change was
// really stored. The share test reads the process-wide sharing manager, and the rename tests put
// RenameEvents in as the screen's delegate to answer and record its questions.
SVDocumentInfoControllerPtr openInfo(SVDocumentViewController& vc) {
  EXPECT_TRUE(vc.props()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  auto info = std::dynamic_pointer_cast<SVDocumentInfoController>(vc.navigationController()->topViewController());
  if (info) {
    info->loadViewIfNeeded();
    // Forces a layout pass now, because the thumbnail's bounds are checked right after opening.
    info->view()->setNeedsLayout();
    info->view()->layoutIfNeeded();
  }
  return info;
}

// The package's tags and password as saved.
struct Saved {
  std::vector<std::string> tags;
  std::optional<std::string> password;
};
// Opens the package anew instead of asking the shown document, whose memory would hold a change
// even if it was never written. Call it after the screen has settled, or the save may still be
// under way.
Saved saved(const URL& url) {
  auto doc = std::make_shared<SVDocument>(url);
  // Not an ASSERT, since a fatal assertion cannot be used in a function that returns a value.
  EXPECT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  // Tags and password are copied before the document closes.
  Saved s{doc->tags(), doc->password()};
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  return s;
}

// The same button sets a password and turns it off; which of the two the screen does depends on
// whether the document has one, so callers check its state().
HXShortPasswordControllerPtr openPasscode(SVDocumentInfoController& info) {
  EXPECT_TRUE(info.addPassword()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  return info.passcodeScreen();
}

}  // namespace

TEST_F(DocumentViewTest, InfoScreenShowsTheDocumentAndSavesPickedTags) {
  const URL url = makeDocument("Taxes 2026", 2);
  Screen s(url);
  auto info = openInfo(*s.vc);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->title(), "Taxes 2026");
  EXPECT_EQ(info->nameValue()->text(), "Taxes 2026");
  EXPECT_EQ(info->tagsValue()->text(), "");
  EXPECT_EQ(info->passwordValue()->text(), "Off");
  EXPECT_EQ(info->addPassword()->titleForState(UIControlStateNormal), "Set password");
  EXPECT_DOUBLE_EQ(info->thumbnailView()->bounds().size.height, 200) << "a portrait page fills the height";
  EXPECT_DOUBLE_EQ(info->thumbnailView()->bounds().size.width, 150);

  ASSERT_TRUE(info->addTags()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  auto picker = info->tagsPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->state(), SVTagsStatePickWithDone);
  // Each tag goes through its own alert, presented by the picker. The drains matter: one lets the
  // alert appear before it is looked up, the other lets it go before the next tap.
  for (const char* tag : {"Receipts", "Work"}) {
    ASSERT_TRUE(picker->addTagButton()->simulateTap());
    MainRunLoop::drainUntilIdle(1);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(picker->presentedViewController());
    ASSERT_NE(alert, nullptr);
    alert->textFields().front()->setText(tag);
    alert->pressActionWithTitle("OK");
    MainRunLoop::drainUntilIdle(1);
  }
  ASSERT_TRUE(picker->done()->simulateTap());
  // Done starts the save, so the label, the save result and the package are checked only after
  // this.
  s.settle();
  EXPECT_EQ(info->tagsValue()->text(), "Receipts, Work");
  EXPECT_EQ(info->tagsPicker(), nullptr) << "the picker is gone";
  // lastSaveSucceeded() is empty until a save has ended, so comparing with true also fails if none
  // ran.
  EXPECT_EQ(s.vc->lastSaveSucceeded(), true);
  EXPECT_EQ(saved(url).tags, (std::vector<std::string>{"Receipts", "Work"}));
}

TEST_F(DocumentViewTest, ALandscapeFirstPageGivesAWideThumbnail) {
  makeDocument("Wide", 1, std::nullopt, 100, 50);
  // The package is found again by its path: the name "Wide" becomes "Wide.skanvo" in the documents
  // folder. The true marks the URL as a directory, which a package is.
  Screen s(URL::fileURLWithPath(
      (fs::path(CloudManager::sharedManager().documentsDirectoryURL().path()) / "Wide.skanvo").string(), true));
  auto info = openInfo(*s.vc);
  ASSERT_NE(info, nullptr);
  // The page is 100 by 50, so the width is the side that reaches 200. Of the height only that it
  // stays below 200 is checked.
  EXPECT_DOUBLE_EQ(info->thumbnailView()->bounds().size.width, 200);
  EXPECT_LT(info->thumbnailView()->bounds().size.height, 200);
}

TEST_F(DocumentViewTest, SettingAndTurningOffThePassword) {
  const URL url = makeDocument("Private", 1);
  {
    // The block ends this screen before saved() reads the package and before the next screen opens
    // it.
    Screen s(url);
    auto info = openInfo(*s.vc);
    ASSERT_NE(info, nullptr);
    auto passcode = openPasscode(*info);
    ASSERT_NE(passcode, nullptr);
    EXPECT_EQ(passcode->title(), "Set Password");
    EXPECT_EQ(passcode->state(), HXShortPasswordStateEnterNew);
    EXPECT_FALSE(passcode->style()) << "free text";
    EXPECT_FALSE(passcode->showTouchID());
    // A cancel changes nothing.
    ASSERT_TRUE(passcode->cancel());
    MainRunLoop::drainUntilIdle(1);
    EXPECT_EQ(info->passcodeScreen(), nullptr);
    EXPECT_EQ(info->passwordValue()->text(), "Off");

    passcode = openPasscode(*info);
    ASSERT_NE(passcode, nullptr);
    // A new password is entered twice, the second time to confirm it.
    passcode->enterPassword("tiger");
    passcode->enterPassword("tiger");
    s.settle();
    EXPECT_EQ(info->passwordValue()->text(), "On");
    EXPECT_EQ(info->addPassword()->titleForState(UIControlStateNormal), "Turn off password");
    EXPECT_EQ(info->passcodeScreen(), nullptr);
    EXPECT_TRUE(s.vc->isShowingPages()) << "the shown document does not ask for its new password";
    EXPECT_EQ(s.vc->passwordPrompt(), nullptr);
  }
  EXPECT_EQ(saved(url).password, "tiger");
  {
    Screen s(url);
    auto prompt = s.vc->passwordPrompt();
    ASSERT_NE(prompt, nullptr) << "the next opening asks";
    // The document is locked at this opening, so the password is given first and the information
    // screen is opened once the pages show.
    prompt->password()->setText("tiger");
    prompt->checkPassword();
    MainRunLoop::runUntil([&] { return s.vc->isShowingPages(); }, 10);
    auto info = openInfo(*s.vc);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->passwordValue()->text(), "On");
    auto passcode = openPasscode(*info);
    ASSERT_NE(passcode, nullptr);
    EXPECT_EQ(passcode->title(), "Turn off Password");
    EXPECT_EQ(passcode->state(), HXShortPasswordStateVerify);
    // A wrong entry returns false and leaves the screen in place, so the same controller takes the
    // right password next.
    EXPECT_FALSE(passcode->enterPassword("lion"));
    EXPECT_NE(info->passcodeScreen(), nullptr) << "a wrong password keeps the screen";
    EXPECT_TRUE(passcode->enterPassword("tiger"));
    s.settle();
    EXPECT_EQ(info->passwordValue()->text(), "Off");
  }
  // A missing password and an empty one both count as turned off.
  EXPECT_EQ(saved(url).password.value_or(""), "");
  Screen again(url);
  EXPECT_EQ(again.vc->passwordPrompt(), nullptr);
  EXPECT_TRUE(again.vc->isShowingPages());
}

TEST_F(DocumentViewTest, AnEmptyNewPasswordSetsNothing) {
  const URL url = makeDocument("Blank", 1);
  Screen s(url);
  auto info = openInfo(*s.vc);
  ASSERT_NE(info, nullptr);
  auto passcode = openPasscode(*info);
  ASSERT_NE(passcode, nullptr);
  // Return stays off on an empty field: the screen waits for a real password.
  EXPECT_FALSE(passcode->enterPassword(""));
  EXPECT_FALSE(passcode->enterPassword(""));
  // Still waiting for the first entry: an empty one is not kept as a password to be confirmed.
  EXPECT_EQ(passcode->state(), HXShortPasswordStateEnterNew);
  EXPECT_TRUE(passcode->cancel());
  s.settle();
  EXPECT_EQ(info->passwordValue()->text(), "Off");
  EXPECT_EQ(info->passcodeScreen(), nullptr);
  // No value at all, which differs from false: no save was attempted, where false would mean one
  // that failed.
  EXPECT_FALSE(s.vc->lastSaveSucceeded().has_value()) << "nothing to save";
}

TEST_F(DocumentViewTest, ShareSendsThePagesOfTheMode) {
  const URL three = makeDocument("Three", 3);
  const URL one = makeDocument("One", 1);
  // Stored up front so that the share helper can check that the target screen opens with this same
  // format.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, "SharingFormat");
  auto manager = SVSharingManager::sharedManager();
  // Opens the target screen, checks the set-up and closes it with a second tap. The manager keeps
  // its values after the closing, so callers read pagesToSend() and pageShareMode() afterwards.
  auto share = [&](Screen& s) {
    ASSERT_TRUE(s.vc->share()->simulateTap());
    MainRunLoop::drainUntilIdle(1);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(s.vc->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto targets = std::dynamic_pointer_cast<HXShareSelectController>(navigation->topViewController());
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->format(), 1);
    EXPECT_EQ(targets->delegate().lock(), manager);
    EXPECT_EQ(manager->activeController(), s.vc);
    EXPECT_EQ(manager->buttonItem(), s.vc->share());
    EXPECT_FALSE(manager->files().has_value());
    ASSERT_TRUE(s.vc->share()->simulateTap()) << "a second tap only closes the screen";
    MainRunLoop::drainUntilIdle(1);
    EXPECT_EQ(s.vc->presentedViewController(), nullptr);
  };
  using Pages = std::optional<std::vector<long>>;
  {
    Screen s(three);
    share(s);
    EXPECT_EQ(manager->fileURL(), three);
    // An empty optional stands for the whole document, as opposed to a list of page numbers.
    EXPECT_EQ(manager->pagesToSend(), Pages());
    EXPECT_FALSE(manager->pageShareMode());

    // Pages count from 0, so this shows the second page alone and the share carries {1}.
    ASSERT_TRUE(s.tapPage(1));
    share(s);
    EXPECT_EQ(manager->pagesToSend(), Pages(std::vector<long>{1}));
    EXPECT_TRUE(manager->pageShareMode()) << "each target asks: all pages or this one";
    // Back to the list, since the next step needs the positions of its cells.
    ASSERT_TRUE(s.vc->listPages()->simulateTap());

    auto at = [&](long row) {
      return s.vc->collectionView()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(row, 0))->center();
    };
    // The long press starts a selection with page 2 and the tap adds page 0. The result is {2, 0},
    // not sorted, and with pages picked by hand there is no question left to ask.
    s.vc->handleLongPressAtPoint(at(2));
    ASSERT_TRUE(s.tapPage(0));
    share(s);
    EXPECT_EQ(manager->pagesToSend(), Pages(std::vector<long>{2, 0})) << "in the order picked";
    EXPECT_FALSE(manager->pageShareMode());

    // A finished upload of the one document reports it to the browser.
    struct Shares : Events {
      std::vector<URL> shared;
      void documentViewControllerDidShareDocuments(SVDocumentViewController&, const std::vector<URL>& d) override {
        shared = d;
      }
    };
    auto events = std::make_shared<Shares>();
    // The local events pointer keeps the delegate alive for the rest of the block.
    s.vc->setDelegate(events);
    // Called directly, without an upload, while the manager still holds the last share.
    s.vc->sharingManagerUploadDidFinish(*manager);
    EXPECT_EQ(events->shared, std::vector<URL>{three});
    EXPECT_TRUE(s.vc->changed());
  }
  Screen s(one);
  ASSERT_TRUE(s.tapPage(0));
  share(s);
  EXPECT_EQ(manager->pagesToSend(), Pages(std::vector<long>{0}));
  EXPECT_FALSE(manager->pageShareMode()) << "one page: nothing to ask";
}

// ---- renaming from the title ------------------------------------------------------------------

namespace {

// The browser's side of a rename: its naming rule, unless told to allow every name.
struct RenameEvents : Events {
  // Lets a test get past the naming rule and reach a move that fails on disk.
  bool allowEveryName = false;
  std::vector<std::string> asked;
  std::vector<std::pair<URL, URL>> renamed;
  bool documentViewcontrollerShouldRenameDocument(SVDocumentViewController& vc, const std::string& name) override {
    // Recorded before the answer, so an empty list proves that the screen never asked.
    asked.push_back(name);
    return allowEveryName || SVRootDocumentController::shouldRenameFileAtURLToName(vc.doc()->fileURL(), name);
  }
  void documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController&, const URL& from,
                                                          const URL& to) override {
    renamed.emplace_back(from, to);
  }
};

// Sets its own delegate once the base has opened the document. type() and done() are separate
// steps, so a test can look at the screen while the field is open.
struct RenameScreen : Screen {
  std::shared_ptr<RenameEvents> rename = std::make_shared<RenameEvents>();
  explicit RenameScreen(const URL& url) : Screen(url) { vc->setDelegate(rename); }
  void type(const std::string& name) {
    vc->userTappedNavBar();
    MainRunLoop::drainUntilIdle(1);
    ASSERT_NE(vc->renameField(), nullptr);
    vc->renameField()->setText(name);
  }
  // Waits in stages: for the field to go or an alert to come, then for the screen to settle, then
  // for the pages or an open error, since a rename reopens the document. An empty name brings
  // neither field nor alert to a change, so the first wait ends at its limit. The waits are not
  // asserted; the tests check the state afterwards.
  void done() {
    ASSERT_TRUE(vc->navigationItem().rightBarButtonItem()->simulateTap());
    MainRunLoop::runUntil([&] { return !vc->renameField() || vc->presentedViewController(); }, 10);
    settle();
    MainRunLoop::runUntil([&] { return vc->isShowingPages() || vc->openError(); }, 10);
  }
  std::optional<std::string> alertMessage() {
    // The alert is looked up from the window's root controller. No alert and an alert without a
    // message both give an empty result.
    auto alert = std::dynamic_pointer_cast<UIAlertController>(window->rootViewController()->presentedViewController());
    return alert ? alert->message() : std::nullopt;
  }
};

fs::path documentsFolder() { return fs::path(CloudManager::sharedManager().documentsDirectoryURL().path()); }

}  // namespace

TEST_F(DocumentViewTest, RenameFromTheTitleMovesThePackageAndReopensIt) {
  const URL url = makeDocument("Scan 1", 2);
  RenameScreen s(url);
  s.type("Scan 1");
  ASSERT_EQ(s.vc->renameField()->text(), "Scan 1");
  EXPECT_EQ(s.vc->renameField()->tag(), 123);
  EXPECT_EQ(s.vc->navigationItem().titleView().get(), s.vc->renameField());
  EXPECT_FALSE(s.vc->collectionView()->isUserInteractionEnabled());
  s.done();
  // The name is compared with the present one before the delegate is asked.
  EXPECT_TRUE(s.rename->asked.empty()) << "the unchanged name is a cancel";
  EXPECT_EQ(s.vc->renameField(), nullptr);
  EXPECT_EQ(s.vc->navigationItem().titleView().get(), s.vc->titleLabel());

  s.type("");
  s.done();
  EXPECT_NE(s.vc->renameField(), nullptr) << "an empty name waits";
  // While the field is open, the first left item cancels the rename.
  ASSERT_TRUE(s.vc->navigationItem().leftBarButtonItems().front()->simulateTap());
  EXPECT_EQ(s.vc->renameField(), nullptr);
  EXPECT_TRUE(s.vc->collectionView()->isUserInteractionEnabled());

  makeDocument("Taken", 1);
  s.type("Taken");
  s.done();
  EXPECT_EQ(s.alertMessage(), "Cannot use this name. Please choose a different one.");
  EXPECT_NE(s.vc->renameField(), nullptr) << "the field stays for another try";
  auto alert = std::dynamic_pointer_cast<UIAlertController>(s.window->rootViewController()->presentedViewController());
  // The alert has to go before the next done(), whose first wait would otherwise end at once on
  // the alert still presented.
  alert->pressActionWithTitle("OK");
  MainRunLoop::drainUntilIdle(1);

  // The field is still open after the refusal, so the text is set directly instead of through
  // type(), which taps the title again.
  s.vc->renameField()->setText("Receipts");
  s.done();
  const URL renamed = URL::fileURLWithPath((documentsFolder() / "Receipts.skanvo").string(), true);
  // Four tries were made, with the unchanged, empty, taken and free names, and only the last is
  // reported.
  ASSERT_EQ(s.rename->renamed.size(), 1u);
  EXPECT_EQ(s.rename->renamed[0].first, url);
  EXPECT_EQ(s.rename->renamed[0].second, renamed);
  EXPECT_FALSE(fs::exists(url.path()));
  EXPECT_EQ(s.vc->doc()->fileURL(), renamed);
  EXPECT_TRUE(s.vc->isShowingPages());
  EXPECT_EQ(s.vc->titleLabel()->text(), "Receipts");
  // Both pages came along with the move.
  EXPECT_EQ(savedMarks(renamed), (std::vector<int>{1, 2}));
}

TEST_F(DocumentViewTest, AFailedRenameMoveKeepsTheDocumentUnderItsName) {
  const URL url = makeDocument("Kept", 2);
  const URL other = makeDocument("Other", 1);
  RenameScreen s(url);
  s.rename->allowEveryName = true;  // a browser that let a taken name through
  s.type("Other");
  s.done();
  MainRunLoop::drainUntilIdle(1);
  // Asserted first, because two empty optionals would compare equal in the next check.
  ASSERT_TRUE(s.vc->lastRenameError().has_value());
  EXPECT_EQ(s.alertMessage(), s.vc->lastRenameError()) << "the failure is shown";
  EXPECT_TRUE(s.rename->renamed.empty()) << "the browser keeps its entry and records";
  EXPECT_EQ(s.vc->doc()->fileURL(), url);
  EXPECT_TRUE(s.vc->isShowingPages());
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2}));
  // The package that already had the name is not overwritten.
  EXPECT_EQ(savedMarks(other), (std::vector<int>{1}));
}

TEST_F(DocumentViewTest, ClosingANewDocumentAsksForANameFirst) {
  const URL url = makeDocument("Skanvo_12-17-2026", 1);
  RenameScreen s(url);
  s.vc->setNewDoc(true);
  ASSERT_TRUE(s.vc->home()->simulateTap());
  // Home on a new document opens the rename field instead of leaving, and the close is remembered
  // for afterwards.
  ASSERT_NE(s.vc->renameField(), nullptr);
  EXPECT_TRUE(s.vc->shouldCloseAfterRename());
  EXPECT_FALSE(s.rename->leftWithChange.has_value());
  ASSERT_TRUE(s.vc->navigationItem().leftBarButtonItems().front()->simulateTap());
  // The value is false, not empty: the screen was left, and without a change.
  EXPECT_EQ(s.rename->leftWithChange, false) << "Cancel closes the screen";
  EXPECT_TRUE(fs::exists(url.path())) << "under its generated name";

  // Return in the field confirms like Done.
  RenameScreen t(url);
  t.vc->setNewDoc(true);
  t.vc->userClickedHome();
  // The field gets the focus through the run loop, and only a field that has it can give it up, so
  // the test waits for it here.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return t.vc->renameField()->isFirstResponder(); }, 5));
  t.vc->renameField()->setText("Lease");
  ASSERT_TRUE(t.vc->renameField()->resignFirstResponder());
  t.settle();
  // With the rename done, the remembered close follows on its own, without another tap on Home.
  MainRunLoop::runUntil([&] { return t.rename->leftWithChange.has_value(); }, 10);
  EXPECT_EQ(t.rename->renamed.size(), 1u);
  EXPECT_TRUE(t.rename->leftWithChange.has_value());
  // A document that has been named no longer counts as new.
  EXPECT_FALSE(t.vc->newDoc());
  EXPECT_TRUE(fs::exists(documentsFolder() / "Lease.skanvo"));
}
