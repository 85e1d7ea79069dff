/*
 * Copies pixels between CGImage bitmaps and leptonica PIXes, row by row, because the two may pad
 * their rows differently. Both hold a pixel as one 32-bit word with red in the high byte, so an
 * opaque pixel moves as a single word. Each direction configures leptonica before its first call
 * into it, and 32-bit pictures come out with the low byte at 255.
 */
#include "HXScanner/HXPixConversion.h"

#include <cstring>
#include <mutex>
#include <string>

#include "HXScanner/HXScannerError.h"
#include "platform/base/Log.h"

namespace {
void logLeptonicaMessage(const char* text) {
  // Building a std::string from a null pointer is undefined, so null becomes an empty message.
  std::string message(text ? text : "");
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  SK_LOG_WARN("leptonica: {}", message);
}
}  // namespace

void HXScannerConfigureLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] {
    setLeptDebugOK(0);
    leptSetStderrHandler(logLeptonicaMessage);
  });
}

Result<PixPtr> HXPixFromCGImage(const CGImageRef& image) {
  HXScannerConfigureLeptonica();
  if (!image) return HXScannerProcessingError();
  const int w = image->width(), h = image->height();
  PixPtr pix = SKAdoptPix(pixCreateNoInit(w, h, 32));
  if (!pix) return HXScannerProcessingError();
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const bool alpha = image->hasAlpha();
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = image->row(y);
    // wpl counts 32-bit words, not bytes; widening y first keeps the product from overflowing an
    // int on a very large picture.
    l_uint32* out = data + static_cast<size_t>(y) * wpl;
    if (!alpha) {
      for (int x = 0; x < w; ++x) out[x] = in[x] | 0xffu;
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const uint32_t word = in[x], a = SKAlpha(word);
      // Adding 127 rounds to the nearest value: c = 200 with a = 128 gives 25727 / 255 = 100.
      auto over = [a](uint32_t c) { return (c * a + 127) / 255; };
      out[x] = SKComposeRGBA(over(SKRed(word)), over(SKGreen(word)), over(SKBlue(word)), 255);
    }
  }
  return pix;
}

Result<CGImageRef> HXCGImageFromPix(const PIX* cpix) {
  HXScannerConfigureLeptonica();
  PIX* pix = const_cast<PIX*>(cpix);  // leptonica's getters take non-const pointers
  if (!pix || !pixGetData(pix) || pixGetWidth(pix) <= 0 || pixGetHeight(pix) <= 0) {
    return HXScannerProcessingError();
  }
  if (pixGetDepth(pix) != 32) {
    auto converted = bitmapFromPix(pix);
    if (!converted) return HXScannerProcessingError();
    // A converted picture with an alpha channel is marked opaque here; a grey one keeps its
    // format.
    if ((*converted)->format() == BitmapFormat::kRGBA) (*converted)->setFormat(BitmapFormat::kRGBX);
    return std::move(converted).value();
  }
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  auto bitmap = Bitmap::createUninitialized(w, h, BitmapFormat::kRGBX);
  if (!bitmap) return HXScannerProcessingError();
  const l_uint32* data = pixGetData(pix);
  for (int y = 0; y < h; ++y) {
    const l_uint32* in = data + static_cast<size_t>(y) * wpl;
    uint32_t* out = (*bitmap)->row(y);
    for (int x = 0; x < w; ++x) out[x] = in[x] | 0xffu;
  }
  return std::move(bitmap).value();
}
