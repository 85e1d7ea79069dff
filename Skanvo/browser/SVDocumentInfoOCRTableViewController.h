// Skanvo/browser/SVDocumentInfoOCRTableViewController.h — the recognised texts of every page of
// a document, one row per page, with Copy All. Every page goes to the recogniser at once; the
// recogniser limits how many it reads together, and each text lands at its own page's row
// whatever order the answers come in. A page that cannot be read shows "An Error Occurred".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Skanvo/core/SVDocument.h"
#include "platform/textrecognition/SKTextRecognizer.h"
#include "platform/uikit/UITableViewController.h"

inline constexpr const char* kSVOCRErrorText = "An Error Occurred";

class SVDocumentInfoOCRTableViewController : public UITableViewController {
 public:
  SVDocumentInfoOCRTableViewController();

  SVDocumentPtr doc() const { return doc_; }
  // The open document to read; set before the screen loads.
  void setDoc(SVDocumentPtr doc) { doc_ = std::move(doc); }
  // The recogniser (the shared Tesseract one unless set before the screen loads).
  void setTextRecognizer(SKTextRecognizerPtr recognizer) { recognizer_ = std::move(recognizer); }
  bool ocrFinished() const { return ocrFinished_; }
  const std::vector<std::string>& ocrText() const { return ocrText_; }
  // The document's file name without its extension.
  std::string defaultTitle() const;

  // The shared recogniser of the app's screens (made on first use).
  static SKTextRecognizerPtr sharedTextRecognizer();

  // Puts the texts on the general pasteboard, one item per page in page order.
  void copyAll();

  void viewDidLoad() override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  SVDocumentPtr doc_;
  SKTextRecognizerPtr recognizer_;
  bool ocrFinished_ = false;
  std::vector<std::string> ocrText_;
};
