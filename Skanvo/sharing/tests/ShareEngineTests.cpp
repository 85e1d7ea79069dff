// The "Share and Print" screen and the share engine: rows and taps, the export of each format,
// the hand-off to each local target, and the faults the engine must not have (an earlier
// share's state going out again, a share that never ends, a silent failure).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "HXCommon/HXMailPresenter.h"
#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/core/HXRightDetailItem.h"
#include "Skanvo/core/SVNavigationController.h"
#include "Skanvo/sharing/HXMailPresenter+Skanvo.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/photos/Photos.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

namespace fs = std::filesystem;
using namespace browser_fixture;

// Drives the share screen and the share engine through row taps and alert buttons, then checks the
// files, composers and alerts that result. The screen hands its taps to a delegate: a small
// recording struct in the ShareScreen tests, the engine itself in the ShareEngine tests. The
// engine is one shared object, so a share starts with beginShare, then gets its active controller
// and its documents, and only then a tap. Preparation goes on after the tap returns, so results
// are read once the engine is no longer busy and the main loop has been drained.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The index counts the sections that are shown, so it shifts when a flag hides one; an index past
// the end throws.
std::vector<std::string> rowTexts(HXShareSelectController& screen, size_t section) {
  std::vector<std::string> texts;
  for (const auto& item : screen.sections().at(section)->items()) texts.push_back(item->text());
  return texts;
}

// ---- the screen ------------------------------------------------------------------------------

struct Picks : HXShareSelectControllerDelegate {
  std::vector<std::string> calls;
  // What the delegate answers to Add Account; the test keeps it true and expects the rows to be
  // built again.
  bool takesAddAccount = true;
  void shareSelectControllerDidCancel(HXShareSelectController&) override { calls.push_back("cancel"); }
  void shareSelectControllerDidPickEmail(HXShareSelectController&) override { calls.push_back("email"); }
  void shareSelectControllerDidPickPrint(HXShareSelectController&) override { calls.push_back("print"); }
  void shareSelectControllerDidPickiTunes(HXShareSelectController&) override { calls.push_back("itunes"); }
  bool shareSelectControllerDidPickAddAccount(HXShareSelectController&) override {
    calls.push_back("add");
    return takesAddAccount;
  }
  void shareSelectControllerDidSelectFormat(HXShareSelectController&, long f) override {
    calls.push_back("format " + std::to_string(f));
  }
};

// Overrides nothing but cancel, so the other picks end in the delegate's default answers.
struct Listens : HXShareSelectControllerDelegate {
  int cancels = 0;
  void shareSelectControllerDidCancel(HXShareSelectController&) override { ++cancels; }
};

// The order counts: the list is compared with the rows of the targets section as they stand, and
// it also serves as the list of rows to tap.
const std::vector<std::string> kAllTargets = {"Email", "Email to Myself", "Open In ...", "Print", "Fax",
                                              "Photo Library", "Send to iTunes", "Save to Cloud"};

TEST(ShareScreen, SectionsAndRowsFollowTheFlags) {
  TempHome home;
  // No flag is touched here, so this is the full screen: format, targets and cloud accounts.
  HXShareSelectController shown(UITableViewStyleGrouped);
  EXPECT_EQ(shown.title(), std::optional<std::string>("Share and Print"));
  shown.setFormat(2);
  ASSERT_EQ(shown.sections().size(), 3u);
  EXPECT_EQ(rowTexts(shown, 0), std::vector<std::string>{"Sharing Format"});
  EXPECT_EQ(std::dynamic_pointer_cast<HXRightDetailItem>(shown.sections()[0]->items()[0])->subtitle(), "JPEG");
  EXPECT_EQ(rowTexts(shown, 1), kAllTargets);
  EXPECT_EQ(shown.sections()[2]->title(), "Cloud Storage");
  EXPECT_EQ(rowTexts(shown, 2), std::vector<std::string>{"Add Account ..."}) << "no accounts: only the link";

  // The browser's backup configuration: one section, two rows.
  HXShareSelectController backup(UITableViewStyleGrouped);
  // Goes through pointers to the setters and turns each of them off. The iTunes flag is not in the
  // list, and the "Save to Cloud" row stays as well: setShowCloud removes the cloud accounts
  // section, not this row.
  for (auto set : {&HXShareSelectController::setShowSharingFormat, &HXShareSelectController::setShowEmail,
                   &HXShareSelectController::setShowEmailSelf, &HXShareSelectController::setShowOpenIn,
                   &HXShareSelectController::setShowPrint, &HXShareSelectController::setShowFax,
                   &HXShareSelectController::setShowPhotoLibrary, &HXShareSelectController::setShowCloud})
    (backup.*set)(false);
  ASSERT_EQ(backup.sections().size(), 1u);
  EXPECT_EQ(rowTexts(backup, 0), (std::vector<std::string>{"Send to iTunes", "Save to Cloud"}));
  // Translates a position in the table into the fixed number of the section. With the format
  // section hidden, table section 0 is number 1, and a table section that does not exist gives -1.
  EXPECT_EQ(backup.sectionForIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)), 1) << "table section 0 is the targets";
  EXPECT_EQ(backup.sectionForIndexPath(NSIndexPath::indexPathForRowInSection(0, 2)), -1);

  // Remote accounts come from the keychain's provider, after the cloud accounts.
  HXShareSelectController::setKeychainRowsProvider([] {
    return std::vector<HXShareKeychainRow>{{"files.example.org", nullptr, PlistDictionary{{"server", "files.example.org"}}}};
  });
  HXShareSelectController withRemote(UITableViewStyleGrouped);
  EXPECT_EQ(rowTexts(withRemote, 2), (std::vector<std::string>{"files.example.org", "Add Account ..."}));
  // The provider belongs to the class, not to one screen; left in place, its row would turn up in
  // later tests.
  HXShareSelectController::setKeychainRowsProvider(nullptr);
}

TEST(ShareScreen, TapsReachTheDelegateAndTheFormatScreenAnswersBack) {
  TempHome home;
  auto screen = std::make_shared<HXShareSelectController>(UITableViewStyleGrouped);
  // The format row pushes its screen onto this navigation stack, which is where the test looks for
  // it afterwards.
  auto navigation = std::make_shared<UINavigationController>(screen);
  auto picks = std::make_shared<Picks>();
  screen->setDelegate(picks);
  screen->loadViewIfNeeded();
  // A failed assertion leaves only this lambda, not the test around it, so the checks that follow
  // a failed tap still run.
  auto tap = [&](const std::string& text) {
    auto path = screen->indexPathOfRowWithText(text);
    ASSERT_TRUE(path) << text;
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), *path);
  };
  tap("Email");
  tap("Print");
  tap("Photo Library");  // not listened to: nothing
  tap("Send to iTunes");
  // Holding the old section keeps its memory in use, so a newly built section cannot have the same
  // address and the comparison below is meaningful.
  const auto before = screen->sections().front();
  tap("Add Account ...");
  EXPECT_NE(screen->sections().front(), before) << "rows are built again after Add Account";
  ASSERT_TRUE(screen->cancel()->simulateTap());
  EXPECT_EQ(picks->calls, (std::vector<std::string>{"email", "print", "itunes", "add", "cancel"}));

  tap("Sharing Format");
  auto formats = std::dynamic_pointer_cast<HXSharingFormatViewController>(navigation->topViewController());
  ASSERT_NE(formats, nullptr) << "the format row opens the format screen";
  formats->loadViewIfNeeded();
  // The first row of the format screen is format 0. Picking it must reach the delegate, the
  // screen's own format and the text of its format row.
  formats->tableViewDidSelectRowAtIndexPath(*formats->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  EXPECT_EQ(picks->calls.back(), "format 0");
  EXPECT_EQ(screen->format(), 0);
  EXPECT_EQ(std::dynamic_pointer_cast<HXRightDetailItem>(screen->sections()[0]->items()[0])->subtitle(), "Skanvo");

  // A delegate that listens to nothing optional: the rows only deselect, the format row still opens.
  auto quiet = std::make_shared<HXShareSelectController>(UITableViewStyleGrouped);
  auto quietNavigation = std::make_shared<UINavigationController>(quiet);
  auto listens = std::make_shared<Listens>();
  quiet->setDelegate(listens);
  quiet->loadViewIfNeeded();
  for (const auto& text : kAllTargets)
    quiet->tableViewDidSelectRowAtIndexPath(*quiet->tableView(), *quiet->indexPathOfRowWithText(text));
  // The format row is reached by position, since it is not one of the targets; the screen handles
  // it itself and needs no delegate for it.
  quiet->tableViewDidSelectRowAtIndexPath(*quiet->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  EXPECT_NE(std::dynamic_pointer_cast<HXSharingFormatViewController>(quietNavigation->topViewController()), nullptr);
  // A pick that nobody handles must not be taken for a cancel.
  EXPECT_EQ(listens->cancels, 0);
}

// ---- the engine --------------------------------------------------------------------------------

TEST(SharingManager, AttachmentTypesAndTheSignature) {
  // Case does not matter, and an extension without an entry of its own, such as "bskv" or none at
  // all, falls back to the PDF type.
  struct Case { const char* ext; const char* type; } cases[] = {
      {"PDF", "application/pdf"}, {"pdf", "application/pdf"}, {"skv", "application/skanvo"}, {"JPG", "image/jpeg"},
      {"zip", "application/zip"}, {"bskv", "application/pdf"}, {"", "application/pdf"}};
  for (const auto& c : cases) EXPECT_EQ(HXMailPresenter_Skanvo::mimeTypeForExtension(c.ext), c.type) << c.ext;

  TempHome home;
  HXMailPresenter presenter;
  HXMailPresenter_Skanvo::configureForAttachmentWithTypeFromExtension(presenter, "/tmp/x/Invoice.pdf");
  EXPECT_EQ(presenter.attachments(), std::vector<URL>{URL::fileURLWithPath("/tmp/x/Invoice.pdf")});
  // Without the signature the body is an empty text, not a missing one. The second call below uses
  // the same presenter after the setting is switched on, so it must replace this body.
  EXPECT_EQ(presenter.body(), std::optional<std::string>(""));
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, kSVShowEmailSignatureKey);
  HXMailPresenter_Skanvo::configureForAttachmentWithTypeFromExtension(presenter, "/tmp/x/Invoice.pdf");
  EXPECT_EQ(presenter.body(), std::optional<std::string>("Created with Skanvo.\n" + HXMailPresenter_Skanvo::downloadLink()));
  EXPECT_NE(HXMailPresenter_Skanvo::downloadLink().find("/link?app=scanner"), std::string::npos);
}

TEST(SharingManager, OwnAddressMustBePlausible) {
  // The refused cases mark out the rule: exactly one "@" with text on both sides, a domain with a
  // dot and no empty part, and no spaces, brackets or commas. A comma would make two recipients,
  // and a line break would begin a new mail header.
  struct Case { const char* address; bool plausible; } cases[] = {
      {"me@example.org", true}, {"first.last@mail.example.co.uk", true}, {"", false}, {"me", false},
      {"@example.org", false}, {"me@", false}, {"me@example", false}, {"me@@example.org", false},
      {"me@example.org, boss@example.org", false}, {"me@exa mple.org", false}, {"me@example.org\r\nBcc: x@y.z", false},
      {"me@example..org", false}, {"me@example.org.", false}, {"<me@example.org>", false}};
  for (const auto& c : cases) EXPECT_EQ(SVSharingManager::isPlausibleEmailAddress(c.address), c.plausible) << c.address;
}

// The presenting screen of the tests; it takes the fax information screen as the browser does.
struct Presenter : UIViewController, SVFaxInfoControllerDelegate {
  // Counts the calls from the fax information screen, so the test can tell that its dismiss button
  // reached the presenter.
  int faxInfoDismissals = 0;
  void dismissFaxInfoController() override {
    ++faxInfoDismissals;
    dismissViewControllerAnimatedCompletion(false, nullptr);
  }
};

// Gives each engine test a visible window with a presenter, a temporary home and the shared engine
// set back to its start, along with helpers that make documents, show the screen, tap a row and
// wait for the end.
class ShareEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    active = std::make_shared<Presenter>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(active);
    window->makeKeyAndVisible();
    engine->beginShare();
    // Set after beginShare, the order kept wherever these tests start another share.
    engine->setActiveController(active);
  }
  void TearDown() override {
    // Lets unfinished work settle before dismissing what it may have presented, and then lets the
    // dismissal settle too. The last beginShare keeps this test's documents and flags from staying
    // in the shared engine.
    MainRunLoop::drainUntilIdle(2);
    if (active->presentedViewController()) active->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(2);
    window->setRootViewController(nullptr);
    engine->beginShare();
  }

  // A saved document whose pages' enhanced JPEGs are 30, 40, 50 … pixels wide.
  URL document(const std::string& name, int pages) {
    // The document is a package, that is a folder, hence the directory flag on its URL.
    auto url = URL::fileURLWithPath((documentsFolder() / (name + ".skanvo")).string(), true);
    auto package = std::make_shared<SVDocument>(url);
    EXPECT_TRUE(UIDocument_HXBase::saveForCreating(package).ok());
    for (int i = 0; i < pages; ++i) {
      const fs::path jpeg = home.scratch() / (name + std::to_string(i) + ".jpg");
      // Page 0 is 30 pixels wide, page 1 is 40 and page 2 is 50, so the pages' images differ in
      // their bytes and a test can tell which page was exported.
      legacy_fixture::writeFile(jpeg, legacy_fixture::jpegBytes(30 + 10 * i, 60, 100));
      const long index = package->addPage().value();
      // The same picture serves as enhanced image and as preview.
      for (const char* kind : {kSVImageTypeEnhanced, kSVImageTypePreview})
        EXPECT_TRUE(package->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), kind, index).ok());
      package->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", index);
    }
    EXPECT_TRUE(UIDocument_HXBase::save(package).ok());
    // The document is closed again because callers get only its URL, and the engine has to open it
    // from disk.
    EXPECT_TRUE(UIDocument_HXBase::close(package).ok());
    return url;
  }
  // Reads the picture that went into the page, still lying in the scratch folder. Page numbers
  // start at 0, and the name must be the one given to document().
  std::string pageImage(const std::string& name, int page) { return readAll(home.scratch() / (name + std::to_string(page) + ".jpg")); }

  // The share screen on the presenter, as the browser shows it.
  HXShareSelectControllerPtr showScreen() {
    auto screen = std::make_shared<HXShareSelectController>(UITableViewStyleGrouped);
    screen->setDelegate(engine);
    SVNavigationController::presentFormSheetFrom(*active, screen);
    // The presentation has to be over before the view is loaded and its rows are tapped.
    MainRunLoop::drainUntilIdle(1);
    screen->loadViewIfNeeded();
    return screen;
  }
  void tap(HXShareSelectController& screen, const std::string& text) {
    auto path = screen.indexPathOfRowWithText(text);
    ASSERT_TRUE(path) << text;
    screen.tableViewDidSelectRowAtIndexPath(*screen.tableView(), *path);
  }
  // Until the engine's preparation and hand-off are over.
  void finish() {
    // Waits up to 60 seconds for the engine, then drains the loop once more, because alerts and
    // dismissals can follow after the engine has stopped being busy.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !engine->isBusy(); }, 60)) << "the share never ended";
    MainRunLoop::drainUntilIdle(2);
  }
  UIViewControllerPtr top() const {
    // Follows the chain of presented controllers to its end; with nothing presented this is the
    // presenter itself.
    UIViewControllerPtr c = active;
    while (c->presentedViewController()) c = c->presentedViewController();
    return c;
  }
  // Null when the topmost controller is something other than an alert, which is how a test checks
  // that nothing was said.
  UIAlertControllerPtr alert() const { return std::dynamic_pointer_cast<UIAlertController>(top()); }

  // Declared first, so the temporary home exists before the shared engine is asked for and
  // outlives the controllers and the window.
  TempHome home;
  SVSharingManagerPtr engine = SVSharingManager::sharedManager();
  std::shared_ptr<Presenter> active;
  std::shared_ptr<UIWindow> window;
};

TEST_F(ShareEngine, EachFormatGivesItsExportFile) {
  auto three = std::make_shared<SVDocument>(document("Three", 3));
  auto one = std::make_shared<SVDocument>(document("One", 1));
  // exportFile is called directly here, without the engine's own steps around it, so the test
  // opens the documents and closes them at the end.
  ASSERT_TRUE(UIDocument_HXBase::open(three).ok());
  ASSERT_TRUE(UIDocument_HXBase::open(one).ok());
  using Pages = std::optional<std::vector<long>>;
  // Pages count from 0 and no list means the whole document; an empty file stands for an export
  // that succeeds but makes nothing.
  struct Case {
    SVDocumentPtr document;
    long format;
    Pages pages;
    std::optional<std::string> file;
  } cases[] = {
      {three, 0, Pages(std::vector<long>{2}), "Three.skv"},   {three, 1, Pages(std::vector<long>{2}), "Three-page-3.pdf"}, {three, 1, Pages(), "Three.pdf"},
      {one, 2, Pages(), "One-page-1.jpg"},   {three, 2, Pages(std::vector<long>{1}), "Three-jpegs.zip"},  {three, 2, Pages(), "Three-jpegs.zip"},
      {three, 7, Pages(), std::nullopt},
  };
  // Format 0 takes the whole document whatever the pages say. A PDF of index 2 is named "-page-3".
  // For JPEG the page count of the document decides: the one-page document gives a bare image,
  // while one chosen page out of three still gives a zip. The unknown format 7 is no error, just
  // no file.
  for (const auto& c : cases) {
    auto made = SVSharingManager::exportFile(c.format, *c.document, c.pages);
    ASSERT_TRUE(made) << made.error().message;
    // There are two layers to unwrap: the result, which may be an error, and inside it the path,
    // which may be absent.
    EXPECT_EQ(made->has_value() ? std::optional(fs::path(**made).filename().string()) : std::nullopt, c.file) << c.format;
  }
  EXPECT_TRUE(UIDocument_HXBase::close(three).ok());
  EXPECT_TRUE(UIDocument_HXBase::close(one).ok());
}

TEST_F(ShareEngine, MailOfAllPagesLeavesTheCurrentPageSelectedAndClosesTheScreen) {
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, kSVSharingFormatKey);
  engine->setFileURL(document("Letter", 3));
  engine->setPagesToSend(std::vector<long>{1});
  // Page mode with page index 1 chosen makes the screen ask whether one page or the whole document
  // is meant before anything is prepared.
  engine->setPageShareMode(true);
  auto screen = showScreen();
  tap(*screen, "Email");
  auto chooser = std::dynamic_pointer_cast<SVPageOrDocumentSelectController>(screen->navigationController()->topViewController());
  ASSERT_NE(chooser, nullptr) << "the page chooser asks first";
  chooser->loadViewIfNeeded();
  chooser->tableViewDidSelectRowAtIndexPath(*chooser->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));  // All Pages
  finish();
  // Choosing all pages applies to this one share; the selection the caller made must still be
  // there afterwards.
  EXPECT_EQ(engine->pagesToSend(), std::optional<std::vector<long>>(std::vector<long>{1}));
  // The plain name shows that the whole document went out; a single page would carry a "-page-"
  // ending.
  ASSERT_EQ(engine->lastExportPath().value_or(""), (AppHome::temporaryDirectory() / "Letter.pdf").string());
  auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(active->presentedViewController());
  ASSERT_NE(composer, nullptr) << "the share screen went, the composer came";
  ASSERT_EQ(composer->message().attachments.size(), 1u);
  EXPECT_EQ(composer->message().attachments[0].mimeType, "application/pdf");
  EXPECT_EQ(composer->message().attachments[0].fileName, "Letter.pdf");
  // The engine's part is over once the composer is up, even though the mail has not been sent yet.
  EXPECT_EQ(engine->state(), SVSharingStateNone);
  composer->cancel();
}

TEST_F(ShareEngine, OwnAddressIsAskedUntilItIsAnAddress) {
  engine->setFileURL(document("Memo", 1));
  auto screen = showScreen();
  // Looks up the alert anew on each call, since an answer that is refused must bring the question
  // back. Here the empty text and "not an address" are refused and the third answer is taken.
  auto answer = [&](const std::string& text) {
    auto prompt = alert();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->title(), std::optional<std::string>("My Email"));
    prompt->textFields().front()->setText(text);
    prompt->pressActionWithTitle("OK");
    MainRunLoop::drainUntilIdle(1);
  };
  tap(*screen, "Email to Myself");
  answer("");
  answer("not an address");
  answer("me@example.org");
  finish();
  // The accepted address is kept in the settings as well as used as the recipient of this mail.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kSVMyEmailKey), std::optional<std::string>("me@example.org"));
  auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(active->presentedViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->message().toRecipients, std::vector<std::string>{"me@example.org"});
  composer->cancel();
}

TEST_F(ShareEngine, SeveralDocumentsAreConvertedOneByOneIntoOneArchive) {
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, kSVSharingFormatKey);
  engine->setFiles(std::vector<URL>{document("A", 1), document("B", 2), document("C", 1)});
  auto screen = showScreen();
  tap(*screen, "Send to iTunes");
  std::vector<std::string> labels;
  // The condition is called again and again while the loop runs, so it doubles as a sampler: it
  // notes the overlay's text whenever it differs from the last one noted. The overlay may be
  // absent, hence the check before reading it.
  ASSERT_TRUE(MainRunLoop::runUntil([&] {
    if (auto overlay = engine->progressOverlay(); overlay && (labels.empty() || labels.back() != overlay->text()))
      labels.push_back(overlay->text());
    return !engine->isBusy();
  }, 60));
  // Three documents give three labels: the opening text and then two counts. No "3 of 3" is
  // expected.
  EXPECT_EQ(labels, (std::vector<std::string>{"Preparing file ...", "1 of 3", "2 of 3"}));
  ASSERT_TRUE(engine->lastStoredPath());
  EXPECT_EQ(fs::path(*engine->lastStoredPath()).extension(), ".zip");
  EXPECT_EQ(fs::path(*engine->lastStoredPath()).parent_path(), AppHome::documentDirectory());

  // A backup: the archives of each, under the backup extension, whatever the format setting.
  engine->beginShare();
  engine->setActiveController(active);
  engine->setFiles(std::vector<URL>{document("D", 1), document("E", 1)});
  // Must come after beginShare, which clears this flag. The PDF setting from the start of the test
  // is still in force, and the backup overrides it.
  engine->setIsBackupExport(true);
  tap(*showScreen(), "Send to iTunes");
  finish();
  ASSERT_TRUE(engine->lastStoredPath());
  EXPECT_EQ(fs::path(*engine->lastStoredPath()).extension(), ".bskv");

  // One document in a list is that document's own file, not a zip.
  engine->beginShare();
  engine->setActiveController(active);
  engine->setFiles(std::vector<URL>{document("F", 1)});
  tap(*showScreen(), "Send to iTunes");
  finish();
  // The PDF setting applies again, because the new beginShare ended the backup mode.
  EXPECT_EQ(fs::path(engine->lastStoredPath().value_or("")).filename(), "F.pdf");
}

TEST_F(ShareEngine, ADocumentThatDoesNotOpenEndsTheShareWithAnAlertNamingIt) {
  struct Case {
    // One document and a list are two separate ways to name what is shared; the last case leaves
    // both empty, which must also end in an alert.
    std::optional<URL> one;
    std::optional<std::vector<URL>> several;
    std::string message;
  } cases[] = {
      {URL::fileURLWithPath((documentsFolder() / "Gone.skanvo").string(), true), std::nullopt,
       "Unable to create PDF file for sharing. The document \"Gone\" could not be opened."},
      {std::nullopt, std::vector<URL>{document("Here", 1), URL::fileURLWithPath((documentsFolder() / "Lost.skanvo").string(), true)},
       "Unable to create PDF file for sharing. The document \"Lost\" could not be opened."},
      {std::nullopt, std::nullopt, "Unable to create PDF file for sharing. No document was chosen to share."},
  };
  for (const auto& c : cases) {
    engine->beginShare();
    engine->setActiveController(active);
    // Both are set in each round, including the empty one, so a case states its whole input.
    engine->setFileURL(c.one);
    engine->setFiles(c.several);
    tap(*showScreen(), "Send to iTunes");
    finish();
    auto shown = alert();
    ASSERT_NE(shown, nullptr) << c.message;
    EXPECT_EQ(shown->title(), std::optional<std::string>("File Error"));
    EXPECT_EQ(shown->message(), std::optional<std::string>(c.message));
    // The alert has to go first; whatever is still presented after it is dismissed too, so that
    // the next round can show its own screen.
    shown->pressActionAtIndex(0);
    MainRunLoop::drainUntilIdle(1);
    if (active->presentedViewController()) active->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

TEST_F(ShareEngine, TheSharedFolderKeepsEveryFileUnderAFreeName) {
  // Format 2 with a one-page document gives a bare image, so the stored file can be compared
  // directly with the page's picture.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(2, kSVSharingFormatKey);
  const URL url = document("Receipt", 1);
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    engine->beginShare();
    engine->setActiveController(active);
    engine->setFileURL(url);
    tap(*showScreen(), "Send to iTunes");
    finish();
    stored.push_back(fs::path(engine->lastStoredPath().value_or("")).filename().string());
  }
  // The number goes before the extension and starts at 2, as the first file keeps the plain name.
  EXPECT_EQ(stored, (std::vector<std::string>{"Receipt-page-1.jpg", "Receipt-page-1 (2).jpg", "Receipt-page-1 (3).jpg"}));
  // The third copy has to hold the page's bytes unchanged, so a free name alone is not enough.
  EXPECT_TRUE(readAll(AppHome::documentDirectory() / stored[2]) == pageImage("Receipt", 0));
}

TEST_F(ShareEngine, PhotoLibrarySavesEachChosenPageAndSaysHowItWent) {
  const fs::path library = home.scratch() / "Pictures";
  fs::create_directories(library);
  ::setenv("SKANVO_PHOTOS_LIBRARY", library.c_str(), 1);
  engine->setFileURL(document("Album", 3));
  // The last page comes first and page 1 is left out, so both the count of 2 and the saved images
  // show that the selection was followed.
  engine->setPagesToSend(std::vector<long>{2, 0});
  tap(*showScreen(), "Photo Library");
  std::vector<std::string> labels;
  HXProgressOverlayViewPtr overlay;
  ASSERT_TRUE(MainRunLoop::runUntil([&] {
    // Keeps its own hold on the overlay, because its final progress and its removal are checked
    // after the engine has finished with it.
    if (engine->progressOverlay()) overlay = engine->progressOverlay();
    if (overlay && (labels.empty() || labels.back() != overlay->text())) labels.push_back(overlay->text());
    return !engine->isBusy();
  }, 60));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(labels, (std::vector<std::string>{"Saving to Photo Library ...", "Saved 1 of 2 Images to Photo Library",
                                              "Saved 2 of 2 Images to Photo Library"}));
  EXPECT_EQ(overlay->progress(), std::optional<double>(1.0));
  EXPECT_EQ(overlay->superview(), nullptr) << "the overlay went";
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), std::optional<std::string>("Successfully Saved 2 Images"));
  // The order and names of the files in the library do not matter, so the contents are compared as
  // a multiset, which would still notice an image saved twice.
  std::multiset<std::string> saved, expected{pageImage("Album", 2), pageImage("Album", 0)};
  for (const auto& entry : fs::directory_iterator(library)) saved.insert(readAll(entry.path()));
  EXPECT_TRUE(saved == expected) << "the library holds the chosen pages' images as they are";
  alert()->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);

  // A library that cannot be written: every save fails, and the user is told.
  fs::remove_all(library);
  engine->beginShare();
  engine->setActiveController(active);
  engine->setFileURL(document("Album2", 2));
  // No pages were chosen this time, so both pages of the document are tried, which gives the 2 in
  // the message.
  tap(*showScreen(), "Photo Library");
  finish();
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), std::optional<std::string>("Error During Save"));
  EXPECT_EQ(alert()->message(), std::optional<std::string>("Only 0 out of 2 images were successfully saved."));
  alert()->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);

  // Denied access: the alert, and the share goes no further.
  std::atomic<bool> answered{false};
  // The answer arrives through a callback, so the test waits for it. The library folder is still
  // missing, and the status is checked as denied before the screen is shown.
  PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus) { answered = true; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return answered.load(); }, 10));
  ASSERT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusDenied);
  auto screen = showScreen();
  tap(*screen, "Photo Library");
  MainRunLoop::drainUntilIdle(1);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), std::optional<std::string>("Attention"));
  EXPECT_EQ(engine->state(), SVSharingStateNone);
  alert()->pressActionAtIndex(0);
  // The permission is shared by the whole process; without this reset later tests would find it
  // denied.
  PHPhotoLibrary::resetAuthorizationForTesting();
  ::unsetenv("SKANVO_PHOTOS_LIBRARY");
}

TEST_F(ShareEngine, FaxHandOffStoresThePDFUnderItsPlainNameAndNeedsOneDocument) {
  const URL url = document("Tax Return", 2);
  // The second round sends the same document again, which shows that the stored file is replaced
  // and does not get a number as in the iTunes folder.
  for (int round = 0; round < 2; ++round) {
    engine->beginShare();
    engine->setActiveController(active);
    engine->setFileURL(url);
    tap(*showScreen(), "Fax");
    finish();
    const fs::path stored = fs::path(*SVSharingManager::sharedDirectoryURL()) / "Tax Return.pdf";
    // The space in the name has to be escaped for the address, while the file on disk keeps it.
    EXPECT_EQ(SVSharingManager::faxURLForFileName("Tax Return.pdf")->absoluteString(), "skanvofax:addfaxfile/Tax%20Return.pdf");
    EXPECT_EQ(engine->lastStoredPath(), std::optional<std::string>(stored.string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(stored.parent_path()), fs::directory_iterator()), 1) << "replaced, not added";
    auto info = std::dynamic_pointer_cast<SVFaxInfoViewController>(active->presentedViewController());
    ASSERT_NE(info, nullptr) << "without the fax app its information screen shows";
    info->loadViewIfNeeded();
    // The screen does not close itself: it tells the presenter, which counts the call and
    // dismisses it.
    info->userClickedDismiss();
    MainRunLoop::drainUntilIdle(1);
    EXPECT_EQ(active->faxInfoDismissals, round + 1);
  }

  engine->beginShare();
  engine->setActiveController(active);
  // Several documents would become an archive, and a fax needs a single PDF, so the share ends
  // with an alert instead of a hand-off.
  engine->setFiles(std::vector<URL>{url, document("Other", 1)});
  tap(*showScreen(), "Fax");
  finish();
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->message(), std::optional<std::string>("Unable to create PDF file for sharing. File was created with a nil url."));
  alert()->pressActionAtIndex(0);
}

TEST_F(ShareEngine, PrintSendsTheWholePDFAndReportsAJobThatFailed) {
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(2, kSVSharingFormatKey);  // printing is PDF all the same
  const fs::path spool = home.scratch() / "spool";
  ::setenv("SKANVO_PRINT_SPOOL", spool.c_str(), 1);
  // The document has two pages, and with the JPEG setting it would become a zip; the job name
  // "Invoice.pdf" shows that printing ignores the setting.
  engine->setFileURL(document("Invoice", 2));
  tap(*showScreen(), "Print");
  finish();
  auto sheet = engine->printSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isPresented());
  EXPECT_EQ(sheet->printInfo().jobName, "Invoice.pdf");
  EXPECT_EQ(sheet->printInfo().duplex, UIPrintInfoDuplexLongEdge);
  EXPECT_TRUE(sheet->showsPageRange());
  ASSERT_TRUE(sheet->print());
  // print() only starts the job; the sheet going away marks its end, and only then is the spooled
  // file read.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !sheet->isPresented(); }, 30));
  // Checks the first five characters only, which is enough to know a PDF and not an image was
  // sent.
  EXPECT_TRUE(readAll(spool / "job-1.pdf").rfind("%PDF-", 0) == 0);
  EXPECT_EQ(alert(), nullptr) << "a printed job says nothing";

  // A spool that cannot be written: the job fails and the user is told why.
  std::ofstream(home.scratch() / "not-a-folder") << "x";
  ::setenv("SKANVO_PRINT_SPOOL", (home.scratch() / "not-a-folder" / "spool").c_str(), 1);
  engine->beginShare();
  engine->setActiveController(active);
  engine->setFileURL(document("Invoice2", 1));
  tap(*showScreen(), "Print");
  finish();
  // Starting the job still succeeds with an unusable spool, as no folder can be made below a plain
  // file. The failure comes later, through the alert.
  ASSERT_TRUE(engine->printSheet()->print());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return alert() != nullptr; }, 30));
  EXPECT_EQ(alert()->title(), std::optional<std::string>("Error Printing"));
  // Only the fixed beginning is compared, because the reason that follows depends on the error.
  EXPECT_EQ(alert()->message()->rfind("The following printing error occurred: ", 0), 0u) << *alert()->message();
  alert()->pressActionAtIndex(0);
  ::unsetenv("SKANVO_PRINT_SPOOL");
}

// Gives each setting a value other than its starting one, so that a setting beginShare left alone
// would show up below.
TEST_F(ShareEngine, BeginShareForgetsTheShareBefore) {
  engine->setFileURL(document("Old", 1));
  engine->setFiles(std::vector<URL>{URL::fileURLWithPath("/x.skanvo")});
  engine->setPagesToSend(std::vector<long>{0});
  engine->setPageShareMode(true);
  engine->setIsBackupExport(true);
  engine->setOpenInSourceFrame(CGRectMake(1, 2, 3, 4));
  engine->beginShare();
  EXPECT_FALSE(engine->fileURL());
  EXPECT_FALSE(engine->files());
  EXPECT_FALSE(engine->pagesToSend());
  EXPECT_FALSE(engine->pageShareMode());
  EXPECT_FALSE(engine->isBackupExport());
  // The frame was 3 wide before, so a width of 0 shows that it was reset.
  EXPECT_EQ(engine->openInSourceFrame().size.width, 0);
  EXPECT_EQ(engine->state(), SVSharingStateNone);
}

}  // namespace
