// HXCamera/PhotoAsset.cpp — see PhotoAsset.h.
#include "HXCamera/PhotoAsset.h"

#include <algorithm>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/HXTemporaryImageFile.h"
#include "HXCamera/PHAsset+GetURL.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/NSValue+CGGeometry.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIScreen.h"

// Turns batch images into dictionaries for the scanner and into thumbnails for display. A
// hand-over first needs a file: a known URL is used directly, otherwise the library is asked for
// its original, and failing that the image data is written to a temporary file. Corners are then
// added, stored ones before detected ones. The batch version runs these lookups side by side and
// gathers the answers by index. Mutable fields are reached through locking accessors, since
// lookups finish on other threads.
PlistValue handOverValue(const Quadrilateral& q) {
  return NSValueArrayWithFourPoints({q.topLeft, q.topRight, q.bottomRight, q.bottomLeft});
}

std::optional<Quadrilateral> quadrilateralFromHandOverValue(const PlistValue& value) {
  auto p = NSValueFourPointsFromArray(value);
  if (!p) return std::nullopt;
  // Points are matched by position alone, so this order has to stay the same as the one
  // handOverValue writes.
  return Quadrilateral{(*p)[0], (*p)[1], (*p)[2], (*p)[3]};
}

PhotoAsset::PhotoAsset(URL url) : url_(std::move(url)) {}

PhotoAsset::PhotoAsset(PHAssetPtr asset) : asset_(std::move(asset)) {}

std::optional<URL> PhotoAsset::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}
void PhotoAsset::setUrl(std::optional<URL> url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}
std::optional<Quadrilateral> PhotoAsset::corners() const {
  std::lock_guard lock(mutex_);
  return corners_;
}
void PhotoAsset::setCorners(std::optional<Quadrilateral> corners) {
  std::lock_guard lock(mutex_);
  corners_ = corners;
}
std::optional<Quadrilateral> PhotoAsset::originalCorners() const {
  std::lock_guard lock(mutex_);
  return originalCorners_;
}
void PhotoAsset::setOriginalCorners(std::optional<Quadrilateral> corners) {
  std::lock_guard lock(mutex_);
  originalCorners_ = corners;
}

PlistDictionary PhotoAsset::serializeQuadrilateral() const {
  // Each accessor takes and releases the lock itself, so the detector below runs without holding
  // it and other threads can still read the asset meanwhile.
  std::optional<Quadrilateral> corners = this->corners(), original = originalCorners();
  std::optional<Quadrilateral> detected;
  if (!corners || !original) detected = HXCameraSessionManager::getQuadrilateral(url());
  PlistDictionary entries;
  // The fallback is chosen per entry: with `corners` set and `originalCorners` missing, the
  // detector runs, but its result goes into "originalCorners" alone.
  if (auto c = corners ? corners : detected) entries["corners"] = handOverValue(*c);
  if (auto o = original ? original : detected) entries["originalCorners"] = handOverValue(*o);
  return entries;
}

void PhotoAsset::getAssetURL(std::function<void(std::optional<URL>)> completion) {
  if (!asset_) return completion(url());
  // The lookup holds the library asset strongly but this object weakly, so it can finish and
  // answer after the object is released; just the storing of the URL is then skipped.
  std::weak_ptr<PhotoAsset> weak = weak_from_this();
  PHAssetPtr asset = asset_;
  // A library asset whose media type is not an image gets no answer from getURL; answer for it
  // here so that every hand-over completes.
  if (asset->mediaType() != PHAssetMediaTypeImage) return completion(std::nullopt);
  PHAsset_GetURL::getURL(asset, [weak, asset, completion](std::optional<URL> found) {
    auto self = weak.lock();
    if (found) {
      if (self) self->setUrl(found);
      return completion(found);
    }
    // The fallback blocks on a synchronous request and writes a file, so it moves off the queue
    // that delivered the answer.
    DispatchQueue::global()->async([weak, asset, completion] {
      PHImageRequestOptions options;
      // Being synchronous, the request runs its handler before it returns. That is what makes
      // capturing `written` by reference valid and lets the code below read it straight away.
      options.synchronous = true;
      std::optional<URL> written;
      PHImageManager::defaultManager().requestImageDataForAsset(
          asset, options,
          [&](std::optional<std::vector<uint8_t>> data, const std::string&, int, const PlistDictionary&) {
            if (!data) return;
            // The data is written unchanged, whatever its format, under the camera's file name.
            auto [target, outcome] = writeNewTemporaryImageFile(*data);
            // A failed write also returns a URL, so the outcome decides whether it is kept.
            if (outcome) written = target;
          });
      if (written) {
        // Storing the URL lets the next hand-over take the direct path instead of writing another
        // copy.
        if (auto self = weak.lock()) self->setUrl(written);
      }
      completion(written);
    });
  });
}

void PhotoAsset::serialize(std::function<void(std::optional<PlistDictionary>)> completion) {
  if (auto current = url()) {
    PlistDictionary d = serializeQuadrilateral();
    d["url"] = *current;
    return completion(std::move(d));
  }
  std::weak_ptr<PhotoAsset> weak = weak_from_this();
  getAssetURL([weak, completion](std::optional<URL> found) {
    auto self = weak.lock();
    // The object is needed as well as the file, because the corners are read from it; losing
    // either one ends in nullopt.
    if (!found || !self) return completion(std::nullopt);
    PlistDictionary d = self->serializeQuadrilateral();
    // Uses the URL just found rather than reading `url` again, which another thread may have
    // changed.
    d["url"] = *found;
    completion(std::move(d));
  });
}

void PhotoAsset::serialize(const std::vector<PhotoAssetPtr>& assets, std::function<void(PlistArray)> completion) {
  // File images are serialized on the calling thread, detector included, so the whole loop runs on
  // a global queue.
  DispatchQueue::global()->async([assets, completion = std::move(completion)] {
    struct Slots {
      std::mutex mutex;  // guards values
      std::vector<std::optional<PlistDictionary>> values;
    };
    // Shared ownership, because answers can arrive after this block has returned.
    auto slots = std::make_shared<Slots>();
    slots->values.resize(assets.size());
    auto group = std::make_shared<DispatchGroup>();
    for (size_t i = 0; i < assets.size(); ++i) {
      // Entered before the work starts, since an answer may come inside the call; every path below
      // leaves the group once to match.
      group->enter();
      if (!assets[i]) {
        group->leave();
        continue;
      }
      assets[i]->serialize([slots, group, i](std::optional<PlistDictionary> d) {
        if (d) {
          std::lock_guard lock(slots->mutex);
          // Writing by index keeps the batch order whatever order the answers come in. If the
          // second of three assets has no file, slot 1 stays empty and the result holds the first
          // and third.
          slots->values[i] = std::move(*d);
        }
        group->leave();
      });
    }
    // Registered after the loop: quick answers can bring the group's count to zero between two
    // assets, and an earlier notify could then fire with slots still unfilled.
    group->notify(DispatchQueue::main(), [slots, completion] {
      PlistArray result;
      {
        std::lock_guard lock(slots->mutex);
        for (auto& v : slots->values)
          if (v) result.emplace_back(std::move(*v));
      }
      completion(std::move(result));
    });
  });
}

void PhotoAsset::resolveAsset(CGSize thumbnailSize, std::function<void(UIImagePtr)> completion) {
  // A file image ignores `thumbnailSize` and is answered before this call returns, with nullptr if
  // the file cannot be read as an image.
  if (auto file = url()) {
    auto image = UIImageWithContentsOfFile(file->path());
    return completion(image ? *image : nullptr);
  }
  if (asset_) resolveAsset(asset_, thumbnailSize, std::move(completion));
}

void PhotoAsset::resolveAsset(const PHAssetPtr& asset, CGSize size, std::function<void(UIImagePtr)> completion) {
  // Converts points to pixels with a cap: on a screen of scale 3 a 40-point side requests 80
  // pixels, not 120.
  double scale = std::min(UIScreen::mainScreen().scale(), 2.0);
  CGSize target{size.width * scale, size.height * scale};
  PHImageRequestOptions options;
  // High-quality delivery gives one final image, where the opportunistic mode may first send a
  // degraded one and call the handler again.
  options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
  options.networkAccessAllowed = true;
  options.synchronous = false;
  options.resizeMode = PHImageRequestOptionsResizeModeExact;
  PHImageManager::defaultManager().requestImageForAsset(
      asset, target, PHImageContentModeAspectFill, options,
      [completion = std::move(completion)](UIImagePtr image, const PlistDictionary& info) {
        // The image is passed on only if the info dictionary has entries and lacks the file UTI
        // key; otherwise the caller gets nullptr.
        bool usable = !info.empty() && info.find(PHImageFileUTIKey) == info.end();
        // The completion usually changes views, which UIKit allows on the main thread only.
        DispatchQueue::main()->async([completion, image, usable] { completion(usable ? image : nullptr); });
      });
}
