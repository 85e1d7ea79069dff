// platform/avfoundation/CVPixelBuffer.h — a video frame as the camera delivers it (32-bit BGRA
// rows) and the sample buffer that carries it to a video data output's delegate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"

// Pixels in the bytes B, G, R, A, rows of `bytesPerRow` bytes, the first row at the top.
struct CVPixelBuffer {
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
  std::uint32_t pixelFormat = 0;
  std::vector<std::uint8_t> bytes;
};
using CVPixelBufferRef = std::shared_ptr<const CVPixelBuffer>;

inline int CVPixelBufferGetWidth(const CVPixelBuffer& buffer) { return buffer.width; }
inline int CVPixelBufferGetHeight(const CVPixelBuffer& buffer) { return buffer.height; }

// A BGRA frame holding the pixels of `bitmap` (alpha forced to 255: camera frames are opaque).
// Fails with SKGraphicsInvalidSize for an empty bitmap.
Result<CVPixelBufferRef> CVPixelBufferCreateWithBitmap(const Bitmap& bitmap);
// The frame's pixels as an opaque kRGBX bitmap. Fails with SKGraphicsInvalidSize when the frame
// is not 32-bit BGRA or its bytes do not cover width × height, and with the allocation errors of
// Bitmap::create.
Result<BitmapPtr> CVPixelBufferCreateBitmap(const CVPixelBuffer& buffer);

// The frame as JPEG file bytes at `quality` (0…1), as a camera's photo output would give them.
// Fails with the errors of CVPixelBufferCreateBitmap and of the JPEG encoder.
Result<std::vector<std::uint8_t>> CVPixelBufferCreateJPEGData(const CVPixelBuffer& buffer, double quality);

// One delivered frame: its image buffer (absent for a buffer that carries no picture) and its
// presentation time in seconds.
struct CMSampleBuffer {
  CVPixelBufferRef imageBuffer;
  double presentationTime = 0;
};

// The image buffer of `sample`, or nullptr when it carries none.
inline CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBuffer& sample) { return sample.imageBuffer; }
