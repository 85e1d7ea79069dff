// The document screen: its modes with their bars, the password gate, and the page commands on
// packages saved to disk.
#include "Skanvo/browser/tests/DocumentViewFixture.h"

#include "Skanvo/browser/SVDocumentPageItemCell.h"
#include "Skanvo/browser/SVPageCellLayoutAttributes.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIPasteboard.h"

using namespace docview_test;

namespace {

// Compares bars by the identity and order of their items, not by titles. The pointers do not own
// the items, so the controller must outlive the list.
std::vector<const UIBarButtonItem*> raw(const std::vector<UIBarButtonItemPtr>& items) {
  std::vector<const UIBarButtonItem*> out;
  for (auto& i : items) out.push_back(i.get());
  return out;
}

using Items = std::vector<const UIBarButtonItem*>;

}  // namespace

// Walks one screen through list, full page, edit grid and selection and back. Each part starts
// from the list mode the part before it returned to, so the order of the steps matters.
TEST_F(DocumentViewTest, EachModeShowsItsBarsAndTitle) {
  Screen s(makeDocument("Modes", 3));
  auto& vc = *s.vc;
  ASSERT_TRUE(vc.isShowingPages());
  EXPECT_EQ(vc.state(), SVDocumentViewModeList);
  EXPECT_EQ(raw(vc.toolbarItems()), (Items{vc.props().get(), vc.flex().get(), vc.add().get(), vc.flex().get(), vc.share().get()}));
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()), Items{vc.home().get()});
  EXPECT_EQ(vc.navigationItem().rightBarButtonItem(), vc.edit());
  EXPECT_EQ(vc.titleLabel()->text(), "Modes");

  // Full page: a tap on page 2 in the list.
  ASSERT_TRUE(s.tapPage(1));
  // Row 1 becomes currentIndex 1, while the title counts from 1 and reads "Page 2 of 3".
  EXPECT_EQ(vc.state(), SVDocumentViewModeFullPage);
  EXPECT_EQ(vc.currentIndex(), 1);
  EXPECT_EQ(vc.titleLabel()->text(), "Page 2 of 3");
  EXPECT_EQ(raw(vc.toolbarItems()), (Items{vc.rotateForToolbar().get(), vc.fixed().get(), vc.ocrPage().get(),
                                           vc.flex().get(), vc.add().get(), vc.flex().get(), vc.share().get()}));
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()), Items{vc.listPages().get()});
  EXPECT_EQ(vc.navigationItem().rightBarButtonItem(), vc.reprocess());
  EXPECT_TRUE(vc.collectionView()->isPagingEnabled());
  EXPECT_FALSE(s.tapPage(0)) << "pages are not selected in full-page mode";
  ASSERT_TRUE(vc.listPages()->simulateTap());
  EXPECT_EQ(vc.state(), SVDocumentViewModeList);

  // Edit grid: rotate only with exactly one selected page; paste only with a record.
  ASSERT_TRUE(vc.edit()->simulateTap());
  EXPECT_EQ(vc.state(), SVDocumentViewModeEditGrid);
  EXPECT_EQ(vc.navigationItem().rightBarButtonItem(), vc.done());
  // With nothing selected the bar offers Paste; once a page is selected, Copy and Separate take
  // its place. Paste is disabled here because nothing has been copied.
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()), (Items{vc.trash().get(), vc.rotate().get(), vc.paste().get()}));
  EXPECT_FALSE(vc.paste()->isEnabled());
  EXPECT_EQ(vc.titleLabel()->text(), "") << "no selection title on a phone";
  s.tapPage(2);
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()),
            (Items{vc.trash().get(), vc.rotate().get(), vc.copy().get(), vc.separate().get()}));
  // One page, row 2, is selected here. The next tap adds row 0, and with two selected Rotate is
  // disabled while the other three commands stay enabled.
  EXPECT_TRUE(vc.rotate()->isEnabled());
  s.tapPage(0);
  EXPECT_FALSE(vc.rotate()->isEnabled());
  EXPECT_TRUE(vc.trash()->isEnabled() && vc.copy()->isEnabled() && vc.separate()->isEnabled());
  for (auto& cell : vc.collectionView()->visibleCells())
    EXPECT_TRUE(std::static_pointer_cast<SVDocumentPageItemCell>(cell)->wobbling());
  // Leaving the edit grid must also drop the two selected pages and stop the wobble; otherwise
  // they would carry over into the list.
  ASSERT_TRUE(vc.done()->simulateTap());
  EXPECT_EQ(vc.state(), SVDocumentViewModeList);
  EXPECT_TRUE(vc.selectedPaths().empty());
  for (auto& cell : vc.collectionView()->visibleCells())
    EXPECT_FALSE(std::static_pointer_cast<SVDocumentPageItemCell>(cell)->wobbling());

  // Selection from the list: a long press on a page; the last page deselected leaves it.
  auto attrs = vc.collectionView()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(1, 0));
  // The long press is handled by position, so the centre of page 2's cell is taken from the layout
  // instead of a fixed point that would depend on the window's size.
  ASSERT_TRUE(attrs);
  vc.handleLongPressAtPoint(attrs->center());
  EXPECT_EQ(vc.state(), SVDocumentViewModeSelection);
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()), Items{vc.clear().get()});
  // Edit is disabled while pages are selected from the list and is enabled again once the
  // selection is gone.
  EXPECT_FALSE(vc.edit()->isEnabled());
  ASSERT_EQ(vc.selectedPaths().size(), 1u);
  s.tapPage(1);  // deselects it
  EXPECT_EQ(vc.state(), SVDocumentViewModeList);
  EXPECT_EQ(raw(vc.navigationItem().leftBarButtonItems()), Items{vc.home().get()});
  EXPECT_TRUE(vc.edit()->isEnabled());
}

TEST_F(DocumentViewTest, LongPressActsOnlyInTheList) {
  Screen s(makeDocument("Press", 2));
  auto& vc = *s.vc;
  vc.edit()->simulateTap();
  // In the edit grid a press must neither switch to selection mode nor select the page under it.
  vc.handleLongPressAtPoint(CGPointMake(100, 100));
  EXPECT_EQ(vc.state(), SVDocumentViewModeEditGrid);
  EXPECT_TRUE(vc.selectedPaths().empty());
}

// The grid shares the width left by its columns among the gaps. At 390 two columns of 150 leave
// 90, so three gaps of 30, less 2, give 28. At 844 three columns leave 394, so four gaps of 98.5.
// List and selection use 20 on every side, and the full page none, so that it fills the view.
TEST(DocumentViewSizes, InsetsAndItemSizesPerMode) {
  struct Case {
    int mode;
    CGSize view, item;
    UIEdgeInsets insets;
  } cases[] = {
      {SVDocumentViewModeEditGrid, {390, 844}, {150, 150}, {20, (390 - 300) / 3.0 - 2, 0, (390 - 300) / 3.0 - 2}},
      {SVDocumentViewModeEditGrid, {844, 390}, {150, 150}, {20, (844 - 450) / 4.0, 0, (844 - 450) / 4.0}},
      {SVDocumentViewModeList, {390, 844}, {230, 230}, {20, 20, 20, 20}},
      {SVDocumentViewModeSelection, {390, 844}, {230, 230}, {20, 20, 20, 20}},
      {SVDocumentViewModeFullPage, {390, 844}, {390, 844}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const UIEdgeInsets got = SVDocumentViewController::sectionInsetForModeAndViewSizeAndItemSize(c.mode, c.view, c.item);
    EXPECT_DOUBLE_EQ(got.top, c.insets.top) << c.mode;
    EXPECT_DOUBLE_EQ(got.left, c.insets.left) << c.mode << " " << c.view.width;
    EXPECT_DOUBLE_EQ(got.bottom, c.insets.bottom) << c.mode;
    EXPECT_DOUBLE_EQ(got.right, c.insets.right) << c.mode;
  }
  // The insets come from a static function of mode and sizes, but the item size is asked of a
  // controller, whose view is loaded first.
  auto vc = std::make_shared<SVDocumentViewController>();
  vc->loadViewIfNeeded();
  EXPECT_EQ(vc->itemSizeForModeAndViewSize(SVDocumentViewModeList, {390, 844}).width, 230);
  EXPECT_EQ(vc->itemSizeForModeAndViewSize(SVDocumentViewModeEditGrid, {390, 844}).width, 150);
  // A mode value without an item size gives zero width instead of borrowing another mode's size.
  EXPECT_EQ(vc->itemSizeForModeAndViewSize(7, {390, 844}).width, 0);
}

TEST(DocumentPageCell, BadgeFollowsThePageAndLayoutSwitches) {
  auto cell = std::make_shared<SVDocumentPageItemCell>(CGRectMake(0, 0, 230, 230));
  // A landscape page fills the width of the image area (210 × 210 after the padding).
  cell->setPreview(UIImage::imageWithCGImage(*Bitmap::create(200, 100)));
  cell->layoutIfNeeded();
  // The 200 × 100 page is scaled to 210 × 105 and centred in the area that starts at 10, so its
  // top lies at 10 + (210 - 105) / 2 = 62.5 and its right edge at 220. The badge's centre is 15 in
  // from both edges, at (205, 77.5), so it follows the page and not the cell's corner.
  EXPECT_DOUBLE_EQ(cell->cornerView()->center().x, 220 - 15);
  EXPECT_DOUBLE_EQ(cell->cornerView()->center().y, 10 + 52.5 + 15);
  EXPECT_DOUBLE_EQ(cell->pageCountLabel()->center().x, 220 - 7.5 - 2);

  UICollectionViewLayoutAttributes attributes;
  // The first switch shows the badge and the second lets the scroll view take touches. Full page
  // needs the second, and the small cells need the first.
  SVPageCellLayoutAttributes::setSwitches(attributes, false, true);
  cell->applyLayoutAttributes(attributes);
  EXPECT_TRUE(cell->cornerView()->isHidden());
  EXPECT_TRUE(cell->scrollView()->isUserInteractionEnabled());
  // A zoom left over from the full page must not survive the switch back, or the small cell would
  // show an enlarged part of the page.
  cell->scrollView()->setZoomScale(2);
  SVPageCellLayoutAttributes::setSwitches(attributes, true, false);
  cell->applyLayoutAttributes(attributes);
  EXPECT_FALSE(cell->cornerView()->isHidden());
  EXPECT_EQ(cell->scrollView()->zoomScale(), 1);

  // Starting and stopping the wobble must put back the exact transform found at the start. A scale
  // of 0.5 shows a reset to identity, and three rounds show a drift that one round might hide.
  const CGAffineTransform before = CGAffineTransformMakeScale(0.5, 0.5);
  cell->setTransform(before);
  for (int i = 0; i < 3; ++i) {
    cell->setWobbling(true);
    cell->setWobbling(false);
  }
  EXPECT_TRUE(cell->transform() == before);
}

TEST_F(DocumentViewTest, DeletingPagesTwoAndFiveOfSixKeepsTheRestInOrder) {
  const URL url = makeDocument("Six", 6);
  Screen s(url);
  auto& vc = *s.vc;
  vc.edit()->simulateTap();
  // Rows 4 and 1 are pages 5 and 2, tapped high row first. Deleting by index in rising order would
  // go wrong: with row 1 gone, row 4 holds page 6, leaving {1, 3, 4, 5} instead of {1, 3, 4, 6}.
  s.tapPage(4);
  s.tapPage(1);
  ASSERT_TRUE(vc.trash()->simulateTap());
  // The sheet is presented from the main loop, so it has to run before the sheet can be found.
  MainRunLoop::drainUntilIdle(1);
  auto sheet = std::dynamic_pointer_cast<UIAlertController>(vc.presentedViewController());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->pressActionWithTitle("Delete 2 Pages"));
  s.settle();
  EXPECT_EQ(s.marks(), (std::vector<int>{1, 3, 4, 6}));
  EXPECT_EQ(vc.state(), SVDocumentViewModeEditGrid);
  // Cells that stay on screen must be renumbered after the deletion: the page with mark 3 now sits
  // in row 1 and shows number 2.
  for (auto& cell : vc.collectionView()->visibleCells()) {
    auto ip = vc.collectionView()->indexPathForCell(cell.get());
    EXPECT_EQ(std::static_pointer_cast<SVDocumentPageItemCell>(cell)->pageNumber(), static_cast<unsigned long>(ip->row + 1));
  }
  // Two pages went in one command, so the browser is asked for one upload; the package on disk
  // must match the screen as well.
  EXPECT_EQ(s.events->uploads, 1);
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 3, 4, 6}));
}

TEST_F(DocumentViewTest, DeletingEveryPageTellsTheBrowserAfterTheSave) {
  Screen s(makeDocument("Two", 2));
  s.vc->edit()->simulateTap();
  s.tapPage(0);
  s.tapPage(1);
  // Calls the confirmed step directly, without the action sheet. The report that the document is
  // empty must come once, with the save behind it successful.
  s.vc->userConfirmedDelete();
  s.settle();
  EXPECT_EQ(s.events->emptied, 1);
  EXPECT_EQ(s.vc->lastSaveSucceeded(), true);
}

TEST_F(DocumentViewTest, CopyInAnyOrderPastesOnceInPageOrder) {
  const URL source = makeDocument("Source", 5);
  const URL target = makeDocument("Target", 2);
  {
    // The inner scope closes the source's screen before the paste, so the pages have to come by
    // way of the pasteboard and not from a document still open.
    Screen s(source);
    s.vc->edit()->simulateTap();
    // Selected as pages 4, 1 and 3. The copy sorts them, so they are pasted as 1, 3, 4 behind the
    // target's own 1, 2.
    for (long row : {3, 0, 2}) s.tapPage(row);
    ASSERT_TRUE(s.vc->copy()->simulateTap());
    s.settle();
    ASSERT_EQ(s.vc->lastCommandSucceeded(), true);
    EXPECT_TRUE(s.vc->selectedPaths().empty());
    EXPECT_TRUE(s.vc->paste()->isEnabled()) << "a copy offers Paste";
    EXPECT_EQ(s.vc->progressOverlay()->progress(), 1.0);
  }
  // Passing false asks for the board without creating it, so a result here proves that the copy
  // made it.
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, false);
  ASSERT_TRUE(board);
  ASSERT_TRUE(board->containsPasteboardTypes({kSVCopyPagesPasteboardType}));
  {
    Screen s(target);
    s.vc->edit()->simulateTap();
    ASSERT_TRUE(s.vc->paste()->isEnabled());
    ASSERT_TRUE(s.vc->paste()->simulateTap());
    s.settle();
    EXPECT_EQ(s.vc->lastCommandSucceeded(), true);
    EXPECT_EQ(s.marks(), (std::vector<int>{1, 2, 1, 3, 4}));
    // The paste uses up the record, so the button is disabled at once, and the board holds no
    // record afterwards.
    EXPECT_FALSE(s.vc->paste()->isEnabled());
    EXPECT_EQ(s.events->uploads, 1);
  }
  EXPECT_FALSE(board->containsPasteboardTypes({kSVCopyPagesPasteboardType})) << "a record pastes once";
  EXPECT_EQ(savedMarks(target), (std::vector<int>{1, 2, 1, 3, 4}));
  EXPECT_EQ(savedMarks(source), (std::vector<int>{1, 2, 3, 4, 5})) << "copying leaves the source alone";
}

// A record that names a package outside the app's private folder is never opened, and a paste
// that failed leaves the pasteboard as it was.
TEST_F(DocumentViewTest, PasteOpensOnlyTheAppsOwnClipboardPackages) {
  const URL outside = makeDocument("Outside", 2);  // in the documents folder, not the private one
  const URL target = makeDocument("Target", 1);
  // Built by hand in the form the paste command reads, with the app's class name and keys. Pages 0
  // and 1 do exist in "Outside", so the refusal cannot be put down to a bad index.
  struct Record : NSCoding {
    URL from;
    std::string className() const override { return "SVCopiedPagesRecord"; }
    void encodeWithCoder(PlistDictionary& c) const override {
      c[kSVCopyPagesFromDocumentKey] = from;
      c[kSVCopyPagesPagesKey] = PlistArray{PlistValue(0L), PlistValue(1L)};
    }
  } record;
  record.from = outside;
  // No copy ran in this test, so the board is created here, before the screen opens.
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, true);
  ASSERT_TRUE(board->setDataForPasteboardType(NSKeyedArchiver::archivedDataWithRootObject(record), kSVCopyPagesPasteboardType));
  Screen s(target);
  s.vc->edit()->simulateTap();
  s.vc->userClickedPaste();
  s.settle();
  // The command must report failure and leave the target with its single page; the record stays,
  // since only a successful paste uses it up.
  EXPECT_EQ(s.vc->lastCommandSucceeded(), false);
  EXPECT_EQ(s.marks(), std::vector<int>{1});
  EXPECT_TRUE(board->containsPasteboardTypes({kSVCopyPagesPasteboardType}));
}

TEST_F(DocumentViewTest, SeparateMakesANewDocumentInPageOrder) {
  const URL url = makeDocument("Whole", 4);
  Screen s(url);
  s.vc->edit()->simulateTap();
  // Tapped as pages 3 and 1, yet the new document holds {1, 3}: page order decides, not the order
  // of selection. Unlike a move, separating leaves the original with its four pages.
  s.tapPage(2);
  s.tapPage(0);
  ASSERT_TRUE(s.vc->separate()->simulateTap());
  s.settle();
  ASSERT_EQ(s.vc->lastCommandSucceeded(), true);
  ASSERT_EQ(s.events->newDocuments.size(), 1u);
  EXPECT_EQ(savedMarks(s.events->newDocuments[0]), (std::vector<int>{1, 3}));
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DocumentViewTest, OneDragMovesAtEachStepAndSavesAndUploadsOnce) {
  const URL url = makeDocument("Drag", 4);
  Screen s(url);
  s.vc->edit()->simulateTap();
  auto layout = s.vc->gridLayout();
  ASSERT_TRUE(layout->beginDraggingItemAtIndexPath(NSIndexPath::indexPathForItemInSection(0, 0)));
  // Each step moves the page in the open document at once: {1, 2, 3, 4} becomes {2, 1, 3, 4}, then
  // {2, 3, 1, 4}, then {2, 3, 4, 1}.
  for (long to : {1, 2, 3}) EXPECT_TRUE(layout->moveDraggedItemToIndexPath(NSIndexPath::indexPathForItemInSection(to, 0)));
  EXPECT_EQ(s.marks(), (std::vector<int>{2, 3, 4, 1}));
  // Nothing is uploaded while the drag goes on. Its end starts the one save and upload, so a long
  // drag does not send a version for every cell it crosses.
  EXPECT_EQ(s.events->uploads, 0);
  layout->endDragging();
  s.settle();
  EXPECT_EQ(s.events->uploads, 1);
  EXPECT_TRUE(s.vc->changed());
  EXPECT_EQ(savedMarks(url), (std::vector<int>{2, 3, 4, 1}));
}

TEST_F(DocumentViewTest, RotatingTheShownPageTurnsItsImages) {
  const URL url = makeDocument("Turn", 2, std::nullopt, 60, 80);
  Screen s(url);
  // A tap in the list opens page 2 in full-page mode, where the toolbar's own rotate button acts
  // on the shown page.
  s.tapPage(1);
  ASSERT_TRUE(s.vc->rotateForToolbar()->simulateTap());
  // Checked before the main loop runs again, so the buttons must be disabled within the tap
  // itself; a second turn cannot begin while the first is under way.
  EXPECT_FALSE(s.vc->rotate()->isEnabled()) << "page commands wait for the turn";
  s.settle();
  EXPECT_TRUE(s.vc->rotateForToolbar()->isEnabled());
  auto image = s.vc->doc()->imageOfTypeForPage(kSVImageTypeEnhanced, 1);
  ASSERT_TRUE(image);
  // The image was 60 × 80, so a quarter turn makes it 80 wide. The index 1 is page 2, the one
  // shown.
  EXPECT_EQ(image->size().width, 80);
  EXPECT_EQ(s.events->uploads, 1);
}

TEST_F(DocumentViewTest, ALockedDocumentShowsNothingUntilItsPasswordIsGiven) {
  Screen s(makeDocument("Locked", 2, "s3cret"));
  auto& vc = *s.vc;
  auto prompt = vc.passwordPrompt();
  ASSERT_TRUE(prompt);
  // The collection view reports no items while locked, so not even the number of pages shows
  // behind the prompt.
  EXPECT_EQ(vc.collectionView()->numberOfItemsInSection(0), 0);
  prompt->password()->setText("wrong");
  // A wrong password empties the field and keeps the prompt up for another try.
  prompt->checkPassword();
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(prompt->password()->text(), "");
  EXPECT_TRUE(vc.passwordPrompt());
  prompt->password()->setText("s3cret");
  EXPECT_TRUE(prompt->password()->simulateReturnKey()) << "Return acts as Done";
  MainRunLoop::drainUntilIdle(1);
  // The right password removes the prompt and clears the controller's wish for one; the two pages
  // appear without opening the screen again.
  EXPECT_FALSE(vc.passwordPrompt());
  EXPECT_FALSE(vc.promptForPassword());
  EXPECT_EQ(vc.collectionView()->numberOfItemsInSection(0), 2);
}

TEST_F(DocumentViewTest, CancelInThePasswordPromptLeavesTheScreen) {
  Screen s(makeDocument("Locked", 1, "pw"));
  ASSERT_TRUE(s.vc->passwordPrompt());
  s.vc->passwordPrompt()->dismiss();
  MainRunLoop::drainUntilIdle(1);
  // Presence is asserted before the value is read. Leaving must be reported, and as unchanged, so
  // that the browser has no reason to refresh the entry.
  ASSERT_TRUE(s.events->leftWithChange.has_value());
  EXPECT_FALSE(*s.events->leftWithChange);
}

TEST_F(DocumentViewTest, AMissingDocumentIsReportedNotMadeAnew) {
  const URL url = makeDocument("Gone", 1);
  // The package is removed after its URL is known, as when a listed document vanishes before it is
  // opened. Opening must end in an error and leave nothing at that path.
  std::filesystem::remove_all(url.path());
  Screen s(url);
  ASSERT_TRUE(s.vc->openError());
  EXPECT_FALSE(std::filesystem::exists(url.path()));
  auto alert = std::dynamic_pointer_cast<UIAlertController>(s.vc->presentedViewController());
  ASSERT_TRUE(alert);
  // The screen is left once the alert is answered, so the user gets to read the error first.
  alert->pressActionWithTitle("OK");
  MainRunLoop::drainUntilIdle(1);
  EXPECT_TRUE(s.events->leftWithChange.has_value());
}

// The unlock prompt's layout: the label a fixed width under the top and the field centred under
// it, held as constraints and as frames whatever the screen's width; no bar above the keyboard.
TEST(DocumentPasswordPrompt, LabelAndFieldSitUnderTheTopCentred) {
  auto prompt = std::make_shared<HXDocumentPasswordController>();
  prompt->loadViewIfNeeded();
  UIView* root = prompt->view();
  UIView* label = prompt->label();
  UIView* field = prompt->password();
  // The accessory view must exist yet be empty and of zero height, which leaves no strip above the
  // keyboard.
  ASSERT_TRUE(prompt->password()->inputAccessoryView());
  EXPECT_TRUE(prompt->password()->inputAccessoryView()->subviews().empty());
  EXPECT_EQ(prompt->password()->inputAccessoryView()->bounds().size.height, 0);

  struct Rule {
    const UIView* first;
    NSLayoutAttribute firstAttribute;
    const UIView* second;
    NSLayoutAttribute secondAttribute;
    double constant;
  } rules[] = {
      {label, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, 0},
      {label, NSLayoutAttributeTop, root, NSLayoutAttributeTop, 40},
      {label, NSLayoutAttributeWidth, nullptr, NSLayoutAttributeNotAnAttribute, 300},
      {field, NSLayoutAttributeTop, label, NSLayoutAttributeBottom, 20},
      {field, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, 0},
      {field, NSLayoutAttributeWidth, nullptr, NSLayoutAttributeNotAnAttribute, 200},
      {field, NSLayoutAttributeHeight, nullptr, NSLayoutAttributeNotAnAttribute, 28},
  };
  // A constraint may be held by the view it concerns or by a common ancestor: a fixed width by the
  // label itself, say, and the centring by the root. All three views are therefore searched.
  std::vector<NSLayoutConstraintPtr> active;
  for (const UIView* v : {root, label, field})
    active.insert(active.end(), v->constraints().begin(), v->constraints().end());
  // With seven constraints in total and seven rules each found below, no extra one can be present.
  // The count alone would not show which rule is missing.
  EXPECT_EQ(active.size(), std::size(rules)) << "no other rule pulls on them";
  for (const auto& rule : rules) {
    // Item, attribute, relation, multiplier and constant must all match, with the items in this
    // order. The same rule written from the other side would not be found.
    const bool held = std::any_of(active.begin(), active.end(), [&](const NSLayoutConstraintPtr& c) {
      return c->isActive() && c->firstItem() == rule.first && c->firstAttribute() == rule.firstAttribute &&
             c->secondItem() == rule.second && c->secondAttribute() == rule.secondAttribute &&
             c->relation() == NSLayoutRelationEqual && c->multiplier() == 1 && c->constant() == rule.constant;
    });
    EXPECT_TRUE(held) << "rule on attribute " << rule.firstAttribute << " with constant " << rule.constant;
  }
  // Left on, autoresizing would add constraints of its own from the views' frames and clash with
  // these rules.
  EXPECT_FALSE(label->translatesAutoresizingMaskIntoConstraints());
  EXPECT_FALSE(field->translatesAutoresizingMaskIntoConstraints());

  // Two widths tell centring from a fixed position: the 300-wide label starts at 120 in a width of
  // 540 and at 10 in 320, and the 200-wide field at 170 and 60.
  for (double width : {540.0, 320.0}) {
    root->setFrame(CGRectMake(0, 0, width, 620));
    root->setNeedsLayout();
    root->layoutIfNeeded();
    const CGRect l = label->frame(), f = field->frame();
    EXPECT_EQ(CGRectGetMidX(l), width / 2) << width;
    EXPECT_EQ(l.origin.y, 40);
    EXPECT_EQ(l.size.width, 300);
    EXPECT_GT(l.size.height, 0) << "the text has room";
    EXPECT_EQ(CGRectGetMidX(f), width / 2) << width;
    // The field hangs from the label's bottom, so its position follows the label's height, which
    // depends on the text and is only checked to be above zero.
    EXPECT_EQ(f.origin.y, CGRectGetMaxY(l) + 20);
    EXPECT_EQ(f.size.width, 200);
    EXPECT_EQ(f.size.height, 28);
  }
}
