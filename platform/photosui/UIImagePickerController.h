// platform/photosui/UIImagePickerController.h — the system image picker, for the photo-library
// source: a grid of the library's photos; picking one closes nothing by itself and hands the
// delegate the picked photo's file (UIImagePickerControllerImageURL: the library's own file, in
// whatever format it is stored), its library asset identifier and media type. The delegate
// dismisses the picker. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/PlistValue.h"
#include "platform/photos/Photos.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationController.h"

class UIImagePickerController;
using UIImagePickerControllerPtr = std::shared_ptr<UIImagePickerController>;

enum UIImagePickerControllerSourceType : int {
  UIImagePickerControllerSourceTypePhotoLibrary = 0,
  UIImagePickerControllerSourceTypeCamera = 1,
  UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

// Keys of the info dictionary.
inline constexpr const char* UIImagePickerControllerImageURL = "UIImagePickerControllerImageURL";
inline constexpr const char* UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* UIImagePickerControllerPHAssetIdentifier = "UIImagePickerControllerPHAssetIdentifier";

class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                  const PlistDictionary& info) {
    (void)picker, (void)info;
  }
  virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) { (void)picker; }
};

class UIImagePickerController : public UINavigationController {
 public:
  UIImagePickerController();

  // Only the photo library is available on this machine; a camera source is refused (false).
  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
  UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
  // Ignored (logged) for an unavailable source.
  void setSourceType(UIImagePickerControllerSourceType type);
  std::weak_ptr<UIImagePickerControllerDelegate> imagePickerDelegate() const { return delegate_; }
  void setImagePickerDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

  // The photos offered (the library's images, oldest first), read when the grid first loads.
  const std::vector<PHAssetPtr>& assets();
  // The grid of the library (loads the view).
  UICollectionView* collectionView();

  // The user picks the photo at `index` of assets(): the delegate gets its info (without
  // UIImagePickerControllerImageURL when its file has gone since). False for a bad index.
  bool simulatePickAssetAtIndex(size_t index);
  // The user taps Cancel: the delegate's imagePickerControllerDidCancel.
  void simulateCancel();

  void loadView() override;

 private:
  class Grid;
  void ensureGrid();
  UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceTypePhotoLibrary;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
  std::shared_ptr<Grid> grid_;
};
