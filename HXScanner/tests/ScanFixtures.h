// HXScanner/tests/ScanFixtures.h — generated photographs of a page lying on a desk, seen in
// perspective, written as JPEG files with any EXIF orientation, and what the tests read back. Shared
// by the scanner's and the app's tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/imageio/ImageIO.h"

namespace scanfixtures {

inline uint32_t rgb(int r, int g, int b) {
  return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | 0xFF;
}

// The upright picture (what a viewer sees) of `width` × `height` pixels: a wooden desk and a
// white page with rows of dark "text" whose corners are `corners` (pixels, TL TR BR BL).
inline BitmapPtr drawPageOnDesk(int width, int height, const std::array<CGPoint, 4>& corners) {
  BitmapPtr bitmap = Bitmap::create(width, height).value();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Wood grain: slow stripes with a little variation.
      const int grain = static_cast<int>(12 * std::sin(x * 0.05 + std::sin(y * 0.02) * 3));
      bitmap->setPixel(x, y, rgb(120 + grain, 82 + grain / 2, 48));
    }
  }
  const CGPoint tl = corners[0], tr = corners[1], br = corners[2], bl = corners[3];
  const double longest = std::max({std::hypot(tr.x - tl.x, tr.y - tl.y), std::hypot(bl.x - tl.x, bl.y - tl.y),
                                   std::hypot(br.x - bl.x, br.y - bl.y), std::hypot(br.x - tr.x, br.y - tr.y)});
  const int steps = static_cast<int>(longest * 2.5) + 2;
  for (int j = 0; j <= steps; ++j) {
    const double v = double(j) / steps;
    for (int i = 0; i <= steps; ++i) {
      const double u = double(i) / steps;
      const double x = (1 - v) * ((1 - u) * tl.x + u * tr.x) + v * ((1 - u) * bl.x + u * br.x);
      const double y = (1 - v) * ((1 - u) * tl.y + u * tr.y) + v * ((1 - u) * bl.y + u * br.y);
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      bool ink = false;
      if (u > 0.12 && u < 0.88 && v > 0.1 && v < 0.9) {
        const double line = std::fmod((v - 0.1) / 0.045, 1.0);
        const double word = std::fmod(u * 9.3, 1.0);
        ink = line < 0.3 && word < 0.8;
      }
      bitmap->setPixel(px, py, ink ? rgb(40, 40, 45) : rgb(238, 238, 232));
    }
  }
  return bitmap;
}

// The orientation that undoes `orientation` (UIImageOrientation codes).
inline long inverseOrientation(long orientation) {
  if (orientation == 2) return 3;
  if (orientation == 3) return 2;
  return orientation;
}

// Writes `upright` as a JPEG whose stored pixels, turned by the EXIF `orientation` (0–7), show
// `upright`.
inline void writeJPEGWithOrientation(const Bitmap& upright, long orientation, const std::filesystem::path& path) {
  BitmapPtr stored = SKBitmapApplyOrientation(upright, inverseOrientation(orientation)).value();
  auto data = SKEncodeJPEG(*stored, 0.9, static_cast<int>(orientation)).value();
  if (!SKWriteFileAtomically(path.string(), data.data(), data.size())) std::abort();
}

// The corners of the standard test page in a `width` × `height` photo: a portrait page in
// gentle perspective, its top narrower than its bottom.
inline std::array<CGPoint, 4> standardCorners(int width, int height) {
  return {{{width * 0.22, height * 0.12}, {width * 0.76, height * 0.10}, {width * 0.84, height * 0.90},
           {width * 0.14, height * 0.88}}};
}

// The bytes of the file at `path` (empty when it cannot be read).
inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace scanfixtures
