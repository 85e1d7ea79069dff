// draw_arrows — writes the navigation-bar arrow images into a resource folder:
//   draw_arrows resources/com.halvorix.HXCommon.bundle
// (HXCommon_LessThan.png and HXCommon_GreaterThan.png; see ArrowImages.h).
#include <cstdio>
#include <filesystem>

#include "platform/imageio/ImageIO.h"
#include "tools/ArrowImages.h"

// Draws, encodes and writes one arrow completely before starting the next, so a failure at any
// step returns 1 and leaves an arrow already written in place; a wrong argument count returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_arrows FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (bool left : {true, false}) {
    // The one flag picks both file name and direction, so they must stay paired: true gives "<"
    // and LessThan.
    const auto path = folder / (left ? "HXCommon_LessThan.png" : "HXCommon_GreaterThan.png");
    auto image = drawArrowImage(left);
    if (!image) {
      std::fprintf(stderr, "draw_arrows: %s\n", image.error().message.c_str());
      return 1;
    }
    auto png = SKEncodePNG(*(*image)->CGImage());
    if (!png) {
      std::fprintf(stderr, "draw_arrows: %s\n", png.error().message.c_str());
      return 1;
    }
    if (auto written = SKWriteFileAtomically(path.string(), png->data(), png->size()); !written) {
      std::fprintf(stderr, "draw_arrows: %s: %s\n", path.c_str(), written.error().message.c_str());
      return 1;
    }
    // Reached only after a successful write, so standard output lists just the files written,
    // while errors go to stderr.
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
