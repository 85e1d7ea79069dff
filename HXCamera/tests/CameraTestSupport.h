// Small fixtures for the camera framework's tests: picture files with and without a page.
#pragma once

#include <algorithm>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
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

// A dark desk with a light page whose left edge is at `left` (the page is 300 × 380 pixels,
// 50 pixels from the top) on a 640 × 480 BGR frame.
inline cv::Mat deskWithPage(int left) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(45, 50, 48));
  for (int y = 0; y < frame.rows; y += 7) cv::line(frame, {0, y}, {frame.cols, y}, cv::Scalar(52, 55, 50));
  cv::rectangle(frame, cv::Rect(left, 50, 300, 380), cv::Scalar(232, 236, 235), cv::FILLED);
  for (int y = 90; y < 400; y += 24) cv::line(frame, {left + 30, y}, {left + 260, y}, cv::Scalar(90, 90, 90), 2);
  return frame;
}

// A short video of a page sliding into view: 24 frames at 12 a second, the page coming in from
// the right and resting at x 170…470, y 50…430 for the last half. Written with OpenCV's own
// MJPEG encoder, which needs no codec library. Returns the path ("" when it cannot be written).
inline std::filesystem::path writePageVideo(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / "page-into-view.avi";
  cv::VideoWriter writer(path.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 12,
                         cv::Size(640, 480));
  if (!writer.isOpened()) return {};
  for (int i = 0; i < 24; ++i) writer.write(deskWithPage(std::max(170, 640 - 40 * i)));
  writer.release();
  return path;
}
