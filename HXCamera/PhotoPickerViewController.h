// HXCamera/PhotoPickerViewController.h — the camera's multi-select photo-library screen: the
// photo picker configured for the scanner (no camera cell, no live photos or videos, Import as
// done title, the column count of the device), the navigation colours of the CameraConfig and
// a compact square grid 2 points apart.
#pragma once

#include <memory>

#include "HXCamera/CameraConfig.h"
#include "platform/photosui/SKPhotoPickerViewController.h"

class PhotoPickerViewController;
using PhotoPickerViewControllerPtr = std::shared_ptr<PhotoPickerViewController>;

class PhotoPickerViewController : public SKPhotoPickerViewController {
 public:
  explicit PhotoPickerViewController(CameraConfigPtr cameraConfig);
  // Archives are not supported: stops the program.
  [[noreturn]] static void initWithCoder();

  const CameraConfigPtr& cameraConfig() const { return cameraConfig_; }
  CGFloat spacingBetweenItems() const { return spacingBetweenItems_; }

  // The base's loading, then the bar tint and the title and subtitle colours of cameraConfig.
  void viewDidLoad() override;

  // Square items: (grid width − (columns − 1) × spacing) / columns, columns read from the
  // configuration on every call; spacing 2 between lines and items.
  std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                   UICollectionViewLayout& layout,
                                                                   const NSIndexPath& ip) override;
  std::optional<CGFloat> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView& cv,
                                                                                 UICollectionViewLayout& layout,
                                                                                 long section) override;
  std::optional<CGFloat> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
      UICollectionView& cv, UICollectionViewLayout& layout, long section) override;

 private:
  CGFloat spacingBetweenItems_ = 2;
  CameraConfigPtr cameraConfig_;
};
