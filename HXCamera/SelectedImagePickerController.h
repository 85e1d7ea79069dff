// HXCamera/SelectedImagePickerController.h — the batch screen: the images of the current batch
// ("Selected", the shared ImageStack in stack order) above the photo-library grid ("Photo
// Library"). The user reorders the batch by long-press and drag, removes an image with its
// badge, imports picked library photos into the batch ("Import"), or ends the batch
// ("Process", reported to the delegate with an empty asset list). While photo access is missing
// a placeholder cell stands for the library. Every change goes to the stack at once and stays
// after the screen closes. The picker never dismisses itself. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "HXCamera/CameraConfig.h"
#include "HXCamera/ImageStack.h"
#include "HXCamera/PhotoAsset.h"
#include "HXCamera/PhotoPickerViewController.h"
#include "platform/uikit/UIGestureRecognizer.h"

class PhotoCell;

// Told when a cell's remove badge is tapped.
class PhotoCellProtocol {
 public:
  virtual ~PhotoCellProtocol() = default;
  virtual void didTapCell(PhotoCell& cell) = 0;
};

// A cell of the Selected section: the image (aspect fill) with a round remove badge.
class PhotoCell : public SKPhotoCollectionViewCell {
 public:
  explicit PhotoCell(CGRect frame);
  std::weak_ptr<PhotoCellProtocol> photoCellDelegate() const { return photoCellDelegate_; }
  void setPhotoCellDelegate(std::weak_ptr<PhotoCellProtocol> d) { photoCellDelegate_ = std::move(d); }
  const PhotoAssetPtr& photoAsset() const { return photoAsset_; }
  void setPhotoAsset(PhotoAssetPtr a) { photoAsset_ = std::move(a); }
  // The remove badge (made on first use) and its tap recogniser.
  const UIImageViewPtr& clearImageView();
  const std::shared_ptr<UITapGestureRecognizer>& clearTapRecognizer() const { return clearTap_; }
  void prepareForReuse() override;

 private:
  std::weak_ptr<PhotoCellProtocol> photoCellDelegate_;
  PhotoAssetPtr photoAsset_;
  UIImageViewPtr clearImageView_;
  std::shared_ptr<UITapGestureRecognizer> clearTap_;
};

// The placeholder for the library while photo access is missing.
class PhotosPermissionCell : public SKPhotoCollectionViewCell {
 public:
  explicit PhotosPermissionCell(CGRect frame);
};

// A section header with one label.
class HeaderView : public UICollectionReusableView {
 public:
  explicit HeaderView(CGRect frame);
  // Made on first use.
  const UILabelPtr& label();

 private:
  UILabelPtr label_;
};

class SelectedImagePickerController : public PhotoPickerViewController, public PhotoCellProtocol {
 public:
  static constexpr const char* photoCellIdentifier = "PhotoCell";
  static constexpr const char* photosPermissionCellIdentifier = "PhotosPermissionCell";
  static constexpr const char* headerIdentifier = "Header";

  // The picker over `imageStack` (shared with the camera screen) with the done title "Process".
  SelectedImagePickerController(ImageStackPtr imageStack, CameraConfigPtr cameraConfig);
  [[noreturn]] static void initWithCoder();

  const ImageStackPtr& imageStack() const { return imageStack_; }
  bool photoAccessEnabled() const { return photoAccessEnabled_; }
  // The smaller screen side divided by the column count, both ways.
  CGSize thumbnailSize() const { return thumbnailSize_; }
  const std::shared_ptr<UILongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

  void viewDidLoad() override;

  long numberOfSectionsInCollectionView(UICollectionView& collectionView) override;
  long collectionViewNumberOfItemsInSection(UICollectionView& collectionView, long section) override;
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                               const NSIndexPath& indexPath) override;
  UICollectionReusableViewPtr collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      UICollectionView& collectionView, const std::string& kind, const NSIndexPath& indexPath) override;
  std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView& cv,
                                                                            UICollectionViewLayout& layout,
                                                                            long section) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  bool implementsMoveItemAtIndexPath() const override { return true; }
  bool collectionViewCanMoveItemAtIndexPath(UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  void collectionViewMoveItemAtIndexPathToIndexPath(UICollectionView& collectionView, const NSIndexPath& source,
                                                    const NSIndexPath& destination) override;

  // Import (library photos picked) or Process (none picked: the delegate is told with no assets).
  void doneButtonTap() override;
  // Done title and enabled state follow the selection and the stack.
  void selectedAssetsDidChange() override;
  // The long press: begin, move and end (or cancel) the drag of a Selected image.
  void handleLongTapGesture(UILongPressGestureRecognizer& gesture);
  // The remove badge of `cell`.
  void didTapCell(PhotoCell& cell) override;

 private:
  long librarySection() const { return imageStack_->assets().empty() ? 0 : 1; }
  void updateDoneButtonEnabled();
  void requestAccessFromPermissionCell();

  ImageStackPtr imageStack_;
  CameraConfigPtr cameraConfig_;
  bool photoAccessEnabled_ = false;
  CGSize thumbnailSize_;
  std::shared_ptr<UILongPressGestureRecognizer> longPress_;
};
