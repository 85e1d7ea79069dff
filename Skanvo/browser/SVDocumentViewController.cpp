/*
 * Shows a document's pages in one collection view and switches it between list, selection, edit
 * grid and full page. state_ holds the mode, and the set...Mode methods change it together with
 * layout, title and bar items. The first viewDidAppear opens the document, a password prompt may
 * follow, and reloadPages then lets the data source count pages. Saves, openings, recognition and
 * dismissals finish in callbacks that hold the screen weakly, so each checks that it still exists.
 * Closing is left to the delegate, which is told whether a save has been attempted.
 */
#include "Skanvo/browser/SVDocumentViewController.h"

#include <cmath>
#include <filesystem>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "HXScanner/UIBarButtonItem+HXScanner.h"
#include "Skanvo/browser/SVDocumentPageItemCell.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/base/Log.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"

namespace fs = std::filesystem;

namespace {

// Registration in viewDidLoad and dequeuing in the data source must use this same string.
constexpr const char* kPageCellIdentifier = "SVDocumentPageItemCell";

bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

}  // namespace

// The label is made here, not in viewDidLoad, because setDoc writes the title and may run before
// the view is loaded. The plain flow layout only serves until setListMode installs the real one.
SVDocumentViewController::SVDocumentViewController()
    : UICollectionViewController(std::make_shared<UICollectionViewFlowLayout>()),
      titleLabel_(std::make_shared<UILabel>()) {}

SVDocumentViewController::~SVDocumentViewController() {
  // The screen never closes the document on Close; the close follows when the screen goes away.
  if (doc_) SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(doc_, nullptr);
}

// Only takes the document and its title; opening waits for viewDidAppear. Setting the same
// document again changes nothing.
void SVDocumentViewController::setDoc(SVDocumentPtr doc) {
  if (doc == doc_) return;
  doc_ = std::move(doc);
  titleLabel_->setText(defaultTitle());
}

// ---- bar items -------------------------------------------------------------------------------

UIBarButtonItemPtr SVDocumentViewController::makeItem(UIBarButtonItemPtr& slot,
                                                      const std::function<UIBarButtonItemPtr()>& make) {
  // Each item is built on first use and then kept, so the getters return the same object every
  // time. That is why trash()->setEnabled(...) reaches the button already in the bar.
  if (!slot) slot = make();
  return slot;
}

// Expects a local variable named weak where it is used. The item is owned by the screen, so a
// strong reference in its action would keep the screen alive for good; after the screen is gone a
// tap does nothing.
#define SV_ACTION(method) [weak](auto&) { if (auto self = weak.lock()) self->method(); }

UIBarButtonItemPtr SVDocumentViewController::listPages() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(listPages_, [&] {
    auto item = UIBarButtonItem_HXBase::ios7StyleBackButtonWithTitleAndColorTargetAction(
        "Pages", UIColor_SVColors::barButtonItemColor(), weak, SV_ACTION(userClickedList));
    item->setAccessibilityIdentifier("DocumentVCListPagesAccessibilityIdentifier");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::edit() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(edit_, [&] {
    return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemEdit, weak,
                                                                    SV_ACTION(userClickedEdit));
  });
}

UIBarButtonItemPtr SVDocumentViewController::done() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(done_, [&] {
    return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemDone, weak,
                                                                    SV_ACTION(userClickedDone));
  });
}

UIBarButtonItemPtr SVDocumentViewController::props() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(props_, [&] {
    auto item = UIBarButtonItem::initWithImageStyleTargetAction(
        HXCommonResources::imageNamed("gear2"), UIBarButtonItemStylePlain, weak, SV_ACTION(userClickedProperties));
    item->setAccessibilityIdentifier("DocumentInfoButtonAccessibilityLabel");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::reprocess() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(reprocess_, [&] {
    auto item = UIBarButtonItem::initWithTitleStyleTargetAction("Enhance", UIBarButtonItemStylePlain, weak,
                                                                SV_ACTION(userClickedReprocess));
    item->setAccessibilityIdentifier("DocumentVCEnhanceButtonAccessibilityIdentifier");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::home() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(home_, [&] {
    auto item = UIBarButtonItem::initWithTitleStyleTargetAction("Close", UIBarButtonItemStylePlain, weak,
                                                                SV_ACTION(userClickedHome));
    item->setAccessibilityIdentifier("SVDocumentVCCloseButtonAccessibilityIdentifier");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::clear() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(clear_, [&] {
    auto item = UIBarButtonItem::initWithTitleStyleTargetAction("Clear All", UIBarButtonItemStylePlain, weak,
                                                                SV_ACTION(userClickedClear));
    item->setAccessibilityIdentifier("SVDocumentVCClearButtonAccessibilityIdentifier");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::trash() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(trash_, [&] {
    auto item = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemTrash, weak,
                                                                         SV_ACTION(userClickedDelete));
    // Starts disabled because nothing is selected yet; leftBarButtonItemsForEditMode enables it
    // with the first selected page.
    item->setEnabled(false);
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::rotate() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(rotate_, [&] {
    return UIBarButtonItem::initWithImageStyleTargetAction(HXCommonResources::imageNamed("rotate"),
                                                          UIBarButtonItemStylePlain, weak, SV_ACTION(userClickedRotate));
  });
}

// A twin of rotate() with the same action. rotate() sits in the navigation bar of the edit grid
// and this one in the toolbar of full-page mode, so each bar has its own item; setButtons switches
// both.
UIBarButtonItemPtr SVDocumentViewController::rotateForToolbar() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(rotateForToolbar_, [&] {
    return UIBarButtonItem::initWithImageStyleTargetAction(HXCommonResources::imageNamed("rotate"),
                                                          UIBarButtonItemStylePlain, weak, SV_ACTION(userClickedRotate));
  });
}

UIBarButtonItemPtr SVDocumentViewController::copy() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(copy_, [&] {
    return UIBarButtonItem::initWithImageStyleTargetAction(HXCommonResources::imageNamed("copy"),
                                                          UIBarButtonItemStylePlain, weak, SV_ACTION(userClickedCopy));
  });
}

UIBarButtonItemPtr SVDocumentViewController::separate() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(separate_, [&] {
    return UIBarButtonItem::initWithImageStyleTargetAction(HXCommonResources::imageNamed("separate"),
                                                          UIBarButtonItemStylePlain, weak,
                                                          SV_ACTION(userClickedSeparate));
  });
}

UIBarButtonItemPtr SVDocumentViewController::paste() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(paste_, [&] {
    return UIBarButtonItem::initWithImageStyleTargetAction(HXCommonResources::imageNamed("paste"),
                                                          UIBarButtonItemStylePlain, weak, SV_ACTION(userClickedPaste));
  });
}

UIBarButtonItemPtr SVDocumentViewController::add() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(add_, [&] {
    return UIBarButtonItem_HXScanner::scanButtonWithColorAndBorderColorTargetAction(
        "Scan", UIColor_SVColors::barButtonItemColor(), UIColor_SVColors::doneButtonColor(), weak,
        SV_ACTION(userClickedAdd));
  });
}

UIBarButtonItemPtr SVDocumentViewController::share() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(share_, [&] {
    auto item = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemAction, weak,
                                                                         SV_ACTION(userClickedShare));
    item->setAccessibilityIdentifier("DocumentVCShareAccessibilityIdentifier");
    return item;
  });
}

// A real button inside a custom item, because toggleOCRView recolours its background and title to
// show that the text is open. The tap is therefore handled by the button, not by the bar item.
UIBarButtonItemPtr SVDocumentViewController::ocrPage() {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  return makeItem(ocrPage_, [&] {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitleForState("OCR", UIControlStateNormal);
    button->layer()->setCornerRadius(5);
    button->sizeToFit();
    // The extra 20 points make room for the title insets of 10 on each side: a fitted width of 34
    // becomes 54.
    button->setBounds(CGRectMake(0, 0, button->bounds().size.width + 20, 31));
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 10));
    button->addActionForControlEvents([weak](UIControl&) { if (auto self = weak.lock()) self->userClickedOCR(); },
                                      UIControlEventTouchUpInside);
    auto item = UIBarButtonItem::initWithCustomView(button);
    item->setAccessibilityIdentifier("SVDocumentVCOCRButtonAccessibilityIdentifier");
    return item;
  });
}

UIBarButtonItemPtr SVDocumentViewController::flex() {
  // The list and full-page toolbars place this one cached spacer twice, on both sides of the scan
  // button, which centres it in the free space.
  return makeItem(flex_, [] { return UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr); });
}

UIBarButtonItemPtr SVDocumentViewController::fixed() {
  return makeItem(fixed_, [] {
    auto item = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFixedSpace, nullptr);
    item->setWidth(10);
    return item;
  });
}

#undef SV_ACTION

// ---- layouts ---------------------------------------------------------------------------------

CGSize SVDocumentViewController::itemSizeForModeAndViewSize(int mode, CGSize viewSize) {
  // List and selection share a case because selection runs on the list layout. Their cells are a
  // fixed image size plus the cell's own padding and do not depend on the view; only the full page
  // does.
  switch (mode) {
    case SVDocumentViewModeList:
    case SVDocumentViewModeSelection: {
      const CGSize p = SVDocumentPageItemCell::padding();
      const double d = isPad() ? 400 : 220;
      return CGSizeMake(p.width + d, p.height + d);
    }
    case SVDocumentViewModeEditGrid:
      return isPad() ? CGSizeMake(300, 300) : CGSizeMake(150, 150);
    case SVDocumentViewModeFullPage: {
      // A page fills the view less the bars' insets: a view of 390 by 844 with insets of 50 and 34
      // gives 390 by 760. The width stays whole because paging and currentIndex count in view
      // widths.
      const UIEdgeInsets insets = collectionView()->adjustedContentInset();
      return CGSizeMake(viewSize.width, viewSize.height - insets.top - insets.bottom);
    }
    default:
      return CGSizeZero;
  }
}

UIEdgeInsets SVDocumentViewController::sectionInsetForModeAndViewSizeAndItemSize(int mode, CGSize viewSize,
                                                                                  CGSize itemSize) {
  switch (mode) {
    case SVDocumentViewModeList:
    case SVDocumentViewModeSelection: {
      const double v = isPad() ? 50 : 20;
      return UIEdgeInsetsMake(v, v, v, v);
    }
    case SVDocumentViewModeEditGrid: {
      const double w = viewSize.width, h = viewSize.height;
      // Portrait is laid out for two columns, landscape for three, with the free width shared
      // between the margins and the gaps. With cells of 150, a width of 390 gives (390 - 300) / 3
      // - 2 = 28, and a landscape width of 844 gives (844 - 450) / 4 = 98.5.
      const double side = w < h ? (w - 2 * itemSize.width) / 3 - 2 : (w - 3 * itemSize.width) / 4;
      return UIEdgeInsetsMake(20, side, 0, side);
    }
    default:
      return UIEdgeInsetsZero;
  }
}

// Built on first use from the bounds of that moment and then kept. Selection mode uses it too, so
// entering or leaving a selection needs no change of layout.
SVDocumentCollectionViewLayoutPtr SVDocumentViewController::listLayout() {
  if (!listLayout_) {
    listLayout_ = std::make_shared<SVDocumentCollectionViewLayout>();
    listLayout_->setShowsBadge(true);
    listLayout_->setAllowsZoom(false);
    listLayout_->setScrollDirection(UICollectionViewScrollDirectionVertical);
    const CGSize size = collectionView()->bounds().size;
    const CGSize item = itemSizeForModeAndViewSize(SVDocumentViewModeList, size);
    listLayout_->setItemSize(item);
    listLayout_->setSectionInset(sectionInsetForModeAndViewSizeAndItemSize(SVDocumentViewModeList, size, item));
    listLayout_->setMinimumLineSpacing(0);
    listLayout_->setMinimumInteritemSpacing(0);
  }
  return listLayout_;
}

// The only layout that can reorder pages; this screen is its reorder data source. Its gesture
// recognizers are not installed here but in setLayout, once the layout is attached to the
// collection view.
SVDocumentReorderableCollectionViewLayoutPtr SVDocumentViewController::gridLayout() {
  if (!gridLayout_) {
    gridLayout_ = std::make_shared<SVDocumentReorderableCollectionViewLayout>();
    gridLayout_->setShowsBadge(true);
    gridLayout_->setAllowsZoom(false);
    gridLayout_->setScrollDirection(UICollectionViewScrollDirectionVertical);
    const CGSize size = collectionView()->bounds().size;
    const CGSize item = itemSizeForModeAndViewSize(SVDocumentViewModeEditGrid, size);
    gridLayout_->setItemSize(item);
    gridLayout_->setSectionInset(sectionInsetForModeAndViewSizeAndItemSize(SVDocumentViewModeEditGrid, size, item));
    gridLayout_->setMinimumInteritemSpacing(0);
    gridLayout_->setMinimumLineSpacing(20);
    gridLayout_->setReorderDataSource(std::static_pointer_cast<SKReorderableCollectionViewDataSource>(
        sharedAs<SVDocumentViewController>()));
  }
  return gridLayout_;
}

// Pages lie side by side with no insets and no spacing. currentIndex relies on that: it divides
// the scroll offset by the item width, so any gap would shift the result further with each page.
SVDocumentCollectionViewLayoutPtr SVDocumentViewController::fullLayout() {
  if (!fullLayout_) {
    fullLayout_ = std::make_shared<SVDocumentCollectionViewLayout>();
    fullLayout_->setShowsBadge(false);
    fullLayout_->setAllowsZoom(true);
    fullLayout_->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    fullLayout_->setSectionInset(UIEdgeInsetsZero);
    fullLayout_->setItemSize(itemSizeForModeAndViewSize(SVDocumentViewModeFullPage, collectionView()->bounds().size));
    fullLayout_->setMinimumInteritemSpacing(0);
    fullLayout_->setMinimumLineSpacing(0);
  }
  return fullLayout_;
}

// Setting the layout already in use returns early, so neither the animation nor the installing of
// the grid's recognizers is repeated.
void SVDocumentViewController::setLayout(const UICollectionViewLayoutPtr& layout) {
  if (collectionView()->collectionViewLayout() == layout) return;
  collectionView()->setCollectionViewLayoutAnimated(layout, true);
  if (layout == gridLayout_) gridLayout_->installGestureRecognizers();
}

// ---- modes and titles ------------------------------------------------------------------------

void SVDocumentViewController::setListMode() {
  // The mode changes before the layout does: a scroll event caused by the new layout then finds
  // list mode, and updatePageNumberInTitle leaves the title alone.
  state_ = SVDocumentViewModeList;
  collectionView()->setBackgroundColor(UIColor_SVColors::collectionViewBackgroundColor());
  collectionView()->setPagingEnabled(false);
  setLayout(listLayout());
  titleLabel_->setText(defaultTitle());
  setToolbarItems({props(), flex(), add(), flex(), share()});
  navigationItem().setLeftBarButtonItems({home()});
  navigationItem().setRightBarButtonItem(edit());
}

void SVDocumentViewController::setEditMode() {
  state_ = SVDocumentViewModeEditGrid;
  collectionView()->setBackgroundColor(UIColor_SVColors::collectionViewBackgroundColor());
  collectionView()->setAllowsMultipleSelection(true);
  collectionView()->setPagingEnabled(false);
  setLayout(gridLayout());
  titleLabel_->setText(selectedPagesTitle());
  setToolbarItems({props(), flex()});
  // Null stands for no selection, so the edit grid opens with trash and rotate disabled and paste
  // depending on the pasteboard.
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode(nullptr));
  navigationItem().setRightBarButtonItem(done());
}

// Opens full-page mode at the given page. Both the tap in the list and the page numbering depend
// on the order here: size, layout, layout pass, scroll, title.
void SVDocumentViewController::setFullMode(const NSIndexPath& indexPath) {
  state_ = SVDocumentViewModeFullPage;
  collectionView()->setBackgroundColor(UIColor_SVColors::collectionViewBackgroundColor());
  collectionView()->setPagingEnabled(true);
  // The layout is kept between visits, and the view or its insets may have changed since, so the
  // size is worked out again each time.
  fullLayout()->setItemSize(itemSizeForModeAndViewSize(SVDocumentViewModeFullPage, collectionView()->bounds().size));
  setLayout(fullLayout());
  // The new layout must have its positions before the scroll below can find the page.
  collectionView()->layoutIfNeeded();
  collectionView()->scrollToItemAtIndexPathAtScrollPositionAnimated(
      indexPath,
      static_cast<UICollectionViewScrollPosition>(UICollectionViewScrollPositionCenteredHorizontally |
                                                  UICollectionViewScrollPositionCenteredVertically),
      false);
  // The title is made from the requested path, not from the scroll offset, so it does not depend
  // on how far the scrolling has come.
  titleLabel_->setText(pageNumberTitle(indexPath));
  setToolbarItems({rotateForToolbar(), fixed(), ocrPage(), flex(), add(), flex(), share()});
  navigationItem().setLeftBarButtonItems({listPages()});
  navigationItem().setRightBarButtonItem(reprocess());
}

// Returns the left items for the edit grid and sets their enabled state on the way, so it must be
// called again after each change of selection. Null and an empty list both mean that nothing is
// selected.
std::vector<UIBarButtonItemPtr> SVDocumentViewController::leftBarButtonItemsForEditMode(
    const std::vector<NSIndexPath>* selected) {
  if (selected && !selected->empty()) {
    trash()->setEnabled(true);
    copy()->setEnabled(true);
    // Rotation needs exactly one page, while trash, copy and separate take any number from one up.
    rotate()->setEnabled(selected->size() == 1);
    paste()->setEnabled(false);
    separate()->setEnabled(true);
    return {trash(), rotate(), copy(), separate()};
  }
  for (auto& item : {trash(), rotate(), copy(), paste(), separate()}) item->setEnabled(false);
  // The false asks for the pasteboard only if it exists, so looking creates nothing. Paste is
  // offered only while copied pages lie on it, and only when no page is selected.
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, false);
  if (board && board->containsPasteboardTypes({kSVCopyPagesPasteboardType})) paste()->setEnabled(true);
  return {trash(), rotate(), paste()};
}

// The file name without its extension, so a package renamed on disk shows its new name as soon as
// the title is set again. Empty without a document.
std::string SVDocumentViewController::defaultTitle() const {
  return doc_ ? doc_->fileURL().URLByDeletingPathExtension().lastPathComponent() : std::string();
}

std::string SVDocumentViewController::editModeTitle() const { return isPad() ? "Select a Page" : ""; }

// Empty on a phone. On a pad, a prompt while nothing is selected, then the number of selected
// pages.
std::string SVDocumentViewController::selectedPagesTitle() const {
  if (!isPad()) return "";
  if (selectedPaths_.empty()) return editModeTitle();
  return std::to_string(selectedPaths_.size()) + " Pages Selected";
}

// Rows count from 0 and the title from 1, so row 2 in a document of 5 pages reads "Page 3 of 5".
// Without a path the number comes from currentPage().
std::string SVDocumentViewController::pageNumberTitle(const std::optional<NSIndexPath>& indexPath) {
  const long page = indexPath ? indexPath->row + 1 : currentPage();
  return "Page " + std::to_string(page) + " of " + std::to_string(doc_ ? doc_->numberOfPages() : 0);
}

// Runs on every scroll event, so it acts only when the text differs. A different text means that
// another page is in view, and the recognized text of the previous one is then hidden.
void SVDocumentViewController::updatePageNumberInTitle() {
  if (!isViewLoaded() || !view()->window() || state_ != SVDocumentViewModeFullPage) return;
  const std::string title = pageNumberTitle(std::nullopt);
  if (title != titleLabel_->text()) {
    titleLabel_->setText(title);
    toggleOCRView(true);
  }
}

// The page nearest to the scroll position, counted from 0. With pages 390 wide, an offset of 820
// is 2.1 pages and gives 2, an offset of 1000 is 2.56 and gives 3. Without a flow layout or a
// width the answer is 0, which also avoids dividing by zero. The number is meaningful only in
// full-page mode.
long SVDocumentViewController::currentIndex() {
  auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView()->collectionViewLayout());
  const double width = layout ? layout->itemSize().width : 0;
  if (width <= 0) return 0;
  return static_cast<long>(std::lround(static_cast<float>(collectionView()->contentOffset().x / width)));
}

// Used while recognized text is open, when the page must not be changed. Enabling everything
// afterwards does no harm to the edit grid, since setEditMode decides its items afresh.
void SVDocumentViewController::setButtons(bool enabled) {
  for (auto& item : {rotate(), rotateForToolbar(), trash(), copy(), paste(), separate()}) item->setEnabled(enabled);
}

// ---- selection -------------------------------------------------------------------------------

bool SVDocumentViewController::collectionViewShouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPath&) {
  // In full-page mode a tap on the page must not mark it as selected.
  return state_ != SVDocumentViewModeFullPage;
}

bool SVDocumentViewController::collectionViewShouldDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath&) {
  return true;
}

void SVDocumentViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  switch (state_) {
    case SVDocumentViewModeList:
      setFullMode(ip);
      // The tap only opened the page. Without this it would still be marked as selected on
      // returning to the list.
      cv.deselectItemAtIndexPathAnimated(ip, false);
      break;
    case SVDocumentViewModeEditGrid:
      selectedPaths_.push_back(ip);
      navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode(&selectedPaths_));
      titleLabel_->setText(selectedPagesTitle());
      break;
    case SVDocumentViewModeSelection:
      selectedPaths_.push_back(ip);
      break;
    default:
      break;
  }
}

void SVDocumentViewController::collectionViewDidDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) {
  // In list mode the deselection comes from no tracked selection, so there is nothing to take out.
  if (state_ != SVDocumentViewModeEditGrid && state_ != SVDocumentViewModeSelection) return;
  // Rows are enough to compare because the pages are all in section 0.
  auto it = std::find_if(selectedPaths_.begin(), selectedPaths_.end(),
                         [&](const NSIndexPath& p) { return p.row == ip.row; });
  if (it != selectedPaths_.end()) selectedPaths_.erase(it);
  if (state_ == SVDocumentViewModeEditGrid) {
    navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode(&selectedPaths_));
    titleLabel_->setText(selectedPagesTitle());
  } else if (selectedPaths_.empty()) {
    // Deselecting the last page leaves selection mode, just as tapping "Clear All" does.
    userClickedClear();
  }
}

void SVDocumentViewController::handleLongPressAtPoint(CGPoint point) {
  if (state_ != SVDocumentViewModeList) return;
  auto ip = collectionView()->indexPathForItemAtPoint(point);
  if (ip) {
    // Selecting from code does not call the collection view's delegate, so the path is recorded by
    // hand in the next line.
    collectionView()->selectItemAtIndexPathAnimatedScrollPosition(*ip, false, UICollectionViewScrollPositionNone);
    selectedPaths_.push_back(*ip);
  }
  state_ = SVDocumentViewModeSelection;
  navigationItem().setLeftBarButtonItems({clear()});
  // Editing is blocked during a selection; clearSelection enables it again.
  edit()->setEnabled(false);
}

// Only the left item and the mode change back, because selection mode never replaced the list
// layout or the toolbar.
void SVDocumentViewController::userClickedClear() {
  clearSelection();
  navigationItem().setLeftBarButtonItems({home()});
  state_ = SVDocumentViewModeList;
}

// Takes the marks off the cells, empties selectedPaths_ and enables editing again. Every stored
// path is checked against the current page count first, since pages may have gone since they were
// selected.
void SVDocumentViewController::clearSelection() {
  const long pages = doc_ ? doc_->numberOfPages() : 0;
  bool marked = false;
  for (const NSIndexPath& ip : selectedPaths_) {
    if (ip.section != 0) {
      SK_LOG_WARN("Unexpected section in clearSelection:  {}", ip.section);
    } else if (ip.row >= 0 && ip.row < pages) {
      // Only cells on screen are returned, so a selected page scrolled out of view gives null.
      // That is logged and its path is still deselected.
      if (auto cell = collectionView()->cellForItemAtIndexPath(ip)) {
        cell->setSelected(false);
        marked = true;
      } else {
        SK_LOG_WARN("Got nil cell for index path = ({}, {})", ip.section, ip.row);
      }
      collectionView()->deselectItemAtIndexPathAnimated(ip, false);
    } else {
      SK_LOG_WARN("Unexpected row {} in clearSelection for document with {} pages", ip.row, pages);
    }
  }
  if (marked) {
    // The list is filtered again because the collection view does not accept a reload of a path
    // beyond its items.
    std::vector<NSIndexPath> valid;
    for (const auto& ip : selectedPaths_)
      if (ip.section == 0 && ip.row >= 0 && ip.row < pages) valid.push_back(ip);
    collectionView()->reloadItemsAtIndexPaths(valid);
  }
  selectedPaths_.clear();
  edit()->setEnabled(true);
}

// Reaches only the cells on screen. Those that appear later get the state from isWobbling_ in the
// data source, so the flag and this call have to change together.
void SVDocumentViewController::setWobblingOfVisibleCells(bool wobbling) {
  for (auto& cell : collectionView()->visibleCells())
    if (auto page = std::dynamic_pointer_cast<SVDocumentPageItemCell>(cell)) page->setWobbling(wobbling);
}

void SVDocumentViewController::userClickedEdit() {
  if (dismissPresented()) return;
  setEditMode();
  isWobbling_ = true;
  setWobblingOfVisibleCells(true);
}

void SVDocumentViewController::userClickedDone() {
  if (dismissPresented()) return;
  // The selection is cleared while the grid is still in place, before setListMode swaps the
  // layout.
  clearSelection();
  isWobbling_ = false;
  setWobblingOfVisibleCells(false);
  collectionView()->setAllowsMultipleSelection(true);
  setListMode();
}

void SVDocumentViewController::userClickedList() {
  // Has to come before setListMode: outside full-page mode toggleOCRView returns at once, and the
  // text would stay over the page with its buttons disabled.
  toggleOCRView(true);
  setListMode();
}

void SVDocumentViewController::userClickedHome() {
  // A new document is named before it is left: the end of the rename, either way, closes.
  if (newDoc_) {
    shouldCloseAfterRename_ = true;
    userTappedNavBar();
    return;
  }
  // The screen does not take itself away; the delegate does, and changed_ tells it whether a save
  // was attempted.
  if (auto d = delegate_.lock()) d->documentViewControllerWithChange(*this, changed_);
}

// Callers stop when this returns true, so a tap made while something is presented only closes that
// and does not also carry out its own action.
bool SVDocumentViewController::dismissPresented() {
  if (!presentedViewController()) return false;
  dismissViewControllerAnimatedCompletion(true, nullptr);
  return true;
}

// ---- lifecycle -------------------------------------------------------------------------------

void SVDocumentViewController::viewDidLoad() {
  UICollectionViewController::viewDidLoad();
  navigationItem().setTitleView(titleLabel_);
  setEdgesForExtendedLayout(UIRectEdgeNone);
  collectionView()->setAllowsMultipleSelection(true);
  collectionView()->registerClassForCellWithReuseIdentifier<SVDocumentPageItemCell>(kPageCellIdentifier);
  setUpInfoAndTitleTap();
  setListMode();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  longPress_ = std::make_shared<UILongPressGestureRecognizer>();
  longPress_->addAction([weak](UIGestureRecognizer& g) {
    auto self = weak.lock();
    // A long press reports several states, from its beginning through movement to its end. Acting
    // only at the end enters selection mode once per press.
    if (!self || g.state() != UIGestureRecognizerStateEnded) return;
    self->handleLongPressAtPoint(g.locationInView(self->collectionView()));
  });
  collectionView()->addGestureRecognizer(longPress_);
}

void SVDocumentViewController::viewWillAppear(bool animated) { UICollectionViewController::viewWillAppear(animated); }

void SVDocumentViewController::viewDidAppear(bool animated) {
  UICollectionViewController::viewDidAppear(animated);
  // The view appears again after a scanner or a prompt has covered it. The flag keeps those
  // returns from opening the document a second time.
  if (doc_ && !documentInUse_) {
    documentInUse_ = true;
    useDocument();
  }
}

// The status bar follows the navigation bar. Without a navigation controller it stays visible.
bool SVDocumentViewController::prefersStatusBarHidden() const {
  auto nav = navigationController();
  return nav && nav->isNavigationBarHidden();
}

void SVDocumentViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  UICollectionViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  // Has to be read before the item size changes below, because currentIndex divides the old offset
  // by the old width.
  const long kept = state_ == SVDocumentViewModeFullPage ? currentIndex() : 0;
  auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView()->collectionViewLayout());
  const int mode = state_;
  if (layout) {
    const CGSize item = itemSizeForModeAndViewSize(mode, size);
    layout->setItemSize(item);
    layout->setSectionInset(sectionInsetForModeAndViewSizeAndItemSize(mode, size, item));
  }
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  coordinator.animateAlongsideTransitionCompletion(
      [weak, kept, size] {
        auto self = weak.lock();
        // Puts the kept page back in view at the new width: index 2 at a width of 844 gives an
        // offset of 1688. Without it the old offset would point between or at other pages.
        if (self && self->state_ == SVDocumentViewModeFullPage)
          self->collectionView()->setContentOffset(CGPointMake(size.width * static_cast<double>(kept), 0));
      },
      nullptr);
}

// ---- opening ---------------------------------------------------------------------------------

void SVDocumentViewController::useDocument() {
  if (!doc_) return;
  std::error_code ec;
  // This form of exists does not throw. A path that cannot be examined counts as missing, like one
  // that is gone.
  if (!fs::exists(doc_->fileURL().path(), ec)) {
    // The package is gone (deleted or renamed elsewhere): say so and never make an empty one.
    openError_ = "The document \"" + defaultTitle() + "\" no longer exists.";
    SK_LOG_ERROR("{}", *openError_);
    // Without a window an alert cannot be presented; openError_ then carries the message alone.
    // Tapping OK hands over to the delegate, as Close does.
    if (view()->window()) {
      auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
          std::nullopt, *openError_, UIAlertControllerStyleAlert);
      std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
      alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleCancel, [weak](UIAlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->documentViewControllerWithChange(*self, self->changed_);
      }));
      presentViewControllerAnimatedCompletion(alert, true, nullptr);
    }
    return;
  }
  // Compared as a whole, not bit by bit: only a document that is exactly closed is opened, and
  // only one in its normal state is shown directly. In any other state nothing is done here.
  const unsigned state = doc_->documentState();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  if (state == UIDocumentStateClosed) {
    doc_->openWithCompletionHandler([weak](bool opened) {
      auto self = weak.lock();
      if (!self) return;
      if (!opened) {
        self->openError_ = "The document \"" + self->defaultTitle() + "\" could not be opened" +
                           (self->doc_->lastError() ? ": " + self->doc_->lastError()->message : std::string("."));
        // openError() is shown by whoever opened the screen; as an error here the user read it twice.
        SK_LOG_INFO("{}", *self->openError_);
      }
      // Called after a failed opening too. openError_ is set by then, so reloadPages keeps the
      // pages hidden.
      self->presentPasswordUnlock();
    });
  } else if (state == UIDocumentStateNormal) {
    presentPasswordUnlock();
  }
}

// Shows the pages at once if the document has no password, an empty one, or the prompt is turned
// off. Otherwise the pages wait for the prompt's delegate calls.
void SVDocumentViewController::presentPasswordUnlock() {
  auto password = doc_ ? doc_->password() : std::nullopt;
  if (!password || password->empty()) {
    reloadPages();
    return;
  }
  if (!promptForPassword_) {
    reloadPages();
    return;
  }
  passwordPrompt_ = std::make_shared<HXDocumentPasswordController>();
  // The prompt is given the expected password and reports only the verdict. The method below does
  // no comparison of its own.
  passwordPrompt_->setDocumentPassword(*password);
  passwordPrompt_->setDelegate(std::static_pointer_cast<HXDocumentPasswordControllerDelegate>(
      sharedAs<SVDocumentViewController>()));
  auto nav = UINavigationController::initWithRootViewController(passwordPrompt_);
  nav->setModalPresentationStyle(UIModalPresentationFullScreen);
  presentViewControllerAnimatedCompletion(nav, true, nullptr);
}

void SVDocumentViewController::passwordControllerDidFinishWithPassword(HXDocumentPasswordController&,
                                                                       const std::string&) {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  dismissViewControllerAnimatedCompletion(true, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->passwordPrompt_.reset();
    // Once unlocked, the document is not asked about again on this screen. The flag is changed
    // before reloadPages, which makes the pages visible.
    self->promptForPassword_ = false;
    self->reloadPages();
  });
}

// The screen is left through the delegate without reloadPages being called, so a failed prompt
// does not bring the pages into view.
void SVDocumentViewController::passwordControllerDidFail(HXDocumentPasswordController&) {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  dismissViewControllerAnimatedCompletion(true, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->passwordPrompt_.reset();
    if (auto d = self->delegate_.lock()) d->documentViewControllerWithChange(*self, self->changed_);
  });
}

void SVDocumentViewController::reloadPages() {
  // This flag gates the data source and also the Enhance action, so a document that failed to open
  // shows no pages and cannot be reprocessed.
  showingPages_ = !openError_;
  collectionView()->reloadData();
}

// ---- data source -----------------------------------------------------------------------------

long SVDocumentViewController::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
  // Nothing of a protected document shows before it is unlocked.
  if (!doc_ || !showingPages_) return 0;
  // Read live from the document. Whoever adds or removes pages must change the document first and
  // then tell the collection view about exactly those pages, or the two counts disagree.
  return doc_->numberOfPages();
}

UICollectionViewCellPtr SVDocumentViewController::collectionViewCellForItemAtIndexPath(UICollectionView& cv,
                                                                                       const NSIndexPath& ip) {
  // The static cast holds because only SVDocumentPageItemCell is registered under this identifier.
  auto cell = std::static_pointer_cast<SVDocumentPageItemCell>(
      cv.dequeueReusableCellWithReuseIdentifierForIndexPath(kPageCellIdentifier, ip));
  cell->setPreview(doc_->displayPageAtIndex(ip.row));
  cell->setPageNumber(static_cast<unsigned long>(ip.row + 1));
  // Cells are reused, so the state is set both ways: a cell that wobbled in the grid has to stop
  // when it is used in the list.
  cell->setWobbling(isWobbling_);
  return cell;
}

void SVDocumentViewController::scrollViewDidScroll(UIScrollView&) { updatePageNumberInTitle(); }
void SVDocumentViewController::scrollViewDidEndDecelerating(UIScrollView&) { updatePageNumberInTitle(); }

// ---- saving ----------------------------------------------------------------------------------

void SVDocumentViewController::saveDocumentWithCompletionHandler(std::function<void(const Result<void>&)> completion) {
  doc_->setIsShared(false);
  // Paired with the endOperation in the handler, which runs for a failed save as well as a good
  // one.
  beginOperation();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  doc_->saveWithResultHandler([weak, completion](Result<void> saved) {
    auto self = weak.lock();
    if (self) {
      // Set whatever the result, so the delegate hears of a change even after a failed save;
      // lastSaveResult_ tells the two apart.
      self->changed_ = true;
      self->lastSaveResult_ = saved;
      self->endOperation();
    }
    // Runs even if the screen is gone, so a completion must not assume that it still exists.
    // saveScannedPages locks its own weak pointer for this reason.
    if (completion) completion(saved);
  });
}

void SVDocumentViewController::uploadPdf() {
  // Sent also when no account has automatic upload on: the browser decides what to upload.
  if (auto d = delegate_.lock()) d->documentViewControllerUploadPDFToAccounts(*this, HXCloudUserDefaults::loadAllAccounts(true));
}

// ---- text recognition ------------------------------------------------------------------------

SKTextRecognizerPtr SVDocumentViewController::textRecognizer() {
  // Falls back to the shared recognizer only if none has been set, and keeps it for later pages.
  if (!textRecognizer_) textRecognizer_ = SVDocumentInfoOCRTableViewController::sharedTextRecognizer();
  return textRecognizer_;
}

// Opens the text view over the shown page, or closes it if it is open. A cell is returned only
// when the view has just been opened; closing, another mode and a page without a cell on screen
// all give null. With hideOnly set it can close but never open, so callers may use it without
// checking first.
SVDocumentPageItemCellPtr SVDocumentViewController::toggleOCRView(bool hideOnly) {
  if (state_ != SVDocumentViewModeFullPage) return nullptr;
  auto button = std::dynamic_pointer_cast<UIButton>(ocrPage()->customView());
  if (ocrViewShown_) {
    ocrViewShown_ = false;
    // All cells on screen are reset, not just the current one, because during a scroll the page
    // with the text may no longer be the nearest.
    for (auto& cell : collectionView()->visibleCells())
      if (auto page = std::dynamic_pointer_cast<SVDocumentPageItemCell>(cell)) {
        page->ocrView()->setHidden(true);
        // Pinching comes back only where the cell allows zooming at all.
        page->scrollView()->setUserInteractionEnabled(page->allowsZoom());
      }
    if (ocrOverlay_) ocrOverlay_->hideAnimated(false);
    ocrOverlay_.reset();
    setButtons(true);
    if (button) {
      button->layer()->setBackgroundColor(UIColor::clearColor());
      button->setTitleColorForState(UIColor_SVColors::barButtonItemColor(), UIControlStateNormal);
    }
    return nullptr;
  }
  if (hideOnly) return nullptr;
  auto cell = std::dynamic_pointer_cast<SVDocumentPageItemCell>(
      collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(currentIndex(), 0)));
  if (!cell) return nullptr;
  // Set only after the cell has been found, so the flag never claims a text view that is not
  // there.
  ocrViewShown_ = true;
  // A reused cell may still hold the text of another page.
  cell->ocrView()->setText("");
  cell->ocrView()->setHidden(false);
  setButtons(false);
  // Pinching stays off while the text lies over the page.
  cell->scrollView()->setUserInteractionEnabled(false);
  if (button) {
    button->layer()->setBackgroundColor(UIColor_SVColors::barButtonItemColor());
    button->setTitleColorForState(UIColor::blackColor(), UIControlStateNormal);
  }
  ocrOverlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*cell->ocrView(), "Processing ...", true);
  return cell;
}

void SVDocumentViewController::userClickedOCR() {
  if (dismissPresented()) return;
  // A second tap closes the text and returns null here, so no new recognition starts.
  auto cell = toggleOCRView(false);
  if (!cell) return;
  const long page = currentIndex();
  UIImagePtr image = doc_->imageOfTypeForPage(kSVImageTypeEnhanced, page);
  recognizingPage_ = true;
  beginOperation();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  // The cell belongs to the collection view and may be gone before the recognition ends, so it is
  // not kept alive for it.
  std::weak_ptr<SVDocumentPageItemCell> weakCell = cell;
  textRecognizer()->processImage(image, [weak, weakCell](Result<std::string> text) {
    auto self = weak.lock();
    if (!self) return;
    self->recognizingPage_ = false;
    self->endOperation();
    // Already empty if the text was hidden during the recognition, since toggleOCRView drops the
    // overlay too.
    if (self->ocrOverlay_) self->ocrOverlay_->hideAnimated(true);
    self->ocrOverlay_.reset();
    // An error is reported even if the text view has been closed meanwhile, whereas recognized
    // text is then dropped without a message.
    if (!text) {
      auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
          std::string(kSVOCRErrorText), text.error().message, UIAlertControllerStyleAlert);
      alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleCancel, nullptr));
      self->presentViewControllerAnimatedCompletion(alert, true, nullptr);
      return;
    }
    // The overlay may have been hidden (page changed) while the page was read: nothing to show.
    auto cell = weakCell.lock();
    if (cell && self->ocrViewShown_) cell->ocrView()->setText(*text);
  });
}

// Gives the list this screen's document, and its recognizer only if one has been set or used here;
// otherwise the list's own is left as it is.
void SVDocumentViewController::infoControllerDidOCRDocument(SVDocumentInfoOCRTableViewController& list) {
  list.setDoc(doc_);
  if (textRecognizer_) list.setTextRecognizer(textRecognizer_);
}
