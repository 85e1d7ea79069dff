// platform/graphics/Pix.h — owns a leptonica image; wraps our Bitmap without copying.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"

// Destroys a PIX. For a PIX that borrows a Bitmap's words (pixFromBitmap) it first detaches
// the words, so leptonica never frees memory it does not own, and then lets go of the bitmap
// it kept alive.
struct PixDeleter {
  BitmapPtr borrowed;
  void operator()(PIX* p) const;
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Takes ownership of a PIX made by leptonica (nullptr stays empty).
inline PixPtr SKAdoptPix(PIX* pix) { return PixPtr(pix, PixDeleter{}); }

// A 32 bpp PIX over `bitmap`'s own words: no copy, writes through the PIX change the bitmap.
// spp is 4 for kRGBA, 3 otherwise. The PIX keeps the bitmap alive. Do not pixClone or
// pixCopy-into-place a wrapped PIX; pixCopy (a new PIX) is fine. Fails with
// SKGraphicsOutOfMemory when leptonica cannot make the header; null bitmap gives
// SKGraphicsInvalidSize.
Result<PixPtr> pixFromBitmap(const BitmapPtr& bitmap);

// A new Bitmap holding a copy of `pix`. 32 bpp is copied word for word (kRGBA when spp is 4,
// else kRGBX with alpha 255); 8 bpp without colormap becomes kGray; other depths are converted
// to 32 bpp first. Fails with SKGraphicsInvalidSize for a null or empty PIX,
// SKGraphicsTooManyPixels / SKGraphicsOutOfMemory as Bitmap::create.
Result<BitmapPtr> bitmapFromPix(const PIX* pix);
