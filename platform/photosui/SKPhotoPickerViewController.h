// platform/photosui/SKPhotoPickerViewController.h — a multi-select photo-library picker: a
// navigation bar (album title, a hint under it, cancel and done buttons, an activity indicator)
// over a grid of square photo cells. Screens extend it: they may replace the grid's answers
// (calling the base's library answers with their own index paths: the base reads the item
// index alone), the done action, and observe or replace the selection list. Main thread only.
//
// Library access: on loading, the picker reads the photo library's authorisation. Denied or
// restricted access runs the no-album-permission handler and tells the delegate
// (photoPickerDidDenyPhotoAccess); the grid stays empty. Undecided access is left to the screen
// that shows the picker (or a subclass) to ask; the grid loads once access is granted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/Photos.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIViewController.h"

class SKPhotoPickerViewController;

// The picker's settings.
struct SKPhotoPickerConfigure {
  std::string defaultCameraRollTitle = "Recents";  // the album's name in the title
  std::string tapHereToChange = "Tap here to change";
  std::string cancelTitle = "Cancel";
  std::string doneTitle = "Done";
  bool usedCameraButton = true;   // a camera cell at the head of the grid
  bool allowedLivePhotos = true;
  bool allowedVideo = true;
  long numberOfColumn = 3;
  std::optional<long> maxSelectedAssets;  // nullopt: no limit
  unsigned supportedInterfaceOrientations = UIInterfaceOrientationMaskPortrait;
};

// One entry of the selection list.
struct SKPhotoPickerAsset {
  PHAssetPtr phAsset;  // may be null for entries that are not library photos
  long selectedOrder = 0;  // 1-based position in the selection
};

// All optional; the defaults let every asset be selected and the picker close, and do nothing.
class SKPhotoPickerDelegate {
 public:
  virtual ~SKPhotoPickerDelegate() = default;
  // The picker finished with these library assets (selection order).
  virtual void photoPickerDidFinishPickingPHAssets(SKPhotoPickerViewController& picker,
                                                   const std::vector<PHAssetPtr>& assets) {
    (void)picker, (void)assets;
  }
  // The picker finished with these entries.
  virtual void photoPickerDidFinishPickingEntries(SKPhotoPickerViewController& picker,
                                                  const std::vector<SKPhotoPickerAsset>& entries) {
    (void)picker, (void)entries;
  }
  virtual bool photoPickerShouldDismissWithEntries(SKPhotoPickerViewController& picker,
                                                   const std::vector<SKPhotoPickerAsset>& entries) {
    (void)picker, (void)entries;
    return true;
  }
  // The picker has closed itself (done or cancel), after its dismissal.
  virtual void photoPickerDidDismiss(SKPhotoPickerViewController& picker) { (void)picker; }
  virtual void photoPickerDidCancel(SKPhotoPickerViewController& picker) { (void)picker; }
  virtual bool photoPickerCanSelectAsset(SKPhotoPickerViewController& picker, const PHAssetPtr& asset) {
    (void)picker, (void)asset;
    return true;
  }
  virtual void photoPickerDidExceedMaximumNumberOfSelection(SKPhotoPickerViewController& picker) { (void)picker; }
  virtual void photoPickerDidDenyPhotoAccess(SKPhotoPickerViewController& picker) { (void)picker; }
  virtual void photoPickerDidDenyCameraAccess(SKPhotoPickerViewController& picker) { (void)picker; }
};

// A grid cell showing one photo, with a replaceable image view and a selected mark.
class SKPhotoCollectionViewCell : public UICollectionViewCell {
 public:
  explicit SKPhotoCollectionViewCell(CGRect frame = CGRectZero);
  UIImageViewPtr imageView() const { return imageView_; }
  // Replaces the image view (the old one leaves the content view; the new one is added to it).
  void setImageView(UIImageViewPtr view);
  bool selectedAsset() const { return selectedAsset_; }
  virtual void setSelectedAsset(bool selected);
  // The selection-order badge ("1", "2", …), shown while selected.
  UILabel* orderLabel() const { return orderLabel_.get(); }
  // The library asset shown (set by the picker), for late thumbnails.
  const PHAssetPtr& asset() const { return asset_; }
  void setAsset(PHAssetPtr asset) { asset_ = std::move(asset); }
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  UIImageViewPtr imageView_;
  UILabelPtr orderLabel_;
  bool selectedAsset_ = false;
  PHAssetPtr asset_;
};

class SKPhotoPickerViewController : public UIViewController,
                                    public UICollectionViewDataSource,
                                    public UICollectionViewDelegate {
 public:
  static constexpr const char* photoCellIdentifier = "SKPhotoCollectionViewCell";

  SKPhotoPickerViewController();
  ~SKPhotoPickerViewController() override;

  // --- Settings, read and replaced whole or changed in place.
  const SKPhotoPickerConfigure& configure() const { return configure_; }
  SKPhotoPickerConfigure& mutableConfigure() { return configure_; }
  void setConfigure(SKPhotoPickerConfigure c);

  std::weak_ptr<SKPhotoPickerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SKPhotoPickerDelegate> d) { delegate_ = std::move(d); }
  // Run with the picker when photo-library access is missing.
  std::function<void(SKPhotoPickerViewController&)> handleNoAlbumPermissions;

  // --- The screen (nullptr before the view has loaded).
  UINavigationBar* navigationBar() const { return navigationBar_.get(); }
  UILabel* titleLabel() const { return titleLabel_.get(); }
  UILabel* subTitleLabel() const { return subTitleLabel_.get(); }
  UIButton* cancelButton() const { return cancelButton_.get(); }
  UIButton* doneButton() const { return doneButton_.get(); }
  UIActivityIndicatorView* indicator() const { return indicator_.get(); }
  UICollectionView* collectionView() const { return collectionView_.get(); }

  // --- The library shown (image assets, plus videos when allowed), oldest first.
  const std::vector<PHAssetPtr>& libraryAssets() const { return assets_; }

  // --- The selection list.
  const std::vector<SKPhotoPickerAsset>& selectedAssets() const { return selected_; }
  void setSelectedAssets(std::vector<SKPhotoPickerAsset> entries);
  // Called after every change of the selection list; subclasses observe here (call the base).
  virtual void selectedAssetsDidChange() {}

  // --- Actions.
  // The done button. The base tells the delegate (should-dismiss, the entries, the assets) and,
  // when it may, closes the picker; the delegate hears photoPickerDidDismiss once it is closed.
  virtual void doneButtonTap();
  // The cancel button: closes the picker; the delegate hears cancel, then did-dismiss.
  virtual void cancelButtonTap();

  // --- The base's library answers (by item index; the section is not read).
  // Loads the library on first use once access is granted.
  long libraryNumberOfItems();
  UICollectionViewCellPtr libraryCellForItemAtIndexPath(UICollectionView& collectionView, const NSIndexPath& ip);
  // Adds the item's asset to the selection, or removes it when it is selected.
  void librarySelectItemAtIndexPath(UICollectionView& collectionView, const NSIndexPath& ip);

  // --- View controller.
  void loadView() override;
  void viewDidLoad() override;
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

  // --- Grid answers (replaceable).
  long numberOfSectionsInCollectionView(UICollectionView& collectionView) override;
  long collectionViewNumberOfItemsInSection(UICollectionView& collectionView, long section) override;
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                               const NSIndexPath& indexPath) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                   UICollectionViewLayout& layout,
                                                                   const NSIndexPath& ip) override;
  std::optional<CGFloat> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView& cv,
                                                                                 UICollectionViewLayout& layout,
                                                                                 long section) override;
  std::optional<CGFloat> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
      UICollectionView& cv, UICollectionViewLayout& layout, long section) override;

 private:
  void applyConfigure();
  void checkAuthorization();
  void loadLibrary();
  void refreshSelectionMarks();
  void close(std::function<void()> beforeDismiss);

  SKPhotoPickerConfigure configure_;
  std::weak_ptr<SKPhotoPickerDelegate> delegate_;
  UINavigationBarPtr navigationBar_;
  UILabelPtr titleLabel_;
  UILabelPtr subTitleLabel_;
  UIButtonPtr cancelButton_;
  UIButtonPtr doneButton_;
  UIActivityIndicatorViewPtr indicator_;
  UICollectionViewPtr collectionView_;
  std::vector<PHAssetPtr> assets_;
  bool libraryLoaded_ = false;
  std::vector<SKPhotoPickerAsset> selected_;
};
using SKPhotoPickerViewControllerPtr = std::shared_ptr<SKPhotoPickerViewController>;
