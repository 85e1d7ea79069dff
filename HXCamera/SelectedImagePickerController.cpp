// HXCamera/SelectedImagePickerController.cpp — see SelectedImagePickerController.h.
#include "HXCamera/SelectedImagePickerController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "HXCamera/CameraViewController.h"
#include "HXCamera/HXCameraConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Runs a picker screen that shows the images already chosen above the photo library. The image
// stack is the shared state: while it holds images, section 0 shows them and the library is
// section 1; when it is empty, the library moves up to section 0. Library picks are turned into
// assets and appended to the stack, a drag reorders it, and a badge tap removes from it. Imports
// and removals have to reach the stack before the grid is told, because the data callbacks answer
// from the stack. Without photo access, one permission cell stands in for the library.
[[noreturn]] void stopForCoder() {
  std::fprintf(stderr, "Fatal error: init(coder:) has not been implemented\n");
  std::abort();
}

bool hasAccess(PHAuthorizationStatus s) { return s == PHAuthorizationStatusAuthorized || s == PHAuthorizationStatusLimited; }

// The badge's cross at 12 × 12 points, redrawn when the icon has another size.
UIImagePtr badgeImage() {
  auto image = Images::clearImage();
  if (!image || (image->size().width == 12 && image->size().height == 12)) return image;
  if (!UIGraphicsBeginImageContextWithOptions({12, 12}, false, UIScreen::mainScreen().scale())) return image;
  image->drawInRect(CGRectMake(0, 0, 12, 12));
  auto redrawn = UIGraphicsGetImageFromCurrentImageContext();
  // The result is read before this call, since ending the context discards it.
  UIGraphicsEndImageContext();
  return redrawn ? redrawn : image;
}

void pinToEdges(const UIViewPtr& view, UIView& container) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  NSLayoutConstraint::activateConstraints({
      view->topAnchor().constraintEqualToAnchor(container.topAnchor()),
      view->leadingAnchor().constraintEqualToAnchor(container.leadingAnchor()),
      view->trailingAnchor().constraintEqualToAnchor(container.trailingAnchor()),
      view->bottomAnchor().constraintEqualToAnchor(container.bottomAnchor()),
  });
  // Constraints take effect at the next layout pass; setting the frame now gives the view its size
  // straight away.
  view->setFrame(container.bounds());
}

}  // namespace

// ---- PhotoCell ----

PhotoCell::PhotoCell(CGRect frame) : SKPhotoCollectionViewCell(frame) {
  setClipsToBounds(true);
  auto image = std::make_shared<UIImageView>();
  image->setContentMode(UIViewContentModeScaleAspectFill);
  setImageView(image);
  pinToEdges(image, *this);
  const auto& badge = clearImageView();
  badge->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(badge);
  NSLayoutConstraint::activateConstraints({
      badge->topAnchor().constraintEqualToAnchorConstant(topAnchor(), 6),
      badge->trailingAnchor().constraintEqualToAnchorConstant(trailingAnchor(), -6),
      badge->widthAnchor().constraintEqualToConstant(20),
      badge->heightAnchor().constraintEqualToConstant(20),
  });
  // Matches the constraints until layout runs: in a 100-point-wide cell x is 100 − 26 = 74, which
  // leaves 6 points after the 20-point badge.
  badge->setFrame(CGRectMake(frame.size.width - 26, 6, 20, 20));
  // Image views ignore touches by default, so without this the tap recogniser would never fire.
  badge->setUserInteractionEnabled(true);
  auto alive = weakTarget();
  clearTap_ = std::make_shared<UITapGestureRecognizer>(alive, [this](UIGestureRecognizer&) {
    if (auto d = photoCellDelegate_.lock()) d->didTapCell(*this);
  });
  badge->addGestureRecognizer(clearTap_);
}

const UIImageViewPtr& PhotoCell::clearImageView() {
  if (!clearImageView_) {
    clearImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
    clearImageView_->setImage(badgeImage());
    clearImageView_->setBackgroundColor(UIColor_System::systemBlueColor());
    clearImageView_->setTintColor(UIColor::whiteColor());
    clearImageView_->setContentMode(UIViewContentModeCenter);
    clearImageView_->setClipsToBounds(true);
    // Half of the 20-point side, which turns the square badge into a circle.
    clearImageView_->layer()->setCornerRadius(10);
  }
  return clearImageView_;
}

void PhotoCell::prepareForReuse() {
  SKPhotoCollectionViewCell::prepareForReuse();
  if (imageView()) {
    // Drops the old picture so that a reused cell doesn't show it while the next thumbnail is
    // loading.
    imageView()->setImage(nullptr);
    imageView()->setContentMode(UIViewContentModeScaleAspectFill);
  }
}

// ---- PhotosPermissionCell ----

PhotosPermissionCell::PhotosPermissionCell(CGRect frame) : SKPhotoCollectionViewCell(frame) {
  setClipsToBounds(true);
  auto image = std::make_shared<UIImageView>();
  image->setContentMode(UIViewContentModeScaleAspectFit);
  image->setImage(Images::bundleImage("photo.on.rectangle"));
  image->setTintColor(UIColor::lightGrayColor());
  setImageView(image);
  image->setTranslatesAutoresizingMaskIntoConstraints(false);
  NSLayoutConstraint::activateConstraints({
      image->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      image->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
      image->widthAnchor().constraintEqualToAnchorMultiplier(widthAnchor(), 0.8),
      image->heightAnchor().constraintEqualToAnchor(widthAnchor()),
  });
  // Centres the icon before layout runs: a 100 × 120 cell gives x = 10, y = 10, width 80 and
  // height 100.
  image->setFrame(CGRectMake(frame.size.width * 0.1, (frame.size.height - frame.size.width) / 2, frame.size.width * 0.8,
                             frame.size.width));
}

// ---- HeaderView ----

HeaderView::HeaderView(CGRect frame) : UICollectionReusableView(frame) {
  const auto& l = label();
  l->setFont(UIFont::boldSystemFontOfSize(17));
  l->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(l);
  NSLayoutConstraint::activateConstraints({
      l->leadingAnchor().constraintEqualToAnchorConstant(leadingAnchor(), defaultSpacing * 0.5),
      l->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
  });
}

const UILabelPtr& HeaderView::label() {
  if (!label_) label_ = std::make_shared<UILabel>();
  return label_;
}

// ---- SelectedImagePickerController ----

SelectedImagePickerController::SelectedImagePickerController(ImageStackPtr imageStack, CameraConfigPtr cameraConfig)
    : PhotoPickerViewController(cameraConfig), imageStack_(std::move(imageStack)), cameraConfig_(std::move(cameraConfig)) {
  // The shorter screen side is used so that the thumbnail size doesn't depend on orientation: 390
  // × 844 with 3 columns gives 130-point squares.
  CGRect screen = UIScreen::mainScreen().bounds();
  CGFloat side = std::min(screen.size.width, screen.size.height) / CGFloat(imagePickerColumns());
  thumbnailSize_ = {side, side};
  // Runs after the base constructor, which has just set the import title; with nothing picked yet,
  // the button stands for processing the stack.
  mutableConfigure().doneTitle = Strings::process();
}

void SelectedImagePickerController::initWithCoder() { stopForCoder(); }

void SelectedImagePickerController::viewDidLoad() {
  PhotoPickerViewController::viewDidLoad();
  auto* cv = collectionView();
  cv->registerClassForSupplementaryViewOfKindWithReuseIdentifier<HeaderView>(UICollectionElementKindSectionHeader,
                                                                             headerIdentifier);
  cv->registerClassForCellWithReuseIdentifier<PhotoCell>(photoCellIdentifier);
  cv->registerClassForCellWithReuseIdentifier<PhotosPermissionCell>(photosPermissionCellIdentifier);
  // The recogniser is held by this object, so a strong capture would form a cycle and keep the
  // controller alive.
  std::weak_ptr<SelectedImagePickerController> weak = sharedAs<SelectedImagePickerController>();
  longPress_ = std::make_shared<UILongPressGestureRecognizer>(weakTarget(), [weak](UIGestureRecognizer& g) {
    if (auto self = weak.lock()) self->handleLongTapGesture(static_cast<UILongPressGestureRecognizer&>(g));
  });
  cv->addGestureRecognizer(longPress_);
  titleLabel()->setTextColor(cameraConfig_->navigationTitleColor().value_or(UIColor::blackColor()));
  handleNoAlbumPermissions = [weak](SKPhotoPickerViewController&) {
    if (auto self = weak.lock()) self->indicator()->stopAnimating();
  };
  doneButton()->setTitleForState(configure().doneTitle, UIControlStateNormal);
  updateDoneButtonEnabled();
}

long SelectedImagePickerController::numberOfSectionsInCollectionView(UICollectionView&) {
  // Checked here because the section count is requested before items and cells, which depend on
  // the flag. This code only ever turns the flag on.
  if (hasAccess(PHPhotoLibrary::authorizationStatus())) photoAccessEnabled_ = true;
  return imageStack_->assets().empty() ? 1 : 2;
}

long SelectedImagePickerController::collectionViewNumberOfItemsInSection(UICollectionView&, long section) {
  if (section == 0 && !imageStack_->assets().empty()) return long(imageStack_->assets().size());
  // Everything else is the library, whatever its index; without access its one item is the
  // permission cell.
  return photoAccessEnabled_ ? libraryNumberOfItems() : 1;
}

UICollectionViewCellPtr SelectedImagePickerController::collectionViewCellForItemAtIndexPath(UICollectionView& cv,
                                                                                            const NSIndexPath& ip) {
  if (ip.section == 0 && !imageStack_->assets().empty()) {
    auto cell = std::static_pointer_cast<PhotoCell>(cv.dequeueReusableCellWithReuseIdentifierForIndexPath(photoCellIdentifier, ip));
    cell->setPhotoCellDelegate(std::static_pointer_cast<PhotoCellProtocol>(sharedAs<SelectedImagePickerController>()));
    auto asset = imageStack_->assets().at(size_t(ip.item()));
    cell->setPhotoAsset(asset);
    std::weak_ptr<PhotoCell> weakCell = cell;
    // The callback may run after the cell has gone or moved on to another image, so it holds the
    // cell weakly and keeps the asset for the identity check.
    asset->resolveAsset(thumbnailSize_, [weakCell, asset](UIImagePtr image) {
      auto cell = weakCell.lock();
      // A cell reused for another image keeps that image's thumbnail.
      if (!image || !cell || cell->photoAsset() != asset || !cell->imageView()) return;
      auto view = cell->imageView();
      view->setImage(image);
      view->setAlpha(0);
      UIView::animateWithDurationAnimations(0.2, [view] { view->setAlpha(1); });
    });
    return cell;
  }
  if (!photoAccessEnabled_) return cv.dequeueReusableCellWithReuseIdentifierForIndexPath(photosPermissionCellIdentifier, ip);
  return libraryCellForItemAtIndexPath(cv, ip);
}

std::optional<CGSize> SelectedImagePickerController::collectionViewLayoutReferenceSizeForHeaderInSection(
    UICollectionView& cv, UICollectionViewLayout&, long section) {
  // With an empty stack the library is the only section and gets no header, so its title appears
  // only once there are selected images to separate it from.
  if (section == 0 && imageStack_->assets().empty()) return CGSize{0, 0};
  return CGSize{cv.frame().size.width, 44};
}

UICollectionReusableViewPtr SelectedImagePickerController::collectionViewViewForSupplementaryElementOfKindAtIndexPath(
    UICollectionView& cv, const std::string& kind, const NSIndexPath& ip) {
  auto header = std::static_pointer_cast<HeaderView>(
      cv.dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(kind, headerIdentifier, ip));
  const auto& label = header->label();
  label->setTextColor(cameraConfig_->collectionViewHeaderTextColor().value_or(UIColor::blackColor()));
  label->setText(ip.section == 0 && !imageStack_->assets().empty() ? Strings::selected() : Strings::photoLibrary());
  return header;
}

void SelectedImagePickerController::collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  if (ip.section == 0 && !imageStack_->assets().empty()) {
    // Images in the stack can't be picked again; they leave by their badge and move by a long
    // press.
    cv.deselectItemAtIndexPathAnimated(ip, false);
    return;
  }
  if (photoAccessEnabled_) {
    librarySelectItemAtIndexPath(cv, ip);
    return;
  }
  cv.deselectItemAtIndexPathAnimated(ip, false);
  // Denied and restricted access can't be asked for again from inside the app, so those show an
  // alert; only an undecided status leads to the system prompt.
  switch (PHPhotoLibrary::authorizationStatus()) {
    case PHAuthorizationStatusDenied:
      CameraViewController::photoAccessDeniedAlert(sharedAs<UIViewController>(), PHAuthorizationStatusDenied);
      break;
    case PHAuthorizationStatusRestricted:
      CameraViewController::photoAccessDeniedAlert(sharedAs<UIViewController>(), PHAuthorizationStatusRestricted);
      break;
    case PHAuthorizationStatusNotDetermined:
      requestAccessFromPermissionCell();
      break;
    default:
      break;
  }
}

void SelectedImagePickerController::requestAccessFromPermissionCell() {
  std::weak_ptr<SelectedImagePickerController> weak = sharedAs<SelectedImagePickerController>();
  PHPhotoLibrary::requestAuthorization([weak](PHAuthorizationStatus answer) {
    if (!hasAccess(answer)) return;
    // The answer may arrive on a background queue, while the grid must be changed on the main one.
    // The weak pointer is locked only after the hop, as the screen may be gone by then.
    DispatchQueue::main()->async([weak] {
      auto self = weak.lock();
      if (!self) return;
      // The flag has to be set before the reload, which asks for the item count again and would
      // otherwise get the permission cell.
      self->photoAccessEnabled_ = true;
      self->collectionView()->reloadSections({self->librarySection()});
    });
  });
}

bool SelectedImagePickerController::collectionViewCanMoveItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) {
  return ip.section == 0 && !imageStack_->assets().empty();
}

void SelectedImagePickerController::collectionViewMoveItemAtIndexPathToIndexPath(UICollectionView&,
                                                                                 const NSIndexPath& source,
                                                                                 const NSIndexPath& destination) {
  auto& assets = imageStack_->assets();
  if (source.item() < 0 || size_t(source.item()) >= assets.size()) return;
  auto moved = assets[size_t(source.item())];
  // The destination counts positions after the removal: moving item 0 of A, B, C, D to 2 leaves B,
  // C, D and gives B, C, A, D.
  assets.erase(assets.begin() + source.item());
  size_t to = std::min(size_t(std::max(0L, destination.item())), assets.size());
  assets.insert(assets.begin() + long(to), moved);
  // Sent once, after the list is whole again, so that observers don't see it with the moved image
  // missing.
  NSNotificationCenter::defaultCenter().postNotificationName(ImageStack::Notifications::stackDidReload, imageStack_);
}

void SelectedImagePickerController::handleLongTapGesture(UILongPressGestureRecognizer& gesture) {
  auto* cv = collectionView();
  switch (gesture.state()) {
    case UIGestureRecognizerStateBegan:
      if (auto ip = cv->indexPathForItemAtPoint(gesture.locationInView(cv))) cv->beginInteractiveMovementForItemAtIndexPath(*ip);
      break;
    case UIGestureRecognizerStateChanged:
      cv->updateInteractiveMovementTargetPosition(gesture.locationInView(cv));
      break;
    case UIGestureRecognizerStateEnded:
      cv->endInteractiveMovement();
      break;
    default:
      // Cancelled and failed gestures put the item back where it was.
      cv->cancelInteractiveMovement();
      break;
  }
}

void SelectedImagePickerController::updateDoneButtonEnabled() {
  if (doneButton()) doneButton()->setEnabled(!selectedAssets().empty() || !imageStack_->assets().empty());
}

void SelectedImagePickerController::selectedAssetsDidChange() {
  PhotoPickerViewController::selectedAssetsDidChange();
  if (!doneButton()) return;
  // The title follows what a tap will do: with picks it imports them into the stack, without picks
  // it finishes.
  doneButton()->setTitleForState(selectedAssets().empty() ? Strings::process() : Strings::importString(),
                                 UIControlStateNormal);
  updateDoneButtonEnabled();
}

void SelectedImagePickerController::doneButtonTap() {
  const auto& selection = selectedAssets();
  if (selection.empty()) {
    // Nothing new is picked, so the list is empty; images imported earlier are in the stack.
    if (auto d = delegate().lock()) d->photoPickerDidFinishPickingPHAssets(*this, {});
    return;
  }
  std::vector<PhotoAssetPtr> added;
  // Entries without a library asset are skipped, so fewer images than picks may be added.
  for (const auto& entry : selection)
    if (entry.phAsset) added.push_back(std::make_shared<PhotoAsset>(entry.phAsset));
  auto& assets = imageStack_->assets();
  size_t before = assets.size();
  std::vector<NSIndexPath> inserted;
  // Paths continue after the existing images: with 2 in the stack and 3 added, the new items are
  // 2, 3 and 4.
  for (size_t i = 0; i < added.size(); ++i) inserted.push_back(NSIndexPath::indexPathForItemInSection(long(before + i), 0));
  assets.insert(assets.end(), added.begin(), added.end());
  NSNotificationCenter::defaultCenter().postNotificationName(ImageStack::Notifications::stackDidReload, imageStack_);
  auto* cv = collectionView();
  bool sectionAppears = before == 0 && !assets.empty();
  // Section and items go in as one update, after the stack has grown, because the grid checks its
  // counts against the data source when the batch ends.
  cv->performBatchUpdatesCompletion([&] {
    if (sectionAppears) cv->insertSections({0});
    if (!inserted.empty()) cv->insertItemsAtIndexPaths(inserted);
  }, nullptr);
  for (const auto& cell : cv->visibleCells())
    if (auto photo = std::dynamic_pointer_cast<SKPhotoCollectionViewCell>(cell)) photo->setSelectedAsset(false);
  setSelectedAssets({});
}

void SelectedImagePickerController::didTapCell(PhotoCell& cell) {
  auto* cv = collectionView();
  // Looked up at tap time, since drags and removals change a cell's position.
  auto ip = cv->indexPathForCell(&cell);
  auto& assets = imageStack_->assets();
  if (!ip || ip->section != 0 || assets.empty()) return;
  if (ip->item() < 0 || size_t(ip->item()) >= assets.size()) return;
  // Dropped first so that the counts agree with the deletion that follows.
  imageStack_->dropAsset(assets[size_t(ip->item())]);
  // Removing the last image takes the whole section away, since the section count falls from 2 to
  // 1; with 3 images one item goes and both sections stay.
  if (!imageStack_->assets().empty()) cv->deleteItemsAtIndexPaths({*ip});
  else cv->deleteSections({0});
  updateDoneButtonEnabled();
}
