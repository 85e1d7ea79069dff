/*
 * Shows one scanned page with a movable four-corner border, finds the page's corners on a worker
 * queue and passes the chosen ones on to the results screen. The collection view's request for its
 * single cell starts the load; the picture is read if needed, corners are looked for if none are
 * known, and the main queue then fills in the cell and enables the buttons. Corners are fractions
 * of the picture in the scanner's items and cornersInfo, picture points in docCorners_ once
 * loading is done, and view points inside the border view. The scanner controller owns the page
 * list, which is read and updated here.
 */
#include "HXScanner/HXSelectCornersViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "HXScanner/HXDefaultPaperSizeController.h"
#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXScannerError.h"
#include "HXScanner/HXScannerLocalizedString.h"
#include "HXScanner/HXScannerUtilities.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/locale/NSBundle.h"
#include "platform/vision/SKPageDetector.h"
#include "platform/vision/SKPageSegmenter.h"

UIKIT_REGISTER_VIEW_CLASS(HXSelectCornersCell);

namespace {

constexpr const char* kCornerCellIdentifier = "CornerCell";
// The whole picture as fractions. Corner arrays in this code run top-left, top-right,
// bottom-right, bottom-left, and index-based code depends on that order.
const HXCorners kUnitSquare = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// Replaces the first %lu alone; a translation without it comes back unchanged.
std::string formatCount(const std::string& format, unsigned long n) {
  std::string out = format;
  if (auto at = out.find("%lu"); at != std::string::npos) out.replace(at, 3, std::to_string(n));
  return out;
}

UIImagePtr templateImage(const std::string& name) { return HXCommonResources::imageNamed(name); }

double sq(double v) { return v * v; }
// The root is left out: comparing distances does not need it, and the area formula in
// biggestRectangleInRectangles works on squares.
double dist2(CGPoint a, CGPoint b) { return sq(a.x - b.x) + sq(a.y - b.y); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// HXSelectCornersCell

HXSelectCornersCell::HXSelectCornersCell(CGRect frame) : UICollectionViewCell(frame) {
  contentView()->setBackgroundColor(UIColor::clearColor());
  previewView_ = std::make_shared<UIImageView>(CGRectZero);
  previewView_->setContentMode(UIViewContentModeScaleAspectFit);
  previewView_->setClipsToBounds(true);
  borderView_ = std::make_shared<HXBorderView>(CGRectZero);
  borderView_->setViewToZoom(contentView());
  contentView()->addSubview(previewView_);
  // Added after the preview so that the border is drawn on top of the picture.
  contentView()->addSubview(borderView_);
}

void HXSelectCornersCell::setPreview(UIImagePtr image) {
  previewView_->setImage(std::move(image));
  // The border's frame depends on the picture's proportions, so a new picture needs a new layout.
  // Callers that set corners next run layoutIfNeeded first.
  setNeedsLayout();
}

// The margin on each side of the preview; layoutSubviews takes it off twice, so a cell 500 wide on
// an iPad leaves 450 for the picture.
CGSize HXSelectCornersCell::padding() {
  return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad ? CGSizeMake(25, 25)
                                                                                   : CGSizeMake(10, 10);
}

// The border view covers exactly the fitted picture, so dividing by its size gives fractions of
// the picture: (30, 40) in a 300 × 400 border is (0.1, 0.1). Before the border has a size there is
// no answer, and callers must handle nullopt.
std::optional<HXCorners> HXSelectCornersCell::cornersForImage() const {
  const CGSize size = borderView_->bounds().size;
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  const CGPoint points[4] = {borderView_->topLeft(), borderView_->topRight(), borderView_->bottomRight(),
                             borderView_->bottomLeft()};
  HXCorners unit;
  for (int i = 0; i < 4; ++i) unit[i] = CGPointMake(points[i].x / size.width, points[i].y / size.height);
  return unit;
}

void HXSelectCornersCell::resetCorners() {
  const CGSize size = borderView_->bounds().size;
  setCornersToPointsInArray({{{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}}});
}

// Takes points in the border view's own coordinates and asks for one redraw after the four corners
// are in place.
void HXSelectCornersCell::setCornersToPointsInArray(const HXCorners& points) {
  borderView_->setTopLeft(points[0]);
  borderView_->setTopRight(points[1]);
  borderView_->setBottomRight(points[2]);
  borderView_->setBottomLeft(points[3]);
  borderView_->setNeedsDisplay();
}

// `s` is the size of the space the points are given in: the picture's size, or 1 × 1 for
// fractions. With a 2000 × 1000 picture fitted into 400 × 200, (1000, 500) becomes (200, 100). The
// origin of imageFrame_ is not added because the border view itself sits there.
void HXSelectCornersCell::setCornersToPointsInArrayWithScaleSize(const HXCorners& points, CGSize s) {
  if (s.width <= 0 || s.height <= 0) return;
  HXCorners scaled;
  for (int i = 0; i < 4; ++i) {
    scaled[i] = CGPointMake(points[i].x * imageFrame_.size.width / s.width,
                            points[i].y * imageFrame_.size.height / s.height);
  }
  setCornersToPointsInArray(scaled);
}

void HXSelectCornersCell::setCornersToPointsInArrayWithScaling(const HXCorners& points) {
  // Without a picture there is no size to scale from, so the corners stay as they are.
  if (!previewView_->image()) return;
  setCornersToPointsInArrayWithScaleSize(points, previewView_->image()->size());
}

void HXSelectCornersCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // Read before the frames change, while the border still has its old size. Corners the user has
  // moved thus keep their place on the picture: 30 of 300 is 0.1, which becomes 60 when the border
  // grows to 600.
  const std::optional<HXCorners> unit = cornersForImage();
  const CGSize pad = padding();
  const CGRect b = bounds();
  previewView_->setFrame(CGRectMake(b.origin.x + pad.width, b.origin.y + pad.height, b.size.width - 2 * pad.width,
                                    b.size.height - 2 * pad.height));
  const CGRect pf = previewView_->frame();
  if (auto image = previewView_->image(); image && image->size().width > 0 && image->size().height > 0) {
    // The image's aspect-fit rectangle inside the preview view's frame.
    const CGSize fitted = HXAspectFitSize(image->size(), pf.size);
    // Centres the fitted picture. A 600 × 800 picture in a 300 × 500 preview fits as 300 × 400,
    // leaving 50 above and below.
    imageFrame_ = CGRectMake(pf.origin.x + (pf.size.width - fitted.width) / 2,
                             pf.origin.y + (pf.size.height - fitted.height) / 2, fitted.width, fitted.height);
  } else {
    imageFrame_ = previewView_->bounds();
  }
  borderView_->setFrame(imageFrame_);
  // On the first layout the border had no size and `unit` is empty; the corners then wait for
  // whoever set the picture.
  if (unit) setCornersToPointsInArrayWithScaleSize(*unit, CGSizeMake(1, 1));
}

// ---------------------------------------------------------------------------------------------
// HXSelectCornersViewController

HXSelectCornersViewController::HXSelectCornersViewController() = default;

// A reversed copy of the scanner's list, so front() is the page added last, the one this screen
// shows. Changes to the copy do not reach the scanner; userClickedProcess writes to
// imagesToProcess() itself for that reason.
std::vector<HXScannerItem> HXSelectCornersViewController::files() const {
  auto scanner = scanController();
  if (!scanner) return {};
  std::vector<HXScannerItem> items = scanner->imagesToProcess();
  std::reverse(items.begin(), items.end());
  return items;
}

HXPaperSize HXSelectCornersViewController::defaultPaperSize() const {
  auto scanner = scanController();
  return scanner ? scanner->defaultSize() : HXPaperSizeAuto;
}

// The scanner holds the choice, so without one the new size is dropped and defaultPaperSize()
// keeps answering HXPaperSizeAuto.
void HXSelectCornersViewController::setDefaultPaperSize(HXPaperSize size) {
  if (auto scanner = scanController()) scanner->setDefaultSize(size);
}

std::string HXSelectCornersViewController::paperSizeTitle(HXPaperSize size) {
  std::string format = HXScannerLocalizedString("Paper: %@");
  std::string label = HXDefaultPaperSizeController::labelForSize(size);
  if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, label);
  return format;
}

// ---- bar buttons ----

const UIBarButtonItemPtr& HXSelectCornersViewController::cancel() {
  // Built on first use and then kept, so setButtonsEnabled and the navigation item act on the same
  // button. A change to showsCancel_ after that has no effect on it.
  if (!cancel_) {
    auto action = [this](UIControl&) { userClickedCancel(); };
    if (showsCancel_) {
      // The system item's handler receives a UIBarButtonItem, not a UIControl, so `action` cannot
      // be reused here.
      cancel_ = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemCancel, weakTarget(),
                                                                          [this](UIBarButtonItem&) { userClickedCancel(); });
    } else {
      UIColor tint = navigationController() ? navigationController()->navigationBar()->tintColor() : UIColor::blueColor();
      cancel_ = UIBarButtonItem_HXBase::ios7StyleBackButtonWithTitleAndColorTargetAction(HXScannerLocalizedString("Back"),
                                                                                         tint, weakTarget(), action);
    }
    cancel_->setAccessibilityIdentifier("SelectCornersCancelAccessibilityIdentifier");
  }
  return cancel_;
}

const UIBarButtonItemPtr& HXSelectCornersViewController::next() {
  if (!next_) {
    // The tint is read once, when the button is made; later changes of the bar's tint are not
    // picked up here.
    UIColor tint = navigationController() ? navigationController()->navigationBar()->tintColor() : UIColor::blueColor();
    next_ = UIBarButtonItem_HXBase::ios7StyleForwardButtonWithTitleAndColorTargetAction(
        HXScannerLocalizedString("Process"), tint, weakTarget(), [this](UIControl&) { userClickedProcess(); });
    next_->setAccessibilityIdentifier("ProcessImageAccessibilityIdentifier");
  }
  return next_;
}

const UIBarButtonItemPtr& HXSelectCornersViewController::nextPage() {
  if (!nextPage_) {
    // This button sits in the toolbar, hence the toolbar's tint and not the navigation bar's.
    UIColor tint = navigationController() ? navigationController()->toolbar()->tintColor() : UIColor::blueColor();
    nextPage_ = UIBarButtonItem_HXBase::buttonWithTitleLeftImageAndColorTargetAction(
        HXScannerLocalizedString("Page"), templateImage("HXScanner_Plus"), tint, weakTarget(),
        [this](UIControl&) { userClickedAddPage(); });
    nextPage_->setAccessibilityIdentifier("SelectCornersVCAddPageButtonAccessibilityIdentifier");
  }
  return nextPage_;
}

const UIBarButtonItemPtr& HXSelectCornersViewController::paperSize() {
  // The title is fixed when the button is made. After a change of size paperSizeSelected drops the
  // button so that this builds a new one.
  if (!paperSize_) {
    paperSize_ = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
        paperSizeTitle(defaultPaperSize()), templateImage("HXScanner_Triangle_Up"), std::nullopt, weakTarget(),
        [this](UIControl&) { userClickedPaperSize(*paperSize_); });
    paperSize_->setAccessibilityIdentifier("SelectCornersVCPaperSizeButtonAccessibilityIdentifier");
  }
  return paperSize_;
}

const UIBarButtonItemPtr& HXSelectCornersViewController::corners() {
  if (!corners_) {
    corners_ = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
        std::nullopt, templateImage("HXScanner_Arrows_Outward"), std::nullopt, weakTarget(), [this](UIControl&) {
          // One button with two actions: a tap resets to the whole picture, the next one brings
          // the detected corners back. The flag is read at the time of the tap, and the two
          // handlers flip it along with the icon.
          if (cornersShowDetected_) userClickedDetected(*corners_);
          else userClickedReset(*corners_);
        });
    corners_->setAccessibilityIdentifier("SelectCornersVCCornersButtonAccessibilityIdentifier");
  }
  return corners_;
}

void HXSelectCornersViewController::configureToolbarItems() {
  auto scanner = scanController();
  const bool batch = scanner && scanner->enableBatch();
  // Without a scanner the paper size is offered and adding pages is not.
  const bool sizes = !scanner || scanner->showPaperSizeOptions();
  // Makes a new spacer at each call, since a layout can need two of them.
  auto flexible = [] { return UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr); };
  std::vector<UIBarButtonItemPtr> items;
  if (batch && sizes) items = {nextPage(), flexible(), paperSize(), flexible(), corners()};
  else if (sizes) items = {paperSize(), flexible(), corners()};
  else if (batch) items = {nextPage(), flexible(), corners()};
  else items = {flexible(), corners()};
  setToolbarItems(items);
}

void HXSelectCornersViewController::setButtonsEnabled(bool enabled) {
  // The accessors create buttons that do not exist yet, including ones the toolbar leaves out.
  // Cancel is switched too, so a caller that wants to let the user leave must enable it again
  // afterwards.
  for (const auto& item : {nextPage(), paperSize(), corners(), next(), cancel()}) item->setEnabled(enabled);
}

void HXSelectCornersViewController::showOverlay(const std::string& text) {
  // Loading and border finding each put up a text; the earlier overlay is removed first, otherwise
  // it would stay on the view with nothing pointing to it.
  if (overlay_) overlay_->hideAnimated(false);
  overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*view(), text, true);
}

void HXSelectCornersViewController::hideOverlay(bool animated) {
  if (overlay_) overlay_->hideAnimated(animated);
  overlay_.reset();
}

// ---- view ----

CGSize HXSelectCornersViewController::configureItemSize() {
  const CGRect b = view()->bounds();
  // Bar heights assumed when there is no navigation controller; otherwise the real bars are
  // measured, and a hidden one counts as zero.
  double navigationBar = 44, toolbarTop = b.size.height - 44;
  if (auto* nav = navigationController()) {
    navigationBar = nav->isNavigationBarHidden() ? 0 : nav->navigationBar()->bounds().size.height;
    toolbarTop = nav->isToolbarHidden() ? b.size.height : b.size.height - nav->toolbar()->bounds().size.height;
  }
  const double statusBar = HXBorderView::kStatusBarHeight;
  // The last term is the toolbar's height. A view 667 high with two bars of 44 leaves 579 less the
  // status bar.
  return CGSizeMake(b.size.width, b.size.height - statusBar - navigationBar - (b.size.height - toolbarTop));
}

void HXSelectCornersViewController::viewDidLoad() {
  // Comes first because the toolbar, title and background below are taken from the scanner.
  if (auto* nav = navigationController()) scanController_ = nav->sharedAs<HXDocumentScannerController>();
  configureToolbarItems();
  // Shown before configureItemSize runs below, which would otherwise count the toolbar as hidden
  // and make the cell too tall.
  if (auto* nav = navigationController()) nav->setToolbarHiddenAnimated(false, false);
  auto scanner = scanController();
  const unsigned long count = scanner ? scanner->imagesToProcess().size() : 0;
  // The page count is also the number of the page shown, as that is the last in the list: with
  // three pages the title reads 3.
  setTitle(formatCount(HXScannerLocalizedString("Page %lu"), count));

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setItemSize(configureItemSize());
  collectionView_ = std::make_shared<UICollectionView>(view()->bounds(), layout);
  collectionView_->setDataSource(sharedAs<HXSelectCornersViewController>());
  collectionView_->setDelegate(sharedAs<HXSelectCornersViewController>());
  collectionView_->setScrollEnabled(false);
  collectionView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  const UIColor background = scanner ? scanner->viewBackgroundColor() : UIColor::whiteColor();
  collectionView_->setBackgroundColor(background);
  view()->setBackgroundColor(background);
  // Must precede the first dequeue and use the same identifier, or
  // collectionViewCellForItemAtIndexPath gets no cell of this class.
  collectionView_->registerClassForCellWithReuseIdentifier<HXSelectCornersCell>(kCornerCellIdentifier);
  view()->addSubview(collectionView_);
}

void HXSelectCornersViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHiddenAnimated(false, animated);
  navigationItem().setLeftBarButtonItem(cancel());
  navigationItem().setRightBarButtonItem(next());
  // After a failed load cancel alone works. During a load the buttons are left alone, as the load
  // has disabled them and will enable them at its end. With autoCrop_ pending they stay off,
  // because processing will start by itself.
  if (loadFailed_) {
    setButtonsEnabled(false);
    cancel()->setEnabled(true);
  } else if (!loading_) {
    setButtonsEnabled(!autoCrop_);
  }
}

void HXSelectCornersViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHiddenAnimated(true, animated);
}

void HXSelectCornersViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  UIViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  // A size change can arrive before viewDidLoad has made the collection view.
  if (!collectionView_) return;
  auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView_->collectionViewLayout());
  collectionView_->performBatchUpdatesCompletion(
      [this, layout] {
        // The item size is derived from the view's bounds and bars, so it is worked out again when
        // the size changes; the cell's layoutSubviews then carries the corners over to the new
        // size.
        if (layout) layout->setItemSize(configureItemSize());
      },
      nullptr);
}

long HXSelectCornersViewController::collectionViewNumberOfItemsInSection(UICollectionView&, long) { return 1; }

UICollectionViewCellPtr HXSelectCornersViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<HXSelectCornersCell>(
      collectionView.dequeueReusableCellWithReuseIdentifierForIndexPath(kCornerCellIdentifier, indexPath));
  if (!cell) return nullptr;
  if (previewImage_) {
    // The page was loaded already (a layout pass asked again): show it with the corners in force.
    if (cell->preview() != previewImage_) {
      // Done just for a cell that does not show this picture yet. Repeating it for the current
      // cell would overwrite corners the user has moved.
      cell->setPreview(previewImage_);
      // Corner scaling uses imageFrame_, which is right for this picture only after layout.
      cell->layoutIfNeeded();
      if (docCorners_) cell->setCornersToPointsInArrayWithScaling(*docCorners_);
    }
    return cell;
  }
  // The cell can be asked for again while the first load is still running; without this flag a
  // second load would start. A failed load leaves the flag set, so another layout pass does not
  // retry it.
  if (loadStarted_) return cell;
  loadStarted_ = true;
  const std::vector<HXScannerItem> items = files();
  if (items.empty()) return cell;
  const HXScannerItem& item = items.front();
  // An item with `tmp` already has a picture to show, so reading a preview from the file is
  // skipped and corner finding starts at once.
  if (item.tmp) {
    cell->setPreview(item.tmp);
    completeLoadPreviewWithImageAtPath(item.tmp, indexPath);
  } else {
    loadPreviewAtIndex(indexPath);
  }
  return cell;
}

void HXSelectCornersViewController::loadPreviewAtIndex(const NSIndexPath& indexPath) {
  const std::vector<HXScannerItem> items = files();
  if (items.empty()) return;
  const HXScannerItem item = items.front();
  // A weak reference, so a load still under way does not keep a closed screen alive; the handler
  // then simply returns.
  std::weak_ptr<HXSelectCornersViewController> weak = sharedAs<HXSelectCornersViewController>();
  createPreviewFromFileCompletionHandler(item.full, [weak, item, indexPath](UIImagePtr image) {
    auto self = weak.lock();
    if (!self) return;
    // Still fractions at this point. completeLoadPreviewWithImageAtPath takes them as known
    // corners, skips detection and replaces them with picture points.
    if (item.corners) self->docCorners_ = item.corners;
    // What the corners button returns to: the original corners if the item has them, else its
    // present ones.
    self->originalDocCorners_ = item.originalCorners ? item.originalCorners : item.corners;
    if (image) self->completeLoadPreviewWithImageAtPath(image, indexPath);
  });
}

// Decodes the picture on a worker and calls `completion` on the main queue, on success only.
// Failures end in failLoading; when the controller is gone neither happens.
void HXSelectCornersViewController::createPreviewFromFileCompletionHandler(const URL& url,
                                                                          std::function<void(UIImagePtr)> completion) {
  // Stays set when this step succeeds, since corner finding follows directly and clears it.
  loading_ = true;
  setButtonsEnabled(false);
  showOverlay(HXScannerLocalizedString("Loading preview ..."));
  const UIScreen& screen = UIScreen::mainScreen();
  // The screen's height in pixels, at most 2000: 667 points at scale 2 give 1334, while 800 at
  // scale 3 would give 2400 and is cut to 2000.
  const float maxPixelSize = static_cast<float>(std::min(screen.bounds().size.height * screen.scale(), 2000.0));
  std::weak_ptr<HXSelectCornersViewController> weak = sharedAs<HXSelectCornersViewController>();
  const std::string path = url.path();
  DispatchQueue::global()->async([weak, path, maxPixelSize, completion = std::move(completion)] {
    Result<UIImagePtr> preview = HXScannerProcessingError();
    if (auto source = CGImageSource::createWithPath(path); !source) {
      preview = source.error();
    } else if (auto thumbnail = (*source)->createThumbnail({maxPixelSize, true, false}); !thumbnail) {
      preview = thumbnail.error();
    } else {
      preview = UIImage::imageWithCGImage(std::move(thumbnail).value(), 1.0, UIImageOrientationUp);
    }
    // Views and members are touched on the main queue, so the result travels back there before the
    // controller is locked.
    DispatchQueue::main()->async([weak, preview = std::move(preview), completion] {
      auto self = weak.lock();
      if (!self) return;
      self->hideOverlay(false);
      // Covers both an error and a success that carries a null picture. The log gets the cause,
      // the user a general message.
      if (!preview || !*preview) {
        SK_LOG_WARN("the page could not be loaded: {}", preview ? "no picture" : preview.error().message);
        self->failLoading(HXScannerProcessingError());
        return;
      }
      completion(*preview);
    });
  });
}

void HXSelectCornersViewController::failLoading(const NSError& error) {
  loading_ = false;
  // Remembered so that viewWillAppear does not enable the process button again when the screen
  // returns.
  loadFailed_ = true;
  setButtonsEnabled(false);
  cancel()->setEnabled(true);  // the user can still leave; there is no page to process
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXScannerLocalizedString("Error Processing Image"), error.message, UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXScannerLocalizedString("OK"), UIAlertActionStyleDefault,
                                                              nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// Finds the corners if none are known, turns them into picture points and puts picture and corners
// on screen. Expects docCorners_ and originalDocCorners_ to be empty or to hold fractions.
void HXSelectCornersViewController::completeLoadPreviewWithImageAtPath(UIImagePtr image, const NSIndexPath& indexPath) {
  loading_ = true;
  setButtonsEnabled(false);
  showOverlay(HXScannerLocalizedString("Finding borders ..."));
  const std::vector<HXScannerItem> items = files();
  const std::optional<HXScannerItem> item = items.empty() ? std::nullopt : std::optional<HXScannerItem>(items.front());
  // Copied on the main queue so that the worker does not read members the main queue may be
  // changing.
  std::optional<HXCorners> unitCorners = docCorners_;
  std::optional<HXCorners> unitOriginal = originalDocCorners_;
  std::weak_ptr<HXSelectCornersViewController> weak = sharedAs<HXSelectCornersViewController>();
  // The detection below may read the page segmenter first; its code is loaded here, where the
  // process cannot be ending meanwhile.
  if (!unitCorners && item) SKPageSegmenter::loadNetworkCode();
  DispatchQueue::global()->async([weak, image, indexPath, item, unitCorners, unitOriginal]() mutable {
    bool detected = false;
    // Corners stored with the page win over detection, so earlier choices of the user are not
    // replaced.
    if (!unitCorners && item) {
      unitCorners = iOS10BugPatch_findCornersOfDocumentPreviewCorners(item->full, item->previewCorners);
      // Also true when the item's preview corners stood in for a failed detection.
      detected = unitCorners.has_value();
    }
    // Nothing known and nothing found: the border starts around the whole picture.
    if (!unitCorners) unitCorners = kUnitSquare;
    // Without corners of its own the page's "detected" toggle returns to what was found here,
    // never to the whole picture the reset already shows.
    if (detected && (!item->originalCorners && !item->corners)) unitOriginal = unitCorners;
    // A page from a file always gets something to return to. For one with `tmp` it may stay empty,
    // and userClickedDetected then uses docCorners_.
    if (!unitOriginal && item && !item->tmp) unitOriginal = kUnitSquare;
    const CGSize size = image->size();
    // (0.5, 0.25) on a 1600 × 1200 picture becomes (800, 300), the form
    // setCornersToPointsInArrayWithScaling expects.
    auto toPoints = [size](const HXCorners& unit) {
      HXCorners points;
      for (int i = 0; i < 4; ++i) points[i] = CGPointMake(unit[i].x * size.width, unit[i].y * size.height);
      return points;
    };
    HXCorners points = toPoints(*unitCorners);
    std::optional<HXCorners> originalPoints;
    if (unitOriginal) originalPoints = toPoints(*unitOriginal);
    DispatchQueue::main()->async([weak, image, indexPath, points, originalPoints] {
      auto self = weak.lock();
      if (!self) return;
      // Corners and picture are set in one go on the main queue, so the cell code, which takes a
      // set previewImage_ as a finished load, finds corners in points.
      self->docCorners_ = points;
      self->originalDocCorners_ = originalPoints;
      self->previewImage_ = image;
      if (self->collectionView_) {
        // The cell may not be on screen now; collectionViewCellForItemAtIndexPath then fills it in
        // later from the members just set.
        if (auto cell = std::dynamic_pointer_cast<HXSelectCornersCell>(
                self->collectionView_->cellForItemAtIndexPath(indexPath))) {
          cell->setPreview(image);
          cell->layoutIfNeeded();
          cell->setCornersToPointsInArrayWithScaling(points);
        }
      }
      self->hideOverlay(true);
      self->loading_ = false;
      if (self->autoCrop_) {
        // Cleared before processing so that it happens once and the buttons work when the user
        // comes back. Processing has to wait until here because it reads the corners from the
        // laid-out cell.
        self->autoCrop_ = false;
        self->userClickedProcess();
      }
      self->setButtonsEnabled(true);
    });
  });
}

// ---- detection ----

namespace {

// A network shipped with the resources as `name`.onnx, loaded on first use (one of each type).
// Without it (missing or unreadable) the log says why and what the detection does instead.
// It is never freed: a detection can still be running on a worker thread as the program ends.
template <typename Network>
const Network* shippedNetwork(const char* name, const char* what, const char* without) {
  // The static exists once per Network type, and its initializer runs once even if two workers
  // arrive together; the second waits. A failure is kept as well: later calls return null without
  // trying or logging again.
  static const std::shared_ptr<Network>* network = [&]() -> const std::shared_ptr<Network>* {
    auto path = NSBundle::mainBundle()->pathForResource(name, "onnx");
    if (!path) {
      SK_LOG_WARN("{} {}.onnx is not among the resources; {}", what, name, without);
      return nullptr;
    }
    auto loaded = Network::load(path->string());
    if (!loaded) {
      SK_LOG_WARN("{}; {}", loaded.error().message, without);
      return nullptr;
    }
    return new std::shared_ptr<Network>(std::move(loaded).value());
  }();
  return network ? network->get() : nullptr;
}

const SKPageSegmenter* shippedPageSegmenter() {
  return shippedNetwork<SKPageSegmenter>("SKPageSegmenter", "the page segmenter", "corners come from the line detector alone");
}

// Without the corner refiner the corners are the segmenter's and the line detector's.
const SKCornerRefiner* shippedCornerRefiner() {
  return shippedNetwork<SKCornerRefiner>("SKCornerRefiner", "the corner refiner", "corners are not looked at again");
}

}  // namespace

// Loads both networks ahead of time by calling their accessors and dropping the results; a later
// detection then finds them ready.
void HXSelectCornersViewController::loadRectangleDetector() { (void)shippedPageSegmenter(), (void)shippedCornerRefiner(); }

Result<std::pair<std::vector<HXRectangleFeature>, CGSize>>
HXSelectCornersViewController::highAccuracyRectangleDetectorFeaturesInFile(const URL& url) {
  auto source = CGImageSource::createWithPath(url.path());
  if (!source) return source.error();
  // The upright picture: the file's orientation is applied before detection, so the corners
  // come out in the upright image's frame, origin top-left.
  auto picture = (*source)->createThumbnail({kDetectionLongSide, true, false});
  if (!picture) return picture.error();
  // Refers into `picture`, which therefore has to live until the function returns.
  const Bitmap& bitmap = **picture;
  std::vector<SKDetectedPage> pages;
  try {
    pages = SKDetectPagesLearned(bitmap, SKStillImageSettings(), shippedPageSegmenter(), shippedCornerRefiner());
  } catch (const std::exception& e) {
    // A detection still running on a worker as the program ends meets OpenCV torn down, which
    // OpenCV reports by throwing; the exception would otherwise end the process from the worker.
    return NSError(kHXScannerProcessingErrorDomain, 0, std::string("the page detector did not run: ") + e.what());
  }
  std::vector<HXRectangleFeature> features;
  for (const SKDetectedPage& page : pages) {
    features.push_back({page.corners[0], page.corners[1], page.corners[2], page.corners[3]});
  }
  // The corners are in pixels of this bitmap, whose size need not match the preview's. The size
  // goes along so the caller can turn them into fractions.
  return std::make_pair(std::move(features), CGSizeMake(bitmap.width(), bitmap.height()));
}

std::optional<HXRectangleFeature> HXSelectCornersViewController::biggestRectangleInRectangles(
    const std::vector<HXRectangleFeature>& features) {
  if (features.empty()) return std::nullopt;
  if (features.size() == 1) return features.front();
  long best = -1;
  double bestValue = 0;
  for (size_t i = 0; i < features.size(); ++i) {
    const HXRectangleFeature& f = features[i];
    // Squared lengths: p and q are the diagonals, a and c the right and left sides, b and d the
    // bottom and top.
    const double p = dist2(f.bottomLeft, f.topRight), q = dist2(f.bottomRight, f.topLeft);
    const double a = dist2(f.bottomRight, f.topRight), c = dist2(f.topLeft, f.bottomLeft);
    const double b = dist2(f.bottomLeft, f.bottomRight), d = dist2(f.topRight, f.topLeft);
    // Sixteen times the squared area of the quadrilateral, which orders shapes as the area does
    // without a root. For a rectangle 3 wide and 4 high: 4 × 25 × 25 − (32 − 18)² = 2304 = 16 ×
    // 12².
    const double value = 4 * p * q - sq(a + c - b - d);
    // Strictly greater, so the earlier of two equal rectangles stays.
    if (value > bestValue) best = static_cast<long>(i), bestValue = value;
  }
  // When no candidate has a positive value, the first one is returned.
  return features[best < 0 ? 0 : best];
}

long HXSelectCornersViewController::offsetForCornerClosestToTopLeftOfImage(const std::vector<CGPoint>& points) {
  long best = 0;
  double bestDistance = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double d = sq(points[i].x) + sq(points[i].y);
    // The first point is taken whatever its distance, and ties keep the earlier index. An empty
    // list gives 0.
    if (i == 0 || d < bestDistance) best = static_cast<long>(i), bestDistance = d;
  }
  return best;
}

// Returns the corners as fractions, starting with the one nearest the picture's top-left.
// Detection in the file comes first, then the preview corners; with neither the result is empty.
std::optional<HXCorners> HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(
    const URL& url, const std::optional<HXCorners>& previewCorners) {
  std::vector<CGPoint> list;
  // The space the points in `list` are measured in. Preview corners are fractions already, so with
  // this unit square the mapping below leaves them unchanged.
  CGRect reference = CGRectMake(0, 0, 1, 1);
  auto found = highAccuracyRectangleDetectorFeaturesInFile(url);
  std::optional<HXRectangleFeature> rectangle;
  if (found) rectangle = biggestRectangleInRectangles(found->first);
  else SK_LOG_WARN("no corners detected: {}", found.error().message);
  if (rectangle) {
    list = {rectangle->topLeft, rectangle->topRight, rectangle->bottomRight, rectangle->bottomLeft};
    // Detected corners are in pixels, so the reference becomes the detection bitmap.
    reference = CGRectMake(0, 0, found->second.width, found->second.height);
  } else if (previewCorners) {
    list.assign(previewCorners->begin(), previewCorners->end());
  } else {
    return std::nullopt;
  }
  const long k = offsetForCornerClosestToTopLeftOfImage(list);
  SK_LOG_DEBUG("Offset: {}", k);
  HXCorners result;
  for (long i = 0; i < 4; ++i) {
    // Rotates the list without changing its cyclic order: with k = 3 the corners are taken as 3,
    // 0, 1, 2.
    const CGPoint p = list[(k + i) % 4];
    SK_LOG_DEBUG("p = {{{}, {}}}; dist = {}", p.x, p.y, std::sqrt(sq(p.x) + sq(p.y)));
    // In a 1000 × 800 bitmap the pixel (250, 200) becomes (0.25, 0.25).
    result[i] = HXMapPointBetweenRects(reference, CGRectMake(0, 0, 1, 1), p);
    SK_LOG_DEBUG("{}:  p = {{{}, {}}}", i, result[i].x, result[i].y);
  }
  return result;
}

// ---- actions ----

HXSelectCornersCellPtr HXSelectCornersViewController::visibleCell() {
  if (!collectionView_) return nullptr;
  auto paths = collectionView_->indexPathsForVisibleItems();
  if (paths.empty()) return nullptr;
  return std::dynamic_pointer_cast<HXSelectCornersCell>(collectionView_->cellForItemAtIndexPath(paths.back()));
}

void HXSelectCornersViewController::userClickedCancel() {
  if (auto delegate = delegate_.lock()) delegate->selectCornersControllerDidCancel(*this);
}

void HXSelectCornersViewController::userClickedAddPage() {
  const std::vector<HXScannerItem> items = files();
  auto cell = visibleCell();
  if (!items.empty() && cell) {
    if (auto unit = cell->cornersForImage()) {
      // Saved before the delegate is told: once another page is added this one is no longer at the
      // front, and userClickedProcess then looks its corners up here by URL.
      if (auto scanner = scanController()) scanner->cornersInfo()[items.front().full.absoluteString()] = *unit;
    }
  }
  if (auto delegate = delegate_.lock()) delegate->selectCornersControllerDidClickAddPage(*this);
}

void HXSelectCornersViewController::userClickedProcess() {
  auto scanner = scanController();
  auto cell = visibleCell();
  if (!scanner || !cell || !previewImage_) return;  // nothing is shown: nothing to process
  // The corners as they stand on screen, including any the user moved, as fractions.
  const std::optional<HXCorners> shown = cell->cornersForImage();
  if (!shown) return;
  auto preview = std::make_shared<HXDocumentResultsPreviewController>();
  const HXPaperSize size = defaultPaperSize();
  const std::vector<HXScannerItem> items = files();
  // A reference to the scanner's own list, unlike `items`, so the assignments below update the
  // scanner.
  std::vector<HXScannerItem>& pages = scanner->imagesToProcess();
  for (size_t i = 0; i < items.size(); ++i) {
    const URL& f = items[i].full;
    const std::string key = f.absoluteString();
    HXCorners corners = kUnitSquare;
    // Index 0 is the page on screen, which takes the shown corners and is the one given to the
    // preview.
    if (i == 0) {
      corners = *shown;
      preview->setFileURL(f);
      preview->setCorners(corners);
      preview->setPaperSize(size);
    } else if (auto known = scanner->cornersInfo().find(key); known != scanner->cornersInfo().end()) {
      corners = known->second;
    } else if (items[i].corners) {
      corners = *items[i].corners;
    }
    // Matched by URL, because `items` is reversed and its indexes do not fit `pages`.
    auto match = std::find_if(pages.begin(), pages.end(),
                              [&](const HXScannerItem& page) { return page.full.absoluteString() == key; });
    if (match != pages.end()) {
      // Starts from the existing item so that its other fields survive; corners and paper size are
      // replaced.
      HXScannerItem updated = *match;
      updated.corners = corners;
      updated.paperSize = size;
      *match = std::move(updated);
    } else {
      HXScannerItem added = HXScannerItem::withFile(f);
      added.corners = corners;
      added.paperSize = size;
      // May move the elements of `pages`, which is harmless to the loop since it runs over the
      // copy.
      pages.push_back(std::move(added));
    }
    scanner->cornersInfo()[key] = corners;
  }
  // Pushed last, when the scanner's list and cornersInfo already hold the corners of the pages
  // being processed.
  if (auto* nav = navigationController()) nav->pushViewControllerAnimated(preview, true);
}

void HXSelectCornersViewController::userClickedPaperSize(UIBarButtonItem& sender) {
  auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXScannerLocalizedString("Paper Sizes"), std::nullopt, UIAlertControllerStyleActionSheet);
  const HXPaperSize current = defaultPaperSize();
  std::weak_ptr<HXSelectCornersViewController> weak = sharedAs<HXSelectCornersViewController>();
  // The same range of sizes that paperSizeSelected accepts; the two have to change together.
  for (int size = 0; size <= 8; ++size) {
    std::string title = HXDefaultPaperSizeController::labelForSize(size);
    if (size == current) title += " \u2713";
    sheet->addAction(UIAlertAction::actionWithTitleStyleHandler(title, UIAlertActionStyleDefault,
                                                                [weak, size](UIAlertAction&) {
                                                                  if (auto self = weak.lock()) self->paperSizeSelected(size);
                                                                }));
  }
  if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
    // On an iPad an action sheet appears as a popover, and UIKit raises an exception if it has no
    // anchor.
    sheet->popoverPresentationController()->setBarButtonItem(sender.shared_from_this());
  }
  presentViewControllerAnimatedCompletion(sheet, true, nullptr);
}

void HXSelectCornersViewController::paperSizeSelected(int size) {
  if (size < 0 || size > 8) return;
  setDefaultPaperSize(size);
  // Dropped because its title names the old size; configureToolbarItems then asks for the button
  // and gets one with the new title, so the new default has to be stored first.
  paperSize_.reset();
  configureToolbarItems();
  auto scanner = scanController();
  if (!scanner) return;
  if (auto delegate = scanner->scannerDelegate().lock()) delegate->documentScannerControllerDidSelectPaperSize(*scanner, size);
}

void HXSelectCornersViewController::userClickedReset(UIBarButtonItem& sender) {
  // Moves the border to the edges of the picture. docCorners_ and originalDocCorners_ are
  // untouched, which is what lets the next tap bring the detected corners back.
  if (auto cell = visibleCell()) cell->resetCorners();
  cornersShowDetected_ = true;
  if (auto image = templateImage("HXScanner_Arrows_Inward")) {
    // The custom view is given the new icon's size before the icon is set.
    if (auto view = sender.customView()) view->setBounds(CGRectMake(0, 0, image->size().width, image->size().height));
    sender.setImage(image);
  }
}

void HXSelectCornersViewController::userClickedDetected(UIBarButtonItem& sender) {
  if (auto cell = visibleCell()) {
    // Both are in picture points after loading. The original corners come first; docCorners_
    // serves pages that have none, and before a load has finished there may be neither.
    if (originalDocCorners_) cell->setCornersToPointsInArrayWithScaling(*originalDocCorners_);
    else if (docCorners_) cell->setCornersToPointsInArrayWithScaling(*docCorners_);
  }
  cornersShowDetected_ = false;
  if (auto image = templateImage("HXScanner_Arrows_Outward")) sender.setImage(image);
}
