// platform/photosui/UIImagePickerController.cpp — see UIImagePickerController.h.
#include "platform/photosui/UIImagePickerController.h"

#include <filesystem>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/photosui/SKPhotoPickerViewController.h"
#include "platform/uikit/UIScreen.h"

// The library grid shown as the picker's root screen.
class UIImagePickerController::Grid : public UIViewController,
                                      public UICollectionViewDataSource,
                                      public UICollectionViewDelegate {
 public:
  // Keeps a raw pointer back to the picker that holds this grid in grid_. A shared pointer here
  // would form a cycle and neither would be freed.
  explicit Grid(UIImagePickerController* owner) : owner_(owner) {}
  std::vector<PHAssetPtr> assets;
  bool loaded = false;
  UICollectionViewPtr collectionView;

  // Reads the library once. Both viewDidLoad and the picker's assets() come through here, so
  // whichever runs first fixes the list, and a cell's item index and an index into assets() mean
  // the same photo. Photos added or removed later don't change it.
  void loadAssets() {
    if (loaded) return;
    loaded = true;
    assets = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
  }
  void loadView() override {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    CGRect b = UIScreen::mainScreen().bounds();
    // Four columns with three 1-point gaps between them: a width of 375 gives (375 - 3) / 4 = 93
    // points a side.
    CGFloat side = (b.size.width - 3) / 4;
    layout->setItemSize({side, side});
    layout->setMinimumInteritemSpacing(1);
    layout->setMinimumLineSpacing(1);
    collectionView = std::make_shared<UICollectionView>(b, layout);
    collectionView->registerClassForCellWithReuseIdentifier<SKPhotoCollectionViewCell>("Photo");
    setView(collectionView);
  }
  void viewDidLoad() override {
    loadAssets();
    collectionView->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(sharedAs<Grid>()));
    collectionView->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(sharedAs<Grid>()));
    setTitle("Photos");
  }
  long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return long(assets.size()); }
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override {
    // The cast relies on loadView having registered SKPhotoCollectionViewCell under "Photo";
    // change the class or the identifier in both places.
    auto cell = std::static_pointer_cast<SKPhotoCollectionViewCell>(
        cv.dequeueReusableCellWithReuseIdentifierForIndexPath("Photo", ip));
    auto asset = assets.at(size_t(ip.item()));
    // Set before the image is requested, because the handler compares against it to tell whether
    // the cell still shows this photo.
    cell->setAsset(asset);
    std::weak_ptr<SKPhotoCollectionViewCell> weakCell = cell;
    PHImageRequestOptions options;
    PHImageManager::defaultManager().requestImageForAsset(
        asset, cell->bounds().size, PHImageContentModeAspectFill, options,
        [weakCell, asset](UIImagePtr image, const PlistDictionary&) {
          DispatchQueue::main()->async([weakCell, asset, image] {
            auto cell = weakCell.lock();
            // The cell may be gone, or reused for another photo, by the time the image arrives; a
            // late image for the old photo is dropped.
            if (cell && image && cell->asset() == asset) cell->imageView()->setImage(image);
          });
        });
    return cell;
  }
  // A tap takes the same path as simulatePickAssetAtIndex, so the delegate gets the same info
  // either way.
  void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override {
    owner_->simulatePickAssetAtIndex(size_t(ip.item()));
  }

 private:
  UIImagePickerController* owner_;  // owns this screen
};

UIImagePickerController::UIImagePickerController() {}

// The grid has to be the root screen before the navigation controller builds its view.
void UIImagePickerController::loadView() {
  ensureGrid();
  UINavigationController::loadView();
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
  return type == UIImagePickerControllerSourceTypePhotoLibrary || type == UIImagePickerControllerSourceTypeSavedPhotosAlbum;
}

// A refused type leaves the earlier one in place. Both accepted types show the same grid, since
// loadAssets doesn't look at the source type.
void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType type) {
  if (!isSourceTypeAvailable(type)) {
    SK_LOG_ERROR("image picker source {} is not available on this machine", int(type));
    return;
  }
  sourceType_ = type;
}

void UIImagePickerController::ensureGrid() {
  if (grid_) return;
  grid_ = std::make_shared<Grid>(this);
  setViewControllers({grid_});
}

// Reads the list without loading the grid's view. The reference points into the grid, so it is
// good for as long as the picker lives.
const std::vector<PHAssetPtr>& UIImagePickerController::assets() {
  ensureGrid();
  grid_->loadAssets();
  return grid_->assets;
}

UICollectionView* UIImagePickerController::collectionView() {
  ensureGrid();
  // The collection view is created in the grid's loadView and would still be null without this.
  grid_->loadViewIfNeeded();
  return grid_->collectionView.get();
}

bool UIImagePickerController::simulatePickAssetAtIndex(size_t index) {
  const auto& list = assets();
  if (index >= list.size()) return false;
  const auto& asset = list[index];
  PlistDictionary info;
  info[UIImagePickerControllerMediaType] = std::string("public.image");
  info[UIImagePickerControllerPHAssetIdentifier] = asset->localIdentifier();
  std::error_code ec;
  // The error_code overload returns false for a missing or unreadable path instead of throwing, so
  // the pick goes ahead without a URL.
  if (std::filesystem::is_regular_file(asset->filePath(), ec))
    info[UIImagePickerControllerImageURL] = URL::fileURLWithPath(asset->filePath().string());
  if (auto d = delegate_.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  // True means the index was valid, even if the delegate has gone and nobody was told.
  return true;
}

void UIImagePickerController::simulateCancel() {
  if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
}
