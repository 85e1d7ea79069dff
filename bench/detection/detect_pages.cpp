// bench/detection/detect_pages.cpp — prints the page the camera's file detector finds in each
// image file given, one JSON line per file:
//   {"file": NAME, "corners": [[x,y],[x,y],[x,y],[x,y]]}
// in unit coordinates of the upright image, origin at the top left, in the order top-left,
// top-right, bottom-right, bottom-left; "corners": null when no page is found or the file cannot
// be read. Exit status 0 when every file was handled (found or not), 2 on bad usage.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "HXCamera/HXCameraSessionManager.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    nlohmann::ordered_json line;
    line["file"] = argv[i];
    auto q = HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath(argv[i]));
    if (!q) {
      line["corners"] = nullptr;
    } else {
      // Detector frame: origin bottom left. Printed frame: origin top left.
      auto flip = [](CGPoint p) { return nlohmann::json::array({p.x, 1.0 - p.y}); };
      line["corners"] = nlohmann::json::array({flip(q->topLeft), flip(q->topRight), flip(q->bottomRight), flip(q->bottomLeft)});
    }
    std::cout << line.dump() << "\n";
  }
  return 0;
}
