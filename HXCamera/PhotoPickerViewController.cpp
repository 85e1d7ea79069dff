// HXCamera/PhotoPickerViewController.cpp — see PhotoPickerViewController.h.
#include "HXCamera/PhotoPickerViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "HXCamera/HXCameraConstants.h"

// Sets up the multi-select library screen in two stages. Construction copies the base picker's
// configuration, changes the fields the scanner cares about and stores the copy back; loading then
// colours the bar and titles from the camera configuration. During layout the size callback reads
// the column count back from that configuration, while both spacing callbacks return the same
// member the size calculation uses, so cells and gaps fill the width together.
PhotoPickerViewController::PhotoPickerViewController(CameraConfigPtr cameraConfig)
    : cameraConfig_(std::move(cameraConfig)) {
  SKPhotoPickerConfigure c = configure();
  c.tapHereToChange = Strings::tapHereToChange();
  c.cancelTitle = Strings::cancel();
  c.doneTitle = Strings::importString();
  c.usedCameraButton = false;
  c.allowedLivePhotos = false;
  c.allowedVideo = false;
  c.numberOfColumn = imagePickerColumns();
  c.supportedInterfaceOrientations = isTablet() ? unsigned(UIInterfaceOrientationMaskAll)
                                                : unsigned(UIInterfaceOrientationMaskPortrait);
  setConfigure(std::move(c));
}

void PhotoPickerViewController::initWithCoder() {
  std::fprintf(stderr, "Fatal error: init(coder:) has not been implemented\n");
  std::abort();
}

void PhotoPickerViewController::viewDidLoad() {
  SKPhotoPickerViewController::viewDidLoad();
  navigationBar()->setBarTintColor(cameraConfig_->navigationBarTintColor());
  // An unset colour gives the label's default.
  titleLabel()->setTextColor(cameraConfig_->navigationTitleColor().value_or(UIColor::blackColor()));
  subTitleLabel()->setTextColor(cameraConfig_->navigationTitleColor().value_or(UIColor::blackColor()));
}

std::optional<CGSize> PhotoPickerViewController::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                                            UICollectionViewLayout&,
                                                                                            const NSIndexPath&) {
  // A column count of zero or less counts as one, which keeps the division below from dividing by
  // zero.
  CGFloat columns = CGFloat(std::max(1L, configure().numberOfColumn));
  // The gaps come off before the split: a 375-point grid with 4 columns leaves 375 − 3 × 2 = 369,
  // so each side is 92.25.
  CGFloat side = (cv.frame().size.width - (columns - 1) * spacingBetweenItems_) / columns;
  return CGSize{side, side};
}

std::optional<CGFloat> PhotoPickerViewController::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewLayout&, long) {
  return spacingBetweenItems_;
}

std::optional<CGFloat> PhotoPickerViewController::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewLayout&, long) {
  return spacingBetweenItems_;
}
