// platform/photosui/SKPhotoPickerViewController.cpp — see SKPhotoPickerViewController.h.
#include "platform/photosui/SKPhotoPickerViewController.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIScreen.h"

// ---- SKPhotoCollectionViewCell ----

SKPhotoCollectionViewCell::SKPhotoCollectionViewCell(CGRect frame)
    : UICollectionViewCell(frame), imageView_(std::make_shared<UIImageView>()), orderLabel_(std::make_shared<UILabel>()) {
  // Aspect fill lets the photo run past the view's edges, and clipping cuts off what would cover
  // neighbouring cells.
  imageView_->setContentMode(UIViewContentModeScaleAspectFill);
  imageView_->setClipsToBounds(true);
  contentView()->addSubview(imageView_);
  orderLabel_->setHidden(true);
  orderLabel_->setTextAlignment(NSTextAlignment::Center);
  contentView()->addSubview(orderLabel_);
}

// Index 0 puts the new view beneath the order label, so the number stays visible on top of the
// photo. A null view is accepted and leaves the cell without a picture; the other methods check
// for that.
void SKPhotoCollectionViewCell::setImageView(UIImageViewPtr view) {
  if (imageView_) imageView_->removeFromSuperview();
  imageView_ = std::move(view);
  if (imageView_) contentView()->insertSubviewAtIndex(imageView_, 0);
}

// Shows or hides the order label but does not set its number; callers write the text themselves
// when they select a cell.
void SKPhotoCollectionViewCell::setSelectedAsset(bool selected) {
  selectedAsset_ = selected;
  orderLabel_->setHidden(!selected);
}

// Clears the picture so that an old photo doesn't show while the next thumbnail loads. Dropping
// the asset also makes a late thumbnail for the old photo fail the comparison in
// libraryCellForItemAtIndexPath.
void SKPhotoCollectionViewCell::prepareForReuse() {
  UICollectionViewCell::prepareForReuse();
  if (imageView_) imageView_->setImage(nullptr);
  asset_.reset();
  setSelectedAsset(false);
}

void SKPhotoCollectionViewCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  CGRect b = contentView()->bounds();
  // An image view that is positioned by its own constraints keeps its frame; only one using
  // autoresizing is stretched over the cell.
  if (imageView_ && imageView_->translatesAutoresizingMaskIntoConstraints()) imageView_->setFrame(b);
  // The offset of 26 is the label's width of 22 plus a margin of 4. In a cell 100 wide the label
  // spans 74 to 96.
  orderLabel_->setFrame(CGRectMake(CGRectGetMaxX(b) - 26, b.origin.y + 4, 22, 22));
}

// ---- SKPhotoPickerViewController ----

SKPhotoPickerViewController::SKPhotoPickerViewController() = default;
SKPhotoPickerViewController::~SKPhotoPickerViewController() = default;

// Before the view is loaded the labels and buttons don't exist, so the configuration is only
// stored and viewDidLoad applies it. Afterwards the texts change at once, but the assets are not
// fetched again.
void SKPhotoPickerViewController::setConfigure(SKPhotoPickerConfigure c) {
  configure_ = std::move(c);
  if (isViewLoaded()) applyConfigure();
}

UIInterfaceOrientationMask SKPhotoPickerViewController::supportedInterfaceOrientations() const {
  return UIInterfaceOrientationMask(configure_.supportedInterfaceOrientations);
}

// Builds the views by hand with fixed frames taken from the screen size. On a screen 320 wide the
// title spans 80 to 240, Cancel 8 to 78 and Done 242 to 312. Texts are left to applyConfigure.
void SKPhotoPickerViewController::loadView() {
  CGRect screen = UIScreen::mainScreen().bounds();
  auto root = std::make_shared<UIView>(screen);
  root->setBackgroundColor(UIColor::whiteColor());
  navigationBar_ = std::make_shared<UINavigationBar>(CGRectMake(0, 0, screen.size.width, 44));
  titleLabel_ = std::make_shared<UILabel>(CGRectMake(80, 2, screen.size.width - 160, 22));
  titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
  titleLabel_->setTextAlignment(NSTextAlignment::Center);
  subTitleLabel_ = std::make_shared<UILabel>(CGRectMake(80, 24, screen.size.width - 160, 16));
  subTitleLabel_->setFont(UIFont::systemFontOfSize(10));
  subTitleLabel_->setTextAlignment(NSTextAlignment::Center);
  cancelButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  cancelButton_->setFrame(CGRectMake(8, 0, 70, 44));
  doneButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  doneButton_->setFrame(CGRectMake(screen.size.width - 78, 0, 70, 44));
  indicator_ = std::make_shared<UIActivityIndicatorView>();
  indicator_->setFrame(CGRectMake(screen.size.width - 108, 12, 20, 20));
  for (const UIViewPtr& v : std::vector<UIViewPtr>{titleLabel_, subTitleLabel_, cancelButton_, doneButton_, indicator_})
    navigationBar_->addSubview(v);
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // The grid starts below the 44-point bar, and its height is held at zero or more for a very
  // short screen.
  collectionView_ = std::make_shared<UICollectionView>(
      CGRectMake(0, 44, screen.size.width, std::max(0.0, screen.size.height - 44)), layout);
  collectionView_->setAllowsMultipleSelection(false);
  collectionView_->setBackgroundColor(UIColor::whiteColor());
  root->addSubview(collectionView_);
  // Added after the grid, so the bar is drawn over it.
  root->addSubview(navigationBar_);
  setView(root);
}

// The cell class is registered and the texts are set before the grid gets its data source. The
// authorization check comes last because it may reload the grid or call the delegate, which needs
// everything else in place.
void SKPhotoPickerViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  collectionView_->registerClassForCellWithReuseIdentifier<SKPhotoCollectionViewCell>(photoCellIdentifier);
  // The controller owns the buttons, so a strong reference in their actions would form a cycle and
  // keep the controller alive.
  std::weak_ptr<SKPhotoPickerViewController> weakSelf = sharedAs<SKPhotoPickerViewController>();
  cancelButton_->addTargetActionForControlEvents(weakSelf, [weakSelf](UIControl&) {
    if (auto self = weakSelf.lock()) self->cancelButtonTap();
  }, UIControlEventTouchUpInside);
  doneButton_->addTargetActionForControlEvents(weakSelf, [weakSelf](UIControl&) {
    if (auto self = weakSelf.lock()) self->doneButtonTap();
  }, UIControlEventTouchUpInside);
  applyConfigure();
  collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(sharedAs<SKPhotoPickerViewController>()));
  collectionView_->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(sharedAs<SKPhotoPickerViewController>()));
  checkAuthorization();
}

// Needs the views made in loadView, so it may be called only once the view is loaded.
void SKPhotoPickerViewController::applyConfigure() {
  titleLabel_->setText(configure_.defaultCameraRollTitle);
  subTitleLabel_->setText(configure_.tapHereToChange);
  cancelButton_->setTitleForState(configure_.cancelTitle, UIControlStateNormal);
  doneButton_->setTitleForState(configure_.doneTitle, UIControlStateNormal);
}

// Only Denied and Restricted reach the last two lines, where both the callback and the delegate
// are told if they are present.
void SKPhotoPickerViewController::checkAuthorization() {
  auto status = PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited) {
    loadLibrary();
    return;
  }
  // Undecided access is asked for by the screen that shows the picker (or by a subclass), when
  // the user wants the library; the grid loads on the first count after access is granted.
  if (status == PHAuthorizationStatusNotDetermined) return;
  if (handleNoAlbumPermissions) handleNoAlbumPermissions(*this);
  if (auto d = delegate_.lock()) d->photoPickerDidDenyPhotoAccess(*this);
}

void SKPhotoPickerViewController::loadLibrary() {
  // Set before the reload, so that the item count the grid asks for doesn't fetch the library a
  // second time.
  libraryLoaded_ = true;
  indicator_->startAnimating();
  assets_ = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
  if (configure_.allowedVideo) {
    auto videos = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo);
    // Videos follow all the images instead of being merged by time; each group is oldest first.
    // Index paths map straight onto positions in this list.
    assets_.insert(assets_.end(), videos.begin(), videos.end());
  }
  indicator_->stopAnimating();
  collectionView_->reloadData();
}

// The one place where picks are numbered: the position in the list decides, and any order passed
// in is overwritten. Removing the second of three picks turns orders 1, 2, 3 into 1, 2. The
// maximum is not checked here but when the user taps a photo. Marks are updated before
// selectedAssetsDidChange() runs.
void SKPhotoPickerViewController::setSelectedAssets(std::vector<SKPhotoPickerAsset> entries) {
  selected_ = std::move(entries);
  for (size_t i = 0; i < selected_.size(); ++i) selected_[i].selectedOrder = long(i + 1);
  refreshSelectionMarks();
  selectedAssetsDidChange();
}

void SKPhotoPickerViewController::refreshSelectionMarks() {
  // The selection may be set before the view is loaded; cells then get their marks when they are
  // made.
  if (!collectionView_) return;
  // Cells off screen need no update, because libraryCellForItemAtIndexPath sets the mark again
  // when they come back.
  for (const auto& cell : collectionView_->visibleCells()) {
    auto photo = std::dynamic_pointer_cast<SKPhotoCollectionViewCell>(cell);
    if (!photo || !photo->asset()) continue;
    // Assets are compared as pointers, so a pick is marked only if it holds the same object as the
    // cell, not merely the same file name.
    auto it = std::find_if(selected_.begin(), selected_.end(),
                           [&](const SKPhotoPickerAsset& e) { return e.phAsset == photo->asset(); });
    photo->setSelectedAsset(it != selected_.end());
    if (it != selected_.end()) photo->orderLabel()->setText(std::to_string(it->selectedOrder));
  }
}

// The strong reference held by the completion keeps the controller alive until the dismissal has
// ended, so the delegate still gets a valid object. beforeDismiss runs at once, ahead of the
// dismissal.
void SKPhotoPickerViewController::close(std::function<void()> beforeDismiss) {
  auto self = sharedAs<SKPhotoPickerViewController>();
  beforeDismiss();
  dismissViewControllerAnimatedCompletion(true, [self] {
    if (auto d = self->delegate_.lock()) d->photoPickerDidDismiss(*self);
  });
}

void SKPhotoPickerViewController::doneButtonTap() {
  auto d = delegate_.lock();
  std::vector<PHAssetPtr> assets;
  // Entries without a library asset are left out of this list but still go to the delegate in the
  // full list of entries.
  for (const auto& e : selected_)
    if (e.phAsset) assets.push_back(e.phAsset);
  // The question is put before the results are delivered, but it decides only whether the picker
  // closes. The delegate gets the picks even if it answers no, and without a delegate the picker
  // closes.
  bool shouldDismiss = d ? d->photoPickerShouldDismissWithEntries(*this, selected_) : true;
  if (d) {
    d->photoPickerDidFinishPickingEntries(*this, selected_);
    d->photoPickerDidFinishPickingPHAssets(*this, assets);
  }
  if (shouldDismiss) close([] {});
}

void SKPhotoPickerViewController::cancelButtonTap() {
  // Capturing `this` is enough here, because close() calls this block before it returns.
  close([this] {
    if (auto d = delegate_.lock()) d->photoPickerDidCancel(*this);
  });
}

// Counting also loads the library when access was granted after viewDidLoad found it undecided.
// That happens once, and no reload is requested because the grid is already asking for its
// contents. Until access is granted the count is zero, unless assets were loaded earlier.
long SKPhotoPickerViewController::libraryNumberOfItems() {
  if (!libraryLoaded_ && collectionView_) {
    auto status = PHPhotoLibrary::authorizationStatus();
    if (status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited) {
      // Marked as loaded even if the fetch finds nothing, so an empty library isn't scanned again
      // on each count.
      libraryLoaded_ = true;
      assets_ = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
      if (configure_.allowedVideo) {
        auto videos = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo);
        assets_.insert(assets_.end(), videos.begin(), videos.end());
      }
    }
  }
  return long(assets_.size());
}

UICollectionViewCellPtr SKPhotoPickerViewController::libraryCellForItemAtIndexPath(UICollectionView& cv,
                                                                                   const NSIndexPath& ip) {
  auto cell = std::static_pointer_cast<SKPhotoCollectionViewCell>(
      cv.dequeueReusableCellWithReuseIdentifierForIndexPath(photoCellIdentifier, ip));
  // An index outside the list gets a blank cell instead of reading past the end.
  if (ip.item() < 0 || size_t(ip.item()) >= assets_.size()) return cell;
  auto asset = assets_[size_t(ip.item())];
  // Must be set before the image is requested, since the answer is accepted only if the cell still
  // holds this asset.
  cell->setAsset(asset);
  auto it = std::find_if(selected_.begin(), selected_.end(), [&](const SKPhotoPickerAsset& e) { return e.phAsset == asset; });
  cell->setSelectedAsset(it != selected_.end());
  if (it != selected_.end()) cell->orderLabel()->setText(std::to_string(it->selectedOrder));
  std::weak_ptr<SKPhotoCollectionViewCell> weakCell = cell;
  // Caps thumbnails at two pixels per point to limit decoding work: at scale 3 a cell of 100
  // points asks for 200 pixels, not 300.
  double scale = std::min(2.0, UIScreen::mainScreen().scale());
  CGSize size = cell->bounds().size;
  PHImageRequestOptions options;
  options.networkAccessAllowed = true;
  // The options leave the request asynchronous, so the handler runs on a global queue and must
  // move to the main queue before touching views. The weak reference lets the cell go away
  // meanwhile, and a failed request brings no image and changes nothing.
  PHImageManager::defaultManager().requestImageForAsset(
      asset, {size.width * scale, size.height * scale}, PHImageContentModeAspectFill, options,
      [weakCell, asset](UIImagePtr image, const PlistDictionary&) {
        DispatchQueue::main()->async([weakCell, asset, image] {
          auto cell = weakCell.lock();
          // A cell reused for another photo keeps that photo's thumbnail.
          if (cell && image && cell->asset() == asset && cell->imageView()) cell->imageView()->setImage(image);
        });
      });
  return cell;
}

void SKPhotoPickerViewController::librarySelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  // The selection list, not the grid's own selection, says what is picked.
  cv.deselectItemAtIndexPathAnimated(ip, false);
  if (ip.item() < 0 || size_t(ip.item()) >= assets_.size()) return;
  auto asset = assets_[size_t(ip.item())];
  auto it = std::find_if(selected_.begin(), selected_.end(), [&](const SKPhotoPickerAsset& e) { return e.phAsset == asset; });
  // Works on a copy, so the selection itself changes only through setSelectedAssets, which
  // renumbers and redraws it.
  auto entries = selected_;
  if (it != selected_.end()) {
    // The iterator belongs to selected_, so it is turned into an offset before it is used on the
    // copy. Unpicking asks neither the delegate nor the limit.
    entries.erase(entries.begin() + (it - selected_.begin()));
  } else {
    auto d = delegate_.lock();
    // The delegate's refusal comes before the limit, so a refused photo does not also report that
    // the maximum was exceeded.
    if (d && !d->photoPickerCanSelectAsset(*this, asset)) return;
    // With a maximum of 3, the fourth tap is reported and ignored. No maximum means no limit.
    if (configure_.maxSelectedAssets && long(selected_.size()) >= *configure_.maxSelectedAssets) {
      if (d) d->photoPickerDidExceedMaximumNumberOfSelection(*this);
      return;
    }
    // The 0 is only a placeholder; setSelectedAssets gives the entry its real order, last in the
    // list.
    entries.push_back({asset, 0});
  }
  setSelectedAssets(std::move(entries));
}

long SKPhotoPickerViewController::numberOfSectionsInCollectionView(UICollectionView&) { return 1; }

long SKPhotoPickerViewController::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
  return libraryNumberOfItems();
}

UICollectionViewCellPtr SKPhotoPickerViewController::collectionViewCellForItemAtIndexPath(UICollectionView& cv,
                                                                                          const NSIndexPath& ip) {
  return libraryCellForItemAtIndexPath(cv, ip);
}

void SKPhotoPickerViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  librarySelectItemAtIndexPath(cv, ip);
}

std::optional<CGSize> SKPhotoPickerViewController::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                                              UICollectionViewLayout&,
                                                                                              const NSIndexPath&) {
  // At least one column, so a configured 0 cannot cause a division by zero.
  long columns = std::max(1L, configure_.numberOfColumn);
  // Takes out the gaps between columns, then shares the rest: a width of 320 with 3 columns gives
  // (320 - 10) / 3, about 103.3. The 5 must match the spacing between items returned below, or the
  // row would no longer fit the width.
  CGFloat side = (cv.frame().size.width - CGFloat(columns - 1) * 5) / CGFloat(columns);
  return CGSize{side, side};
}

std::optional<CGFloat> SKPhotoPickerViewController::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewLayout&, long) {
  return 5;
}

std::optional<CGFloat> SKPhotoPickerViewController::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewLayout&, long) {
  // The same 5 is subtracted per gap when the cell size is worked out, so change both together.
  return 5;
}
