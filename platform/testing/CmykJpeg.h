// platform/testing/CmykJpeg.h — four-ink JPEG files made at test time with libjpeg's own
// compressor, as print workflows write them: CMYK or YCCK with Adobe's marker, the inks stored
// inverted (255 is no ink) as Adobe's applications do.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

// A picture whose pixel (x, y) shows the colour `rgb(x, y)` returns (0xRRGGBB), written as
// inverted CMYK (`ycck` false) or YCCK (true) with the Adobe marker at quality 95. Black is
// taken out fully (K = 1 - max(R, G, B)), so flat colours come back exactly but for rounding.
inline std::vector<uint8_t> SKTestCmykJpeg(int width, int height, const std::function<uint32_t(int, int)>& rgb,
                                           bool ycck = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
  cinfo.write_Adobe_marker = TRUE;
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb(x, y);
      const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
      const int white = std::max(r, std::max(g, b));  // 1 - K
      auto ink = [&](int channel) { return white == 0 ? 0 : 255 - (255 * (white - channel) + white / 2) / white; };
      // Inverted: what is stored is 1 - ink, i.e. (1 - C) = channel / (1 - K), and 1 - K.
      row[size_t(x) * 4 + 0] = static_cast<uint8_t>(white == 0 ? 255 : ink(r));
      row[size_t(x) * 4 + 1] = static_cast<uint8_t>(white == 0 ? 255 : ink(g));
      row[size_t(x) * 4 + 2] = static_cast<uint8_t>(white == 0 ? 255 : ink(b));
      row[size_t(x) * 4 + 3] = static_cast<uint8_t>(white);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}
