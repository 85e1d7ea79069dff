/*
 * Shows one scanned page rectified and enhanced, lets the user change the enhancement, and on Save
 * turns the scanner's images into finished page files. Loading the view rectifies the page, keeps
 * it in memory and as a JPEG, and then enhances it; later changes of level or option start again
 * from that JPEG. Meanwhile other pages may be made ahead, and Save takes them over if their
 * settings still match. Work off the main queue uses a settings snapshot and a weak reference, and
 * comes back to the main queue to touch views. Files go into a folder that belongs to this
 * controller.
 */
#include "HXScanner/HXDocumentResultsPreviewController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "HXCommon/UIImage+HXBase.h"
#include "HXCommon/UIImageAdditions.h"
#include "HXScanner/HXEnhanceImage.h"
#include "HXScanner/HXPagesAhead.h"
#include "HXScanner/HXProcessImage.h"
#include "HXScanner/HXProcessingOptionsController.h"
#include "HXScanner/HXScannerError.h"
#include "HXScanner/HXScannerLocalizedString.h"
#include "HXScanner/HXScannerUtilities.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchApply.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSProcessInfo.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"

namespace fs = std::filesystem;

namespace {

// Stands in for missing corners, so an item without them is processed as the whole image. The
// points follow the HXCorners order: top-left, top-right, bottom-right, bottom-left.
const HXCorners kUnitSquare = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
// A fixed name is enough because the folder belongs to one controller. rectifyPreviewPage writes
// this file and enhancePreviewFromRectifiedFile reads it.
constexpr const char* kFullRectifiedFileName = "FullRectified.jpg";

bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// Fills the placeholders from left to right: "Page %lu of %lu" with 2 and 5 becomes "Page 2 of 5".
// A replaced placeholder is gone from the text, so the second search finds the next one. A format
// with too few placeholders just leaves the surplus number out.
std::string fillCounts(std::string format, unsigned long a, std::optional<unsigned long> b = std::nullopt) {
  if (auto at = format.find("%lu"); at != std::string::npos) format.replace(at, 3, std::to_string(a));
  if (b) {
    if (auto at = format.find("%lu"); at != std::string::npos) format.replace(at, 3, std::to_string(*b));
  }
  return format;
}

// The scanner's files are scratch: the document save copies them and flushes its own copies.
Result<URL> writeJPEG(const UIImage& image, double quality, const fs::path& path) {
  auto data = UIImageJPEGRepresentation(image, quality);
  if (!data) return data.error();
  if (auto written = SKWriteScratchFileAtomically(path.string(), data->data(), data->size()); !written) {
    return written.error();
  }
  return URL::fileURLWithPath(path.string());
}

// Memory one page in flight may take at its peak: the decoded photo (a 12 MP camera picture as
// 32-bit words), its upright copy when the file is turned, and the rectified and enhanced page
// with the working copies of the enhancement. Measured peak per extra page in flight on 12 MP
// photos is below this.
constexpr std::uint64_t kBytesPerPageInFlight = 160ull << 20;

// Reduces the error to plain property-list values, so that it can sit in a page result beside the
// other entries.
PlistValue errorValue(const NSError& error) {
  return PlistDictionary{{"domain", error.domain}, {"code", static_cast<long>(error.code)}, {"message", error.message}};
}

}  // namespace

// Takes the smallest of the processor count, the pages that fit into the available memory and the
// number of pages, but at least 1. With 1 GiB available, 1024 / 160 gives 6 pages; on 4 processors
// that becomes 4, and with 3 pages to do it becomes 3.
unsigned long HXPagesInFlight(size_t pages) {
  const std::uint64_t memory = NSProcessInfo::availableMemory();
  // A reading of 0 is treated as room for one page, so the work slows down to a page at a time but
  // still goes on.
  std::uint64_t byMemory = memory == 0 ? 1 : memory / kBytesPerPageInFlight;
  byMemory = std::max<std::uint64_t>(1, byMemory);
  const std::uint64_t limit = std::min<std::uint64_t>(NSProcessInfo::activeProcessorCount(), byMemory);
  return static_cast<unsigned long>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(limit, std::max<size_t>(1, pages))));
}

HXDocumentResultsPreviewController::HXDocumentResultsPreviewController() {
  // The new UUID keeps the files of two previews apart, even though they share the caches
  // directory.
  uniqueDirectory_ = (fs::path(HXDocumentScannerController::cachesDirectory()) / NSUUID::UUIDString()).string();
  std::error_code ec;
  fs::create_directories(uniqueDirectory_, ec);
  // A failure here is just logged, since a constructor has no result to return; later writes into
  // the folder report their own errors.
  if (ec) SK_LOG_WARN("the preview's folder could not be made: {}", ec.message());
  setEdgesForExtendedLayout(UIRectEdgeNone);
}

// Pages still being made ahead are working for this screen and writing into its folder, so they
// are ended along with it.
HXDocumentResultsPreviewController::~HXDocumentResultsPreviewController() { discardPagesAhead(); }

// ---- processing ----

Result<UIImagePtr> HXDocumentResultsPreviewController::processImageWithSettings(const UIImagePtr& image,
                                                                                const HXPageProcessingSettings& settings) {
  auto enhanced = HXEnhanceImage(image, settings.processingOption, settings.levels);
  if (!enhanced) return enhanced.error();
  return stampImageWithSettings(*enhanced, settings);
}

Result<UIImagePtr> HXDocumentResultsPreviewController::stampImageWithSettings(const UIImagePtr& enhanced,
                                                                              const HXPageProcessingSettings& settings) {
  // Without an enhancement or a date style the same image pointer comes back, with no copy made.
  // The date is therefore left off an unenhanced page even when a style is set.
  if (settings.processingOption == HXProcessingOptionNone || settings.dateStyle == 0) return enhanced;
  auto stamped = UIImageAdditions::timestampCGImageDateFormat(enhanced->CGImage(), NSDate::now(),
                                                              static_cast<int>(settings.dateStyle));
  if (!stamped) {
    SK_LOG_WARN("the date could not be stamped: {}", stamped.error().message);
    // The caller gets the general processing error; the particular cause is found in the log
    // alone.
    return HXScannerProcessingError();
  }
  return stamped;
}

Result<URL> HXDocumentResultsPreviewController::scaleImageFileAtPathToSizeWithFilename(const std::string& path,
                                                                                       CGSize size,
                                                                                       const std::string& filename,
                                                                                       const std::string& directory,
                                                                                       double quality) {
  // The longer side of the box is passed as the limit, so a size of 200 by 300 asks for at most
  // 300, whichever way the page is turned.
  auto image = UIImage_HXBase::imageWithContentsOfFileMaxSize(path, std::max(size.width, size.height));
  if (!image) return image.error();
  return writeJPEG(**image, quality, fs::path(directory) / filename);
}

Result<HXScannerPageResult> HXDocumentResultsPreviewController::processPageWithSettings(
    const HXScannerItem& item, const HXPageProcessingSettings& settings) {
  const HXCorners corners = item.corners.value_or(kUnitSquare);
  const HXPaperSize paper = item.paperSize.value_or(HXPaperSizeAuto);
  // Starts out as an error, so a path that never assigns an image is reported as a failure and not
  // as an empty page.
  Result<UIImagePtr> enhanced = HXScannerProcessingError();
  const HXRectifiedPage* previewed = settings.previewPage.get();
  // The previewed page is reused when file, corners, paper size and ppi all agree, because these
  // are the inputs of the rectification. A new input to that step has to be compared here too, or
  // Save would reuse a page made with other values.
  if (previewed && previewed->rectified && previewed->file == item.full && previewed->corners == corners &&
      previewed->paperSize == paper && previewed->ppi == settings.ppi) {
    // The kept look carries no date, so when option and levels also agree just the stamp is added.
    // Otherwise the enhancement runs again on the rectified image in memory, which still saves
    // reading and rectifying the photo.
    const bool sameLook = previewed->enhanced && previewed->option == settings.processingOption &&
                          previewed->levels.low == settings.levels.low && previewed->levels.high == settings.levels.high;
    enhanced = sameLook ? stampImageWithSettings(previewed->enhanced, settings)
                        : processImageWithSettings(previewed->rectified, settings);
  } else {
    NSFileCoordinator coordinator;
    // The block fills `enhanced` by reference, and the result of the call tells whether the file
    // could be coordinated at all. The two failures are therefore checked separately: first the
    // coordination, then the processing.
    auto coordinated = coordinator.coordinateReadingItemAtURL(item.full, [&](const URL& url) {
      auto rectified = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(url, paper, corners, settings.ppi);
      if (!rectified) {
        enhanced = rectified.error();
        return;
      }
      enhanced = processImageWithSettings(*rectified, settings);
    });
    if (!coordinated) return coordinated.error();
  }
  if (!enhanced) return enhanced.error();

  // One identifier is shared by the three files of a page and differs from page to page, so pages
  // made at the same time do not overwrite each other.
  const std::string uuid = NSUUID::UUIDString();
  const fs::path folder = settings.uniqueDirectory;
  std::vector<fs::path> written;
  // Removes the files this page has written so far, so a failed page leaves no partial set behind.
  // If the display copy fails, for example, the full and the preview file are both deleted. Errors
  // during removal are ignored in favour of the first one.
  auto fail = [&](const NSError& error) -> Result<HXScannerPageResult> {
    std::error_code ec;
    for (const auto& path : written) fs::remove(path, ec);
    return error;
  };
  auto full = writeJPEG(**enhanced, settings.jpegCompression, folder / ("full-" + uuid + ".jpg"));
  if (!full) return fail(full.error());
  written.push_back(full->path());
  // Has to be read before the next statement gives up the image.
  const UIImageOrientation orientation = (*enhanced)->imageOrientation();
  enhanced = HXScannerProcessingError();  // the page's pixels are let go before the copies are made

  HXScannerPageResult result;
  result[HXDocumentScannerControllerEnhancedImage] = *full;
  result[HXDocumentScannerControllerEnhancedOrientation] = static_cast<long>(orientation);
  result[HXDocumentScannerControllerEnhancedDimensions] = HXPageResultValueWithSize(settings.dims);
  result[HXDocumentScannerControllerEnhancedUnits] = "inches";
  result[HXDocumentScannerControllerOriginalImage] = item.full;
  result[HXDocumentScannerControllerCorners] = HXCornersToPlist(corners);

  // The copies are scaled from the file just written and not from the image in memory, which has
  // been released by now to keep the page's memory peak down.
  auto preview = scaleImageFileAtPathToSizeWithFilename(full->path(), settings.previewSize, "preview-" + uuid + ".jpg",
                                                        settings.uniqueDirectory, settings.jpegCompression);
  if (!preview) return fail(preview.error());
  written.push_back(preview->path());
  auto display = scaleImageFileAtPathToSizeWithFilename(full->path(), settings.displaySize, "display-" + uuid + ".jpg",
                                                        settings.uniqueDirectory, settings.jpegCompression);
  if (!display) return fail(display.error());
  result[HXDocumentScannerControllerPreviewImage] = *preview;
  result[HXDocumentScannerControllerDisplayImage] = *display;
  return result;
}

// Copies what a worker needs into one value on the calling side, so that background work does not
// read members the user may be changing. Take it after low_, high_ or processingOption_ have been
// updated. Without a scanner the fields it would supply keep the defaults of the struct.
HXPageProcessingSettings HXDocumentResultsPreviewController::currentSettings() {
  HXPageProcessingSettings s;
  s.processingOption = processingOption_;
  s.levels = HXScanLevels{low_, high_};
  s.dims = dims_;
  s.uniqueDirectory = uniqueDirectory_;
  s.previewPage = previewPage_;
  if (auto scanner = scanController()) {
    s.dateStyle = scanner->dateStyle();
    s.ppi = scanner->ppi();
    s.jpegCompression = scanner->jpegCompression();
    s.previewSize = scanner->previewSize();
    s.displaySize = scanner->displaySize();
  }
  return s;
}

Result<UIImagePtr> HXDocumentResultsPreviewController::processImage(const UIImagePtr& image) {
  return processImageWithSettings(image, currentSettings());
}

Result<HXScannerPageResult> HXDocumentResultsPreviewController::processPage(const HXScannerItem& item) {
  return processPageWithSettings(item, currentSettings());
}

// ---- bar buttons and overlay ----

const UIBarButtonItemPtr& HXDocumentResultsPreviewController::back() {
  // Built on first use because the tint comes from the navigation bar, which is reachable once the
  // screen has a navigation controller; before that the button would be blue for good.
  if (!back_) {
    UIColor tint = navigationController() ? navigationController()->navigationBar()->tintColor() : UIColor::blueColor();
    back_ = UIBarButtonItem_HXBase::ios7StyleBackButtonWithTitleAndColorTargetAction(
        HXScannerLocalizedString("Back"), tint, weakTarget(), [this](UIControl&) { userClickedBack(); });
    back_->setAccessibilityIdentifier("DocumentResultsPreviewBackButtonAccessibilityIdentifier");
  }
  return back_;
}

const UIBarButtonItemPtr& HXDocumentResultsPreviewController::save() {
  if (!save_) {
    save_ = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemSave, weakTarget(),
                                                                     [this](UIBarButtonItem&) { userClickedSave(); });
    save_->setAccessibilityIdentifier("DocumentResultsVCSaveButtonAccessibilityIdentifier");
  }
  return save_;
}

const UIBarButtonItemPtr& HXDocumentResultsPreviewController::enhancementTypeBarButtonItem() {
  if (!enhancement_) {
    // The title is fixed when the button is made, so a change of option drops the button and has
    // it built again. The handler looks up enhancement_ at the time of the tap.
    enhancement_ = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
        HXProcessingOptionsController::labelForOption(processingOption_),
        HXCommonResources::imageNamed("HXScanner_Triangle_Up"), std::nullopt, weakTarget(),
        [this](UIControl&) { userClickedEnhancementType(*enhancement_); });
    enhancement_->setAccessibilityIdentifier("DocumentResultsVCEnhancementButtonAccessibilityIdentifier");
  }
  return enhancement_;
}

const UIBarButtonItemPtr& HXDocumentResultsPreviewController::nextPage() {
  if (!nextPage_) {
    UIColor tint = navigationController() ? navigationController()->toolbar()->tintColor() : UIColor::blueColor();
    nextPage_ = UIBarButtonItem_HXBase::buttonWithTitleLeftImageAndColorTargetAction(
        HXScannerLocalizedString("Page"), HXCommonResources::imageNamed("HXScanner_Plus"), tint, weakTarget(),
        [this](UIControl&) { userClickedAddPage(); });
    nextPage_->setAccessibilityIdentifier("DocumentResultsVCNextPageButtonAccessibilityIdentifier");
  }
  return nextPage_;
}

const HXScanLevelsControlPtr& HXDocumentResultsPreviewController::levelsControl() {
  if (!levelsControl_) {
    const double height = isPad() ? 80 : 60;
    const CGRect b = view()->bounds();
    levelsControl_ = HXScanLevelsControl::initWithFrameAndNumButtons(
        CGRectMake(0, b.size.height - height, b.size.width, height), 5);
    // Starts hidden; prepareProcessingOption and a later choice of option decide whether the
    // levels apply.
    levelsControl_->setHidden(true);
    levelsControl_->addTargetActionForControlEvents(weakTarget(), [this](UIControl&) { userChangedLevel(); },
                                                    UIControlEventValueChanged);
  }
  return levelsControl_;
}

// Without a scanner the enhancement button is shown and the add-page button is not. The flexible
// spaces push the add-page button to the left edge and the enhancement button to the right. When
// neither applies, the empty list clears the toolbar.
void HXDocumentResultsPreviewController::configureToolbarItems() {
  auto scanner = scanController();
  const bool batch = scanner && scanner->enableBatch();
  const bool options = !scanner || scanner->showProcessingOptions();
  auto flexible = [] { return UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr); };
  std::vector<UIBarButtonItemPtr> items;
  if (batch && options) items = {nextPage(), flexible(), enhancementTypeBarButtonItem()};
  else if (batch) items = {nextPage(), flexible()};
  else if (options) items = {flexible(), enhancementTypeBarButtonItem()};
  setToolbarItems(items);
}

void HXDocumentResultsPreviewController::setButtonsEnabled(bool enabled) {
  // Building this list creates any button that does not exist yet, including those the toolbar
  // does not show. Back is locked as well, so the folder cannot be removed by a tap while an
  // enhancement is using it.
  for (const auto& item : {back(), enhancementTypeBarButtonItem(), save(), nextPage()}) item->setEnabled(enabled);
  levelsControl()->setEnabled(enabled);
}

void HXDocumentResultsPreviewController::showOverlay(const std::string& text) {
  // The earlier overlay goes at once, without animation, so that two of them are never stacked and
  // overlay_ refers to the visible one.
  if (overlay_) overlay_->hideAnimated(false);
  overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*view(), text, true);
}

void HXDocumentResultsPreviewController::hideOverlay(bool animated) {
  if (overlay_) overlay_->hideAnimated(animated);
  overlay_.reset();
}

// ---- view ----

void HXDocumentResultsPreviewController::prepareProcessingOption() {
  auto scanner = scanController();
  // The scanner's own default comes first, then the stored choice, then Document. When nothing is
  // stored, Document is written to the defaults; a default that came from the scanner is not.
  HXProcessingOption option = scanner ? scanner->defaultProcessingOption() : HXProcessingOptionUnset;
  if (option == HXProcessingOptionUnset) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (!defaults->objectForKey(kHXResultsPreviewProcessingOptionKey).isNull()) {
      option = HXProcessingOptionFromStoredValue(defaults->integerForKey(kHXResultsPreviewProcessingOptionKey));
    } else {
      option = HXProcessingOptionDocument;
      defaults->setIntegerForKey(option, kHXResultsPreviewProcessingOptionKey);
    }
    // A stored value can also translate to unset, and this catches it.
    if (option == HXProcessingOptionUnset) option = HXProcessingOptionDocument;
  }
  processingOption_ = option;
  levelsControl()->setHidden(!HXProcessingOptionShowsLevels(option));
}

void HXDocumentResultsPreviewController::viewDidLoad() {
  if (auto* nav = navigationController()) {
    nav->setToolbarHiddenAnimated(false, false);
    scanController_ = nav->sharedAs<HXDocumentScannerController>();
    // Registers the folder with the scanner, which outlives a single preview in the flow where the
    // user goes back to add a page.
    if (auto scanner = scanController_.lock()) scanner->addIntermediateFolder(uniqueDirectory_);
  }
  auto scanner = scanController();
  const unsigned long n = scanner ? scanner->imagesToProcess().size() : 0;
  const long start = scanner ? scanner->startPageOffset() : 0;
  const long existing = scanner ? scanner->numberOfExistingPages() : 0;
  setTitle(fillCounts(HXScannerLocalizedString("Page %lu of %lu"), n + start, n + existing));
  view()->setBackgroundColor(scanner ? scanner->viewBackgroundColor() : UIColor::whiteColor());
  view()->addSubview(levelsControl());
  prepareProcessingOption();

  scrollView_ = std::make_shared<UIScrollView>(view()->bounds());
  scrollView_->setDelegate(sharedAs<HXDocumentResultsPreviewController>());
  imageView_ = std::make_shared<UIImageView>(CGRectZero);
  // Stays invisible until rectifyPreviewPage has an image to show and fades it in.
  imageView_->setAlpha(0);
  scrollView_->addSubview(imageView_);
  // Placed below the levels control, so that the control stays visible and can be touched where
  // the two overlap.
  view()->insertSubviewBelowSubview(scrollView_, levelsControl().get());
  configureToolbarItems();
  // Comes last because its completion uses the scroll view, the image view and the chosen option
  // set up above.
  rectifyPreviewPage();
}

void HXDocumentResultsPreviewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHiddenAnimated(false, animated);
  navigationItem().setHidesBackButton(true);
  navigationItem().setLeftBarButtonItem(back());
  navigationItem().setRightBarButtonItem(save());
  // The levels go back to their initial position each time the screen appears. low_ and high_ are
  // then read from the control, so the two cannot disagree, and this has to happen before
  // startPagesAhead takes its snapshot.
  levelsControl()->setSelectedLevel(HXScanLevelsControl::kInitialSelectedLevel);
  const HXScanLevels levels = levelsControl()->selectedScanLevels();
  low_ = levels.low;
  high_ = levels.high;
  startPagesAhead();
}

void HXDocumentResultsPreviewController::startPagesAhead() {
  auto scanner = scanController();
  // This runs each time the screen appears, so a batch that is already under way is kept, and none
  // is started beside a running save.
  if (!scanner || pagesAhead_ || saving_) return;
  const std::vector<HXScannerItem>& items = scanner->imagesToProcess();
  // The previewed page takes a core and a page's memory of its own meanwhile.
  const unsigned long inFlight = HXPagesInFlight(items.size());
  // With a single page there is nothing to do ahead, and with room for just one page in flight the
  // previewed page already takes it.
  if (items.size() < 2 || inFlight < 2) return;
  HXPageProcessingSettings settings = currentSettings();
  // The stamp uses the current time, so a dated page made ahead would carry the time it was made
  // and not the time of the save.
  if (settings.processingOption != HXProcessingOptionNone && settings.dateStyle != 0) return;
  // The pages the save makes from the previewed page in memory are left to the save.
  std::vector<bool> saveOnly(items.size());
  bool others = false;
  for (size_t i = 0; i < items.size(); ++i) {
    // This is the same comparison of file, corners and paper size that lets
    // processPageWithSettings reuse the previewed page. Such a page is cheap at save time, while
    // making it here would rectify it a second time.
    saveOnly[i] = items[i].full == fileURL_ && items[i].corners.value_or(kUnitSquare) == corners_ &&
                  items[i].paperSize.value_or(HXPaperSizeAuto) == paperSize_;
    others = others || !saveOnly[i];
  }
  // If no page differs from the previewed one, the batch would have nothing to do.
  if (!others) return;
  pagesAhead_ = HXPagesAhead::start(items, std::move(settings), std::move(saveOnly), inFlight - 1);
}

void HXDocumentResultsPreviewController::discardPagesAhead() {
  // May be called repeatedly: after the first call, or after Save has taken the batch over, the
  // pointer is null and nothing happens.
  if (!pagesAhead_) return;
  pagesAhead_->discard();
  pagesAhead_.reset();
}

void HXDocumentResultsPreviewController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  UIViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  coordinator.animateAlongsideTransitionCompletion([this, size] { layoutForSize(size); }, nullptr);
}

UIView* HXDocumentResultsPreviewController::viewForZoomingInScrollView(UIScrollView&) { return imageView_.get(); }

void HXDocumentResultsPreviewController::scrollViewDidEndZoomingWithViewAtScale(UIScrollView& scrollView, UIView*,
                                                                               CGFloat scale) {
  // At or below the smallest zoom the whole page is visible and is fitted and centred again; a
  // closer zoom is left where the user put it.
  if (scale <= scrollView.minimumZoomScale()) recentre(scrollView.bounds().size);
}

void HXDocumentResultsPreviewController::layoutForSize(CGSize size) {
  const auto& levels = levelsControl();
  const double height = levels->frame().size.height;
  levels->setFrame(CGRectMake(0, size.height - height, size.width, height));
  if (!scrollView_) return;
  // The page gets the space above the levels control when that is visible, and the full height
  // otherwise. This is why a change of option needs a new layout.
  const double bottom = levels->isHidden() ? size.height : size.height - height;
  const CGRect frame = CGRectMake(0, 0, size.width, bottom);
  const bool changed = !(frame == scrollView_->frame());
  scrollView_->setFrame(frame);
  // A page the user has zoomed into keeps its zoom if the frame stayed the same. A changed frame,
  // as after a rotation, fits the page anew.
  if (changed || scrollView_->zoomScale() <= scrollView_->minimumZoomScale()) recentre(frame.size);
}

void HXDocumentResultsPreviewController::recentre(CGSize size) {
  if (!imageView_ || !imageView_->image()) return;
  const CGSize imageSize = imageView_->image()->size();
  // An image without extent would cause a division by zero below.
  if (imageSize.width <= 0 || imageSize.height <= 0) return;
  const double inset = isPad() ? 25 : 10;
  const CGSize box = CGSizeMake(std::max(0.0, size.width - 2 * inset), std::max(0.0, size.height - 2 * inset));
  const CGSize fitted = HXAspectFitSize(imageSize, box);
  const double byHeight = fitted.height / imageSize.height;
  const double byWidth = fitted.width / imageSize.width;
  // Picks the smaller of the two scales, so that rounding in the fitted size cannot push the page
  // out of the box. An image of 1700 by 2200 in a 375 by 600 view with an inset of 10 has a box of
  // 355 by 580; the width limits it, and the scale is about 0.209.
  const double minimum = fitted.height < imageSize.height * byWidth ? byHeight : byWidth;
  scrollView_->setMinimumZoomScale(minimum);
  scrollView_->setZoomScale(minimum);
  centreContent();
}

void HXDocumentResultsPreviewController::centreContent() {
  const CGSize bounds = scrollView_->bounds().size;
  const CGSize content = scrollView_->contentSize();
  // Half of the free space goes on each side: content of 355 by 459 in a 375 by 600 view gets 10
  // left and right and 70.5 above and below. Content larger than the view gets 0, because a
  // negative inset would cut off its edges.
  const double vertical = std::max(0.0, (bounds.height - content.height) / 2);
  const double horizontal = std::max(0.0, (bounds.width - content.width) / 2);
  scrollView_->setContentInset(UIEdgeInsets{vertical, horizontal, vertical, horizontal});
}

void HXDocumentResultsPreviewController::showEnhanced(UIImagePtr image) {
  // Swaps just the picture; frame and zoom stay, so the user keeps the place they were looking at.
  imageView_->setImage(std::move(image));
}

void HXDocumentResultsPreviewController::presentError(const NSError& error) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXScannerLocalizedString("Error Processing Image"), error.message, UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXScannerLocalizedString("OK"), UIAlertActionStyleDefault,
                                                              nullptr));
  if (auto* nav = navigationController()) {
    // The alert stays up over the corner editor this screen returns to.
    nav->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    nav->popViewControllerAnimated(true);
  } else {
    presentViewControllerAnimatedCompletion(alert, true, nullptr);
  }
}

void HXDocumentResultsPreviewController::rectifyPreviewPage() {
  preparing_ = true;
  showOverlay(HXScannerLocalizedString("Processing ..."));
  setButtonsEnabled(false);
  // Adding a page does not need the preview, so this button stays usable during the first
  // processing. The controller may therefore go away in the meantime, which is why the callbacks
  // below hold it weakly.
  nextPage()->setEnabled(true);
  auto scanner = scanController();
  const long ppi = scanner ? scanner->ppi() : 200;
  // These copies describe exactly what is being rectified. They are stored with the result, so the
  // record stays true even if the members change before it arrives.
  const URL file = fileURL_;
  const HXPaperSize paper = paperSize_;
  const HXCorners corners = corners_;
  std::weak_ptr<HXDocumentResultsPreviewController> weak = sharedAs<HXDocumentResultsPreviewController>();
  // Handles success and failure alike: a null image means failure. It touches views and therefore
  // belongs on the main queue.
  auto completion = [weak, file, paper, corners, ppi](UIImagePtr image, CGSize inches, std::optional<NSError> error) {
    auto self = weak.lock();
    if (!self) return;
    auto scanner = self->scanController();
    auto delegate = scanner ? scanner->scannerDelegate().lock() : nullptr;
    if (!image) {
      const NSError failure = error.value_or(HXScannerProcessingError());
      // The delegate hears of the failure before the alert is presented and this screen is popped.
      if (delegate) delegate->documentScannerControllerDidProcessImageWithError(*scanner, nullptr, failure);
      self->hideOverlay(true);
      self->setButtonsEnabled(true);
      self->preparing_ = false;
      self->presentError(failure);
      return;
    }
    if (delegate) delegate->documentScannerControllerDidProcessImageWithError(*scanner, image, std::nullopt);
    self->dims_ = inches;
    // Records the rectified page together with the inputs it was made from, which
    // processPageWithSettings compares before reusing it. The look is still empty here and is
    // added once the first enhancement is done.
    auto kept = std::make_shared<HXRectifiedPage>();
    kept->file = file;
    kept->corners = corners;
    kept->paperSize = paper;
    kept->ppi = ppi;
    kept->rectified = image;
    self->previewPage_ = kept;
    const fs::path rectifiedFile = fs::path(self->uniqueDirectory_) / kFullRectifiedFileName;
    self->imageView_->setImage(image);
    // The frame takes the image's full size first; layoutForSize then works out the zoom that fits
    // it into the view.
    self->imageView_->setFrame(CGRectMake(0, 0, image->size().width, image->size().height));
    self->layoutForSize(self->view()->bounds().size);
    // The rectified page is faded in before the slower enhancement begins, so the user sees the
    // page early.
    UIView::animateWithDurationAnimationsCompletion(
        0.1, [self] { self->imageView_->setAlpha(1); },
        [weak, image, rectifiedFile](bool) {
          auto me = weak.lock();
          if (!me) return;
          // Taken on the main queue, before the work moves to the global one. It includes the
          // record stored above, by which the result is matched later.
          const HXPageProcessingSettings settings = me->currentSettings();
          DispatchQueue::global()->async([weak, image, settings, rectifiedFile] {
            // The rectified page the preview is enhanced again from is written while it is
            // enhanced the first time; the buttons that enhance it again wait for both.
            DispatchGroup writing;
            writing.async(DispatchQueue::global(), [image, rectifiedFile] {
              if (auto written = writeJPEG(*image, 0.9, rectifiedFile); !written) {
                SK_LOG_WARN("the rectified page could not be kept: {}", written.error().message);
              }
            });
            auto look = HXEnhanceImage(image, settings.processingOption, settings.levels);
            // The undated look and the stamped image are kept apart: the first is for reuse by
            // Save, the second is for display.
            Result<UIImagePtr> enhanced = look ? stampImageWithSettings(*look, settings) : look;
            writing.wait(-1);
            DispatchQueue::main()->async([weak, look = std::move(look), enhanced = std::move(enhanced), settings] {
              auto me = weak.lock();
              if (!me) return;
              // The look is stored only if the controller still holds the same rectified image the
              // work started from; otherwise it would be attached to another page.
              if (look && me->previewPage_ && settings.previewPage &&
                  me->previewPage_->rectified == settings.previewPage->rectified) {
                // A new record replaces the old one instead of changing it, because settings
                // snapshots used by other threads may still point to the old one.
                auto kept = std::make_shared<HXRectifiedPage>(*me->previewPage_);
                kept->enhanced = *look;
                kept->option = settings.processingOption;
                kept->levels = settings.levels;
                me->previewPage_ = kept;
              }
              // On failure the rectified page simply stays on screen.
              if (enhanced) me->showEnhanced(*enhanced);
              else SK_LOG_WARN("the page could not be enhanced: {}", enhanced.error().message);
              me->hideOverlay(true);
              me->setButtonsEnabled(true);
              me->preparing_ = false;
              me->checkBatchAlert();
            });
          });
        });
  };
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateReadingItemAtURL(file, [&](const URL& url) {
    HXProcessImage::rectifyImageForFilePaperSizeCornersPpiCompletionHandler(url, paper, corners, ppi, completion);
  });
  if (!coordinated) {
    const NSError error = coordinated.error();
    // The completion is posted rather than called directly, so this failure also arrives on the
    // main queue and after this method has returned.
    DispatchQueue::main()->async([completion, error] { completion(nullptr, CGSizeZero, error); });
  }
}

void HXDocumentResultsPreviewController::checkBatchAlert() {
  auto scanner = scanController();
  // The flag lives in the scanner and not here, so a later preview of the same scanner does not
  // show the alert again.
  if (!scanner || scanner->imagesToProcess().size() <= 1 || scanner->hasShownBatchAlert()) return;
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXScannerLocalizedString("Batch Mode"),
      HXScannerLocalizedString("You have multiple images to process.  Use the first page to preview and configure "
                               "processing settings.  Click save when ready.  Skanvo will process all pages with "
                               "the chosen settings."),
      UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXScannerLocalizedString("OK"), UIAlertActionStyleDefault,
                                                              nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
  scanner->setHasShownBatchAlert(true);
}

// The caller has to update the level or option members first, since the snapshot is taken here.
// The result is displayed but not put into previewPage_, which keeps the look of the first
// enhancement; Save therefore enhances again if the settings have changed since. On failure the
// previous picture stays.
void HXDocumentResultsPreviewController::enhancePreviewFromRectifiedFile(bool hideAnimated, bool relayout) {
  showOverlay(HXScannerLocalizedString("Processing ..."));
  setButtonsEnabled(false);
  const HXPageProcessingSettings settings = currentSettings();
  const std::string path = (fs::path(uniqueDirectory_) / kFullRectifiedFileName).string();
  std::weak_ptr<HXDocumentResultsPreviewController> weak = sharedAs<HXDocumentResultsPreviewController>();
  DispatchQueue::global()->async([weak, settings, path, hideAnimated, relayout] {
    Result<UIImagePtr> enhanced = HXScannerProcessingError();
    if (auto data = SKReadFile(path); !data) {
      enhanced = data.error();
    } else if (auto image = UIImageWithData(*data); !image) {
      enhanced = image.error();
    } else {
      enhanced = processImageWithSettings(*image, settings);
    }
    DispatchQueue::main()->async([weak, enhanced = std::move(enhanced), hideAnimated, relayout] {
      auto me = weak.lock();
      if (!me) return;
      if (enhanced) me->showEnhanced(*enhanced);
      else SK_LOG_WARN("the page could not be enhanced again: {}", enhanced.error().message);
      me->hideOverlay(hideAnimated);
      me->setButtonsEnabled(true);
      // Needed after a change of option, which can show or hide the levels control and so change
      // the room for the page. A change of level leaves the layout, and with it the user's zoom,
      // alone.
      if (relayout) me->layoutForSize(me->view()->bounds().size);
    });
  });
}

// ---- actions ----

void HXDocumentResultsPreviewController::userChangedLevel() {
  const HXScanLevels levels = levelsControl()->selectedScanLevels();
  low_ = levels.low;
  high_ = levels.high;
  // Made with the levels before: kept only in case Save comes with those again.
  if (pagesAhead_) pagesAhead_->stop();
  enhancePreviewFromRectifiedFile(true, false);
}

void HXDocumentResultsPreviewController::userClickedEnhancementType(UIBarButtonItem& sender) {
  auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXScannerLocalizedString("Enhancement Options"), std::nullopt, UIAlertControllerStyleActionSheet);
  std::weak_ptr<HXDocumentResultsPreviewController> weak = sharedAs<HXDocumentResultsPreviewController>();
  for (int option = 0; option <= 6; ++option) {
    std::string title = HXProcessingOptionsController::labelForOption(option).value_or("");
    // Marks the current option with a check mark in its title.
    if (option == processingOption_) title += " \u2713";
    sheet->addAction(UIAlertAction::actionWithTitleStyleHandler(title, UIAlertActionStyleDefault,
                                                                [weak, option](UIAlertAction&) {
                                                                  if (auto me = weak.lock())
                                                                    me->processingOptionSelectedInAlertController(option);
                                                                }));
  }
  // In UIKit an action sheet shown as a popover needs an anchor. A button built around a custom
  // view is anchored at that view, any other at the bar button item.
  if (auto custom = sender.customView()) {
    sheet->popoverPresentationController()->setSourceView(custom);
    sheet->popoverPresentationController()->setSourceRect(custom->bounds());
  } else {
    sheet->popoverPresentationController()->setBarButtonItem(sender.shared_from_this());
  }
  presentViewControllerAnimatedCompletion(sheet, true, nullptr);
}

void HXDocumentResultsPreviewController::processingOptionSelectedInAlertController(int option) {
  // Values outside the sheet's range of 0 to 6 are dropped before any state has changed.
  if (option > 6 || option < 0) return;
  processingOption_ = option;
  levelsControl()->setHidden(!HXProcessingOptionShowsLevels(option));
  if (pagesAhead_) pagesAhead_->stop();
  // The choice is remembered in two places: the user defaults serve later sessions, while the
  // scanner's default takes precedence when the next preview of this scanner picks its option.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(option, kHXResultsPreviewProcessingOptionKey);
  if (auto scanner = scanController()) {
    scanner->setDefaultProcessingOption(option);
    if (auto delegate = scanner->scannerDelegate().lock()) {
      delegate->documentScannerControllerDidSelectProcessingOption(*scanner, option);
    }
  }
  // The toolbar lets go of the old button before it is dropped, and configureToolbarItems then
  // builds one with the new label.
  setToolbarItems({});
  enhancement_.reset();
  configureToolbarItems();
  enhancePreviewFromRectifiedFile(false, true);
}

void HXDocumentResultsPreviewController::userClickedAddPage() {
  // Unlike Back, this leaves the folder and its files in place.
  discardPagesAhead();
  if (auto* nav = navigationController()) {
    nav->setToolbarHiddenAnimated(true, false);
    nav->popToRootViewControllerAnimated(true);
  }
}

void HXDocumentResultsPreviewController::userClickedBack() {
  discardPagesAhead();  // nothing may still write into the folder as it goes
  std::error_code ec;
  fs::remove_all(uniqueDirectory_, ec);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void HXDocumentResultsPreviewController::userClickedSave() {
  auto scanner = scanController();
  // saving_ turns away a second Save until the results of the first have come back, even if the
  // call does not come from the disabled button.
  if (!scanner || saving_) return;
  saving_ = true;
  pagesSaved_ = 0;
  setButtonsEnabled(false);
  showOverlay(HXScannerLocalizedString("Saving ..."));
  // A copy, because the queue works on the items after this method has returned.
  const std::vector<HXScannerItem> items = scanner->imagesToProcess();
  const HXPageProcessingSettings settings = currentSettings();
  const unsigned long inFlight = HXPagesInFlight(items.size());
  // The save takes over the batch and pagesAhead_ becomes null, so discardPagesAhead, called from
  // the destructor for one, can no longer end the work the save depends on.
  std::shared_ptr<HXPagesAhead> ahead = std::move(pagesAhead_);
  std::weak_ptr<HXDocumentResultsPreviewController> weak = sharedAs<HXDocumentResultsPreviewController>();
  // The save's queue hands the pages out, at most `inFlight` at a time, to the global queue; each
  // result goes to its page's own place, so the order is the scan's whichever finishes first.
  // Pages made ahead with the same settings are taken as they are, and the save goes on with the
  // pages not yet begun.
  auto queue = DispatchQueue::makeSerial(kHXImageProcessingQueueLabel);
  queue->async([weak, items, settings, inFlight, ahead] {
    const unsigned long total = items.size();
    // Sized beforehand, so that pages finishing at the same time write to different elements and
    // the vector never grows under them.
    std::vector<HXScannerPageResult> results(items.size());
    // Counted on the main queue, so the label only ever counts up.
    auto counted = [weak, total] {
      DispatchQueue::main()->async([weak, total] {
        auto me = weak.lock();
        if (!me) return;
        ++me->pagesSaved_;
        if (me->overlay_) me->overlay_->setText(fillCounts(HXScannerLocalizedString("%lu of %lu"), me->pagesSaved_, total));
      });
    };
    // A failed page does not stop the save. Its place is filled with the original image, the
    // corners and the error, so the results still have an entry for it and the delegate can tell
    // which page failed.
    auto keep = [&](size_t i, Result<HXScannerPageResult> page) {
      if (page) {
        results[i] = std::move(page).value();
        return;
      }
      const HXScannerItem& item = items[i];
      SK_LOG_WARN("page {} of {} failed: {}", i + 1, total, page.error().message);
      HXScannerPageResult failed;
      failed[HXDocumentScannerControllerOriginalImage] = item.full;
      failed[HXDocumentScannerControllerCorners] = HXCornersToPlist(item.corners.value_or(kUnitSquare));
      failed[HXDocumentScannerControllerError] = errorValue(page.error());
      results[i] = std::move(failed);
    };
    // Pages made ahead are used when the batch fits the items and settings of this save; after a
    // change of level or option they usually do not, and the pages are then made afresh.
    if (ahead && ahead->matches(items, settings)) {
      auto made = ahead->finish(settings, inFlight, counted);
      for (size_t i = 0; i < made.size(); ++i) keep(i, std::move(made[i]));
    } else {
      if (ahead) ahead->discard();
      dispatchApply(items.size(), inFlight, [&](size_t i) {
        // Runs on several threads at once, so it works from the copied items and settings and does
        // not touch the controller.
        keep(i, processPageWithSettings(items[i], settings));
        counted();
      });
    }
    // dispatchApply returns when its pages are done, so their counts are already waiting on the
    // main queue and are shown before this block replaces the text.
    DispatchQueue::main()->async([weak, results = std::move(results)] {
      auto me = weak.lock();
      if (!me) return;
      if (me->overlay_) me->overlay_->setText(HXScannerLocalizedString("Saving ..."));
      // Cleared before the delegate is called and also when the scanner is gone, so that a later
      // Save is not turned away.
      me->saving_ = false;
      auto scanner = me->scanController();
      if (!scanner) return;
      if (auto delegate = scanner->scannerDelegate().lock()) {
        delegate->documentScannerControllerDidFinishWithResults(*scanner, results);
        me->setButtonsEnabled(true);
      }
    });
  });
}
