// Skanvo/browser/SVScannerResultsImport.h — what the document browser does with the scanner: the
// scanner made with the scan settings, and its delegate, which turns a finished scan into a new
// document package (one page per saved page), stores the user's paper-size and enhancement
// choices, and dismisses the scanner.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXScannerPageResult.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/base/Error.h"
#include "platform/base/URL.h"

// A finished import: the new package and the pages of the scan that could not be made.
struct SVScannerImportResult {
  URL documentURL;
  long pagesAdded = 0;
  std::vector<NSError> failedPages;  // in page order, one per result that carried an error
};

// Makes a new document package in the documents directory under a generated unique name
// ("<prefix><date>.skanvo", made unique), adds one page per result that has its images, in
// order (enhanced, display and preview files, paper size and units, orientation, corners; the
// original image and its orientation only when the user default "SavesOriginalImages" is on),
// saves it as a new package (then counts it: "SVINumberOfScans" + 1, "SVILastScanTimestamp" now),
// then closes it. Main queue; `completion` runs on the main queue.
// Fails, leaving no package, when no result has a page (the error of the first failed page, or
// the scanner's processing error), the name cannot be made, or the save fails.
// `besideSave`, when given, is called on the main queue with the new document, holding every
// page, and with the results it made them from (one per page, in page order) just before each
// attempt of the creating save, so that the caller can start work of its own beside the save;
// it must not keep the document.
using SVImportBesideSave =
    std::function<void(const SVDocument& document, const std::vector<const HXScannerPageResult*>& pages)>;
void SVImportScannerResults(const std::vector<HXScannerPageResult>& results,
                            std::function<void(Result<SVScannerImportResult>)> completion,
                            SVImportBesideSave besideSave = {});

// A scanner of `type` set up from `settings` as the browser does: image stabilisation,
// processing option, date style, batch mode, paper size, preview size (the scanner's own when
// not positive), pixels per inch and JPEG quality. nullptr when the scanner cannot be made for
// that type.
HXDocumentScannerControllerPtr SVMakeScannerController(HXDocumentScannerType type, const SVScannerSettings& settings);

// The user's choices in the scanner, kept as the next scan's preselection: the paper size under
// "DefaultPaperSize", the processing option under "SVDefaultProcessingOption".
void SVStoreSelectedPaperSize(HXPaperSize size);
void SVStoreSelectedProcessingOption(HXProcessingOption option);

// The browser's side of the scanner. It keeps itself alive from attach() until it has dismissed
// the scanner (cancel, or the end of an import). On a cancel, and once an import has saved the
// new document, it removes the scan's intermediate files from the scanner's folder.
class SVScannerImportDelegate : public HXDocumentScannerControllerDelegate,
                                public std::enable_shared_from_this<SVScannerImportDelegate> {
 public:
  // Called on the main queue when the scan ends: the import's result, or nullopt when cancelled.
  using Completion = std::function<void(std::optional<Result<SVScannerImportResult>>)>;

  // A delegate for `scanner`, made its scanner delegate. `completion` may be empty.
  static std::shared_ptr<SVScannerImportDelegate> attach(const HXDocumentScannerControllerPtr& scanner,
                                                         Completion completion);

  void documentScannerControllerDidCancel(HXDocumentScannerController& scanner) override;
  void documentScannerControllerDidFinishWithResults(HXDocumentScannerController& scanner,
                                                     const std::vector<HXScannerPageResult>& results) override;
  // Stores the size as an integer under "DefaultPaperSize".
  void documentScannerControllerDidSelectPaperSize(HXDocumentScannerController& scanner, HXPaperSize size) override;
  // Stores the option as an integer under "SVDefaultProcessingOption".
  void documentScannerControllerDidSelectProcessingOption(HXDocumentScannerController& scanner,
                                                          HXProcessingOption option) override;
  // Logs a failed rectification (there is no crash reporter on this platform).
  void documentScannerControllerDidProcessImageWithError(HXDocumentScannerController& scanner, UIImagePtr image,
                                                         std::optional<NSError> error) override;

 private:
  void finish(HXDocumentScannerController& scanner, std::optional<Result<SVScannerImportResult>> outcome);
  Completion completion_;
  std::shared_ptr<SVScannerImportDelegate> keepAlive_;
  bool importing_ = false;
};

// Registers with the browser the scanner factory that makes SVMakeScannerController scanners
// with an SVScannerImportDelegate.
void SVRegisterScannerWithBrowser();
