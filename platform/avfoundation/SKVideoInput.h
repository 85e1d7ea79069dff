// platform/avfoundation/SKVideoInput.h — a video source opened through OpenCV's video input,
// reached through a module of its own (platform/videoinput) that is loaded the first time a
// source is opened.
//
// OpenCV's video input brings FFmpeg, GStreamer, libgphoto2, GDAL and some 240 shared libraries
// with it; linked into the program, every start of every command paid for loading and
// initialising them (about a second of CPU on our machines), though only the camera reads video.
// Loaded on demand, only a camera session pays.
//
// Thread-safety: SKOpenVideoInput may be called from any thread; one SKVideoInput is used by one
// thread at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Error.h"

namespace cv {
class Mat;
}

// What is opened: a device node, an image-sequence pattern ("frames/%03d.png") or a video file.
enum class SKVideoInputKind { Device = 1, Pattern = 2, File = 3 };

class SKVideoInput {
 public:
  virtual ~SKVideoInput() = default;
  // The next frame (BGR, grey or BGRA bytes as the source delivers them). False at the end of
  // the source or when it cannot be read; a failure the video input reports is put in `error`.
  virtual bool read(cv::Mat& frame, std::string& error) = 0;
  // The frame rate the source states; 0 when it states none.
  virtual double framesPerSecond() const = 0;
};

// Opens `path` as `kind` says: V4L2 for a device, the image-sequence reader for a pattern, and for
// a file FFmpeg, then OpenCV's own MJPEG reader, then GStreamer. Returns nullptr when none of them
// opens the source. Fails when the video input module cannot be loaded (its error says why).
Result<std::unique_ptr<SKVideoInput>> SKOpenVideoInput(SKVideoInputKind kind, const std::string& path);

// The module's entry point (C linkage, looked up by name): the opened source, owned by the
// caller, or nullptr.
extern "C" SKVideoInput* SKVideoInputOpen(int kind, const char* path);
inline constexpr const char* kSKVideoInputOpenSymbol = "SKVideoInputOpen";
// The module's file, looked for beside the library that loads it.
inline constexpr const char* kSKVideoInputModuleName = "libplatform_videoinput.so";
