/*
 * Loads a page photo, turns it upright, finds its size in inches and warps the area inside the
 * corners to that size. Both public rectify calls go through loadImage and then rectify; they
 * differ only in the thread used and in how the result is delivered. loadImage first tries the
 * single decode kept in gPrefetch, which a worker fills in, and reads the file itself when that
 * decode is missing, failed or out of date. gPrefetchMutex guards which decode is kept, while each
 * Prefetch has its own mutex for its result.
 */
#include "HXScanner/HXProcessImage.h"

#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "HXScanner/HXDefaultPaperSizeController.h"
#include "HXScanner/HXPageGeometry.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXRectifyPix.h"
#include "HXScanner/HXScannerError.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Pix.h"
#include "platform/imageio/ImageIO.h"

namespace {

struct RectifiedPage {
  CGImageRef image;
  CGSize inches;
};

// What identifies a file's contents for a decode made ahead: a file replaced or written since
// has another inode, size or modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// A decode made ahead of its rectification; the worker fills it in once.
struct Prefetch {
  // Set before the worker starts and not changed afterwards, so it is read without this object's
  // mutex.
  std::string path;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<FileIdentity> identity;  // as the file was before it was read
  Result<UIImagePtr> image = HXScannerProcessingError();
};

// Held only while the pointer is read or swapped, not while waiting for a decode, so a slow file
// does not block callers asking about another one.
std::mutex gPrefetchMutex;  // guards gPrefetch
std::shared_ptr<Prefetch> gPrefetch;

void waitFor(const std::shared_ptr<Prefetch>& prefetch) {
  if (!prefetch) return;
  std::unique_lock lock(prefetch->mutex);
  // The predicate covers a decode that finished before the wait began as well as spurious wakeups.
  prefetch->done.wait(lock, [&] { return prefetch->finished; });
}

// The decode made ahead for `path`, when there is one and the file has not changed since.
std::optional<Result<UIImagePtr>> takePrefetched(const std::string& path) {
  std::shared_ptr<Prefetch> prefetch;
  {
    std::lock_guard lock(gPrefetchMutex);
    if (!gPrefetch || gPrefetch->path != path) return std::nullopt;
    // Emptying the slot under the lock means only one caller can take a decode, which makes it
    // sound to move the image out below.
    prefetch = std::move(gPrefetch);
    gPrefetch.reset();
  }
  waitFor(prefetch);
  // A file that has since been deleted has no identity and so counts as changed. The slot is
  // already empty by now, so after a mismatch the caller reads the file afresh.
  if (!prefetch->identity || !prefetch->image || identityOf(path) != prefetch->identity) return std::nullopt;
  return std::move(prefetch->image);
}

Result<UIImagePtr> loadImage(const URL& file) {
  // The error stands for "no usable decode" here and only leads to the normal read; it is not
  // reported.
  auto image = takePrefetched(file.path()).value_or(HXScannerProcessingError());
  if (!image) image = UIImageWithContentsOfFile(file.path());
  if (!image) {
    SK_LOG_WARN("Could not read the page image: {}", image.error().message);
    return HXScannerProcessingError();
  }
  return image;
}

// Steps after loading: upright, into leptonica, page size, resampling. Each full-size picture is
// let go as soon as the next one exists.
Result<RectifiedPage> rectify(UIImagePtr image, HXPaperSize paperSize, const HXCorners& corners, long ppi) {
  CGImageRef upright = image->CGImage();
  // Read before the reset below, which gives up the UIImage that carries the orientation.
  const UIImageOrientation orientation = image->imageOrientation();
  image.reset();
  if (orientation != UIImageOrientationUp) {
    auto turned = SKBitmapApplyOrientation(*upright, orientation);
    if (!turned) return HXScannerProcessingError();
    upright = std::move(turned).value();
  }
  // The warp only reads its source, so an opaque picture is wrapped rather than copied.
  Result<PixPtr> pix = upright->hasAlpha() ? HXPixFromCGImage(upright) : pixFromBitmap(upright);
  // Only the PIX is used from here on, so a wrapped picture depends on the PIX to keep its pixels
  // alive.
  upright.reset();
  if (!pix) return HXScannerProcessingError();

  // The corners refer to the upright picture, so the size can be worked out only after turning,
  // and the warp needs it to know how many pixels to make.
  auto inches = HXProcessImage::pageSizeInInches(pix->get(), paperSize, corners);
  if (!inches) return inches.error();
  auto rectified = HXRectifyPixToCGImage(pix->get(), corners, ppi, inches->width, inches->height);
  if (!rectified) return rectified.error();
  return RectifiedPage{std::move(rectified).value(), *inches};
}

}  // namespace

Result<CGSize> HXProcessImage::pageSizeInInches(const PIX* pix, HXPaperSize paperSize, const HXCorners& corners) {
  CGSize size = HXDefaultPaperSizeController::sizeForSize(paperSize);
  // The size table marks the special cases with zeros: (0, 0) means decide from the corners, and a
  // width with zero height means a receipt.
  const bool automatic = size.width == 0 && size.height == 0;
  const bool receipt = size.width > 0 && size.height == 0;
  if (!automatic && !receipt) return size;

  // r is width over height and is used as a divisor below, so zero, negative, infinite and NaN
  // values stop here.
  const double r = HXAspectRatioForCorners(pix, corners);
  if (!std::isfinite(r) || r <= 0) return HXScannerProcessingError();
  // For example, a width of 3 inches with r = 0.25 gives a height of 12.
  if (receipt) return CGSizeMake(size.width, size.width / r);

  // When no known size is close, r = 2 gives 4.25 by 8.5 inches and r = 0.5 gives 5.5 by 11.
  const HXPaperSize closest = HXDefaultPaperSizeController::closestSizeForAspect(r);
  if (closest != HXPaperSizeAuto) return HXDefaultPaperSizeController::sizeForSize(closest);
  // Upright, with 8.5 inches as the long side of a landscape shape and 11 of a portrait one.
  return r > 1 ? CGSizeMake(8.5 / r, 8.5) : CGSizeMake(11 * r, 11);
}

Result<UIImagePtr> HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(const URL& file, HXPaperSize paperSize,
                                                                          const HXCorners& corners, long ppi) {
  auto image = loadImage(file);
  if (!image) return image.error();
  auto page = rectify(std::move(image).value(), paperSize, corners, ppi);
  if (!page) return page.error();
  return UIImage::imageWithCGImage(std::move(page->image), 1.0, UIImageOrientationUp);
}

void HXProcessImage::rectifyImageForFilePaperSizeCornersPpiCompletionHandler(const URL& file, HXPaperSize paperSize,
                                                                              const HXCorners& corners, long ppi,
                                                                              Completion completion) {
  auto image = loadImage(file);
  if (!image) {
    // The error is known already but still goes through the main queue, so completion does not run
    // inside this call.
    DispatchQueue::main()->async([completion = std::move(completion), error = image.error()] {
      if (completion) completion(nullptr, CGSizeZero, error);
    });
    return;
  }
  DispatchQueue::global(DispatchQoS::Default)->async(
      [image = std::move(image).value(), paperSize, corners, ppi, completion = std::move(completion)]() mutable {
        auto page = rectify(std::move(image), paperSize, corners, ppi);
        DispatchQueue::main()->async([page = std::move(page), completion = std::move(completion)]() mutable {
          // An empty completion is allowed; the finished page is then dropped.
          if (!completion) return;
          if (!page) {
            completion(nullptr, CGSizeZero, page.error());
            return;
          }
          completion(UIImage::imageWithCGImage(std::move(page->image), 1.0, UIImageOrientationUp), page->inches,
                     std::nullopt);
        });
      });
}

void HXProcessImage::prefetchImageForFile(const URL& file) {
  auto prefetch = std::make_shared<Prefetch>();
  prefetch->path = file.path();
  {
    std::lock_guard lock(gPrefetchMutex);
    if (gPrefetch && gPrefetch->path == prefetch->path) return;
    // Replacing the pointer does not cancel an earlier decode: its worker holds its own reference
    // and runs to the end.
    gPrefetch = prefetch;
  }
  DispatchQueue::global(DispatchQoS::Default)->async([prefetch] {
    // Taken before the read, so a write to the file during the decode shows up as a different
    // identity later. Taken afterwards, it would match the new file while the image came from the
    // old one.
    auto identity = identityOf(prefetch->path);
    auto image = UIImageWithContentsOfFile(prefetch->path);
    // The decode itself runs without the lock; only the hand-over of the result is guarded, with
    // finished set last.
    std::lock_guard lock(prefetch->mutex);
    prefetch->identity = identity;
    prefetch->image = std::move(image);
    prefetch->finished = true;
    prefetch->done.notify_all();
  });
}

void HXProcessImage::waitForPrefetchedImage() {
  std::shared_ptr<Prefetch> prefetch;
  {
    std::lock_guard lock(gPrefetchMutex);
    // Copied, not moved, so that the decode stays available to the next rectification.
    prefetch = gPrefetch;
  }
  waitFor(prefetch);
}

void HXProcessImage::discardPrefetchedImage() {
  std::shared_ptr<Prefetch> prefetch;
  {
    std::lock_guard lock(gPrefetchMutex);
    prefetch = std::move(gPrefetch);
    gPrefetch.reset();
  }
  // A command that ends here must not end under the decode.
  waitFor(prefetch);
}
