// HXScanner/HXDocumentResultsPreviewController.h — the last screen of a scan: the previewed page
// rectified and enhanced, the processing option and levels, and Save, which rectifies, enhances
// and writes every page of the scan on a serial queue and hands the page results to the
// scanner's delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "HXScanner/HXScanLevels.h"
#include "HXScanner/HXScanLevelsControl.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class HXDocumentResultsPreviewController;
class HXPagesAhead;
using HXDocumentResultsPreviewControllerPtr = std::shared_ptr<HXDocumentResultsPreviewController>;

// The user default remembering the processing option last chosen in the scanner.
inline constexpr const char* kHXResultsPreviewProcessingOptionKey = "HXDocumentResultsPreviewControllerProcessingOption";
// The label of the save's serial queue (one queue per save), which hands the pages out to the
// global queue.
inline constexpr const char* kHXImageProcessingQueueLabel = "com.halvorix.Skanvo.imageProcessingQueue";

// The previewed page as the results preview rectified it (and first enhanced it), handed on to
// the save so that this page is not read, rectified and enhanced a second time. Immutable once
// made; shared between the main queue and the save's workers.
struct HXRectifiedPage {
  // What the rectification was made from: the save uses it only for an item with all four equal.
  URL file;
  HXCorners corners{};
  HXPaperSize paperSize = HXPaperSizeAuto;
  long ppi = 0;
  UIImagePtr rectified;
  // The rectified page enhanced by `option` and `levels`, without a date stamp; nullptr when
  // it was not made from `rectified` itself (the re-enhancements read the stored JPEG instead).
  UIImagePtr enhanced;
  HXProcessingOption option = HXProcessingOptionUnset;
  HXScanLevels levels{0, 0};
};

// Everything a page's processing reads, taken on the main queue before the work leaves it.
struct HXPageProcessingSettings {
  HXProcessingOption processingOption = HXProcessingOptionDocument;
  HXScanLevels levels{100, 255};
  unsigned long dateStyle = 0;
  long ppi = 200;
  double jpegCompression = 0.3;
  CGSize previewSize = {768, 1024};
  CGSize displaySize = {768, 1024};
  CGSize dims = CGSizeZero;  // the previewed page's size in inches, given to every page
  std::string uniqueDirectory;
  // The previewed page, when it has been rectified; nullptr otherwise.
  std::shared_ptr<const HXRectifiedPage> previewPage;
};

// How many pages of a save of `pages` pages run at once: one per core this process may use, fewer
// when the memory still available would not hold that many pages in flight, at least 1 and at
// most `pages`.
unsigned long HXPagesInFlight(size_t pages);

// Main queue only, except the static processing functions (any thread).
class HXDocumentResultsPreviewController : public UIViewController, public UIScrollViewDelegate {
 public:
  // Makes the screen's folder (the scanner's folder / a new UUID); low 100, high 255.
  HXDocumentResultsPreviewController();
  // Pages still being made ahead of a save are waited for, and their files removed.
  ~HXDocumentResultsPreviewController() override;

  HXDocumentScannerControllerPtr scanController() const { return scanController_.lock(); }
  const URL& fileURL() const { return fileURL_; }
  void setFileURL(URL url) { fileURL_ = std::move(url); }
  const HXCorners& corners() const { return corners_; }
  void setCorners(const HXCorners& c) { corners_ = c; }
  HXPaperSize paperSize() const { return paperSize_; }
  void setPaperSize(HXPaperSize s) { paperSize_ = s; }
  HXProcessingOption processingOption() const { return processingOption_; }
  void setProcessingOption(HXProcessingOption o) { processingOption_ = o; }
  double low() const { return low_; }
  void setLow(double v) { low_ = v; }
  double high() const { return high_; }
  void setHigh(double v) { high_ = v; }
  CGSize dims() const { return dims_; }
  const std::string& uniqueDirectory() const { return uniqueDirectory_; }
  UIScrollView* scrollView() const { return scrollView_.get(); }
  UIImageView* imageView() const { return imageView_.get(); }
  // The levels row, made on first access.
  const HXScanLevelsControlPtr& levelsControl();
  // The overlay shown now, or nullptr.
  const HXProgressOverlayViewPtr& progressOverlay() const { return overlay_; }
  // True from the start of the previewed page's rectification until its first enhanced picture
  // is shown (or the rectification failed).
  bool isPreparingPreview() const { return preparing_; }
  // True while a save runs.
  bool isSaving() const { return saving_; }
  // The previewed page kept in memory for the save, once it has been rectified.
  const std::shared_ptr<const HXRectifiedPage>& previewPage() const { return previewPage_; }
  // The other pages of a batch, made while this page is previewed (from the time the screen
  // appears, with its settings, when a core is free for them beside the preview and no date
  // stamp is asked for); nullptr when none are, and once Save has taken them.
  const std::shared_ptr<HXPagesAhead>& pagesAhead() const { return pagesAhead_; }

  // Bar buttons, made on first access.
  const UIBarButtonItemPtr& back();
  const UIBarButtonItemPtr& save();
  const UIBarButtonItemPtr& enhancementTypeBarButtonItem();
  const UIBarButtonItemPtr& nextPage();

  // ---- processing (any thread; no state of the screen) ----
  // The rectified `image` enhanced by the settings' option and levels, then, unless the option is
  // "no enhancement", stamped with the current date when the date style is not 0. Fails with the
  // scanner's processing error.
  static Result<UIImagePtr> processImageWithSettings(const UIImagePtr& image, const HXPageProcessingSettings& settings);
  // The second half of processImageWithSettings: `enhanced` stamped with the current date when
  // the settings ask for one (never for "no enhancement"), else `enhanced` itself.
  static Result<UIImagePtr> stampImageWithSettings(const UIImagePtr& enhanced, const HXPageProcessingSettings& settings);
  // Rectifies, enhances and writes one page: "full-<U>.jpg", "preview-<U>.jpg" and
  // "display-<U>.jpg" in the settings' folder (U a new UUID), and its page result. The previewed
  // page (settings.previewPage, same file, corners, paper size and ppi) is taken from memory:
  // its enhancement when the option and levels are still those it was made with, else its
  // rectified picture enhanced again; the pixels are those the full path makes. Fails when the
  // source cannot be read, rectified or enhanced or a file cannot be written; files already
  // written for the page are removed then. Any thread; several pages may run at once.
  static Result<HXScannerPageResult> processPageWithSettings(const HXScannerItem& item,
                                                             const HXPageProcessingSettings& settings);
  // The image file at `path` decoded upright with no side longer than the larger side of `size`,
  // written as JPEG at `quality` to `directory`/`filename` (atomically, replacing). Its URL.
  static Result<URL> scaleImageFileAtPathToSizeWithFilename(const std::string& path, CGSize size,
                                                            const std::string& filename, const std::string& directory,
                                                            double quality);
  // The settings of this screen and its scanner now.
  HXPageProcessingSettings currentSettings();
  // processImageWithSettings with currentSettings().
  Result<UIImagePtr> processImage(const UIImagePtr& image);
  // processPageWithSettings with currentSettings().
  Result<HXScannerPageResult> processPage(const HXScannerItem& item);

  // ---- actions ----
  void userClickedBack();
  void userClickedSave();
  void userClickedEnhancementType(UIBarButtonItem& sender);
  void userClickedAddPage();
  void userChangedLevel();
  // The menu's choice (values above 6 ignored).
  void processingOptionSelectedInAlertController(int option);

  // ---- view controller ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                         UIViewControllerTransitionCoordinator& coordinator) override;
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
  UIView* viewForZoomingInScrollView(UIScrollView& scrollView) override;
  void scrollViewDidEndZoomingWithViewAtScale(UIScrollView& scrollView, UIView* view, CGFloat scale) override;

  // Lays out the levels row and the scroll view for a view of `size`, re-centring the page.
  void layoutForSize(CGSize size);

 private:
  void prepareProcessingOption();
  void configureToolbarItems();
  void rectifyPreviewPage();
  void enhancePreviewFromRectifiedFile(bool hideAnimated, bool relayout);
  void showEnhanced(UIImagePtr image);
  void setButtonsEnabled(bool enabled);
  void showOverlay(const std::string& text);
  void hideOverlay(bool animated);
  void checkBatchAlert();
  void recentre(CGSize size);
  void centreContent();
  void presentError(const NSError& error);
  void startPagesAhead();
  void discardPagesAhead();

  std::weak_ptr<HXDocumentScannerController> scanController_;
  URL fileURL_;
  HXCorners corners_ = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  HXPaperSize paperSize_ = HXPaperSizeAuto;
  HXProcessingOption processingOption_ = HXProcessingOptionDocument;
  double low_ = 100;
  double high_ = 255;
  CGSize dims_ = CGSizeZero;
  std::string uniqueDirectory_;
  UIScrollViewPtr scrollView_;
  UIImageViewPtr imageView_;
  HXScanLevelsControlPtr levelsControl_;
  UIBarButtonItemPtr back_, save_, enhancement_, nextPage_;
  HXProgressOverlayViewPtr overlay_;
  bool preparing_ = false;
  bool saving_ = false;
  std::shared_ptr<const HXRectifiedPage> previewPage_;
  std::shared_ptr<HXPagesAhead> pagesAhead_;
  unsigned long pagesSaved_ = 0;  // pages of the running save written so far
};
