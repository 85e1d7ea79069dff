// Skanvo/sharing/SVSharingManager.h — the app's share engine as the screens that start a share
// see it: one process-wide object that takes what to send (one document or several, all pages or
// some, the anchor and the presenting screen) and reports a finished upload to its delegate.
//
// Only the settings are here so far; the targets themselves (e-mail, photo library, fax, cloud,
// open-in, print) and their popovers come with the share engine. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/URL.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIViewController.h"

class SVSharingManager;
using SVSharingManagerPtr = std::shared_ptr<SVSharingManager>;

class SVSharingManagerDelegate {
 public:
  virtual ~SVSharingManagerDelegate() = default;
  // An upload to a cloud or remote account has finished; `manager.files()` (or, for one document,
  // `manager.fileURL()`) names what was sent.
  virtual void sharingManagerUploadDidFinish(SVSharingManager& manager) { (void)manager; }
};

// The screen that presents the fax information screen is told to take it down.
class SVFaxInfoControllerDelegate {
 public:
  virtual ~SVFaxInfoControllerDelegate() = default;
  virtual void dismissFaxInfoController() {}
};

class SVSharingManager {
 public:
  static SVSharingManagerPtr sharedManager();

  // Closes the engine's open-in menu, preview and print popovers (none is open before the
  // targets exist).
  void dismissAllPopovers();

  // The one document to send (nullopt when several are).
  const std::optional<URL>& fileURL() const { return fileURL_; }
  void setFileURL(std::optional<URL> url) { fileURL_ = std::move(url); }
  // The documents to send together; nullopt for one document.
  const std::optional<std::vector<URL>>& files() const { return files_; }
  void setFiles(std::optional<std::vector<URL>> files) { files_ = std::move(files); }
  // 0-based page indexes to send, in this order; nullopt sends every page.
  const std::optional<std::vector<long>>& pagesToSend() const { return pagesToSend_; }
  void setPagesToSend(std::optional<std::vector<long>> pages) { pagesToSend_ = std::move(pages); }
  // Each target first asks "All Pages" or "Current Page Only".
  bool pageShareMode() const { return pageShareMode_; }
  void setPageShareMode(bool v) { pageShareMode_ = v; }
  bool isBackupExport() const { return isBackupExport_; }
  void setIsBackupExport(bool v) { isBackupExport_ = v; }
  // The popover anchor.
  UIBarButtonItemPtr buttonItem() const { return buttonItem_.lock(); }
  void setButtonItem(const UIBarButtonItemPtr& item) { buttonItem_ = item; }
  // The screen the targets present from.
  UIViewControllerPtr activeController() const { return activeController_.lock(); }
  void setActiveController(const UIViewControllerPtr& controller) { activeController_ = controller; }
  std::weak_ptr<SVSharingManagerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SVSharingManagerDelegate> d) { delegate_ = std::move(d); }

 private:
  std::optional<URL> fileURL_;
  std::optional<std::vector<URL>> files_;
  std::optional<std::vector<long>> pagesToSend_;
  bool pageShareMode_ = false;
  bool isBackupExport_ = false;
  std::weak_ptr<UIBarButtonItem> buttonItem_;
  std::weak_ptr<UIViewController> activeController_;
  std::weak_ptr<SVSharingManagerDelegate> delegate_;
};
