#include "Skanvo/core/SVScanCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXProcessImage.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "HXScanner/PDFCreator.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/SVScannerResultsImport.h"
#include "Skanvo/commands/SVOptionWords.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchApply.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

// Generous bounds: a stand-in never waits forever, but a large scan may take a while.
constexpr double kStepTimeout = 120;
constexpr double kSaveTimeoutPerPage = 120;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "skanvo scan: %s\n", message.c_str());
  return code;
}

// The smallest page the corners may outline, as a part of the picture: below it the page is a
// few pixels of blur.
constexpr double kMinPageArea = 1e-4;

// True when the corners, in the order top-left, top-right, bottom-right, bottom-left (unit
// coordinates, y down), go round a convex outline clockwise without crossing themselves and
// enclose at least kMinPageArea. A crossed or reversed order would straighten into a garbled or
// mirrored page.
bool boundsAPage(const HXCorners& c) {
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const CGPoint& a = c[i];
    const CGPoint& b = c[(i + 1) % 4];
    const CGPoint& d = c[(i + 2) % 4];
    double turn = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
    if (!(turn > 0)) return false;
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2 >= kMinPageArea;
}

}  // namespace

const char* const kSVScanCornersHelp =
    "--corners needs eight numbers from 0 to 1 (x,y of top-left, top-right, bottom-right, bottom-left, going "
    "round clockwise) that bound a page: a convex outline that does not cross itself and covers at least 0.01% "
    "of the picture";

std::optional<HXCorners> SVParseScanCorners(const std::string& text) {
  std::vector<double> values;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    char* end = nullptr;
    double v = std::strtod(part.c_str(), &end);
    if (part.empty() || *end != '\0' || !(v >= 0 && v <= 1)) return std::nullopt;
    values.push_back(v);
  }
  if (values.size() != 8) return std::nullopt;
  HXCorners corners;
  for (int i = 0; i < 4; ++i) corners[i] = CGPointMake(values[2 * i], values[2 * i + 1]);
  if (HXCornersAreDegenerate(corners) || !boundsAPage(corners)) return std::nullopt;
  return corners;
}

Result<SVScanArguments> SVParseScanArguments(const std::vector<std::string>& args) {
  SVScanArguments parsed;
  std::optional<HXCorners> pendingCorners;
  auto bad = [](const std::string& message) { return NSError("SVScanCommand", 2, message); };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--paper-size" || arg == "--enhancement") {
      const SVOptionVocabulary& vocabulary = *SVVocabularyForOption(arg);
      auto v = value();
      if (!v) return bad(arg + " needs one of: " + SVOptionWordList(vocabulary));
      auto n = SVParseOptionValue(vocabulary, *v);
      if (!n) return bad(n.error().message);
      (arg == "--paper-size" ? parsed.paperSize : parsed.enhancement) = *n;
    } else if (arg == "--pdf") {
      auto v = value();
      if (!v || v->empty()) return bad("--pdf needs an output file");
      // The PDF goes into a folder the user has; a mistyped folder is an error, never made.
      fs::path folder = fs::absolute(*v).parent_path();
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) return bad("--pdf: the folder " + folder.string() + " does not exist");
      if (fs::is_directory(*v, ec)) return bad("--pdf: " + *v + " is a folder; give a file name");
      parsed.pdf = *v;
    } else if (arg == "--corners") {
      auto v = value();
      pendingCorners = v ? SVParseScanCorners(*v) : std::nullopt;
      if (!pendingCorners) return bad(kSVScanCornersHelp);
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return bad("unknown option '" + arg + "'");
    } else {
      HXScannerItem item = HXScannerItem::withFile(URL::fileURLWithPath(fs::absolute(arg).string()));
      item.corners = pendingCorners;
      pendingCorners.reset();
      parsed.items.push_back(std::move(item));
    }
  }
  if (pendingCorners) return bad("--corners must come before the file it is for");
  if (parsed.items.empty()) return bad("no image files given");
  return parsed;
}

namespace {

// Every file must be a readable JPEG or PNG before the scan starts, so that a bad file stops the
// command before anything is written. A page that is detected, or shown in the corner editor, is
// decoded at the scale detection reduces its picture from, so that those steps find that decode
// already made and only reduce it; any other page is decoded at a small scale.
std::optional<std::string> checkReadable(const URL& url, bool atDetectionSize) {
  auto source = CGImageSource::createWithPath(url.path());
  if (!source) return source.error().message;
  const double size = atDetectionSize ? HXSelectCornersViewController::kDetectionLongSide : 256;
  auto decoded = (*source)->createImageScaled((*source)->scaleDenominatorForThumbnail(size));
  if (!decoded) return decoded.error().message;
  return std::nullopt;
}

// The PDF of a new scan, written on another core while the document's creating save runs. Only
// once that save has succeeded does it take the place of the file named by --pdf, so a failed
// save leaves a file already there as it was. Its pages are the saved document's: each page's
// enhanced picture (the file the package copies) with the paper size and orientation the
// document stores for it, exactly as the package, opened again, gives them.
class PDFBesideSave {
 public:
  explicit PDFBesideSave(std::string target) : target_(fs::absolute(target).string()) {}
  PDFBesideSave(const PDFBesideSave&) = delete;
  PDFBesideSave& operator=(const PDFBesideSave&) = delete;
  // No write outlives the command, and a file that never took its place goes.
  ~PDFBesideSave() {
    writing_.wait(-1);
    discard();
  }

  // Main queue. A second call (the save retried under another name) finds the same pages.
  void start(const SVDocument& document, const std::vector<const HXScannerPageResult*>& results) {
    if (started_) return;
    started_ = true;
    std::vector<HXPDFPageDictionary> pages;
    for (size_t i = 0; i < results.size(); ++i) {
      const long index = static_cast<long>(i);
      auto it = results[i]->find(HXDocumentScannerControllerEnhancedImage);
      const URL* image = it == results[i]->end() ? nullptr : it->second.asURL();
      const CGSize paper = document.getPaperSizeForPage(index);
      HXPDFPageDictionary page;
      if (image) page["path"] = image->path();
      page["width"] = std::min(paper.width, paper.height);
      page["height"] = std::max(paper.width, paper.height);
      page["orientation"] = static_cast<long>(document.orientationForTypeForPage(kSVImageTypeEnhanced, index));
      page["units"] = document.paperSizeUnitsForPage(index);
      pages.push_back(std::move(page));
    }
    writing_.async(DispatchQueue::global(), [this, pages = std::move(pages)] {
      written_ = PDFCreator::sharedPDFCreator().writeHaruPDFDocumentBesideFilenameAndPagesPasswordTags(
          target_, pages, std::nullopt, std::nullopt);
    });
  }
  // Waits for the write to end; the scanner's copies of the pages it reads may go after this.
  void wait() { writing_.wait(-1); }
  // Once the document is saved: the written file takes the PDF's name.
  Result<void> finish() {
    wait();
    if (!written_) return NSError("SVScanCommand", 1, "the PDF was not made");
    if (!*written_) return written_->error();
    auto moved = PDFCreator::sharedPDFCreator().movePDFIntoPlace(**written_, target_);
    written_.reset();
    return moved;
  }
  const std::string& target() const { return target_; }

 private:
  void discard() {
    if (!written_ || !*written_) return;
    std::error_code ec;
    fs::remove(**written_, ec);
    written_.reset();
  }
  std::string target_;
  DispatchGroup writing_;
  bool started_ = false;
  std::optional<Result<std::string>> written_;  // set by the write, read after waiting for it
};

// The CLI's delegate: a scan in which any page failed is reported and nothing is imported.
class CommandDelegate : public HXDocumentScannerControllerDelegate {
 public:
  // Written beside the creating save when set.
  PDFBesideSave* pdf = nullptr;
  bool finished = false;
  bool cancelled = false;
  std::optional<Result<SVScannerImportResult>> outcome;
  std::vector<std::string> pageErrors;

  void documentScannerControllerDidCancel(HXDocumentScannerController&) override {
    cancelled = true;
    finished = true;
  }
  void documentScannerControllerDidFinishWithResults(HXDocumentScannerController&,
                                                     const std::vector<HXScannerPageResult>& results) override {
    for (size_t i = 0; i < results.size(); ++i) {
      auto it = results[i].find(HXDocumentScannerControllerError);
      if (it == results[i].end()) continue;
      const std::string* message = it->second["message"].asString();
      const URL* source = results[i].count(HXDocumentScannerControllerOriginalImage)
                              ? results[i].at(HXDocumentScannerControllerOriginalImage).asURL()
                              : nullptr;
      pageErrors.push_back("page " + std::to_string(i + 1) + (source ? " (" + source->path() + ")" : "") + ": " +
                           (message ? *message : "could not be made"));
    }
    if (!pageErrors.empty()) {
      finished = true;
      return;
    }
    SVImportBesideSave besideSave;
    if (pdf) {
      besideSave = [pdf = pdf](const SVDocument& document, const std::vector<const HXScannerPageResult*>& pages) {
        pdf->start(document, pages);
      };
    }
    SVImportScannerResults(
        results,
        [this](Result<SVScannerImportResult> result) {
          outcome = std::move(result);
          finished = true;
        },
        std::move(besideSave));
  }
  void documentScannerControllerDidProcessImageWithError(HXDocumentScannerController&, UIImagePtr,
                                                         std::optional<NSError> error) override {
    if (error) previewError = error->message;
  }
  std::optional<std::string> previewError;
};

// Presses OK on an alert the scanner shows (the once-only batch-mode explanation); true when one
// was pressed.
bool dismissAlert(UIViewController& controller) {
  auto alert = std::dynamic_pointer_cast<UIAlertController>(controller.presentedViewController());
  if (!alert) return false;
  return alert->pressActionWithTitle("OK") || alert->pressActionAtIndex(0);
}

}  // namespace

Result<void> SVCheckScanImage(const URL& url) {
  if (auto problem = checkReadable(url, false))
    return NSError("SVScanCommand", 2, "cannot read image '" + url.path() + "': " + *problem);
  return {};
}

Result<void> SVPrepareScanItems(std::vector<HXScannerItem>& items) {
  // Pages without corners of their own get the detected page; the corner editor shows only the
  // last page, so the others must come with theirs. Pages are checked and detected side by side,
  // the last one first: it is checked at the corner editor's larger size, and the scan goes on
  // only once every page is done. The detector's network is read meanwhile; nothing returns before
  // that read ends, since a command that ends at a bad file must not end under it.
  // The corner editor shows the last page, and the results preview rectifies it from the full
  // photo next: that decode runs beside the checks instead of after them.
  if (!items.empty()) HXProcessImage::prefetchImageForFile(items.back().full);
  DispatchGroup detectorRead;
  if (std::any_of(items.begin(), items.end(), [](const HXScannerItem& item) { return !item.corners; }))
    detectorRead.async(DispatchQueue::global(), [] { HXSelectCornersViewController::loadRectangleDetector(); });
  std::vector<std::optional<std::string>> problems(items.size());
  dispatchApply(items.size(), HXPagesInFlight(items.size()), [&](size_t n) {
    const size_t i = items.size() - 1 - n;
    HXScannerItem& item = items[i];
    problems[i] = checkReadable(item.full, !item.corners || i + 1 == items.size());
    if (problems[i] || item.corners) return;
    item.corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(item.full,
                                                                                                    std::nullopt);
  });
  detectorRead.wait(-1);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!problems[i]) continue;
    HXProcessImage::discardPrefetchedImage();
    return NSError("SVScanCommand", 2, "cannot read image '" + items[i].full.path() + "': " + *problems[i]);
  }
  return {};
}

std::optional<std::string> SVDriveScannerToSave(const std::string& command, HXDocumentScannerController& scanner,
                                                size_t pages, const std::optional<HXCorners>& corners,
                                                bool showProgress, const std::function<bool()>& finished,
                                                const std::function<std::optional<std::string>()>& previewError) {
  auto editor = std::dynamic_pointer_cast<HXSelectCornersViewController>(scanner.topViewController());
  if (!editor) return "the corner editor did not open";
  if (!MainRunLoop::runUntil([&] { return editor->isPageShown() || editor->didFailToLoad(); }, kStepTimeout))
    return "the page did not load in time";
  if (editor->didFailToLoad()) {
    const auto& items = scanner.imagesToProcess();
    return "cannot read image '" + (items.empty() ? std::string() : items.back().full.path()) + "'";
  }
  if (corners) {
    // The user drags the four corners where the page is.
    MainRunLoop::drainUntilIdle(1);
    auto cells = editor->collectionView() ? editor->collectionView()->visibleCells() : std::vector<UICollectionViewCellPtr>{};
    auto cell = cells.empty() ? nullptr : std::dynamic_pointer_cast<HXSelectCornersCell>(cells.front());
    if (!cell) return "the page's corners could not be moved";
    cell->setCornersToPointsInArrayWithScaleSize(*corners, CGSizeMake(1, 1));
  }
  if (!editor->next()->simulateTap()) return "Process could not be tapped";

  auto preview = std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner.topViewController());
  if (!preview) return "the results preview did not open";
  MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kStepTimeout);
  if (preview->isPreparingPreview()) return "the page preview did not finish in time";
  if (scanner.topViewController() != preview) {
    auto why = previewError();
    return "the page could not be processed" + (why ? ": " + *why : std::string());
  }
  MainRunLoop::drainUntilIdle(1);
  dismissAlert(*preview);
  MainRunLoop::drainUntilIdle(1);

  if (!preview->save()->simulateTap()) return "Save could not be tapped";
  std::string lastProgress;
  MainRunLoop::runUntil(
      [&] {
        if (pages > 1 && showProgress && preview->progressOverlay()) {
          const std::string& text = preview->progressOverlay()->text();
          if (text != lastProgress) {
            lastProgress = text;
            std::fprintf(stderr, "skanvo %s: %s\n", command.c_str(), text.c_str());
          }
        }
        return finished();
      },
      kSaveTimeoutPerPage * static_cast<double>(pages) + kStepTimeout);
  if (!finished()) return "saving the pages did not finish in time";
  return std::nullopt;
}

int SVRunScanCommand(const std::vector<std::string>& args, const std::function<void(const URL&)>& saved) {
  // Progress is for a person watching; a script reading standard error gets the errors only.
  return SVRunScanCommand(args, ::isatty(STDERR_FILENO) != 0, saved);
}

int SVRunScanCommand(const std::vector<std::string>& args, bool showProgress,
                     const std::function<void(const URL&)>& saved) {
  auto parsed = SVParseScanArguments(args);
  if (!parsed) return fail(2, parsed.error().message);
  const HXPrefetchedImageScope prefetched;
  if (auto prepared = SVPrepareScanItems(parsed->items); !prepared) return fail(2, prepared.error().message);

  SVScannerSettings settings = SVRootDocumentController::scannerSettingsForSourceType(HXDocumentScannerTypeFiles);
  if (parsed->paperSize) settings.paperSize = *parsed->paperSize;
  if (parsed->enhancement) settings.processingOption = *parsed->enhancement;
  auto scanner = SVMakeScannerController(HXDocumentScannerTypeFiles, settings);
  if (!scanner) return fail(1, "the scanner could not be opened");
  scanner->setImagesToProcess(parsed->items);
  // Declared before the delegate that points at it, so it outlives every use.
  std::optional<PDFBesideSave> pdf;
  if (parsed->pdf) pdf.emplace(*parsed->pdf);
  auto delegate = std::make_shared<CommandDelegate>();
  delegate->pdf = pdf ? &*pdf : nullptr;
  scanner->setScannerDelegate(delegate);

  auto window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();

  if (auto stuck = SVDriveScannerToSave("scan", *scanner, parsed->items.size(), std::nullopt, showProgress,
                                        [&] { return delegate->finished; },
                                        [&] { return delegate->previewError; })) {
    return fail(1, *stuck);
  }
  if (!delegate->pageErrors.empty()) {
    scanner->removeIntermediateFiles();  // nothing of a refused scan is kept
    for (const auto& error : delegate->pageErrors) std::fprintf(stderr, "skanvo scan: %s\n", error.c_str());
    return fail(1, "the scan was not saved");
  }
  if (!delegate->outcome || !*delegate->outcome) {
    return fail(1, "the scan could not be saved as a document" +
                       (delegate->outcome ? ": " + delegate->outcome->error().message : std::string()));
  }
  // The pages are in the document now: the scan's copies go, once the PDF no longer reads them.
  if (pdf) pdf->wait();
  scanner->removeIntermediateFiles();
  const URL documentURL = (*delegate->outcome)->documentURL;
  window->setRootViewController(nullptr);
  MainRunLoop::drainUntilIdle(1);
  if (saved) saved(documentURL);

  if (pdf) {
    if (auto written = pdf->finish(); !written) {
      std::printf("%s\n", documentURL.path().c_str());
      return fail(1, "the PDF could not be written: " + written.error().message);
    }
  }
  std::printf("%s\n", documentURL.path().c_str());
  if (pdf) std::printf("%s\n", pdf->target().c_str());
  return 0;
}
