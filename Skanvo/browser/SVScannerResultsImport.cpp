/*
 * Connects the scanner to the document browser and saves a finished scan as a new document
 * package. The factory registered at the end makes a configured scanner and attaches a delegate to
 * it. Finished results pass from that delegate to the import, which fills a document, saves it,
 * closes it and reports back. The delegate then dismisses the scanner, and only after that does
 * the browser hear the outcome. Saving and closing finish in callbacks, so whatever they need is
 * held by shared pointers or copies.
 */
#include "Skanvo/browser/SVScannerResultsImport.h"

#include <filesystem>

#include "HXCommon/NSFileManager+HXBase.h"
#include "HXScanner/HXScannerError.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVDocumentName.h"
#include "platform/base/Log.h"
#include "platform/base/NSDate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

constexpr const char* kPackageExtension = "skanvo";

// A page counts only if it has a URL for the enhanced image and carries no error.
bool hasPage(const HXScannerPageResult& result) {
  auto it = result.find(HXDocumentScannerControllerEnhancedImage);
  return it != result.end() && it->second.asURL() && !HXScannerPageResultError(result);
}

}  // namespace

namespace {

// How often a new package is given another free name when another run took the chosen one
// between the choice and the creating save (which never replaces an existing package).
constexpr int kNameAttempts = 20;

// Runs one attempt at the import and calls itself again, with one attempt fewer, when the chosen
// name turns out to be taken. Each attempt picks a new name and builds a new document from the
// same results, so nothing of the failed document is reused.
void importResults(std::shared_ptr<const std::vector<HXScannerPageResult>> results,
                   std::function<void(Result<SVScannerImportResult>)> completion, SVImportBesideSave besideSave,
                   int attemptsLeft) {
  auto finish = [completion](Result<SVScannerImportResult> outcome) {
    if (completion) completion(std::move(outcome));
  };
  SVScannerImportResult summary;
  // These pointers point into the shared results vector and are valid only while it is held; the
  // save handler captures it for that reason and for a retry.
  std::vector<const HXScannerPageResult*> pages;
  for (const auto& result : *results) {
    // A result with neither an error nor an enhanced image is left out of both lists. One good
    // page, one failed page and one without an image give pagesAdded 1 and a single entry in
    // failedPages.
    if (auto error = HXScannerPageResultError(result)) summary.failedPages.push_back(*error);
    else if (hasPage(result)) pages.push_back(&result);
  }
  if (pages.empty()) {
    finish(summary.failedPages.empty() ? HXScannerProcessingError() : summary.failedPages.front());
    return;
  }
  const URL folder = CloudManager::sharedManager().documentsDirectoryURL();
  auto name = SVNewDocumentFileNameInFolder(folder.path());
  if (!name) {
    finish(name.error());
    return;
  }
  // The second argument marks the URL as a directory, since the package is a folder and not a
  // single file.
  const URL url = folder.URLByAppendingPathComponent(*name, true);
  auto document = std::make_shared<SVDocument>(url);
  document->setupEmptyDocument();
  const bool saveOriginal = NSUserDefaults::standardUserDefaults()->boolForKey("SavesOriginalImages");
  // The first page that cannot be added ends the whole import before the save starts, so a
  // document with only some of its good pages is not saved.
  for (const HXScannerPageResult* result : pages) {
    auto index = document->addPage();
    if (!index) {
      finish(index.error());
      return;
    }
    if (auto filled = document->addDataToPageSaveOriginal(*result, *index, saveOriginal); !filled) {
      finish(filled.error());
      return;
    }
  }
  summary.documentURL = url;
  summary.pagesAdded = static_cast<long>(pages.size());
  if (besideSave) besideSave(*document, pages);
  // The handler captures the document, which keeps it alive until the save has ended and the close
  // has been started.
  document->saveToURLForSaveOperationCompletionHandler(
      url, UIDocumentSaveOperation::ForCreating,
      [document, summary, finish, results, completion, besideSave, attemptsLeft](bool saved) {
        if (!saved) {
          NSError error = document->lastError().value_or(
              NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The new document could not be saved."));
          // Only a name collision is worth another try; other errors would not be cured by a new
          // name. The domain is checked as well because error codes are unique only within their
          // domain. Starting with 20 attempts, the twentieth collision finds attemptsLeft at 1 and
          // is reported as the error.
          if (error.domain == kSKCocoaErrorDomain && error.code == NSFileWriteFileExistsError && attemptsLeft > 1) {
            importResults(results, completion, besideSave, attemptsLeft - 1);
            return;
          }
          finish(error);
          return;
        }
        // The rating prompt counts documents made by scanning, not pages.
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setValuesForKeys({{kSVNumberOfScansKey, defaults->integerForKey(kSVNumberOfScansKey) + 1},
                                    {kSVLastScanTimestampKey, NSDate::now().timeIntervalSince1970}});
        // The outcome waits for the close, so whoever opens the document next does not meet this
        // instance still open. A failed close is logged and still reported as success.
        SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(
            document, [summary, finish](bool closed) {
              // The package was written whole by the save; a failed close changes nothing on disk.
              if (!closed) SK_LOG_WARN("closing the new document reported a failure");
              DispatchQueue::main()->async([summary, finish] { finish(summary); });
            });
      });
}

}  // namespace

void SVImportScannerResults(const std::vector<HXScannerPageResult>& results,
                            std::function<void(Result<SVScannerImportResult>)> completion,
                            SVImportBesideSave besideSave) {
  // Copies the results into shared storage, because the import goes on after this call returns and
  // the caller's vector may be gone by then.
  importResults(std::make_shared<const std::vector<HXScannerPageResult>>(results), std::move(completion),
                std::move(besideSave), kNameAttempts);
}

HXDocumentScannerControllerPtr SVMakeScannerController(HXDocumentScannerType type, const SVScannerSettings& settings) {
  auto scanner = HXDocumentScannerController::initWithType(type);
  if (!scanner) return nullptr;
  scanner->setEnableImageStabilization(settings.imageStabilization);
  scanner->setDefaultProcessingOption(settings.processingOption);
  scanner->setDateStyle(static_cast<unsigned long>(settings.dateStyle));
  scanner->setEnableBatch(settings.batchMode);
  scanner->setDefaultSize(settings.paperSize);
  // Both sides must be positive: a width of 800 with a height of 0 leaves the scanner's own
  // preview size.
  if (settings.previewWidth > 0 && settings.previewHeight > 0)
    scanner->setPreviewSize(CGSizeMake(settings.previewWidth, settings.previewHeight));
  scanner->setPpi(static_cast<long>(settings.ppi));
  scanner->setJpegCompression(settings.jpegQuality);
  return scanner;
}

// The scanner must not be null, so callers check it first.
std::shared_ptr<SVScannerImportDelegate> SVScannerImportDelegate::attach(const HXDocumentScannerControllerPtr& scanner,
                                                                         Completion completion) {
  auto delegate = std::make_shared<SVScannerImportDelegate>();
  delegate->completion_ = std::move(completion);
  // The delegate holds itself through this member, so it lives on even if the caller drops the
  // returned pointer. finish() resets it.
  delegate->keepAlive_ = delegate;
  scanner->setScannerDelegate(delegate);
  return delegate;
}

void SVScannerImportDelegate::finish(HXDocumentScannerController& scanner,
                                     std::optional<Result<SVScannerImportResult>> outcome) {
  auto self = shared_from_this();  // kept until the dismissal has ended
  // Ends the self-ownership. The local self must be taken before this, or the reset could destroy
  // the object while its own method is still running.
  keepAlive_.reset();
  // The browser lists and opens the new document once the scanner is gone.
  scanner.dismissViewControllerAnimatedCompletion(true, [self, outcome = std::move(outcome)]() mutable {
    if (self->completion_) self->completion_(std::move(outcome));
  });
}

// An empty outcome is how the completion tells a cancel from a failed import.
void SVScannerImportDelegate::documentScannerControllerDidCancel(HXDocumentScannerController& scanner) {
  scanner.removeIntermediateFiles();
  finish(scanner, std::nullopt);
}

void SVScannerImportDelegate::documentScannerControllerDidFinishWithResults(
    HXDocumentScannerController& scanner, const std::vector<HXScannerPageResult>& results) {
  // The flag is not cleared again, so a second finish from the same scanner cannot make a second
  // document.
  if (importing_) return;
  importing_ = true;
  // Weak references keep the import from prolonging the life of the scanner or the delegate; each
  // is checked again when the outcome arrives.
  std::weak_ptr<SVScannerImportDelegate> weak = shared_from_this();
  std::weak_ptr<HXDocumentScannerController> weakScanner = scanner.sharedAs<HXDocumentScannerController>();
  SVImportScannerResults(results, [weak, weakScanner](Result<SVScannerImportResult> outcome) {
    auto self = weak.lock();
    auto scanner = weakScanner.lock();
    if (!outcome) SK_LOG_ERROR("the scan could not be saved as a document: {}", outcome.error().message);
    // The pages are in the new document now; a failed save leaves them for the next start.
    if (outcome && scanner) scanner->removeIntermediateFiles();
    // Moves the outcome away, so it must come after the checks above that read it. A scanner
    // already gone needs no dismissal, and the completion is called directly.
    if (self && scanner) self->finish(*scanner, std::move(outcome));
    else if (self && self->completion_) self->completion_(std::move(outcome));
  });
}

// Stores the enum's number, as the processing option below does, so renumbering either enum would
// change the meaning of choices already saved.
void SVStoreSelectedPaperSize(HXPaperSize size) {
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(size, "DefaultPaperSize");
}

void SVStoreSelectedProcessingOption(HXProcessingOption option) {
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(option, "SVDefaultProcessingOption");
}

void SVScannerImportDelegate::documentScannerControllerDidSelectPaperSize(HXDocumentScannerController&,
                                                                          HXPaperSize size) {
  SVStoreSelectedPaperSize(size);
}

void SVScannerImportDelegate::documentScannerControllerDidSelectProcessingOption(HXDocumentScannerController&,
                                                                                 HXProcessingOption option) {
  SVStoreSelectedProcessingOption(option);
}

// Does not end the scan: finish() is not called, and the delegate goes on waiting for a cancel or
// the results.
void SVScannerImportDelegate::documentScannerControllerDidProcessImageWithError(HXDocumentScannerController&,
                                                                                UIImagePtr,
                                                                                std::optional<NSError> error) {
  if (error) SK_LOG_ERROR("a page could not be processed: {}", error->message);
}

void SVRegisterScannerWithBrowser() {
  SVRootDocumentController::setScannerControllerFactory(
      [](const SVScannerSettings& settings, const std::shared_ptr<SVRootDocumentController>& browser) -> UIViewControllerPtr {
        auto scanner = SVMakeScannerController(settings.sourceType, settings);
        // Must come before attach(), which dereferences the scanner.
        if (!scanner) return nullptr;
        // The delegate keeps its completion as long as it lives, so a strong reference here would
        // hold the browser too. If the browser has gone, the saved document stays on disk and only
        // the notice is dropped.
        std::weak_ptr<SVRootDocumentController> weakBrowser = browser;
        SVScannerImportDelegate::attach(scanner, [weakBrowser](std::optional<Result<SVScannerImportResult>> outcome) {
          if (!outcome) return;  // cancelled
          auto browser = weakBrowser.lock();
          if (!browser) return;
          // Two layers are unwrapped: the optional was checked for a cancel above, and this tests
          // whether the Result inside holds a document or an error.
          if (*outcome) browser->scanDidFinish((*outcome)->documentURL);
          else browser->scanDidFinish(outcome->error());
        });
        return scanner;
      });
}
