/*
 * Recognises the text of every page of a document and lists it, one row per page. Loading the view
 * queues one recognition per page; each answer is stored under its page index, and a shared
 * counter notices the last one. Only then is the table reloaded with the texts, so until that
 * moment the rows stay as their cells were dequeued.
 */
#include "Skanvo/browser/SVDocumentInfoOCRTableViewController.h"

#include "Skanvo/browser/SVOCRTableViewCell.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIPasteboard.h"

namespace {
constexpr const char* kCellIdentifier = "OCRTextCell";
}  // namespace

SVDocumentInfoOCRTableViewController::SVDocumentInfoOCRTableViewController()
    : UITableViewController(UITableViewStylePlain) {}

SKTextRecognizerPtr SVDocumentInfoOCRTableViewController::sharedTextRecognizer() {
  // Never destroyed: Tesseract's own caches go away at exit before any static of ours would.
  static auto* shared = new SKTextRecognizerPtr(SKTesseractTextRecognizer::make());
  return *shared;
}

// The file name without its extension, so "Invoice.skanvo" becomes "Invoice"; empty without a
// document.
std::string SVDocumentInfoOCRTableViewController::defaultTitle() const {
  return doc_ ? doc_->fileURL().URLByDeletingPathExtension().lastPathComponent() : std::string();
}

void SVDocumentInfoOCRTableViewController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  setTitle(defaultTitle());
  tableView()->registerClassForCellReuseIdentifier<SVOCRTableViewCell>(kCellIdentifier);
  // A recogniser set before loading is kept; the shared one is only the fallback.
  if (!recognizer_) recognizer_ = sharedTextRecognizer();
  ocrFinished_ = false;
  ocrText_.clear();
  const long pages = doc_ ? doc_->numberOfPages() : 0;
  // One slot per page up front, because answers are stored by index and need not arrive in page
  // order.
  ocrText_.assign(static_cast<size_t>(pages), std::string());
  // Shared by all the answers and decremented without a lock, which relies on them arriving one at
  // a time.
  auto remaining = std::make_shared<long>(pages);
  std::weak_ptr<SVDocumentInfoOCRTableViewController> weak = sharedAs<SVDocumentInfoOCRTableViewController>();
  auto finishOne = [weak, remaining] {
    if (--*remaining > 0) return;
    if (auto self = weak.lock()) {
      self->ocrFinished_ = true;
      self->tableView()->reloadData();
    }
  };
  // With no pages no answer would ever come to set the flag, so it is set here.
  if (pages == 0) {
    ocrFinished_ = true;
    return;
  }
  for (long i = 0; i < pages; ++i) {
    auto answer = [weak, i, finishOne](Result<std::string> text) {
      if (auto self = weak.lock(); self && i < static_cast<long>(self->ocrText_.size())) {
        if (!text) SK_LOG_WARN("page {} could not be read: {}", i + 1, text.error().message);
        // A failed page gets the error text and still counts as finished; otherwise one bad page
        // would keep the whole list waiting.
        self->ocrText_[static_cast<size_t>(i)] = text ? *text : kSVOCRErrorText;
      }
      finishOne();
    };
    // The bytes are read here, from the package as it is now; the decoding is the recogniser's.
    auto data = doc_->dataOfTypeForPage(kSVImageTypeEnhanced, i);
    recognizer_->processImageFromLoader(
        [data = std::move(data)]() -> UIImagePtr {
          // Missing data and data that cannot be decoded both reach the recogniser as a null
          // image.
          if (!data) return nullptr;
          auto image = UIImageWithData(*data);
          return image ? *image : nullptr;
        },
        answer);
  }
}

long SVDocumentInfoOCRTableViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return doc_ ? doc_->numberOfPages() : 0;
}

UITableViewCellPtr SVDocumentInfoOCRTableViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                        const NSIndexPath& ip) {
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip);
  if (!ocrFinished_) return cell;
  // Rows are counted from the document but texts from the load, so the index is checked in case
  // the page count has grown since.
  if (auto ocr = std::dynamic_pointer_cast<SVOCRTableViewCell>(cell); ocr && ip.row < static_cast<long>(ocrText_.size())) {
    ocr->ocrView()->setText(ocrText_[static_cast<size_t>(ip.row)]);
    ocr->ocrView()->setHidden(false);
    ocr->busyIndicator()->stopAnimating();
  }
  return cell;
}

void SVDocumentInfoOCRTableViewController::copyAll() {
  if (auto board = UIPasteboard::generalPasteboard()) {
    // Copies one string per page, in page order, rather than one joined text.
    if (auto written = board->setStrings(ocrText_); !written)
      SK_LOG_ERROR("the texts could not be copied: {}", written.error().message);
  }
}
