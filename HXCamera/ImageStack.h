// HXCamera/ImageStack.h — the ordered images of the camera screen's current batch. Changes are
// announced on the default notification centre (main queue in every use); a few direct changes
// of `assets` are silent by design.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HXCamera/PhotoAsset.h"
#include "platform/foundation/NSNotificationCenter.h"

class ImageStack;
using ImageStackPtr = std::shared_ptr<ImageStack>;

class ImageStack : public std::enable_shared_from_this<ImageStack> {
 public:
  // The notification names. The object of each is the stack. Push and drop carry the asset
  // under "image" in userInfo; as userInfo holds property-list values only, the entry is the
  // asset's identity and the asset itself is read with imageFromNotification() while the
  // notification is delivered (delivery is synchronous).
  struct Notifications {
    static constexpr const char* imageDidPush = "imageDidPush";
    static constexpr const char* imageDidDrop = "imageDidDrop";
    static constexpr const char* stackDidReload = "stackDidReload";
  };

  ImageStack();
  ~ImageStack();
  ImageStack(const ImageStack&) = delete;
  ImageStack& operator=(const ImageStack&) = delete;

  // The batch, oldest first. Other classes of the framework read and change it directly.
  std::vector<PhotoAssetPtr>& assets() { return assets_; }
  const std::vector<PhotoAssetPtr>& assets() const { return assets_; }

  // Appends `asset`; posts "imageDidPush" when `shouldPostNotification`.
  void pushAsset(const PhotoAssetPtr& asset, bool shouldPostNotification);
  // Removes every entry that is `asset` (identity), keeping the others' order, then posts
  // "imageDidDrop" with it, also when it was not in the stack.
  void dropAsset(const PhotoAssetPtr& asset);
  // Replaces the whole list and posts "stackDidReload".
  void resetAssets(std::vector<PhotoAssetPtr> assets);
  // Whether `asset` (identity) is in the stack.
  bool containsAsset(const PhotoAssetPtr& asset) const;

  // The stack a notification of this class was posted by, or nullptr for another object.
  static ImageStackPtr stackFromNotification(const NSNotification& notification);
  // The asset a push or drop notification carries, or nullptr.
  static PhotoAssetPtr imageFromNotification(const NSNotification& notification);

 private:
  void post(const char* name, const PhotoAssetPtr& asset);
  std::vector<PhotoAssetPtr> assets_;
  PhotoAssetPtr notifiedAsset_;  // the asset of the push or drop being posted
};
