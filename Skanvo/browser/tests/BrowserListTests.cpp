/*
 * These tests cover how the browser builds, caches, sorts, filters and lays out its list, together
 * with the tile cell, the sort header and the rating prompt. Plain rules are checked with tables
 * of cases, and the list itself with real packages in a temporary home. Defaults, device idiom and
 * clock are set before the code that reads them runs, often before the object is even built. An
 * entry learns its page count, tags and preview only after its tile was asked for and the main
 * loop drained, so many tests do both before looking at it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Skanvo/browser/SVDocumentItemCell.h"
#include "Skanvo/browser/SVRootDocumentHeaderView.h"
#include "Skanvo/browser/tests/BrowserFixture.h"
#include "platform/locale/NSLocale.h"
#include "platform/uikit/UIDevice.h"

namespace {

using namespace browser_fixture;

// Locale, idiom and clock belong to the whole process, so TearDown resets all three to keep one
// test from changing the next.
class Browser : public ::testing::Test {
 protected:
  // A fixed locale makes results that depend on language the same on every machine.
  void SetUp() override { NSLocale::setCurrentLocaleIdentifierForTesting("en_US"); }
  void TearDown() override {
    NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
    SVRootDocumentController::setClockForTesting(nullptr);
  }
  // An entry in memory only: nothing exists under "/x/", so it suits functions that look at names,
  // dates and tags but not at files. Tags are one string here, not a list.
  static SVFileRepresentationPtr entry(const std::string& name, double date, const std::string& tags = "") {
    auto made = std::make_shared<SVFileRepresentation>(name, URL::fileURLWithPath("/x/" + name + ".skanvo", true));
    made->setModificationDate(NSDate{date});
    made->setTags(tags);
    return made;
  }
  TempHome home;
};

// The side insets share out what the cells and gaps leave over. The figures fit cells 120 points
// wide in the phone grid, 200 in the pad grid and 310 in the list: (375 - 2 * 120 - 50) / 2 =
// 42.5, rounded down to 42, and (768 - 3 * 200 - 2 * 50) / 2 = 34. A view of 300 points gives (300
// - 310) / 2 = -5, so the inset may be negative.
TEST_F(Browser, LayoutColumnsSpacingAndInsets) {
  struct Case {
    bool pad;
    bool grid;
    double width;
    double spacing;
    unsigned long columns;
    double inset;
  } cases[] = {
      {false, true, 375, 50, 2, 42}, {false, true, 320, 30, 2, 25}, {false, false, 375, 50, 1, 32},
      {true, true, 768, 50, 3, 34},  {false, false, 300, 30, 1, -5},  // a cell wider than the view
  };
  for (const auto& c : cases) {
    // Idiom and grid setting come first, and each case gets a new browser built under them.
    UIDevice::currentDevice().setUserInterfaceIdiom(c.pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
    NSUserDefaults::standardUserDefaults()->setBoolForKey(c.grid, kSVShowGridLayoutKey);
    auto browser = makeBrowser(CGRectMake(0, 0, c.width, c.pad ? 1024 : 667));
    auto metrics = browser->documentLayoutMetrics();
    EXPECT_EQ(metrics.interItemSpacing, c.spacing) << c.width;
    EXPECT_EQ(metrics.columns, c.columns) << c.width;
    EXPECT_EQ(metrics.insets.left, c.inset) << c.width;
    EXPECT_EQ(metrics.insets.right, c.inset) << c.width;
    EXPECT_EQ(metrics.insets.top, 20);
    // The gap between lines depends on the layout alone, not on width or device.
    EXPECT_EQ(metrics.lineSpacing, c.grid ? 20 : 5);
  }
}

// One cell goes through all cases, as a reused tile would, so each update must fully replace what
// the previous one showed.
TEST_F(Browser, TileIconsBadgeAndLock) {
  SVDocumentItemCell cell;
  // Statuses 4 and 5 share one image and 0 shows none. A shared tile with showCloudIcon off shows
  // "cloud" even though its status is 3, while an unshared one shows its status image with the
  // flag on or off.
  struct Case {
    bool showCloudIcon;
    bool shared;
    int status;
    const char* image;
  } cases[] = {
      {true, false, 1, "upload-success"}, {true, false, 2, "upload-pending"}, {true, false, 3, "connection-error"},
      {true, false, 4, "account-error"},  {true, false, 5, "account-error"},  {true, false, 0, ""},
      {true, true, 0, ""},                {false, true, 3, "cloud"},          {false, false, 1, "upload-success"},
  };
  for (const auto& c : cases) {
    cell.setShowCloudIcon(c.showCloudIcon);
    cell.setIsShared(c.shared);
    cell.updateUploadStatusImage(c.status);
    EXPECT_EQ(cell.cloudIconImageName(), c.image) << c.status << " shared " << c.shared;
    // An empty image name must also hide the view, or the tile could keep an old icon.
    if (std::string(c.image).empty()) {
      EXPECT_TRUE(cell.cloudIconView()->isHidden());
    }
  }

  // The page badge appears from two pages on; a single page hides both the corner and the label.
  cell.setNumPages(1);
  EXPECT_TRUE(cell.cornerView()->isHidden());
  EXPECT_TRUE(cell.pageCountLabel()->isHidden());
  cell.setNumPages(2);
  EXPECT_FALSE(cell.cornerView()->isHidden());
  EXPECT_EQ(cell.pageCountLabel()->text(), "2");

  auto preview = SVDocument::missingImagePlaceholder();
  // The lock is set before the preview arrives, the order that occurs when a picture finishes
  // loading late.
  cell.setPasswordProtected(true);
  cell.setPreview(preview);
  EXPECT_NE(cell.previewView()->image(), preview) << "the lock stays over a late preview";
  cell.setPasswordProtected(false);
  // No second setPreview is needed: the cell kept the preview while locked and shows it once
  // unlocked.
  EXPECT_EQ(cell.previewView()->image(), preview);

  // List layout: labels 10 points in without an icon, right of the 4 + 32 point icon with one.
  cell.setGridLayout(false);
  cell.setIsShared(false);
  // Status 0 on an unshared tile means no icon, which is the first of the two label positions.
  cell.setUploadStatus(0);
  // Called directly so that the frames are computed now, without waiting for a layout pass.
  cell.layoutSubviews();
  EXPECT_NEAR(cell.containerView()->frame().origin.x, 10, 1e-9);
  cell.setIsShared(true);
  cell.layoutSubviews();
  EXPECT_NEAR(cell.containerView()->frame().origin.x, 36, 1e-9);
  EXPECT_FALSE(cell.simulateTapOnName()) << "names take taps in grid layout only";
}

// Options 0 and 2 sort by date, newest and oldest first; 1 and 3 sort by name, ascending and
// descending.
TEST_F(Browser, SortOptionsAndTheirFallback) {
  std::vector<SVFileRepresentationPtr> list = {entry("banana", 200), entry("Apple", 100), entry("cherry", 300)};
  struct Case {
    long option;
    std::vector<std::string> order;
  } cases[] = {
      {0, {"cherry", "banana", "Apple"}}, {2, {"Apple", "banana", "cherry"}},
      {1, {"Apple", "banana", "cherry"}}, {3, {"cherry", "banana", "Apple"}},
      {7, {"cherry", "banana", "Apple"}},  // any other value: name, descending
  };
  for (const auto& c : cases) EXPECT_EQ(names(SVRootDocumentController::sortedListForOption(list, c.option)), c.order) << c.option;

  // Absent: 0 is stored and the list is newest first.
  makePackage({"Old", 1, {}, {}, 1000}, home.scratch());
  // The folder dates decide the order here: 2000 seconds after 1970 is newer than 1000, so "New"
  // comes first.
  makePackage({"New", 1, {}, {}, 2000}, home.scratch());
  auto browser = makeBrowser();
  EXPECT_EQ(names(browser->fileList()), (std::vector<std::string>{"New", "Old"}));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(kSVSortOptionKey), 0);
  // integerForKey also gives 0 for a missing key, so this line is what proves that the default was
  // really stored.
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(kSVSortOptionKey).isNull());
}

// Accents are ignored on both sides: "RÉCEIPT" finds "Receipt", and "ünter" finds the tag
// "unterlagen".
TEST_F(Browser, SearchMatchesNameOrTagsIgnoringCaseAndAccents) {
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {{"receipt", true}, {"RÉCEIPT", true}, {"steuer", true}, {"STEUER", true}, {"ünter", true}, {"invoice", false}};
  auto document = entry("Receipt Café", 1, "Steuer unterlagen");
  for (const auto& c : cases) EXPECT_EQ(SVRootDocumentController::entryMatchesSearchText(*document, c.text), c.matches) << c.text;

  makePackage({"Alpha", 1, {"tax"}}, home.scratch());
  makePackage({"Beta", 1, {}}, home.scratch());
  auto browser = makeBrowser();
  // Tags come from the packages once their tiles were shown.
  for (long row = 0; row < 2; ++row)
    (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(row, 1));
  MainRunLoop::drainUntilIdle(5);
  // The order before the search, which clearing the text and cancelling must both bring back.
  const auto before = names(browser->fileList());
  (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(0, 0));
  // headerView() is dereferenced here, which is why the header's cell in section 0 is asked for
  // first.
  browser->headerViewDidTapSearch(*browser->headerView());
  MainRunLoop::drainUntilIdle(5);
  EXPECT_FALSE(browser->showHeader());
  browser->searchBarTextDidChange(*browser->searchBar(), "TAX");
  EXPECT_EQ(names(browser->fileList()), std::vector<std::string>{"Alpha"}) << "a tag-only match";
  // An empty text brings back the full list while the search is still open.
  browser->searchBarTextDidChange(*browser->searchBar(), "");
  EXPECT_EQ(names(browser->fileList()), before);
  browser->searchBarTextDidChange(*browser->searchBar(), "zzz");
  EXPECT_TRUE(browser->fileList().empty());
  // Cancelling from an empty result must restore the list and the header, and leave no master list
  // behind.
  browser->searchBarCancelButtonClicked(*browser->searchBar());
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(names(browser->fileList()), before);
  EXPECT_TRUE(browser->showHeader());
  EXPECT_FALSE(browser->masterList().has_value());
}

// Segment 0 stands for the date options 0 and 2, segment 1 for the name options 1 and 3. Choosing
// the other segment brings back its last option, while choosing the current one again flips its
// direction: stored 1 with segment 1 gives 3, and stored 3 with segment 1 gives 1.
TEST_F(Browser, HeaderSegmentsRememberTheLastOptionOfEachSegment) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  struct Case {
    long stored;
    long segment;
    int expected;
  } cases[] = {{0, 1, 1}, {1, 1, 3}, {3, 1, 1}, {0, 0, 2}, {2, 0, 0}, {3, 0, 0}, {9, 1, 1}};
  for (const auto& c : cases) {
    defaults->setIntegerForKey(c.stored, kSVSortOptionKey);
    // The header takes the stored option when it is built, so each case needs a new one.
    auto header = std::make_shared<SVRootDocumentHeaderView>();
    // An unknown stored value falls back to the date segment, with ascending name as the
    // remembered name option.
    if (c.stored == 9) {
      EXPECT_EQ(header->segControl()->selectedSegmentIndex(), 0);
      EXPECT_EQ(header->lastNameOption(), 1);
    }
    // A tap changes the index and then runs the handler; the test does both by hand.
    header->segControl()->setSelectedSegmentIndex(c.segment);
    header->userClickedSegment();
    EXPECT_EQ(header->currentSort(), c.expected) << c.stored << " → segment " << c.segment;
    EXPECT_EQ(defaults->integerForKey(kSVSortOptionKey), c.expected);
  }
}

// A prompt needs a scan at most 3600 seconds old, at least two scans, and either no earlier prompt
// or one at least 604800 seconds (7 days) old. The cases sit on both sides of each limit.
TEST_F(Browser, RatingPromptBoundaries) {
  const double now = 1'800'000'000;
  // A clock that stands still makes it possible to test limits to the exact second.
  SVRootDocumentController::setClockForTesting([now] { return now; });
  auto defaults = NSUserDefaults::standardUserDefaults();
  struct Case {
    double lastScan;  // seconds before now; negative: never
    long scans;
    double lastPrompt;  // seconds before now; negative: never
    bool prompt;
  } cases[] = {
      {10, 2, -1, true},          {3600, 2, -1, true},    {3601, 2, -1, false},   {10, 1, -1, false},
      {-1, 5, -1, false},         {10, 2, 604800, true},  {10, 2, 604799, false}, {10, 9, 60, false},
  };
  // One browser serves all cases, since the check reads the defaults and the clock each time it is
  // called.
  auto browser = std::make_shared<SVRootDocumentController>();
  for (const auto& c : cases) {
    // A stored 0 means "never". Otherwise the age is subtracted from now, so 3600 becomes
    // 1'799'996'400.
    defaults->setDoubleForKey(c.lastScan < 0 ? 0 : now - c.lastScan, kSVLastScanTimestampKey);
    defaults->setIntegerForKey(c.scans, kSVNumberOfScansKey);
    defaults->setDoubleForKey(c.lastPrompt < 0 ? 0 : now - c.lastPrompt, kSVLastRatingPromptTimestampKey);
    EXPECT_EQ(browser->shouldShowRatingPrompt(), c.prompt) << c.lastScan << " " << c.scans << " " << c.lastPrompt;
  }
  // Appearing asks once and stores the time, so the next appearance within the week does not.
  defaults->setDoubleForKey(now - 10, kSVLastScanTimestampKey);
  defaults->setIntegerForKey(2, kSVNumberOfScansKey);
  defaults->setDoubleForKey(0, kSVLastRatingPromptTimestampKey);
  // The counter is static and may already have counted earlier prompts, so only its increase is
  // checked.
  const int before = SVRootDocumentController::ratingPromptRequests();
  browser->viewDidAppear(false);
  browser->viewDidAppear(false);
  EXPECT_EQ(SVRootDocumentController::ratingPromptRequests(), before + 1);
  EXPECT_EQ(defaults->doubleForKey(kSVLastRatingPromptTimestampKey), now);
}

// Follows one package through the life of its cached entry: first build, reuse, a change from
// outside, damaged cache files and a full clear.
TEST_F(Browser, ListBuildLeavesForeignItemsAloneAndRebuildsClearedCaches) {
  makePackage({"Doc", 2, {"a"}}, home.scratch());
  // Three items that must not be listed: a folder whose extension differs in case, a plain file
  // with the right extension, and a folder without one.
  fs::create_directories(documentsFolder() / "Upper.Skanvo");
  std::ofstream(documentsFolder() / "file.skanvo") << "not a package";
  fs::create_directories(documentsFolder() / "folder");
  // A cached entry naming a preview outside the preview folder.
  fs::path outside = home.scratch() / "keep.jpg";
  std::ofstream(outside) << "x";

  // With the flag off, this build does not start with the clearing that is tested at the end.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(false, kSVShouldClearThumbCacheKey);
  auto browser = makeBrowser();
  EXPECT_EQ(names(browser->fileList()), std::vector<std::string>{"Doc"});
  EXPECT_TRUE(fs::exists(documentsFolder() / "file.skanvo")) << "a foreign item is never removed";
  EXPECT_TRUE(browser->isShowingHelp() == false);

  (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(0, 1));
  MainRunLoop::drainUntilIdle(5);
  // The tile's loading opened the package and found both pages.
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 2);
  const fs::path cache = SVListCacheFolder("FileRep") / "Doc.skanvo";
  // Kept in a local because the entry is replaced later and the old path must still be checked.
  const auto preview = browser->fileList()[0]->previewURL();
  ASSERT_TRUE(preview && fs::exists(preview->path()));

  // Warm: the entry comes from the cache with its page count.
  browser->updateFileList();
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 2);
  // A page added by another process (a command that ended before its refresh reached the list):
  // the package's new date makes the entry and its preview anew.
  {
    // A separate document object is used, so the browser is not told about the change and can
    // notice it only through the folder.
    auto package = std::make_shared<SVDocument>(URL::fileURLWithPath((documentsFolder() / "Doc.skanvo").string(), true));
    ASSERT_TRUE(UIDocument_HXBase::open(package).ok());
    const long index = package->addPage().value();
    ASSERT_TRUE(package->setImageURLOfTypeForPage(URL::fileURLWithPath((home.scratch() / "Doc-preview.jpg").string()), kSVImageTypePreview, index).ok());
    ASSERT_TRUE(UIDocument_HXBase::save(package).ok());
    ASSERT_TRUE(UIDocument_HXBase::close(package).ok());
    const fs::path folder = documentsFolder() / "Doc.skanvo";
    // Two seconds forward make the date differ from the cached one even if the file system stores
    // times coarsely or the save fell within the same tick.
    fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::seconds(2));
  }
  browser->updateFileList();
  EXPECT_FALSE(fs::exists(preview->path())) << "the old preview goes with the old entry";
  (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(0, 1));
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 3);
  browser->updateFileList();
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 3) << "the fresh entry is cached with the package's date";
  // Cached entries are written without flushing, so a crash can leave one empty or cut short: such
  // an entry is made again from the folder and cached anew.
  for (const std::string& torn : {std::string(), std::string("bplist00")}) {
    // The first round leaves an empty file, the second just the 8-byte header of a binary property
    // list.
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << torn;
    browser->updateFileList();
    ASSERT_EQ(names(browser->fileList()), std::vector<std::string>{"Doc"});
    // More than 0 and then more than 8 bytes show that the torn file was written anew and not
    // merely skipped.
    EXPECT_GT(fs::file_size(cache), torn.size());
  }
  (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(0, 1));
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 3);
  // The entry has been remade several times since the first preview, so the current URL is fetched
  // for the check after clearing.
  const auto shownPreview = browser->fileList()[0]->previewURL();
  ASSERT_TRUE(shownPreview && fs::exists(shownPreview->path()));
  // Cleared: cache file and preview go, the entry is made again from the folder, the flag resets.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, kSVShouldClearThumbCacheKey);
  browser->updateFileList();
  EXPECT_FALSE(fs::exists(shownPreview->path()));
  // The new entry has not been loaded from its package yet, so it shows 1 page and not 3 until its
  // tile is asked for.
  EXPECT_EQ(browser->fileList()[0]->pageCnt(), 1);
  // Without this reset each later build would throw the cache away again.
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey(kSVShouldClearThumbCacheKey));
  // The build that clears the cache also writes the new entry to it.
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(Browser, EmptyListShowsTheHint) {
  auto browser = makeBrowser();
  // viewWillAppear is called before each round of checks, as the hint and the Edit button are
  // expected to be right once the view appears.
  browser->viewWillAppear(false);
  EXPECT_TRUE(browser->isShowingHelp());
  EXPECT_FALSE(browser->editItem()->isEnabled());
  EXPECT_FALSE(browser->collectionView()->isScrollEnabled());
  EXPECT_EQ(browser->helpLabel()->text(), "Tap here to scan document.");
  makePackage({"One"}, home.scratch());
  // The package was made after the browser, so the list has to be read again before the view
  // appears.
  browser->updateFileList();
  browser->viewWillAppear(false);
  EXPECT_FALSE(browser->isShowingHelp());
  EXPECT_TRUE(browser->editItem()->isEnabled());
}

// Refused are a sender without content, a dictionary without a URL and a row past the end. With
// one document, {1, 1} means section 1, row 1 and does not exist, while {1, 0} is the document
// itself.
TEST_F(Browser, ShowDocumentSegueRefusesBadSenders) {
  makePackage({"One"}, home.scratch());
  auto browser = makeBrowser();
  EXPECT_FALSE(browser->shouldPerformShowDocumentSegue(SVShowDocumentSender{}));
  EXPECT_FALSE(browser->shouldPerformShowDocumentSegue(SVShowDocumentSender::dictionary(std::nullopt, true)));
  EXPECT_FALSE(browser->shouldPerformShowDocumentSegue(SVShowDocumentSender::indexPath({1, 1})));
  EXPECT_TRUE(browser->shouldPerformShowDocumentSegue(SVShowDocumentSender::indexPath({1, 0})));
}

}  // namespace
