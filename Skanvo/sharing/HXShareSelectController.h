// Skanvo/sharing/HXShareSelectController.h — the share-target screen: a grouped table of the
// ways to send what the share engine holds, in the share format chosen ("SharingFormat": 0
// package, 1 PDF, 2 JPEG). Each show flag switches one row or section on; all are on when the
// screen is made.
//
// The settings only so far: the rows and what a tap on them does come with the share engine.
#pragma once

#include <memory>
#include <optional>

#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/uikit/UITableViewController.h"

class HXShareSelectController;
using HXShareSelectControllerPtr = std::shared_ptr<HXShareSelectController>;

class HXShareSelectController : public UITableViewController {
 public:
  explicit HXShareSelectController(UITableViewStyle style = UITableViewStyleGrouped) : UITableViewController(style) {}

  std::optional<UIColor> iconTintColor() const { return iconTintColor_; }
  void setIconTintColor(std::optional<UIColor> c) { iconTintColor_ = c; }
  long format() const { return format_; }
  void setFormat(long format) { format_ = format; }
  std::weak_ptr<SVSharingManager> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SVSharingManager> d) { delegate_ = std::move(d); }

  bool showPhotoLibrary() const { return showPhotoLibrary_; }
  void setShowPhotoLibrary(bool v) { showPhotoLibrary_ = v; }
  bool showEmailSelf() const { return showEmailSelf_; }
  void setShowEmailSelf(bool v) { showEmailSelf_ = v; }
  bool showFax() const { return showFax_; }
  void setShowFax(bool v) { showFax_ = v; }

 private:
  std::optional<UIColor> iconTintColor_;
  long format_ = 0;
  std::weak_ptr<SVSharingManager> delegate_;
  bool showPhotoLibrary_ = true;
  bool showEmailSelf_ = true;
  bool showFax_ = true;
};
