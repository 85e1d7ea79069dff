// Text recognition on the document screens, with a recogniser that answers from a table: the
// OCR button's overlay, the list of every page's text, failures and Copy All.
#include "Skanvo/browser/tests/DocumentViewFixture.h"

#include "Skanvo/browser/SVOCRTableViewCell.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIPasteboard.h"

using namespace docview_test;

namespace {

// Answers "text of page N" for an image N pixels wide (the fixture's pages are all 60 wide, so
// the width is the call's number instead), failing the calls listed in `failing`.
class FakeRecognizer : public SKTextRecognizer {
 public:
  // Call numbers, counted from 1, not page indexes: {2} makes the second processImage fail.
  std::set<int> failing;
  int calls = 0;
  void processImage(UIImagePtr, Completion completion) override {
    const int call = ++calls;
    // The verdict is fixed when the call comes in, so changing `failing` later leaves answers
    // under way as they were. Call 1 answers after 0.09 s, call 2 after 0.08 s and call 3 after
    // 0.07 s.
    const bool fail = failing.count(call) > 0;
    // Answers come back out of order, as a pool of engines answers.
    DispatchQueue::main()->asyncAfter(0.01 * (10 - call), [completion, call, fail] {
      if (fail) completion(NSError("test", 1, "unreadable"));
      else completion("text " + std::to_string(call));
    });
  }
};

}  // namespace

// The second page is tapped, yet the expected text is "text 1", since the recogniser counts calls
// and this is its first.
TEST_F(DocumentViewTest, OCRButtonReadsTheShownPageOnceAndASecondTapHidesIt) {
  Screen s(makeDocument("Read", 2));
  auto fake = std::make_shared<FakeRecognizer>();
  s.vc->setTextRecognizer(fake);
  s.tapPage(1);
  auto button = std::dynamic_pointer_cast<UIButton>(s.vc->ocrPage()->customView());
  ASSERT_TRUE(button && button->simulateTap());
  EXPECT_FALSE(s.vc->rotateForToolbar()->isEnabled()) << "page commands wait while the text is shown";
  s.settle();
  // Item 1 of section 0 is the page tapped above. The cell is looked up after settling, so the
  // delayed answer has arrived by then.
  auto cell = std::dynamic_pointer_cast<SVDocumentPageItemCell>(
      s.vc->collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->ocrView()->isHidden());
  EXPECT_EQ(cell->ocrView()->text(), "text 1");
  ASSERT_TRUE(button->simulateTap());
  EXPECT_TRUE(cell->ocrView()->isHidden());
  EXPECT_TRUE(s.vc->rotateForToolbar()->isEnabled());
  // Still one call after the second tap: hiding the text must not start another read.
  EXPECT_EQ(fake->calls, 1);
}

TEST_F(DocumentViewTest, AFailedPageReadShowsTheError) {
  Screen s(makeDocument("Fail", 1));
  auto fake = std::make_shared<FakeRecognizer>();
  // A single page makes a single call, so the read under test is the one that fails.
  fake->failing = {1};
  s.vc->setTextRecognizer(fake);
  s.tapPage(0);
  s.vc->userClickedOCR();
  s.settle();
  auto alert = std::dynamic_pointer_cast<UIAlertController>(s.vc->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "An Error Occurred");
  // The title is a fixed text, while the message is the one carried by the recogniser's NSError.
  EXPECT_EQ(alert->message(), "unreadable");
}

TEST_F(DocumentViewTest, TheListKeepsPageOrderAndNamesTheFailedPage) {
  Screen s(makeDocument("Three", 3));
  auto fake = std::make_shared<FakeRecognizer>();
  // The second call fails, and its slot in the list must hold the error text instead of vanishing,
  // or page 3 would move up to index 1.
  fake->failing = {2};
  s.vc->setTextRecognizer(fake);
  auto list = std::make_shared<SVDocumentInfoOCRTableViewController>();
  s.vc->infoControllerDidOCRDocument(*list);
  list->loadViewIfNeeded();
  // The fake answers through delayed blocks on the main queue, which need the run loop, so nothing
  // can have arrived yet.
  EXPECT_FALSE(list->ocrFinished());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return list->ocrFinished(); }, 10));
  EXPECT_EQ(list->ocrText(), (std::vector<std::string>{"text 1", "An Error Occurred", "text 3"}));
  auto cell = std::dynamic_pointer_cast<SVOCRTableViewCell>(
      list->tableViewCellForRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(2, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->ocrView()->text(), "text 3");
  EXPECT_FALSE(cell->ocrView()->isHidden());
  list->copyAll();
  // Copy All puts one string per page on the pasteboard, the failed page's error text included.
  EXPECT_EQ(UIPasteboard::generalPasteboard()->strings(),
            (std::vector<std::string>{"text 1", "An Error Occurred", "text 3"}));
}

TEST_F(DocumentViewTest, TheListOfADocumentWithoutPagesIsFinishedAtOnce) {
  auto doc = std::make_shared<SVDocument>(makeDocument("Empty", 0));
  wait([&](auto c) { doc->openWithCompletionHandler(c); });
  auto list = std::make_shared<SVDocumentInfoOCRTableViewController>();
  list->setDoc(doc);
  list->setTextRecognizer(std::make_shared<FakeRecognizer>());
  list->loadViewIfNeeded();
  // Checked without running the loop in between: with no page there is no answer to wait for, so
  // loading the view has to finish the list itself.
  EXPECT_TRUE(list->ocrFinished());
  EXPECT_EQ(list->tableViewNumberOfRowsInSection(*list->tableView(), 0), 0);
}
