// Skanvo/browser/SVDocumentItemCell.h — the document list's cell: first-page preview, page
// count, modification date, password lock, shared mark and cloud (upload status) icon.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/NSDate.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

class SVDocumentItemCell;
using SVDocumentItemCellPtr = std::shared_ptr<SVDocumentItemCell>;

// Use on the main queue. Setters change what the cell shows; the owner calls setNeedsLayout /
// layoutIfNeeded afterwards.
class SVDocumentItemCell : public UICollectionViewCell {
 public:
  explicit SVDocumentItemCell(CGRect frame = CGRectZero);

  UIImagePtr preview() const { return previewView_->image(); }
  void setPreview(UIImagePtr image);
  long numPages() const { return numPages_; }
  // Shows the count under the preview.
  void setNumPages(long count);
  bool passwordProtected() const { return passwordProtected_; }
  // Shows the lock mark.
  void setPasswordProtected(bool value);
  bool isShared() const { return isShared_; }
  // Shows the shared mark.
  void setIsShared(bool value);
  bool showCloudIcon() const { return showCloudIcon_; }
  // Shows or hides the cloud icon.
  void setShowCloudIcon(bool value);
  const std::optional<NSDate>& modified() const { return modified_; }
  // Shows the date (medium date style) under the name; nothing for nullopt.
  void setModified(std::optional<NSDate> date);
  int uploadStatus() const { return uploadStatus_; }
  // Colours the cloud icon for an upload summary code: 0 none (grey), 1 successful (green), 2
  // pending (blue), 4 sign-in or folder problem and 5 other error (red); other codes count as 0.
  void updateUploadStatusImage(int code);

  // The list entry the cell shows now; an entry that finishes work later fills the cell only
  // while it is still the one shown (cells are reused for other entries).
  std::shared_ptr<const void> representedObject() const { return representedObject_.lock(); }
  void setRepresentedObject(std::weak_ptr<const void> object) { representedObject_ = std::move(object); }

  // Forgets the entry shown and the shown values.
  void prepareForReuse() override;
  // Preview on top (square), then the date and page count, marks at the preview's corners.
  void layoutSubviews() override;

  UIImageView* previewView() const { return previewView_.get(); }
  UILabel* pagesLabel() const { return pagesLabel_.get(); }
  UILabel* modifiedLabel() const { return modifiedLabel_.get(); }
  UIView* lockView() const { return lockView_.get(); }
  UIView* sharedView() const { return sharedView_.get(); }
  UIView* cloudView() const { return cloudView_.get(); }

 private:
  UIImageViewPtr previewView_;
  UILabelPtr pagesLabel_;
  UILabelPtr modifiedLabel_;
  UIViewPtr lockView_;
  UIViewPtr sharedView_;
  UIViewPtr cloudView_;
  long numPages_ = 0;
  bool passwordProtected_ = false;
  bool isShared_ = false;
  bool showCloudIcon_ = false;
  std::optional<NSDate> modified_;
  int uploadStatus_ = 0;
  std::weak_ptr<const void> representedObject_;
};
