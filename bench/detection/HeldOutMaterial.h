// bench/detection/HeldOutMaterial.h — the material the held-out generator draws from: photographs
// and textures of Debian's wallpaper and GIMP packages, pages of Debian's documentation PDFs
// rendered by poppler's pdftoppm, a text corpus and the installed font families. Loaded once per
// process; every accessor is safe from several threads.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

struct HeldOutMaterial {
  std::vector<std::string> photos;  // wallpaper photographs (JPEG/PNG paths), sorted
  std::vector<cv::Mat> patterns;    // GIMP patterns (BGR tiles), in sorted file order
  std::vector<std::string> patternFamilies;  // the pattern's folder ("Wood", "Stone", "" …)
  std::vector<cv::Mat> documentPages;        // rendered PDF pages (BGR, about 90 dpi)
  std::vector<std::string> words;            // a corpus of real text, in reading order
  std::vector<std::string> serifFonts, sansFonts, monoFonts;  // font family names
};

// The material, loaded on first use. Aborts with a message naming the packages to install when
// no photograph, pattern or document page can be read.
const HeldOutMaterial& heldOutMaterial();

// A GIMP pattern file (.pat: big-endian header of size, version, width, height, bytes per pixel,
// "GPAT", name; then the pixels) as BGR. Empty for a file that is not one.
cv::Mat readGimpPattern(const std::string& path);

// A photograph from `path` as BGR, reduced so that its longer side is at most `maxSide`.
cv::Mat readPhoto(const std::string& path, int maxSide);
