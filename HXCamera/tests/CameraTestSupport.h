// Small fixtures for the camera framework's tests: picture files with and without a page.
#pragma once

#include <filesystem>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"

// Writes a 320 × 240 JPEG with a light page from (80, 40) to (240, 200) on a dark desk, or
// (withPage false) a smooth grey ramp with nothing rectangular in it. Returns the path.
inline std::string writePicture(const std::filesystem::path& folder, const std::string& name, bool withPage) {
  auto bm = *Bitmap::create(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t v = withPage ? 45 + (x * 7 + y * 3) % 5 : 60 + x / 3;
      if (withPage && x >= 80 && x < 240 && y >= 40 && y < 200) v = (y % 12 < 2 && x > 95 && x < 225) ? 90 : 235;
      bm->setPixel(x, y, SKComposeRGBA(v, v, v, 255));
    }
  std::filesystem::create_directories(folder);
  std::string path = (folder / name).string();
  auto jpeg = *SKEncodeJPEG(*bm, 0.92);
  (void)SKWriteFileAtomically(path, jpeg.data(), jpeg.size());
  return path;
}
