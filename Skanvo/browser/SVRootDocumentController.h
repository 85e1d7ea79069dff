// Skanvo/browser/SVRootDocumentController.h — the document browser, the first screen under the
// root navigation controller. Here: presenting the scanner with the scan settings of the user
// defaults, and importing exported documents and backups.
#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/uikit/UIViewController.h"

class SVRootDocumentController;
using SVRootDocumentControllerPtr = std::shared_ptr<SVRootDocumentController>;

// What the scanner is made with: the source and the scan settings from the user defaults.
struct SVScannerSettings {
  int sourceType = 0;             // 0 camera, 2 photo library
  bool imageStabilization = true;  // "EnableImageStabilization"
  int processingOption = 0;        // "SVDefaultProcessingOption"
  int dateStyle = 0;               // "EnableTimestamp": 1 (short style) when on, else 0 (no stamp)
  bool batchMode = true;
  int paperSize = 0;               // "DefaultPaperSize"
  double previewWidth = 512, previewHeight = 512;
  double ppi = 180;                // of the "FileSize" preset
  double jpegQuality = 0.6;        // of the "FileSize" preset
};

class SVRootDocumentController : public UIViewController {
 public:
  // Makes the scanner screen for the settings, with `browser` as its scanner delegate. The
  // scanner registers this when its screens are part of the build.
  using ScannerFactory = std::function<UIViewControllerPtr(const SVScannerSettings& settings,
                                                           const std::shared_ptr<SVRootDocumentController>& browser)>;
  static void setScannerControllerFactory(ScannerFactory factory);

  // The scanner settings for `sourceType`, read from the standard user defaults now.
  static SVScannerSettings scannerSettingsForSourceType(int sourceType);

  // Makes the scanner for `sourceType` (0 camera, 2 photo library) and presents it modally in
  // full screen with the given animation; `completion` is the presentation's. Returns false
  // (logged, completion not called) when no scanner screen is available or the browser cannot
  // present now.
  bool presentScannerControllerAnimatedCompletion(int sourceType, bool animated, std::function<void()> completion);

  // Imports each exported single document (".skv") and backup (".bskv") into the documents
  // directory: the archive's document packages ("*.skanvo" folders) are unpacked, each under a
  // name not yet taken; then the list is rebuilt. Entries that would leave their folder (".."
  // or absolute paths) make the whole archive fail; nothing of a failed archive is kept. An
  // archive fails too when it holds more entries than the configuration value
  // "import.maxEntries" (10000) or unpacks to more bytes than "import.maxUnpackedBytes" (2 GiB),
  // when it declares more than the free space, when any write to disk fails, or when any of its
  // packages fails SVDocument::validatePackageAtPath (the message names the package and why).
  // Returns the imported packages' URLs, or the first error.
  Result<std::vector<URL>> importFiles(const std::vector<URL>& files);

  // What the last scan started from this browser came to: the new document, or why it could not
  // be saved. nullopt until a scan has finished; a cancelled scan changes nothing.
  const std::optional<Result<URL>>& lastScannedDocument() const { return lastScannedDocument_; }
  // Records a finished scan and lists the documents again (the scanner's delegate calls it).
  void scanDidFinish(Result<URL> document);

  // The document packages in the documents directory, as last listed.
  const std::vector<URL>& documentURLs() const { return documents_; }
  // Lists the documents directory again.
  void reloadDocuments();

 private:
  std::vector<URL> documents_;
  std::optional<Result<URL>> lastScannedDocument_;
};
