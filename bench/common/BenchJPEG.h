// bench/common/BenchJPEG.h — the benchmarks' stand-in page picture: a grey paper texture of a
// fixed pattern and noise, written as a JPEG at the app's default quality. Header-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/imageio/ImageIO.h"

inline std::filesystem::path benchWriteJPEG(const std::filesystem::path& path, int w, int h) {
  auto bitmap = Bitmap::create(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      uint32_t g = 160 + ((x / 7 + y / 11) % 60) + ((seed >> 16) & 15);
      (*bitmap)->setPixel(x, y, SKComposeRGBA(g, g, g, 255));
    }
  auto jpeg = SKEncodeJPEG(**bitmap, 0.6);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  return path;
}
