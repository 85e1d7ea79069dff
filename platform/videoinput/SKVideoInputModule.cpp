// platform/videoinput/SKVideoInputModule.cpp — the video input module: OpenCV's VideoCapture
// behind SKVideoInput (platform/avfoundation/SKVideoInput.h).
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "platform/avfoundation/SKVideoInput.h"
#include "platform/base/Log.h"

namespace {

class OpenCVVideoInput : public SKVideoInput {
 public:
  cv::VideoCapture capture;

  bool read(cv::Mat& frame, std::string& error) override {
    try {
      return capture.read(frame) && !frame.empty();
    } catch (const cv::Exception& e) {
      error = e.what();
      return false;
    }
  }
  double framesPerSecond() const override { return capture.get(cv::CAP_PROP_FPS); }
};

}  // namespace

// OpenCV's "any" would also try its camera back ends on a file (gphoto2 scans the USB bus) and
// print each one's failure; the reason a source cannot be opened is ours to report.
extern "C" SKVideoInput* SKVideoInputOpen(int kind, const char* path) {
  static const bool quiet = [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_FATAL);
    return true;
  }();
  (void)quiet;
  std::vector<int> apis;
  switch (static_cast<SKVideoInputKind>(kind)) {
    case SKVideoInputKind::Device: apis = {cv::CAP_V4L2}; break;
    case SKVideoInputKind::Pattern: apis = {cv::CAP_IMAGES}; break;
    case SKVideoInputKind::File: apis = {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG, cv::CAP_GSTREAMER}; break;
  }
  auto input = std::make_unique<OpenCVVideoInput>();
  for (int api : apis) {
    try {
      if (input->capture.open(path, api) && input->capture.isOpened()) return input.release();
    } catch (const cv::Exception& e) {
      SK_LOG_DEBUG("the video input {} failed to open {}: {}", api, path, e.what());
    }
  }
  return nullptr;
}
