// Skanvo/browser/SVDocumentItemCell.h — one document in the browser: a tile in grid layout
// (preview above, date and name below) or a row in list layout (status icon at the left, date
// and name, preview at the right), with the page-count badge from two pages on, the lock in
// place of the preview of a protected document, the selection frame in edit mode and the cloud
// icon of the document's upload status.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Skanvo/browser/SVCornerBadge.h"
#include "platform/base/NSDate.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

class SVDocumentItemCell;
using SVDocumentItemCellPtr = std::shared_ptr<SVDocumentItemCell>;

// Taps on a tile; both optional (empty defaults).
class SVDocumentItemCellDelegate {
 public:
  virtual ~SVDocumentItemCellDelegate() = default;
  virtual void documentItemCellDidClickCloudIcon(SVDocumentItemCell& cell) { (void)cell; }
  virtual void documentItemCellDidClickName(SVDocumentItemCell& cell) { (void)cell; }
};

// The menu actions of a cell, passed on to the collection view's delegate.
enum class SVDocumentItemAction { Delete, Rename, Duplicate };

// The collection view delegate side of the item menu (the browser).
class SVDocumentItemMenuTarget {
 public:
  virtual ~SVDocumentItemMenuTarget() = default;
  virtual void collectionViewPerformActionForItemAtIndexPath(SVDocumentItemAction action, const NSIndexPath& indexPath) = 0;
};

// Use on the main queue. Registered as "SVDocumentItemCell".
class SVDocumentItemCell : public UICollectionViewCell {
 public:
  explicit SVDocumentItemCell(CGRect frame = CGRectZero);

  // cellSizeForGridLayout: grid 120 × 200 (iPad 200 × 330), list 310 × 70 (iPad 728 × 120).
  static CGSize cellSizeForGridLayout(bool gridLayout);
  // The preview's size, letter-page proportioned: grid 120 × 154.8 (iPad 200 × 258), list
  // 46.512 × 60 (iPad 77.52 × 100).
  static CGSize previewSizeForGridLayout(bool gridLayout);

  const std::string& name() const { return name_; }
  void setName(std::string name);
  UIImagePtr preview() const { return preview_; }
  // Shown unless the document is password protected.
  void setPreview(UIImagePtr image);
  const std::optional<NSDate>& modified() const { return modified_; }
  // The date label: long date style, no time, in the current locale.
  void setModified(std::optional<NSDate> date);
  unsigned long long numPages() const { return numPages_; }
  // Badge and count shown from 2 pages on (plain digits).
  void setNumPages(unsigned long long count);
  bool passwordProtected() const { return passwordProtected_; }
  // True: the lock image "lock-in" tinted documentPreviewLockColor in place of the preview.
  void setPasswordProtected(bool value);
  bool isShared() const { return isShared_; }
  void setIsShared(bool value) { isShared_ = value; }
  bool gridLayout() const { return gridLayout_; }
  // The name accepts taps only in grid layout.
  void setGridLayout(bool value);
  int uploadStatus() const { return uploadStatus_; }
  void setUploadStatus(int status) { uploadStatus_ = status; }
  bool showCloudIcon() const { return showCloudIcon_; }
  void setShowCloudIcon(bool value) { showCloudIcon_ = value; }
  std::shared_ptr<SVDocumentItemCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SVDocumentItemCellDelegate> delegate) { delegate_ = std::move(delegate); }

  // The status icon for `status`: with the cloud icon off and the document shared, "cloud"
  // tinted system blue whatever the status; otherwise 1 "upload-success" green, 2
  // "upload-pending" orange, 3 "connection-error" red, 4 and 5 "account-error" red, anything
  // else no image and the icon hidden. Setting an image shows the icon.
  void updateUploadStatusImage(int status);
  // The name of the icon's image ("" when it has none).
  const std::string& cloudIconImageName() const { return cloudIconImageName_; }

  CGPoint previewCenter() const { return previewView_->center(); }
  CGRect previewBounds() const { return previewView_->bounds(); }

  // Selected: the selection frame (a 2-point pageSelectColor border 4 points outside the preview)
  // becomes the selected background view.
  void setSelected(bool selected) override;
  // Places preview, badge, labels and icon for the layout (see the .cpp for the arithmetic).
  void layoutSubviews() override;
  // Forgets the entry shown; the browser sets every visible property again.
  void prepareForReuse() override;

  // deleteAction:, renameAction:, duplicateAction: — passed to the collection view's delegate
  // with the cell's index path when the cell sits in a collection view whose delegate takes them.
  bool performMenuAction(SVDocumentItemAction action);
  // userClickedCloudIcon: / userClickedNameLabel: — the delegate is told.
  void userClickedCloudIcon();
  void userClickedNameLabel();

  // The list entry the cell shows now; an entry that finishes work later fills the cell only
  // while it is still the one shown (cells are reused for other entries).
  std::shared_ptr<const void> representedObject() const { return representedObject_.lock(); }
  void setRepresentedObject(std::weak_ptr<const void> object) { representedObject_ = std::move(object); }

  UIImageView* previewView() const { return previewView_.get(); }
  SVCornerBadge* cornerView() const { return cornerView_.get(); }
  UILabel* pageCountLabel() const { return pageCountLabel_.get(); }
  UILabel* dateLabel() const { return dateLabel_.get(); }
  UILabel* nameLabel() const { return nameLabel_.get(); }
  UIView* containerView() const { return containerView_.get(); }
  UIView* labelContainerView() const { return labelContainerView_.get(); }
  UIImageView* cloudIconView() const { return cloudIconView_.get(); }
  UIView* selectedView();
  // Taps on the name (grid layout only) and the icon as the user makes them.
  bool simulateTapOnName();
  bool simulateTapOnCloudIcon();

 private:
  void showPreviewOrLock();

  UIImageViewPtr previewView_;
  SVCornerBadgePtr cornerView_;
  UILabelPtr pageCountLabel_;
  UILabelPtr dateLabel_;
  UILabelPtr nameLabel_;
  UIViewPtr containerView_;
  UIViewPtr labelContainerView_;
  UIImageViewPtr cloudIconView_;
  UIViewPtr selectedView_;
  std::shared_ptr<class UITapGestureRecognizer> nameTap_;
  std::shared_ptr<class UITapGestureRecognizer> iconTap_;

  std::string name_;
  UIImagePtr preview_;
  std::optional<NSDate> modified_;
  unsigned long long numPages_ = 0;
  bool passwordProtected_ = false;
  bool isShared_ = false;
  bool gridLayout_ = true;
  int uploadStatus_ = 0;
  bool showCloudIcon_ = false;
  std::string cloudIconImageName_;
  std::weak_ptr<SVDocumentItemCellDelegate> delegate_;
  std::weak_ptr<const void> representedObject_;
};
