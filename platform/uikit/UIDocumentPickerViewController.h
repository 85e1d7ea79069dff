// platform/uikit/UIDocumentPickerViewController.h — the system's file picker, in import mode or
// in export mode (a file the app hands over is stored where the user picks). No picker user
// interface exists here: whoever stands in for the user (a test, a command) answers it with
// pickDocumentAtURL, exportToURL or cancel, and the delegate hears the answer once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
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
  // Export mode for the file at `url`: the picker stores a copy of it where the user picks.
  UIDocumentPickerViewController(const URL& url, UIDocumentPickerMode mode) : mode_(mode), exportedURL_(url) {}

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
  // Export mode: the user picked `destination` (a folder, or the file to write): the file is
  // copied there (a whole copy under a hidden name, then renamed; an existing file is never
  // replaced) and the delegate hears the stored file's URL. Fails, telling nobody and leaving
  // the picker up, when there is nothing to export, the picker has answered, the name is taken
  // or the copy fails.
  Result<URL> exportToURL(const URL& destination) {
    if (answered_ || !exportedURL_) return NSError("UIDocumentPickerErrorDomain", 1, "the picker has nothing to store");
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path source = exportedURL_->path();
    fs::path target = destination.path();
    if (fs::is_directory(target, ec)) target /= source.filename();
    if (fs::exists(fs::symlink_status(target, ec)))
      return NSError("UIDocumentPickerErrorDomain", 2, target.string() + " exists already");
    const fs::path hidden = target.parent_path() / ("." + target.filename().string() + ".exporting");
    fs::copy_file(source, hidden, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(hidden, target, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(hidden, ignored);
      return NSError("UIDocumentPickerErrorDomain", 3, "the file could not be stored at " + target.string() + ": " + ec.message());
    }
    const URL stored = URL::fileURLWithPath(target.string());
    answered_ = true;
    dismissSelf();
    if (auto delegate = delegate_.lock()) delegate->documentPickerDidPickDocumentAtURL(*this, stored);
    return stored;
  }
  const std::optional<URL>& exportedURL() const { return exportedURL_; }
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
  std::optional<URL> exportedURL_;
  std::weak_ptr<UIDocumentPickerDelegate> delegate_;
  bool answered_ = false;
};
