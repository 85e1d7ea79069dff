// bench/detection/detect_pages.cpp — prints the page a detector finds in each image file given,
// one JSON line per file:
//   {"file": NAME, "corners": [[x,y],[x,y],[x,y],[x,y]]}
// in unit coordinates of the upright image, origin at the top left, in the order top-left,
// top-right, bottom-right, bottom-left; "corners": null when no page is found or the file cannot
// be read. A file name that is not UTF-8 is printed with U+FFFD in place of each bad byte (JSON
// holds text only).
//
//   detect_pages [--still] IMAGE...
//
// By default the camera's file detector answers (the rectangle request with the camera's
// settings, the largest result). With --still the scanner's corner editor answers, as it does for
// a page handed in without corners; null is then its "none", on which the editor shows the whole
// picture. Exit status 0 when every file was handled (found or not), 2 on bad usage.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXScanner/HXSelectCornersViewController.h"

namespace {

nlohmann::json point(double x, double y) { return nlohmann::json::array({x, y}); }

nlohmann::json cameraCorners(const URL& url) {
  auto q = HXCameraSessionManager::getQuadrilateral(url);
  if (!q) return nullptr;
  // Detector frame: origin bottom left. Printed frame: origin top left.
  auto flip = [](CGPoint p) { return point(p.x, 1.0 - p.y); };
  return nlohmann::json::array({flip(q->topLeft), flip(q->topRight), flip(q->bottomRight), flip(q->bottomLeft)});
}

nlohmann::json stillCorners(const URL& url) {
  auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(url, std::nullopt);
  if (!corners) return nullptr;
  nlohmann::json list = nlohmann::json::array();
  for (const CGPoint& p : *corners) list.push_back(point(p.x, p.y));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool still = false;
  if (argc > 1 && std::strcmp(argv[1], "--still") == 0) still = true, first = 2;
  if (first >= argc || argv[first][0] == '-') {
    std::fprintf(stderr, "usage: %s [--still] IMAGE...\n", argv[0]);
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    nlohmann::ordered_json line;
    line["file"] = argv[i];
    const URL url = URL::fileURLWithPath(argv[i]);
    line["corners"] = still ? stillCorners(url) : cameraCorners(url);
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}
