/*
 * Checks the scanner's corner editing, pickers and buttons by building the views directly, with
 * fixed frames, and driving them through plain calls or simulated taps and drags. Expected
 * positions are worked out by hand from those frames, so changing a frame means working them out
 * again. Corner lists run top-left, top-right, bottom-right, bottom-left, and the indexes 0 to 3
 * follow that order. The tests share no changing state; the scan button test also needs the app's
 * image resource.
 */
#include <gtest/gtest.h>

#include "HXScanner/HXBorderView.h"
#include "HXScanner/HXDefaultPaperSizeController.h"
#include "HXScanner/HXProcessingOptionsController.h"
#include "HXScanner/UIBarButtonItem+HXScanner.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXMagnifyingView.h"
#include "HXScanner/HXScanLevelsControl.h"
#include "HXScanner/HXSelectCornersViewController.h"

namespace {

// A 300 × 400 border view with its corners at the given places, the moved corner chosen.
std::shared_ptr<HXBorderView> viewWith(long current, CGPoint start, std::array<CGPoint, 4> corners) {
  // The chosen corner and the start point are set by hand because the tests using this call
  // updateCornerForTranslation directly, with no touch to set them.
  auto view = std::make_shared<HXBorderView>(CGRectMake(0, 0, 300, 400));
  view->setTopLeft(corners[0]);
  view->setTopRight(corners[1]);
  view->setBottomRight(corners[2]);
  view->setBottomLeft(corners[3]);
  view->setCurrent(current);
  view->setStartPoint(start);
  return view;
}

// Bottom-left lies exactly in the view's own corner, on the left and bottom edges at once, so a
// segment drawn to it can touch an edge at its very end.
const std::array<CGPoint, 4> kInset = {{{20, 20}, {280, 20}, {280, 380}, {0, 400}}};

}  // namespace

// The point (50, 0) is 50 away from both upper corners, so index 0 wins as the earlier. There is
// no grab radius: (1000, 1000) still takes (100, 100), index 2.
TEST(BorderView, ClosestCornerWinsAndTiesGoToTheEarlier) {
  auto view = viewWith(0, {}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  view->getClosestTo({50, 0});  // exactly between top-left and top-right
  EXPECT_EQ(view->current(), 0);
  view->getClosestTo({1000, 1000});  // far away still grabs the nearest
  EXPECT_EQ(view->current(), 2);
  view->getClosestTo({10, 90});
  EXPECT_EQ(view->current(), 3);
}

// A corner dragged outside slides to where the segment from the wanted point P to another corner
// crosses the edge; one beyond both of its own edges goes to that corner of the view. For
// bottom-left, P = (−40, 300) and the segment to bottom-right (280, 380) crosses x = 0 at 300 + 80
// × 40 / 320 = 310.
TEST(BorderView, CornersStayInsideTheView) {
  struct Case {
    const char* what;
    long corner;
    CGPoint start, translation;
    CGPoint expected;
  } cases[] = {
      {"inside moves freely", 0, {20, 20}, {10, 15}, {30, 35}},
      // P = (20, −30); the segment to bottom-left (0, 400) meets the top edge at x ≈ 18.6.
      {"top-left above slides along the top edge", 0, {20, 20}, {0, -50}, {20 - 20.0 * 30 / 430, 0}},
      {"top-right far to the upper right goes to (W, 0)", 1, {280, 20}, {400, -300}, {300, 0}},
      // P = (1000, 410): the segment to bottom-left (0, 400) crosses y = 400 at x = 0, on the edge.
      {"top-left below the view slides along the bottom edge", 0, {20, 20}, {980, 390}, {0, 400}},
      {"bottom-right below and right goes to (W, H)", 2, {280, 380}, {400, 400}, {300, 400}},
      {"bottom-left left of the view slides along the left edge", 3, {0, 400}, {-40, -100},
       {0, 300 + 80.0 * 40 / 320}},
  };
  for (const auto& c : cases) {
    // A new view for each case, since updateCornerForTranslation also stores the moved corner and
    // would change the next case's segments.
    auto view = viewWith(c.corner, c.start, kInset);
    CGPoint p = view->updateCornerForTranslation(c.translation);
    EXPECT_NEAR(p.x, c.expected.x, 0.05) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, 0.05) << c.what;
  }
}

TEST(BorderView, ACornerWhoseSegmentMissesTheEdgeGoesToTheOrigin) {
  // Bottom-left at (280, 380): the segment from P = (1000, 410) crosses y = 400 at x = 760,
  // right of the view, so it misses the bottom edge and the corner goes to (0, 0).
  auto view = viewWith(0, {20, 20}, {{{20, 20}, {280, 20}, {290, 390}, {280, 380}}});
  // The result is both returned and stored, so the two expectations below must agree.
  CGPoint p = view->updateCornerForTranslation({980, 390});
  EXPECT_EQ(p, CGPointMake(0, 0));
  EXPECT_EQ(view->topLeft(), CGPointMake(0, 0));
}

TEST(BorderView, SegmentCrossing) {
  auto hit = HXBorderView::intersectionOfLineFromToWithLineFromTo({0, 0}, {10, 10}, {0, 10}, {10, 0});
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->x, 5);
  EXPECT_FALSE(HXBorderView::intersectionOfLineFromToWithLineFromTo({0, 0}, {10, 0}, {0, 1}, {10, 1}));  // parallel
  // The endless lines would meet at (5, 5), but the first segment stops at (1, 1), so only a
  // crossing within both segments counts.
  EXPECT_FALSE(HXBorderView::intersectionOfLineFromToWithLineFromTo({0, 0}, {1, 1}, {5, 0}, {5, 10}));  // misses
  // Here the crossing is the first segment's last point, and ends count as hits. The sliding case
  // that ends at (0, 400) depends on this.
  EXPECT_TRUE(HXBorderView::intersectionOfLineFromToWithLineFromTo({0, 0}, {5, 5}, {5, 0}, {5, 10}));  // at an end
}

TEST(BorderView, DrawsDimmingOutlineGridAndBrackets) {
  auto view = viewWith(0, {}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
  auto strokes = view->drawRect(view->bounds());
  // The layers are told apart by their index alone, so their order is part of what is checked; the
  // assertion stops the test before a missing one is read.
  ASSERT_EQ(strokes.size(), 4u);
  // The even-odd rule leaves a shape nested in another unfilled, so a single path can dim the
  // surroundings and spare the page.
  EXPECT_TRUE(strokes[0].evenOddFill);
  EXPECT_DOUBLE_EQ(strokes[0].color.alpha(), 0.67);
  EXPECT_DOUBLE_EQ(strokes[1].lineWidth, 1);
  // Six grid lines (a move and a line each), eight bracket strokes.
  EXPECT_EQ(strokes[2].path.elements().size(), 12u);
  EXPECT_EQ(strokes[3].path.elements().size(), 16u);
}

TEST(MagnifyingView, StopsFollowingNearTheEdges) {
  auto content = std::make_shared<UIView>(CGRectMake(0, 0, 300, 400));
  HXMagnifyingView magnifier;
  EXPECT_EQ(magnifier.frame().size, CGSizeMake(120, 120));
  EXPECT_DOUBLE_EQ(magnifier.layer()->cornerRadius(), 60);
  // The magnifier is given a raw pointer, so the test holds the content view itself until the end.
  magnifier.setViewToMagnify(content.get());
  magnifier.setOffset({10, 10});
  magnifier.setTouchPoint({5, 5});
  // Each axis is limited separately: (5, 5) is held at (20, 20), while (290, 200) is pulled back
  // to x = 260 and keeps its y of 200.
  EXPECT_EQ(magnifier.magnifiedPoint(), CGPointMake(20, 20));
  magnifier.setTouchPoint({290, 200});
  EXPECT_EQ(magnifier.magnifiedPoint(), CGPointMake(260, 200));
}

TEST(CornerDetection, BiggestRectangleByAreaKeepsTheEarlierOnATie) {
  // The x offset serves as a label: 0 or 7 in the result tells which rectangle was chosen.
  auto rect = [](double w, double h, double x0) {
    return HXRectangleFeature{{x0, 0}, {x0 + w, 0}, {x0 + w, h}, {x0, h}};
  };
  EXPECT_FALSE(HXSelectCornersViewController::biggestRectangleInRectangles({}));
  // Both areas are 10,000, yet the second has the longer outline (500 against 400), so a choice by
  // perimeter would fail here.
  auto tie = HXSelectCornersViewController::biggestRectangleInRectangles({rect(100, 100, 0), rect(200, 50, 7)});
  EXPECT_EQ(tie->topLeft.x, 0);
  auto bigger = HXSelectCornersViewController::biggestRectangleInRectangles({rect(10, 10, 0), rect(20, 20, 7)});
  EXPECT_EQ(bigger->topLeft.x, 7);
}

// The squared distances in the rotated page are 2525, 10600, 10625 and 25, so index 3 wins. An
// empty list also gives 0, so the result is no proof that a point exists.
TEST(CornerDetection, CornerNearestTheOriginComesFirst) {
  EXPECT_EQ(HXSelectCornersViewController::offsetForCornerClosestToTopLeftOfImage({}), 0);
  // A page lying rotated: its bottom-left corner is nearest the image's top-left.
  EXPECT_EQ(HXSelectCornersViewController::offsetForCornerClosestToTopLeftOfImage({{50, 5}, {90, 50}, {40, 95}, {3, 4}}),
            3);
  EXPECT_EQ(HXSelectCornersViewController::offsetForCornerClosestToTopLeftOfImage({{1, 1}, {1, 1}}), 0);
}

// Only y changes, to 1 − y, so (0.1, 0.2) becomes (0.1, 0.8). The points keep their places in the
// list; none is reordered to suit its new position.
TEST(ScannerController, CameraCornersAreFlipped) {
  HXCorners flipped = HXDocumentScannerController::normalizeCameraCorners({{{0.1, 0.2}, {0, 0}, {1, 1}, {0.5, 0.25}}});
  EXPECT_EQ(flipped[0], CGPointMake(0.1, 0.8));
  EXPECT_EQ(flipped[1], CGPointMake(0, 1));
  EXPECT_EQ(flipped[2], CGPointMake(1, 0));
  EXPECT_EQ(flipped[3], CGPointMake(0.5, 0.75));
}

TEST(ScanLevelsControl, TapsSelectAndOnlyANewChoiceSendsAnEvent) {
  auto control = HXScanLevelsControl::initWithFrameAndNumButtons(CGRectMake(0, 0, 390, 60), 5);
  EXPECT_EQ(control->selectedLevel(), 2);
  EXPECT_EQ(control->selectedScanLevels(), (HXScanLevels{100, 210}));
  int events = 0;
  control->addActionForControlEvents([&](UIControl&) { ++events; }, UIControlEventValueChanged);
  control->layoutIfNeeded();
  // Level 2 is already selected from the start, so this tap must stay silent.
  control->simulateTapOnButton(2);
  EXPECT_EQ(events, 0);
  control->simulateTapOnButton(0);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(control->selectedScanLevels(), (HXScanLevels{140, 240}));
  // Square buttons of side 40, 20 apart, the row centred: first centre at (390 − 280) / 2 + 20.
  EXPECT_DOUBLE_EQ(control->buttons()[0]->center().x, 75);
  // Five buttons of 40 and four gaps of 20 make the row 280 wide.
  EXPECT_DOUBLE_EQ(control->buttons()[0]->bounds().size.width, 40);
}

TEST(Pickers, PaperSizeRowsSelectionAndDelegate) {
  struct Delegate : HXDefaultPaperSizeControllerDelegate {
    void defaultPaperSizeControllerDidPickSize(HXDefaultPaperSizeController&, HXPaperSize size) override { picked = size; }
    // No paper size has the value −1, so a callback that never comes makes the later comparison
    // fail.
    int picked = -1;
  };
  auto delegate = std::make_shared<Delegate>();
  auto picker = std::make_shared<HXDefaultPaperSizeController>();
  picker->setDelegate(delegate);
  EXPECT_EQ(picker->title(), "Paper Size");
  ASSERT_EQ(picker->items().size(), 9u);
  // Chosen before the view loads, so the first reload must already draw the checkmark.
  picker->setSelectedSize(HXPaperSizeA4);
  picker->loadViewIfNeeded();
  picker->tableView()->reloadData();
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(), UITableViewCellAccessoryCheckmark);
  picker->tableView()->simulateTapRowAtIndexPath({0, 7});
  EXPECT_EQ(delegate->picked, HXPaperSizeReceiptNarrow);
  EXPECT_EQ(picker->selectedSize(), HXPaperSizeReceiptNarrow);
  // No reload is asked for after the tap: the picker itself must clear the old mark as well as set
  // the new one.
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(), UITableViewCellAccessoryNone);
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 7})->accessoryType(), UITableViewCellAccessoryCheckmark);
}

TEST(Pickers, OptionsListColourSecondAndCheckTheTappedRow) {
  struct Delegate : HXProcessingOptionsControllerDelegate {
    void processingOptionsControllerDidPickOption(HXProcessingOptionsController&, HXProcessingOption o) override {
      picked = o;
    }
    int picked = -1;
  };
  auto delegate = std::make_shared<Delegate>();
  auto picker = std::make_shared<HXProcessingOptionsController>();
  picker->setDelegate(delegate);
  EXPECT_EQ(picker->title(), "Enhancement");
  ASSERT_EQ(picker->items().size(), 7u);
  // Rows follow the items list, so this position decides which option a tap on row 1 picks.
  EXPECT_EQ(picker->items()[1].option, HXProcessingOptionColor);
  EXPECT_EQ(picker->items()[1].label, "Color");
  picker->setSelectedOption(HXProcessingOptionPhoto);
  picker->loadViewIfNeeded();
  picker->tableView()->reloadData();
  picker->tableView()->simulateTapRowAtIndexPath({0, 6});
  EXPECT_EQ(delegate->picked, HXProcessingOptionNone);
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(), UITableViewCellAccessoryNone);
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 6})->accessoryType(), UITableViewCellAccessoryCheckmark);
}

TEST(ScanButton, AlwaysReadsScan) {
  int taps = 0;
  // The button takes its target as a weak pointer to anything, so a plain int will do, but it must
  // be kept alive here until the tap.
  auto target = std::make_shared<int>(0);
  auto item = UIBarButtonItem_HXScanner::scanButtonWithColorAndBorderColorTargetAction(
      "Anything", UIColor::whiteColor(), UIColor::blackColor(), target, [&](UIControl&) { ++taps; });
  auto button = std::dynamic_pointer_cast<UIButton>(item->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleForState(UIControlStateNormal), "Scan");
  EXPECT_DOUBLE_EQ(button->layer()->cornerRadius(), 5);
  // Asserted because the height check below reads the image's size through this pointer.
  ASSERT_TRUE(button->imageForState(UIControlStateNormal));  // the app's "HXScanner_Scanner"
  EXPECT_DOUBLE_EQ(button->bounds().size.height, button->imageForState(UIControlStateNormal)->size().height + 12);
  EXPECT_TRUE(item->simulateTap());
  EXPECT_EQ(taps, 1);
}

// The drag starts exactly on the top-left corner, so the corner follows the touch points and ends
// at (60, 125). At (120, 200) x is still above 100 and nothing is checked; the following points
// bring it below. The magnifier must then hang in the topmost view, its centre 60 points from the
// right edge of 390.
TEST(BorderView, TheMagnifierStepsAsideWhenTheCornerComesUnderIt) {
  // The editor's view, the collection view, the cell and its content view above the border view.
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 390, 844));
  auto collection = std::make_shared<UIView>(root->bounds());
  auto cell = std::make_shared<UIView>(root->bounds());
  auto content = std::make_shared<UIView>(root->bounds());
  auto border = std::make_shared<HXBorderView>(CGRectMake(0, 0, 390, 800));
  root->addSubview(collection);
  collection->addSubview(cell);
  cell->addSubview(content);
  content->addSubview(border);
  border->setViewToZoom(content.get());
  border->setTopLeft({200, 300});
  border->setTopRight({300, 300});
  border->setBottomRight({300, 500});
  border->setBottomLeft({200, 500});
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(border->panRecognizer().get());
  const auto& magnifier = border->magnifyingView();
  bool checked = false;
  // Drag the top-left corner up to the magnifier's place at the top left: it moves to the right.
  pan->addAction([&](UIGestureRecognizer& r) {
    if (r.state() == UIGestureRecognizerStateChanged && !checked && border->topLeft().x < 100) {
      EXPECT_EQ(magnifier->superviewRaw(), root.get());
      EXPECT_DOUBLE_EQ(magnifier->center().x, 390 - 60);
      EXPECT_DOUBLE_EQ(magnifier->center().y, HXBorderView::kStatusBarHeight + 60 + 44);
      checked = true;
    }
  });
  ASSERT_TRUE(pan->simulatePanThroughPoints({{200, 300}, {120, 200}, {60, 124}, {60, 125}}));
  // The expectations inside the action run only if its condition is met; without this line a drag
  // that never met it would pass unnoticed.
  EXPECT_TRUE(checked);
  // Once the drag has ended, the magnifier must have left the view tree.
  EXPECT_FALSE(magnifier->superviewRaw());
  EXPECT_EQ(border->topLeft(), CGPointMake(60, 125));
}
