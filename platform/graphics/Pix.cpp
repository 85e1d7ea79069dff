// platform/graphics/Pix.cpp
#include "platform/graphics/Pix.h"

#include <cstring>

// Moves images between Bitmap and leptonica's PIX. pixFromBitmap shares the bitmap's words and
// stores the BitmapPtr in the deleter, which ties the words' lifetime to the PIX; bitmapFromPix
// copies into a new Bitmap, choosing its path by depth and colormap. A PIX with nothing borrowed
// is destroyed together with its own data.
void PixDeleter::operator()(PIX* p) const {
  if (!p) return;
  // A borrowed PIX must never reach leptonica's free() with our words in it.
  if (borrowed) pixSetData(p, nullptr);
  pixDestroy(&p);
}

Result<PixPtr> pixFromBitmap(const BitmapPtr& bitmap) {
  if (!bitmap) return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "No image to wrap");
  // The header gets no pixel storage. At 32 bpp its line length is one word per pixel of width, so
  // the rows attached below must follow each other without padding.
  PIX* pix = pixCreateHeader(bitmap->width(), bitmap->height(), 32);
  if (!pix) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Could not make a leptonica image");
  pixSetSpp(pix, bitmap->hasAlpha() ? 4 : 3);
  pixSetData(pix, bitmap->data());
  return PixPtr(pix, PixDeleter{bitmap});
}

Result<BitmapPtr> bitmapFromPix(const PIX* cpix) {
  PIX* pix = const_cast<PIX*>(cpix);  // leptonica's getters take non-const pointers
  if (!pix || !pixGetData(pix)) return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Empty leptonica image");
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
  // With a colormap the bytes are palette indexes, not grey levels, so such an image takes the
  // conversion path below.
  if (d == 8 && !pixGetColormap(pix)) {
    auto r = Bitmap::createUninitialized(w, h, BitmapFormat::kGray);
    if (!r) return r;
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    // Each 32-bit word of an 8 bpp line holds four pixels, the leftmost in the high byte.
    const int whole = w / 4;
    for (int y = 0; y < h; ++y) {
      const l_uint32* line = data + size_t(y) * wpl;
      uint32_t* out = (*r)->row(y);
      for (int i = 0; i < whole; ++i) {
        const uint32_t word = line[i];
        for (int k = 0; k < 4; ++k) {
          const uint32_t g = (word >> (24 - 8 * k)) & 0xff;
          // The multiplication copies the grey level into three bytes: 0x80 gives 0x80808000, and
          // the OR sets alpha, making 0x808080ff.
          out[4 * i + k] = g * 0x01010100u | 0xffu;
        }
      }
      // Handles the last w % 4 pixels: width 10 gives whole = 2, leaving x = 8 and 9.
      for (int x = whole * 4; x < w; ++x) {
        const uint32_t g = GET_DATA_BYTE(line, x);
        out[x] = SKComposeRGBA(g, g, g, 255);
      }
    }
    return r;
  }
  // Declared outside the branch so that a converted image outlives the copy loops, which read it
  // through the plain pointer pix.
  PixPtr converted;
  if (d != 32) {
    converted = SKAdoptPix(pixConvertTo32(pix));
    if (!converted) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Could not convert leptonica image");
    pix = converted.get();
  }
  const bool alpha = pixGetSpp(pix) == 4;
  auto r = Bitmap::createUninitialized(w, h, alpha ? BitmapFormat::kRGBA : BitmapFormat::kRGBX);
  if (!r) return r;
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + size_t(y) * wpl;
    uint32_t* out = (*r)->row(y);
    if (alpha) {
      // Both sides keep red in the high byte and alpha in the low one, so the words need no
      // reordering.
      std::memcpy(out, line, size_t(w) * 4);
    } else {
      for (int x = 0; x < w; ++x) out[x] = line[x] | 0xffu;  // spp 3 leaves the low byte undefined
    }
  }
  return r;
}
