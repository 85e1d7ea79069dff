// platform/uikit/UIDocumentPickerViewController.h — the system's file picker in import mode. No
// picker user interface exists here: whoever stands in for the user (a test, a command) answers
// it with pickDocumentAtURL or cancel, and the delegate hears the answer once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/URL.h"
#include "platform/uikit/UIViewController.h"

class UIDocumentPickerViewController;

class UIDocumentPickerDelegate {
 public:
  virtual ~UIDocumentPickerDelegate() = default;
  virtual void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker, const URL& url) = 0;
  virtual void documentPickerWasCancelled(UIDocumentPickerViewController& picker) { (void)picker; }
};

enum class UIDocumentPickerMode { Import, Open, ExportToService, MoveToService };

class UIDocumentPickerViewController : public UIViewController {
 public:
  UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode)
      : documentTypes_(std::move(documentTypes)), mode_(mode) {}

  const std::vector<std::string>& documentTypes() const { return documentTypes_; }
  UIDocumentPickerMode documentPickerMode() const { return mode_; }
  void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The user picked `url`: the picker goes away and the delegate is told. False when the picker
  // has answered already.
  bool pickDocumentAtURL(const URL& url) {
    if (answered_) return false;
    answered_ = true;
    dismissSelf();
    if (auto delegate = delegate_.lock()) delegate->documentPickerDidPickDocumentAtURL(*this, url);
    return true;
  }
  // The user cancelled: as above, with documentPickerWasCancelled.
  bool cancel() {
    if (answered_) return false;
    answered_ = true;
    dismissSelf();
    if (auto delegate = delegate_.lock()) delegate->documentPickerWasCancelled(*this);
    return true;
  }

 private:
  void dismissSelf() {
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
  }

  std::vector<std::string> documentTypes_;
  UIDocumentPickerMode mode_;
  std::weak_ptr<UIDocumentPickerDelegate> delegate_;
  bool answered_ = false;
};
