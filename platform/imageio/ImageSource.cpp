// platform/imageio/ImageSource.cpp — the image source: sniff, header, decode, thumbnails.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageIO.h"

SKImageFormat SKSniffImageFormat(const uint8_t* bytes, size_t length) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (length >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return SKImageFormat::kJPEG;
  if (length >= 8 && std::memcmp(bytes, kPng, 8) == 0) return SKImageFormat::kPNG;
  return SKImageFormat::kUnknown;
}

namespace {

// The same file as it was when a decode of it was kept: same inode, size and modification time.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reduced decodes of files, kept so that the steps of one scan that each open the same photo at
// the same reduced scale (the readable check, corner detection, the corner editor's preview)
// decode it once. Full-size decodes are never kept: they are large and each is read once. Bounded
// by bytes, the least recently used dropped first. Any thread.
class ReducedDecodeCache {
 public:
  static ReducedDecodeCache& shared() {
    static ReducedDecodeCache cache;
    return cache;
  }
  // A copy of the kept decode of `file` at `denominator`, or nullptr.
  BitmapPtr find(const struct stat& file, int denominator) {
    std::shared_ptr<const Bitmap> kept = look(file, denominator);
    if (!kept) return nullptr;
    auto copy = kept->copy();  // callers may change what they get
    return copy ? *copy : nullptr;
  }
  // The kept decode itself, only to be read (a reduction made from it needs no copy of 12 MB
  // first), or nullptr. It stays valid while held, even once dropped from the cache.
  std::shared_ptr<const Bitmap> look(const struct stat& file, int denominator) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->denominator != denominator || !sameFile(it->file, file)) continue;
      entries_.splice(entries_.begin(), entries_, it);
      return it->bitmap;
    }
    return nullptr;
  }
  void keep(const struct stat& file, int denominator, const Bitmap& bitmap) {
    const size_t bytes = bitmap.byteCount();
    if (bytes > kBudget / 2) return;
    auto copy = bitmap.copy();
    if (!copy) return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_front({file, denominator, *copy});
    bytes_ += bytes;
    while (bytes_ > kBudget && !entries_.empty()) {
      bytes_ -= entries_.back().bitmap->byteCount();
      entries_.pop_back();
    }
  }

 private:
  // A 12 MP photo at 1/2 is 12 MB; this keeps the pictures of the few files one scan step
  // touches together, not a whole batch.
  static constexpr size_t kBudget = 40u << 20;
  struct Entry {
    struct stat file;
    int denominator;
    BitmapPtr bitmap;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first; guarded by mutex_
  size_t bytes_ = 0;          // guarded by mutex_
};

}  // namespace

struct CGImageSourceAccess {
  static Result<CGImageSourcePtr> open(std::vector<uint8_t> data) {
    auto src = std::make_shared<CGImageSource>();
    src->format_ = SKSniffImageFormat(data.data(), data.size());
    switch (src->format_) {
      case SKImageFormat::kUnknown:
        return NSError(kSKImageIOErrorDomain, SKImageIOUnknownFormat, "The data is not a JPEG or PNG image");
      case SKImageFormat::kJPEG: {
        auto info = SKJpegReadInfo(data.data(), data.size());
        if (!info) return info.error();
        src->width_ = info->width;
        src->height_ = info->height;
        src->gray_ = info->gray;
        if (info->exifOrientation != 0) {
          const int o = SKOrientationFromExif(info->exifOrientation);
          if (o < 0) {
            // Cameras and editors do write out-of-range tags; the picture itself is fine, so it
            // is shown as stored, as other platforms' readers do.
            SK_LOG_WARN("EXIF orientation {} out of range, image read as up", info->exifOrientation);
          } else {
            src->orientation_ = o;
          }
        }
        src->storedThumbnail_ = info->thumbnail;
        break;
      }
      case SKImageFormat::kPNG: {
        auto info = SKPngReadInfo(data.data(), data.size());
        if (!info) return info.error();
        src->width_ = info->width;
        src->height_ = info->height;
        src->gray_ = info->gray;
        src->alpha_ = info->alpha;
        break;
      }
    }
    if (auto ok = SKCheckPixelCount(src->width_, src->height_); !ok) {
      return NSError(kSKImageIOErrorDomain, SKImageIOTooLarge, ok.error().message);
    }
    src->data_ = std::move(data);
    return src;
  }
};

Result<CGImageSourcePtr> CGImageSource::createWithPath(const std::string& path) {
  struct stat before {}, after {};
  const bool statted = ::stat(path.c_str(), &before) == 0;
  auto data = SKReadFile(path);
  if (!data) return data.error();
  auto source = CGImageSourceAccess::open(std::move(*data));
  // Only a file that did not change while it was read is known by its identity.
  if (source && statted && ::stat(path.c_str(), &after) == 0 && sameFile(before, after)) {
    (*source)->file_ = std::make_shared<struct stat>(after);
  }
  return source;
}

Result<CGImageSourcePtr> CGImageSource::createWithData(std::vector<uint8_t> data) {
  return CGImageSourceAccess::open(std::move(data));
}

Result<BitmapPtr> CGImageSource::createImage() const { return createImageScaled(1); }

Result<BitmapPtr> CGImageSource::createImageScaled(int denominator) const {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    return NSError(kSKImageIOErrorDomain, SKImageIOEncodeFailed, "Scale denominator must be 1, 2, 4 or 8");
  }
  if (denominator > 1 && file_) {
    if (BitmapPtr kept = ReducedDecodeCache::shared().find(*file_, denominator)) return kept;
  }
  Result<BitmapPtr> decoded = NSError();
  if (format_ == SKImageFormat::kJPEG) {
    decoded = SKJpegDecode(data_.data(), data_.size(), denominator);
  } else {
    decoded = SKPngDecode(data_.data(), data_.size());
    if (decoded && denominator > 1) {
      decoded = SKBitmapScaleArea(**decoded, (width_ + denominator - 1) / denominator,
                                  (height_ + denominator - 1) / denominator);
    }
  }
  if (decoded && denominator > 1 && file_) ReducedDecodeCache::shared().keep(*file_, denominator, **decoded);
  return decoded;
}

int CGImageSource::scaleDenominatorForThumbnail(double maxPixelSize) const {
  if (format_ != SKImageFormat::kJPEG) return 1;
  const int longSide = std::max(width_, height_);
  const int target = maxPixelSize > 0 ? std::min(longSide, std::max(1, int(std::lround(maxPixelSize)))) : longSide;
  // The largest libjpeg reduction whose output still covers the requested size.
  for (int d : {8, 4, 2}) {
    if ((longSide + d - 1) / d >= target) return d;
  }
  return 1;
}

Result<BitmapPtr> CGImageSource::createThumbnail(const SKThumbnailOptions& options) const {
  const int longSide = std::max(width_, height_);
  const int target = options.maxPixelSize > 0 ? std::min(longSide, std::max(1, int(std::lround(options.maxPixelSize))))
                                               : longSide;
  Result<BitmapPtr> decoded = NSError();
  bool fromStored = false;
  if (options.fromStoredThumbnailIfPresent && storedThumbnail_) {
    // A stored thumbnail serves only when it is big enough; a smaller one would hand back a
    // blurry picture for a large request.
    const uint8_t* t = data_.data() + storedThumbnail_->first;
    auto info = SKJpegReadInfo(t, storedThumbnail_->second);
    if (info && std::max(info->width, info->height) >= target) {
      decoded = SKJpegDecode(t, storedThumbnail_->second, 1);
      fromStored = decoded.ok();
    }
  }
  // A decode kept from an earlier step is reduced where it lies; only a decode the thumbnail
  // would hand back unreduced is copied.
  std::shared_ptr<const Bitmap> kept;
  if (!fromStored) {
    const int denominator = scaleDenominatorForThumbnail(target);
    if (denominator > 1 && file_) kept = ReducedDecodeCache::shared().look(*file_, denominator);
    if (!kept) decoded = createImageScaled(denominator);
  }
  if (!kept && !decoded) return decoded;
  const Bitmap& b = kept ? *kept : **decoded;
  const int bl = std::max(b.width(), b.height());
  int dw = b.width(), dh = b.height();
  if (bl != target) {
    const double r = double(target) / bl;
    dw = std::max(1, int(std::lround(b.width() * r)));
    dh = std::max(1, int(std::lround(b.height() * r)));
  }
  Result<BitmapPtr> sized = NSError();
  if (dw != b.width() || dh != b.height()) {
    sized = SKBitmapScaleArea(b, dw, dh);
  } else if (kept) {
    auto copy = kept->copy();
    if (!copy) return copy;
    sized = std::move(copy);
  } else {
    sized = decoded;
  }
  if (!sized || !options.withTransform || orientation_ == 0) return sized;
  return SKBitmapApplyOrientation(**sized, orientation_);
}

Result<BitmapPtr> SKDecodeImage(const uint8_t* bytes, size_t length) {
  auto src = CGImageSource::createWithData(std::vector<uint8_t>(bytes, bytes + length));
  if (!src) return src.error();
  return (*src)->createImage();
}

Result<UIImagePtr> UIImageWithData(const std::vector<uint8_t>& data) {
  auto src = CGImageSource::createWithData(data);
  if (!src) return src.error();
  auto bitmap = (*src)->createImage();
  if (!bitmap) return bitmap.error();
  return UIImage::imageWithCGImage(*bitmap, 1.0, static_cast<UIImageOrientation>((*src)->orientation()));
}

Result<UIImagePtr> UIImageWithContentsOfFile(const std::string& path) {
  auto data = SKReadFile(path);
  if (!data) return data.error();
  return UIImageWithData(*data);
}

Result<std::vector<uint8_t>> UIImageJPEGRepresentation(const UIImage& image, double quality) {
  return SKEncodeJPEG(*image.CGImage(), quality, image.imageOrientation());
}

Result<std::vector<uint8_t>> UIImagePNGRepresentation(const UIImage& image) { return SKEncodePNG(*image.CGImage()); }
