// HXScanner/HXDocumentScannerController.h — the scanner's one public entry: a navigation
// controller that carries a whole scan (camera or corner editor, then the results preview), holds
// the scan settings and the list of pages, and reports to its delegate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCamera/CameraViewController.h"
#include "HXScanner/HXPaperSize.h"
#include "HXScanner/HXProcessingOption.h"
#include "HXScanner/HXScannerItem.h"
#include "HXScanner/HXScannerPageResult.h"
#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UINavigationController.h"

class HXDocumentScannerController;
class HXSelectCornersViewController;
using HXDocumentScannerControllerPtr = std::shared_ptr<HXDocumentScannerController>;

// Source types.
using HXDocumentScannerType = int;
enum : HXDocumentScannerType {
  HXDocumentScannerTypeCamera = 0,
  HXDocumentScannerTypeFiles = 1,  // the caller fills imagesToProcess; the corner editor is the root
  HXDocumentScannerTypePhotoAlbum = 2,  // the camera, as 0
};

// The user-defaults key that remembers the batch-mode explanation was shown.
inline constexpr const char* kHXScannerHasShownBatchAlertKey = "HXScanner_has_shown_batch_alert_User_Defaults_Key";

// What the caller implements (the app's browser and document screens); every method gets the
// scanner first. The scanner never dismisses itself.
class HXDocumentScannerControllerDelegate {
 public:
  virtual ~HXDocumentScannerControllerDelegate() = default;
  // The user left the camera, or cancelled the corner editor of a given-files scan.
  virtual void documentScannerControllerDidCancel(HXDocumentScannerController& scanner) = 0;
  // Every page is saved: one result per item of imagesToProcess, in order, on the main queue. A
  // page that could not be made carries no image files, only its source, corners and
  // HXDocumentScannerControllerError (see HXScannerPageResultError).
  virtual void documentScannerControllerDidFinishWithResults(HXDocumentScannerController& scanner,
                                                             const std::vector<HXScannerPageResult>& results) = 0;
  // Optional notices.
  virtual void documentScannerControllerDidSelectPaperSize(HXDocumentScannerController& scanner, HXPaperSize size) {
    (void)scanner, (void)size;
  }
  virtual void documentScannerControllerDidSelectProcessingOption(HXDocumentScannerController& scanner,
                                                                  HXProcessingOption option) {
    (void)scanner, (void)option;
  }
  // The preview's rectification of its page ended: the image on success, else the error.
  virtual void documentScannerControllerDidProcessImageWithError(HXDocumentScannerController& scanner,
                                                                 UIImagePtr image, std::optional<NSError> error) {
    (void)scanner, (void)image, (void)error;
  }
};

// What the corner editor tells the scanner (all required).
class HXSelectCornersViewControllerDelegate {
 public:
  virtual ~HXSelectCornersViewControllerDelegate() = default;
  virtual void selectCornersControllerDidCancel(HXSelectCornersViewController& editor) = 0;
  virtual void selectCornersControllerDidFinish(HXSelectCornersViewController& editor) = 0;
  virtual void selectCornersControllerDidClickAddPage(HXSelectCornersViewController& editor) = 0;
};

// Main queue only. Made with initWithType.
class HXDocumentScannerController : public UINavigationController,
                                    public HXSelectCornersViewControllerDelegate,
                                    public CameraDelegate {
 public:
  // A scanner of `type` with the initial settings: for type 1 a corner editor (with a Cancel
  // button) is its root; for types 0 and 2 the camera screen (CameraViewController on the
  // capture backend installed now, with cameraConfigFromAppearance() and the scanner as its
  // delegate). nullptr for another type.
  static HXDocumentScannerControllerPtr initWithType(HXDocumentScannerType type);
  // The camera's colours from the appearance registry as it is now: the navigation bar's bar
  // tint, its tint twice (title and buttons), the collection view's background, the label
  // colour for headers, orange and yellow.
  static CameraConfigPtr cameraConfigFromAppearance();
  HXDocumentScannerController();  // use initWithType

  // ---- the scanner's folder ----
  // The full path of this run's folder inside "ScannerResults" of the app's Library folder
  // (runs sharing one app home each have their own, AppHome::runDirectoryIn); created when
  // missing.
  static std::string cachesDirectory();
  // Removes this run's scanner folder with everything in it and the folders of runs that have
  // ended, errors ignored; live runs' folders stay. Refuses to remove anything when the app home
  // cannot be told, and never follows a symbolic link out of the folder.
  static void clearCachesDirectory();
  // Records a folder of this scan's intermediate and result files (each results preview's folder
  // inside the scanner's folder), for removeIntermediateFiles().
  void addIntermediateFolder(const std::string& path);
  // Removes the folders recorded for this scan with their files, errors ignored. The caller calls
  // it when the scan's pages are safely in a document, or the scan was cancelled: the page files
  // the results named are gone afterwards. Main queue.
  void removeIntermediateFiles();

  // ---- settings and state (plain getters and setters) ----
  std::weak_ptr<HXDocumentScannerControllerDelegate> scannerDelegate() const { return scannerDelegate_; }
  void setScannerDelegate(std::weak_ptr<HXDocumentScannerControllerDelegate> d) { scannerDelegate_ = std::move(d); }
  HXDocumentScannerType type() const { return type_; }
  // The items of the last camera hand-over.
  std::vector<HXScannerItem>& files() { return files_; }
  void setFiles(std::vector<HXScannerItem> files) { files_ = std::move(files); }
  // The pages the scan will save, in page order.
  std::vector<HXScannerItem>& imagesToProcess() { return imagesToProcess_; }
  void setImagesToProcess(std::vector<HXScannerItem> items) { imagesToProcess_ = std::move(items); }
  // Corners the user set, by the image's file URL (absolute string).
  std::map<std::string, HXCorners>& cornersInfo() { return cornersInfo_; }
  HXPaperSize defaultSize() const { return defaultSize_; }
  void setDefaultSize(HXPaperSize s) { defaultSize_ = s; }
  HXProcessingOption defaultProcessingOption() const { return defaultProcessingOption_; }
  void setDefaultProcessingOption(HXProcessingOption o) { defaultProcessingOption_ = o; }
  double jpegCompression() const { return jpegCompression_; }
  void setJpegCompression(double q) { jpegCompression_ = q; }
  long ppi() const { return ppi_; }
  void setPpi(long ppi) { ppi_ = ppi; }
  CGSize previewSize() const { return previewSize_; }
  void setPreviewSize(CGSize s) { previewSize_ = s; }
  CGSize displaySize() const { return displaySize_; }
  void setDisplaySize(CGSize s) { displaySize_ = s; }
  bool enableBatch() const { return enableBatch_; }
  void setEnableBatch(bool v) { enableBatch_ = v; }
  bool isCameraBatchModeEnabled() const { return cameraBatchMode_; }
  void setIsCameraBatchModeEnabled(bool v) { cameraBatchMode_ = v; }
  bool showProcessingOptions() const { return showProcessingOptions_; }
  void setShowProcessingOptions(bool v) { showProcessingOptions_ = v; }
  bool showPaperSizeOptions() const { return showPaperSizeOptions_; }
  void setShowPaperSizeOptions(bool v) { showPaperSizeOptions_ = v; }
  long startPageOffset() const { return startPageOffset_; }
  void setStartPageOffset(long v) { startPageOffset_ = v; }
  long numberOfExistingPages() const { return numberOfExistingPages_; }
  void setNumberOfExistingPages(long v) { numberOfExistingPages_ = v; }
  // Kept for the caller; nothing in the scanner reads it.
  bool enableImageStabilization() const { return enableImageStabilization_; }
  void setEnableImageStabilization(bool v) { enableImageStabilization_ = v; }
  // The date-stamp style (0 none, 1 short … 4 full).
  unsigned long dateStyle() const { return dateStyle_; }
  void setDateStyle(unsigned long s) { dateStyle_ = s; }
  UIColor viewBackgroundColor() const { return viewBackgroundColor_; }
  void setViewBackgroundColor(UIColor c) { viewBackgroundColor_ = c; }
  // The user default kHXScannerHasShownBatchAlertKey (absent reads false); the setter writes it.
  bool hasShownBatchAlert() const;
  void setHasShownBatchAlert(bool v);

  // Each point (x, y) becomes (x, 1 − y), order kept: the camera's bottom-left origin to ours.
  static HXCorners normalizeCameraCorners(const HXCorners& corners);

  // ---- camera delegate ----
  // A hand-over of the camera's whole stack: dictionaries with "url" (URL) and, when known,
  // "corners" and "originalCorners" (boxed points, origin bottom-left). Replaces files and
  // imagesToProcess and pushes a corner editor.
  void cameraControllerDidCaptureImagesAutoCropBatchMode(CameraViewController& camera, const PlistArray& images,
                                                         bool autoCrop, bool batchMode) override;
  void cameraControllerDidCancel(CameraViewController& camera) override;
  // The camera screen at the root of a camera scan; nullptr for a given-files scan.
  std::shared_ptr<CameraViewController> cameraViewController() const;

  // ---- corner editor delegate ----
  void selectCornersControllerDidCancel(HXSelectCornersViewController& editor) override;
  void selectCornersControllerDidFinish(HXSelectCornersViewController& editor) override;
  void selectCornersControllerDidClickAddPage(HXSelectCornersViewController& editor) override;

 private:
  std::weak_ptr<HXDocumentScannerControllerDelegate> scannerDelegate_;
  HXDocumentScannerType type_ = HXDocumentScannerTypeFiles;
  std::vector<HXScannerItem> files_;
  std::vector<HXScannerItem> imagesToProcess_;
  std::map<std::string, HXCorners> cornersInfo_;
  std::vector<std::string> intermediateFolders_;
  HXPaperSize defaultSize_ = HXPaperSizeAuto;
  HXProcessingOption defaultProcessingOption_ = HXProcessingOptionUnset;
  double jpegCompression_ = 0.3;
  long ppi_ = 200;
  CGSize previewSize_ = {768, 1024};
  CGSize displaySize_ = {768, 1024};
  bool enableBatch_ = false;
  bool cameraBatchMode_ = false;
  bool showProcessingOptions_ = true;
  bool showPaperSizeOptions_ = true;
  long startPageOffset_ = 0;
  long numberOfExistingPages_ = 0;
  bool enableImageStabilization_ = true;
  unsigned long dateStyle_ = 0;
  UIColor viewBackgroundColor_ = UIColor::whiteColor();
};
