// HXCamera/PhotoAsset.h — one image of the camera screen's batch: a file on disk or a photo-
// library asset, with the corners chosen for it, and the hand-over to the scanner.
//
// Hand-over format (what the scanner receives, one dictionary per image, stack order):
//   "url"             URL of the image file (always present)
//   "corners"         PlistArray of four boxed points ({"x": x, "y": y}, NSValue+CGGeometry.h,
//                     the form the scanner reads), in the order top-left, top-right,
//                     bottom-right, bottom-left; unit coordinates of the upright image, origin
//                     bottom left
//   "originalCorners" the corners as first detected, same form
// No other key is written; a dictionary may hold "url" alone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HXCamera/Quadrilateral.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/Photos.h"

class PhotoAsset;
using PhotoAssetPtr = std::shared_ptr<PhotoAsset>;

// Equality of assets is identity: compare the pointers.
class PhotoAsset : public NSObject, public std::enable_shared_from_this<PhotoAsset> {
 public:
  // An image file; no library asset, no corners.
  explicit PhotoAsset(URL url);
  // A photo-library asset; its URL is found when it is first handed over.
  explicit PhotoAsset(PHAssetPtr asset);
  PhotoAsset() = delete;

  const PHAssetPtr& asset() const { return asset_; }
  std::optional<URL> url() const;
  void setUrl(std::optional<URL> url);
  std::optional<Quadrilateral> corners() const;
  void setCorners(std::optional<Quadrilateral> corners);
  std::optional<Quadrilateral> originalCorners() const;
  void setOriginalCorners(std::optional<Quadrilateral> corners);

  // The "corners" and "originalCorners" entries of this asset: the stored values, and where one
  // is missing the file detector's result on the current file (run once, synchronously, on the
  // caller's thread; no entry when it finds nothing). Detected values are not stored back.
  PlistDictionary serializeQuadrilateral() const;

  // The image's file: the current URL for a file image; for a library asset its original file,
  // else its image data written to a new temporary file (which then becomes `url`). nullopt when
  // neither can be had. May complete on another thread.
  void getAssetURL(std::function<void(std::optional<URL>)> completion);

  // This asset's hand-over dictionary, or nullopt when no file can be had for it (also when the
  // asset is released while its file is looked up). At once when `url` is set.
  void serialize(std::function<void(std::optional<PlistDictionary>)> completion);

  // The hand-over array of `assets`, in their order, leaving out assets without a file. Built on
  // a global queue; `completion` runs exactly once, on the main queue.
  static void serialize(const std::vector<PhotoAssetPtr>& assets, std::function<void(PlistArray)> completion);

  // The thumbnail: a file image at full size, synchronously; a library asset at `thumbnailSize`
  // times the screen scale (at most 2), later on the main queue. nullptr when it cannot be made.
  // Not called at all for an asset with neither file nor library asset.
  void resolveAsset(CGSize thumbnailSize, std::function<void(UIImagePtr)> completion);

 private:
  static void resolveAsset(const PHAssetPtr& asset, CGSize size, std::function<void(UIImagePtr)> completion);

  const PHAssetPtr asset_;
  mutable std::mutex mutex_;  // guards url_, corners_, originalCorners_
  std::optional<URL> url_;
  std::optional<Quadrilateral> corners_;
  std::optional<Quadrilateral> originalCorners_;
};

// The hand-over form of a quadrilateral (see the format above), and back.
// `quadrilateralFromHandOverValue` gives nullopt for anything that is not four boxed points.
PlistValue handOverValue(const Quadrilateral& q);
std::optional<Quadrilateral> quadrilateralFromHandOverValue(const PlistValue& value);
