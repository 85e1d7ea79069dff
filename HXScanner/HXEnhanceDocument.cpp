#include "HXScanner/HXEnhanceDocument.h"

#include <algorithm>
#include <cmath>

#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXScannerError.h"

Result<PixPtr> HXEnhanceDocumentColor(const PIX* cpix, double low, double high) {
  HXScannerConfigureLeptonica();
  PIX* pix = const_cast<PIX*>(cpix);  // leptonica takes non-const pointers; it does not write here
  if (!pix || pixGetDepth(pix) != 32) return HXScannerProcessingError();
  if (!(low >= 0 && high <= 255 && low < high)) return HXScannerProcessingError();
  const int minVal = static_cast<int>(low), maxVal = static_cast<int>(high);
  if (minVal >= maxVal) return HXScannerProcessingError();

  const int side = std::min(pixGetWidth(pix), pixGetHeight(pix));
  const int size = 2 * (side / 100) + 1;
  PixPtr normalized = SKAdoptPix(pixBackgroundNormMorph(pix, nullptr, 3, size, 255));
  if (!normalized) {
    // Leptonica finds no background on a page without any light part (an all-black page):
    // there is nothing to normalise, and the page passes through as it is.
    PixPtr unchanged = SKAdoptPix(pixCopy(nullptr, pix));
    if (!unchanged) return HXScannerProcessingError();
    return unchanged;
  }
  if (!pixGammaTRCMasked(normalized.get(), normalized.get(), nullptr, 1.0f, minVal, maxVal)) {
    return HXScannerProcessingError();
  }
  return normalized;
}

Result<PixPtr> HXEnhanceDocumentGray(const PIX* pix, double low, double high) {
  auto color = HXEnhanceDocumentColor(pix, low, high);
  if (!color) return color.error();
  PixPtr gray = SKAdoptPix(pixConvertTo8(color->get(), 0));
  if (!gray) return HXScannerProcessingError();
  return gray;
}
