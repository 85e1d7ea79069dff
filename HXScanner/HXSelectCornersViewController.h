// HXScanner/HXSelectCornersViewController.h — the corner editor: the most recent page of the scan
// with a draggable quadrilateral, corner detection when the page has none, the paper size for the
// whole scan, the corners toggle, add page, and Process, which writes every page's corners and
// paper size into the scanner's list and opens the results preview.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "HXScanner/HXBorderView.h"
#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"

class HXSelectCornersCell;
using HXSelectCornersCellPtr = std::shared_ptr<HXSelectCornersCell>;
class HXSelectCornersViewController;
using HXSelectCornersViewControllerPtr = std::shared_ptr<HXSelectCornersViewController>;

// One rectangle found on a still image: corners in pixels of the upright picture, origin top-left.
struct HXRectangleFeature {
  CGPoint topLeft, topRight, bottomRight, bottomLeft;
};

// The page cell, reuse identifier "CornerCell". Main queue only.
class HXSelectCornersCell : public UICollectionViewCell {
 public:
  explicit HXSelectCornersCell(CGRect frame = CGRectZero);

  UIImagePtr preview() const { return previewView_->image(); }
  // Shows the image and asks for layout.
  void setPreview(UIImagePtr image);
  const UIImageViewPtr& previewView() const { return previewView_; }
  const HXBorderViewPtr& borderView() const { return borderView_; }
  CGRect imageFrame() const { return imageFrame_; }

  // The border view's corners divided by its width and height (TL, TR, BR, BL); nullopt while the
  // border view has no area.
  std::optional<HXCorners> cornersForImage() const;
  // The whole image: (0, 0), (w, 0), (w, h), (0, h) of the border view.
  void resetCorners();
  void setCornersToPointsInArray(const HXCorners& points);
  // Each point (x, y) becomes (x × image frame width / s.width, y × image frame height / s.height).
  void setCornersToPointsInArrayWithScaleSize(const HXCorners& points, CGSize s);
  // The same with s = the preview image's size (points of the preview image).
  void setCornersToPointsInArrayWithScaling(const HXCorners& points);
  // 25 × 25 on an iPad, 10 × 10 otherwise.
  static CGSize padding();

  // Keeps the corners' unit positions while the preview is fitted into the cell.
  void layoutSubviews() override;

 private:
  UIImageViewPtr previewView_;
  HXBorderViewPtr borderView_;
  CGRect imageFrame_ = CGRectZero;
};

// Main queue only, except where a member says otherwise.
class HXSelectCornersViewController : public UIViewController,
                                      public UICollectionViewDataSource,
                                      public UICollectionViewDelegate {
 public:
  HXSelectCornersViewController();

  std::weak_ptr<HXSelectCornersViewControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXSelectCornersViewControllerDelegate> d) { delegate_ = std::move(d); }
  HXDocumentScannerControllerPtr scanController() const { return scanController_.lock(); }
  bool showsCancel() const { return showsCancel_; }
  void setShowsCancel(bool v) { showsCancel_ = v; }
  bool autoCrop() const { return autoCrop_; }
  void setAutoCrop(bool v) { autoCrop_ = v; }
  // A copy of the scanner's imagesToProcess, most recent item first.
  std::vector<HXScannerItem> files() const;
  HXPaperSize defaultPaperSize() const;
  void setDefaultPaperSize(HXPaperSize size);
  const std::optional<HXCorners>& docCorners() const { return docCorners_; }
  const std::optional<HXCorners>& originalDocCorners() const { return originalDocCorners_; }
  UICollectionView* collectionView() const { return collectionView_.get(); }
  // True while the page is being loaded or its borders found.
  bool isLoading() const { return loading_; }
  // True once the page is shown with its corners (Process can run).
  bool isPageShown() const { return previewImage_ != nullptr; }
  // True when the page's image could not be read (the error alert was shown).
  bool didFailToLoad() const { return loadFailed_; }
  // The overlay shown now, or nullptr.
  const HXProgressOverlayViewPtr& progressOverlay() const { return overlay_; }

  // Bar buttons, made on first access.
  const UIBarButtonItemPtr& cancel();
  const UIBarButtonItemPtr& next();
  const UIBarButtonItemPtr& nextPage();
  const UIBarButtonItemPtr& corners();
  const UIBarButtonItemPtr& paperSize();

  // Button actions.
  void userClickedCancel();
  void userClickedProcess();
  void userClickedAddPage();
  void userClickedPaperSize(UIBarButtonItem& sender);
  void userClickedReset(UIBarButtonItem& sender);
  void userClickedDetected(UIBarButtonItem& sender);
  // The paper-size menu's choice (outside 0…8 ignored).
  void paperSizeSelected(int size);

  // Decodes the file upright to a screen-sized picture (at most 2000 pixels on its long side) on
  // the global queue and hands it to `completion` on the main queue. A file that cannot be read
  // ends the loading with an "Error Processing Image" alert instead; `completion` is not called.
  void createPreviewFromFileCompletionHandler(const URL& url, std::function<void(UIImagePtr)> completion);
  void loadPreviewAtIndex(const NSIndexPath& indexPath);
  void completeLoadPreviewWithImageAtPath(UIImagePtr image, const NSIndexPath& indexPath);

  // ---- corner detection (thread-safe) ----
  // The long side of the picture the rectangle detector looks at: the whole upright picture
  // scaled to this size (a reduced decode for camera-sized files).
  static constexpr double kDetectionLongSide = 1600;
  // Reads the page segmenter the detector uses, unless it has been read: a detection reads it
  // itself when it comes first, so a caller can have it read beside other work.
  static void loadRectangleDetector();
  // The rectangles found on the upright picture of the file (pixels, origin top-left) with its
  // upright size. Fails with the image error when the file cannot be read, and with the
  // scanner's processing domain when the detector cannot run (OpenCV torn down as the program ends).
  static Result<std::pair<std::vector<HXRectangleFeature>, CGSize>> highAccuracyRectangleDetectorFeaturesInFile(
      const URL& url);
  // The page corners of the file in unit coordinates, the corner nearest the image's top-left
  // first: from the biggest rectangle found, else from `previewCorners`; nullopt when neither.
  static std::optional<HXCorners> iOS10BugPatch_findCornersOfDocumentPreviewCorners(
      const URL& url, const std::optional<HXCorners>& previewCorners);
  // The feature of largest area (sixteen times the squared area by Bretschneider's formula); the
  // earlier on a tie, the first when none has area; nullopt for none.
  static std::optional<HXRectangleFeature> biggestRectangleInRectangles(const std::vector<HXRectangleFeature>& features);
  // The index of the point with the smallest x² + y² (the earlier on a tie; 0 for none).
  static long offsetForCornerClosestToTopLeftOfImage(const std::vector<CGPoint>& points);
  // "Paper: %@" with the size's label.
  static std::string paperSizeTitle(HXPaperSize size);
  // The space between the navigation bar and the toolbar.
  CGSize configureItemSize();

  // ---- view controller ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                         UIViewControllerTransitionCoordinator& coordinator) override;
  bool prefersStatusBarHidden() const override { return false; }

  // ---- collection view ----
  long collectionViewNumberOfItemsInSection(UICollectionView& collectionView, long section) override;
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                               const NSIndexPath& indexPath) override;

 private:
  void configureToolbarItems();
  void setButtonsEnabled(bool enabled);
  void showOverlay(const std::string& text);
  void hideOverlay(bool animated);
  HXSelectCornersCellPtr visibleCell();
  void failLoading(const NSError& error);

  std::weak_ptr<HXSelectCornersViewControllerDelegate> delegate_;
  std::weak_ptr<HXDocumentScannerController> scanController_;
  bool showsCancel_ = false;
  bool autoCrop_ = false;
  bool loading_ = false;
  std::optional<HXCorners> docCorners_;
  std::optional<HXCorners> originalDocCorners_;
  UICollectionViewPtr collectionView_;
  UIBarButtonItemPtr cancel_, next_, nextPage_, corners_, paperSize_;
  bool cornersShowDetected_ = false;
  bool loadStarted_ = false;
  bool loadFailed_ = false;
  UIImagePtr previewImage_;  // the page as shown, once loaded  // the toggle shows "detected" (arrows inward)
  HXProgressOverlayViewPtr overlay_;
};
