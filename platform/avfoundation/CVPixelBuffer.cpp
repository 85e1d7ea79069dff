// platform/avfoundation/CVPixelBuffer.cpp — see CVPixelBuffer.h.
#include "platform/avfoundation/CVPixelBuffer.h"

#include "platform/avfoundation/AVFoundationTypes.h"
#include "platform/imageio/ImageIO.h"

// Converts bitmaps to BGRA camera frames and back, and encodes a frame as JPEG by way of such a
// bitmap. Frames made here have no row padding, but frames read here may have it, so reading steps
// by bytesPerRow. Both directions set alpha to 255.
Result<CVPixelBufferRef> CVPixelBufferCreateWithBitmap(const Bitmap& bitmap) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0)
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "The frame has no pixels.");
  auto buffer = std::make_shared<CVPixelBuffer>();
  buffer->width = bitmap.width();
  buffer->height = bitmap.height();
  buffer->bytesPerRow = static_cast<size_t>(bitmap.width()) * 4;
  buffer->pixelFormat = kCVPixelFormatType_32BGRA;
  buffer->bytes.resize(buffer->bytesPerRow * bitmap.height());
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint32_t* src = bitmap.row(y);
    uint8_t* dst = buffer->bytes.data() + buffer->bytesPerRow * y;
    for (int x = 0; x < bitmap.width(); ++x) {
      uint32_t w = src[x];
      dst[4 * x + 0] = static_cast<uint8_t>(SKBlue(w));
      dst[4 * x + 1] = static_cast<uint8_t>(SKGreen(w));
      dst[4 * x + 2] = static_cast<uint8_t>(SKRed(w));
      dst[4 * x + 3] = 255;
    }
  }
  return CVPixelBufferRef(std::move(buffer));
}

Result<BitmapPtr> CVPixelBufferCreateBitmap(const CVPixelBuffer& buffer) {
  // The last row may lack its padding: at width 2, height 3 and 12 bytes per row, 12 * 2 + 8 = 32
  // bytes are enough, not 36. Zero sizes are rejected before height - 1 is converted to an
  // unsigned value.
  if (buffer.pixelFormat != kCVPixelFormatType_32BGRA || buffer.width <= 0 || buffer.height <= 0 ||
      buffer.bytesPerRow < static_cast<size_t>(buffer.width) * 4 ||
      buffer.bytes.size() < buffer.bytesPerRow * static_cast<size_t>(buffer.height - 1) + static_cast<size_t>(buffer.width) * 4)
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "The frame is not a complete 32-bit BGRA picture.");
  // Can start uninitialized because the loop below writes every pixel.
  auto bitmap = Bitmap::createUninitialized(buffer.width, buffer.height, BitmapFormat::kRGBX);
  if (!bitmap) return bitmap.error();
  for (int y = 0; y < buffer.height; ++y) {
    const uint8_t* src = buffer.bytes.data() + buffer.bytesPerRow * y;
    uint32_t* dst = (*bitmap)->row(y);
    for (int x = 0; x < buffer.width; ++x)
      dst[x] = SKComposeRGBA(src[4 * x + 2], src[4 * x + 1], src[4 * x + 0], 255);
  }
  return bitmap;
}

// Checks the frame through CVPixelBufferCreateBitmap(), so an incomplete one fails before the
// encoder runs.
Result<std::vector<std::uint8_t>> CVPixelBufferCreateJPEGData(const CVPixelBuffer& buffer, double quality) {
  auto bitmap = CVPixelBufferCreateBitmap(buffer);
  if (!bitmap) return bitmap.error();
  return SKEncodeJPEG(**bitmap, quality);
}
