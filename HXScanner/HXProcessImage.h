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

  // The page size in inches for `paperSize` on the upright `pix`: a fixed size as it is; for
  // automatic, Letter, Legal or A4 when the corners' shape is within 5 % of one, else an upright
  // size whose long side is 8.5 (landscape shape) or 11 inches; for the receipts, their width and
  // a height from the corners' shape. Fails with HXScannerProcessingError() when the shape is
  // needed and the corners give none.
  static Result<CGSize> pageSizeInInches(const PIX* pix, HXPaperSize paperSize, const HXCorners& corners);
};
