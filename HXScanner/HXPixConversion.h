// HXScanner/HXPixConversion.h — moving pictures between the platform's images and leptonica.
#pragma once

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pix.h"

// A new 32 bpp PIX of the image's pixel size holding its own copy of the pixels, laid out as
// an opaque RGB bitmap (red in the high byte; the low byte 255). A picture with alpha is drawn
// over black, as drawing it into an opaque bitmap does. Fails with HXScannerProcessingError()
// for a null image or when leptonica cannot make the PIX.
Result<PixPtr> HXPixFromCGImage(const CGImageRef& image);

// A new opaque image holding its own copy of `pix`'s pixels (the PIX may be destroyed at once).
// A 32 bpp PIX is read as RGB with the low byte ignored; an 8 bpp grey PIX gives a grey image;
// other depths are converted to 32 bpp first. Fails with HXScannerProcessingError() for a null
// or empty PIX or when the image cannot be allocated.
Result<CGImageRef> HXCGImageFromPix(const PIX* pix);

// Sends leptonica's own messages to our log and keeps leptonica from writing debug files.
// Called by every scanner function that uses leptonica; safe to call from any thread.
void HXScannerConfigureLeptonica();
