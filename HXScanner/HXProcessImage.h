// HXScanner/HXProcessImage.h — turning one photographed page into a straight, upright picture
// of the page alone.
#pragma once

#include <functional>
#include <optional>

#include <leptonica/allheaders.h>

#include "HXScanner/HXCorners.h"
#include "HXScanner/HXPaperSize.h"
#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class HXProcessImage {
 public:
  // (rectified image or nullptr, page size in inches or (0, 0), error or nullopt)
  using Completion = std::function<void(UIImagePtr, CGSize, std::optional<NSError>)>;

  // Reads the image file at `file`, turns it upright, decides the page size in inches for
  // `paperSize` and resamples the page inside unit `corners` (of the upright image) at `ppi`.
  // Returns at once: the file is read on the calling thread, the work runs on the global
  // default-priority queue and `completion` on the main queue with the image (scale 1, up) and
  // the page size, or with nullptr, (0, 0) and HXScannerProcessingError() when the file cannot
  // be read or decoded or the corners give no page.
  static void rectifyImageForFilePaperSizeCornersPpiCompletionHandler(const URL& file, HXPaperSize paperSize,
                                                                       const HXCorners& corners, long ppi,
                                                                       Completion completion);

  // The same work on the calling thread; the image only (scale 1, orientation up). Fails with
  // HXScannerProcessingError() for an unreadable file or corners that give no page.
  static Result<UIImagePtr> rectifyImageForFilePaperSizeCornersPpi(const URL& file, HXPaperSize paperSize,
                                                                   const HXCorners& corners, long ppi);

  // Starts decoding the image file at `file` on the global queue for the rectification that is
  // expected to ask for it next, so that the decode overlaps whatever comes before. One file is
  // kept at a time: the next rectification of that file takes the decode (waiting for it if it is
  // still running), provided the file is unchanged since; a prefetch of another file lets the
  // earlier one go. Asking again for the file being prefetched does nothing.
  static void prefetchImageForFile(const URL& file);
  // Waits until the decode under way, if any, has ended; it stays kept.
  static void waitForPrefetchedImage();
  // Lets a prefetched decode that no rectification took go, once it has ended.
  static void discardPrefetchedImage();

  // The page size in inches for `paperSize` on the upright `pix`: a fixed size as it is; for
  // automatic, Letter, Legal or A4 when the corners' shape is within 5 % of one, else an upright
  // size whose long side is 8.5 (landscape shape) or 11 inches; for the receipts, their width and
  // a height from the corners' shape. Fails with HXScannerProcessingError() when the shape is
  // needed and the corners give none.
  static Result<CGSize> pageSizeInInches(const PIX* pix, HXPaperSize paperSize, const HXCorners& corners);
};

// Discards the prefetched decode (HXProcessImage::discardPrefetchedImage) as it goes out of scope:
// held by a command that prefetches, so that nothing of it outlives the command.
struct HXPrefetchedImageScope {
  HXPrefetchedImageScope() = default;
  HXPrefetchedImageScope(const HXPrefetchedImageScope&) = delete;
  HXPrefetchedImageScope& operator=(const HXPrefetchedImageScope&) = delete;
  ~HXPrefetchedImageScope() { HXProcessImage::discardPrefetchedImage(); }
};
