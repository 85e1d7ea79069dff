// HXScanner/HXEnhanceDocument.h — the leptonica enhancements: background normalisation followed
// by a levels stretch between two thresholds.
#pragma once

#include "platform/base/Error.h"
#include "platform/graphics/Pix.h"

// A new 32 bpp PIX: the page background of the 32 bpp `pix` estimated by morphology on a 3×
// reduced copy (closing of size 2 × ⌊min(w, h) / 100⌋ + 1) and every pixel scaled so that the
// background becomes 255; then each component v mapped to 0 at or below ⌊low⌋, 255 at or above
// ⌊high⌋, and 255 × (v − low) / (high − low) rounded in between. `pix` is not changed. Fails
// with HXScannerProcessingError() when leptonica refuses the image or the thresholds
// (low ≥ high, outside 0…255) or cannot allocate.
Result<PixPtr> HXEnhanceDocumentColor(const PIX* pix, double low, double high);

// HXEnhanceDocumentColor converted to grey (leptonica's luminance weights 0.3 R + 0.5 G + 0.2 B):
// a new 8 bpp PIX. Same failures.
Result<PixPtr> HXEnhanceDocumentGray(const PIX* pix, double low, double high);
