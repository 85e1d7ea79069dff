// HXScanner/HXScannerItem.h — one image for the scanner to process, and the boxing of its
// corners in dictionaries (the camera hand-over, page results).
#pragma once

#include <optional>

#include "HXScanner/HXCorners.h"
#include "HXScanner/HXPaperSize.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/graphics/UIImage.h"

// Only `full` is required; every other field may be missing. Corners are unit coordinates of the
// upright image, origin top-left, in the order top-left, top-right, bottom-right, bottom-left.
struct HXScannerItem {
  URL full;                                 // "full": the source image file
  std::optional<HXPaperSize> paperSize;     // "paperSize"
  std::optional<HXCorners> corners;         // "corners"
  std::optional<HXCorners> originalCorners; // "originalCorners": what the corners toggle returns to
  UIImagePtr tmp;                           // "tmp": a ready preview shown instead of reading `full`
  std::optional<HXCorners> previewCorners;  // "preview_corners": used when detection finds nothing

  static HXScannerItem withFile(URL url) {
    HXScannerItem item;
    item.full = std::move(url);
    return item;
  }
};

// Four corners as an array of boxed points ({"x", "y"} dictionaries), in order: the form the
// camera's hand-over writes too (both sides use NSValue+CGGeometry.h).
PlistArray HXCornersToPlist(const HXCorners& corners);
// The corners boxed in `value`: an array of exactly four boxed points; nullopt for anything else.
std::optional<HXCorners> HXCornersFromPlist(const PlistValue& value);
