/*
 * Builds a scan's navigation stack and moves the user between the camera and the corner editor. A
 * camera hand-over is turned into page items stored on the scanner, and a corner editor is then
 * pushed, with the scanner as its delegate. Leaving that editor pops back to the camera;
 * cancelling at the root is passed to the scanner's own delegate instead. Corners kept by file URL
 * outlive each hand-over, so a page that comes round again regains them.
 */
#include "HXScanner/HXDocumentScannerController.h"

#include "HXScanner/HXSelectCornersViewController.h"
#include "platform/base/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIDevice.h"

HXDocumentScannerController::HXDocumentScannerController() = default;

// The scanner must already be owned by a shared_ptr when it is passed to its root screen as
// delegate, which a constructor could not arrange. An unknown type is rejected before anything is
// built.
HXDocumentScannerControllerPtr HXDocumentScannerController::initWithType(HXDocumentScannerType type) {
  if (type != HXDocumentScannerTypeCamera && type != HXDocumentScannerTypeFiles && type != HXDocumentScannerTypePhotoAlbum) {
    SK_LOG_ERROR("unknown scanner type {}", type);
    return nullptr;
  }
  auto scanner = std::make_shared<HXDocumentScannerController>();
  UIViewControllerPtr root;
  if (type == HXDocumentScannerTypeFiles) {
    auto editor = std::make_shared<HXSelectCornersViewController>();
    editor->setDelegate(std::static_pointer_cast<HXSelectCornersViewControllerDelegate>(scanner));
    editor->setShowsCancel(true);
    root = editor;
  } else {
    auto camera = CameraViewController::initWithCameraConfig(cameraConfigFromAppearance());
    camera->setDelegate(std::static_pointer_cast<CameraDelegate>(scanner));
    root = camera;
  }
  scanner->setViewControllers({root});
  // Until this is set the type reads as given-files, and cameraViewController() would return
  // nullptr even with a camera at the root.
  scanner->type_ = type;
  if (auto background = UICollectionView::appearance().backgroundColor()) scanner->viewBackgroundColor_ = *background;
  scanner->displaySize_ = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad
                              ? CGSizeMake(960, 1280)
                              : CGSizeMake(768, 1024);
  return scanner;
}

CameraConfigPtr HXDocumentScannerController::cameraConfigFromAppearance() {
  const UIBarAppearance& bar = UINavigationBar::appearance();
  return std::make_shared<CameraConfig>(bar.barTintColor(), bar.tintColor(), bar.tintColor(),
                                        UICollectionView::appearance().backgroundColor(),
                                        UIColor_System::labelColor(), CameraConfig::orangeColor(),
                                        CameraConfig::yellowColor());
}

// The cast also yields nullptr when the root is some other controller, so callers must test the
// result.
std::shared_ptr<CameraViewController> HXDocumentScannerController::cameraViewController() const {
  if (type_ == HXDocumentScannerTypeFiles || viewControllers().empty()) return nullptr;
  return std::dynamic_pointer_cast<CameraViewController>(viewControllers().front());
}

bool HXDocumentScannerController::hasShownBatchAlert() const {
  return NSUserDefaults::standardUserDefaults()->boolForKey(kHXScannerHasShownBatchAlertKey);
}

void HXDocumentScannerController::setHasShownBatchAlert(bool v) {
  NSUserDefaults::standardUserDefaults()->setBoolForKey(v, kHXScannerHasShownBatchAlertKey);
}

// Works on unit coordinates: (0.2, 0.9) becomes (0.2, 0.1), and a second pass would undo the
// first.
HXCorners HXDocumentScannerController::normalizeCameraCorners(const HXCorners& corners) {
  HXCorners out;
  for (size_t i = 0; i < 4; ++i) out[i] = CGPointMake(corners[i].x, 1 - corners[i].y);
  return out;
}

void HXDocumentScannerController::cameraControllerDidCaptureImagesAutoCropBatchMode(CameraViewController& camera,
                                                                                    const PlistArray& images,
                                                                                    bool autoCrop, bool batchMode) {
  (void)camera;
  // Remembered because cancelling the editor later depends on it: a single shot is dropped, a
  // batch is kept.
  cameraBatchMode_ = batchMode;
  std::vector<HXScannerItem> items;
  for (const PlistValue& entry : images) {
    const URL* url = entry["url"].asURL();
    if (!url) {
      SK_LOG_WARN("a camera hand-over entry without a file URL is skipped");
      continue;
    }
    HXScannerItem item = HXScannerItem::withFile(*url);
    item.paperSize = defaultSize_;
    // Stored corners win over those in the entry and are not flipped; flipping them would turn a y
    // of 0.1 into 0.9. With neither source the item keeps the corners withFile gave it.
    if (auto known = cornersInfo_.find(url->absoluteString()); known != cornersInfo_.end()) {
      item.corners = known->second;  // already in the scanner's coordinates
    } else if (auto c = HXCornersFromPlist(entry["corners"])) {
      item.corners = normalizeCameraCorners(*c);
    }
    if (auto c = HXCornersFromPlist(entry["originalCorners"])) item.originalCorners = normalizeCameraCorners(*c);
    items.push_back(std::move(item));
  }
  // The copy has to come before the move, which leaves `items` unspecified.
  files_ = items;
  imagesToProcess_ = std::move(items);
  auto editor = std::make_shared<HXSelectCornersViewController>();
  editor->setDelegate(sharedAs<HXDocumentScannerController>());
  editor->setAutoCrop(autoCrop);
  pushViewControllerAnimated(editor, true);
}

void HXDocumentScannerController::cameraControllerDidCancel(CameraViewController& camera) {
  (void)camera;
  // The delegate is held weakly, so if it is gone the cancel has no effect.
  if (auto delegate = scannerDelegate_.lock()) delegate->documentScannerControllerDidCancel(*this);
}

void HXDocumentScannerController::selectCornersControllerDidCancel(HXSelectCornersViewController& editor) {
  (void)editor;
  if (type_ == HXDocumentScannerTypeFiles) {
    if (auto delegate = scannerDelegate_.lock()) delegate->documentScannerControllerDidCancel(*this);
    return;
  }
  // In batch mode both the page list and the camera's stack stay as they are, and the user simply
  // returns to the camera.
  if (!cameraBatchMode_) {
    // The single shot the user just took is discarded, here and in the camera's stack.
    if (!imagesToProcess_.empty()) imagesToProcess_.pop_back();
    // Dropped from the camera as well, since its next hand-over replaces the page list and would
    // bring the shot back.
    if (auto camera = cameraViewController()) camera->removeLastImage();
  }
  setToolbarHiddenAnimated(true, false);
  popViewControllerAnimated(true);
}

void HXDocumentScannerController::selectCornersControllerDidFinish(HXSelectCornersViewController& editor) {
  (void)editor;
}

// Pages and stored corners are left untouched, so the next hand-over can match earlier pages by
// URL.
void HXDocumentScannerController::selectCornersControllerDidClickAddPage(HXSelectCornersViewController& editor) {
  (void)editor;
  setToolbarHiddenAnimated(true, false);
  popViewControllerAnimated(true);
}
