// platform/graphics/Bitmap.cpp
#include "platform/graphics/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "pixel words are read as bytes A,B,G,R by the codecs; big-endian hosts are not supported");

Result<void> SKCheckPixelCount(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX / 4 || height > INT32_MAX / 4) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize,
                   "Invalid image size " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (width * height > Bitmap::kMaxPixels) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsTooManyPixels,
                   "Image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is larger than the limit of " + std::to_string(Bitmap::kMaxPixels) + " pixels");
  }
  return {};
}

Bitmap::Bitmap(int width, int height, BitmapFormat format, uint32_t* data)
    : width_(width), height_(height), format_(format), data_(data) {}

Bitmap::~Bitmap() { std::free(data_); }

namespace {

// A picture's memory is touched page by page right after it is allocated; with 4 KB pages a 12 MP
// picture takes 12,000 page faults, which on a virtual machine cost more than decoding it. Asking
// for 2 MB pages on the aligned inside of a large allocation makes that a few dozen. Only advice:
// where the kernel gives no huge pages nothing changes.
void adviseHugePages(void* memory, size_t bytes) {
  constexpr uintptr_t kHugePage = 2u << 20;
  if (bytes < 2 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

Result<BitmapPtr> Bitmap::createUninitialized(int width, int height, BitmapFormat format) {
  if (auto ok = SKCheckPixelCount(width, height); !ok) return ok.error();
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  // Plain malloc: large pictures get their own mapping and return it on free; an aligned
  // allocation would come from the heap and grow and trim it on every picture.
  void* mem = std::malloc(bytes);
  if (!mem) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Out of memory for image");
  adviseHugePages(mem, bytes);
  return BitmapPtr(new Bitmap(width, height, format, static_cast<uint32_t*>(mem)));
}

Result<BitmapPtr> Bitmap::create(int width, int height, BitmapFormat format) {
  auto r = createUninitialized(width, height, format);
  if (!r) return r;
  Bitmap& b = **r;
  const uint32_t fill = format == BitmapFormat::kRGBA ? 0u : SKComposeRGBA(0, 0, 0, 255);
  std::fill_n(b.data(), static_cast<size_t>(width) * height, fill);
  return r;
}

Result<BitmapPtr> Bitmap::copy() const {
  auto r = createUninitialized(width_, height_, format_);
  if (!r) return r;
  std::memcpy((*r)->data(), data_, byteCount());
  return r;
}

Result<BitmapPtr> Bitmap::crop(int x, int y, int w, int h) const {
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, width_), y1 = std::min<int64_t>(int64_t(y) + h, height_);
  if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Crop rectangle lies outside the image");
  }
  auto r = createUninitialized(int(x1 - x0), int(y1 - y0), format_);
  if (!r) return r;
  for (int64_t row = y0; row < y1; ++row) {
    std::memcpy((*r)->row(int(row - y0)), this->row(int(row)) + x0, size_t(x1 - x0) * 4);
  }
  return r;
}

Result<BitmapPtr> SKBitmapApplyOrientation(const Bitmap& src, long orientation) {
  if (orientation < 0 || orientation > 7) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidOrientation, "Invalid image orientation");
  }
  const int w = src.width(), h = src.height();
  const bool turned = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  auto r = Bitmap::createUninitialized(turned ? h : w, turned ? w : h, src.format());
  if (!r) return r;
  Bitmap& dst = **r;
  if (orientation == 0) {
    std::memcpy(dst.data(), src.data(), src.byteCount());
    return r;
  }
  // Loops run over destination rows so writes stay sequential; the reads of the quarter turns
  // stride through the source column by column.
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = src.row(y);
    switch (orientation) {
      case 1: {
        uint32_t* d = dst.row(h - 1 - y);
        for (int x = 0; x < w; ++x) d[w - 1 - x] = s[x];
        break;
      }
      case 4: {
        uint32_t* d = dst.row(y);
        for (int x = 0; x < w; ++x) d[w - 1 - x] = s[x];
        break;
      }
      case 5:
        std::memcpy(dst.row(h - 1 - y), s, size_t(w) * 4);
        break;
      case 2:  // (x, y) → (y, w−1−x)
        for (int x = 0; x < w; ++x) dst.row(w - 1 - x)[y] = s[x];
        break;
      case 3:  // (x, y) → (h−1−y, x)
        for (int x = 0; x < w; ++x) dst.row(x)[h - 1 - y] = s[x];
        break;
      case 6:  // (x, y) → (y, x): transposed (EXIF 5)
        for (int x = 0; x < w; ++x) dst.row(x)[y] = s[x];
        break;
      case 7:  // (x, y) → (h−1−y, w−1−x): transverse (EXIF 7)
        for (int x = 0; x < w; ++x) dst.row(w - 1 - x)[h - 1 - y] = s[x];
        break;
    }
  }
  return r;
}
