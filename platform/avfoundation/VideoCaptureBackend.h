// platform/avfoundation/VideoCaptureBackend.h — the camera backend of a Linux machine: a
// Video4Linux2 camera read through OpenCV's video input, or, in its place, a video file or an
// image-sequence pattern played as if a camera were filming it (how a machine without a camera,
// and the tests, use the camera screens).
//
// Which source, from the configuration (SKConfig; environment SKANVO_CAMERA_FILE and
// SKANVO_CAMERA_DEVICE override the file), first match wins:
//   camera.file    a video file (AVI/MJPEG, MP4 … read through FFmpeg, OpenCV's MJPEG reader or
//                  GStreamer; a single picture plays as a still scene) or an image-sequence
//                  pattern such as "frames/page_%03d.png"; played instead of a device
//   camera.device  a device path ("/dev/video2") or its number ("2")
//   otherwise      the first video device that can capture (/dev/video0, /dev/video1, … in order)
//
// What it answers:
// - Permission: authorised when the source can be opened for reading (a device also for
//   writing, as V4L2 needs), denied when it exists but cannot; a request answers the same,
//   asynchronously. No source at all is not a refusal: the answer is authorised and there is
//   no default device, so the session fails with "no camera".
// - The device offers no flash, no focus or exposure point and only continuous focus and
//   exposure: a webcam or a recording has none of the others, and the capture layer reports an
//   unsupported setting instead of pretending.
// - Frames: one reader thread per running session reads the source at its own pace (a file at
//   its frame rate, 30 a second when it has none) and hands each frame to the session as
//   32-bit BGRA; the session's outputs drop frames they are too busy for. At the end of a file
//   the last frame is delivered again at the same pace, as a camera filming a still scene would.
//   A device that stops delivering ends the run with a runtime error (AVErrorDeviceNotConnected).
// - A photo is the newest full-resolution frame encoded as JPEG, answered on a global queue;
//   before the first frame it fails with AVErrorSessionNotRunning.
//
// Thread-safety: every method may be called from any thread. stopRunning() waits for the
// reader thread and then (at most a few seconds) for the frames it handed out to be handled, so
// no frame of a stopped backend is still being analysed; it must not be called from inside the
// session's frame handling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/avfoundation/AVCaptureBackend.h"
#include "platform/avfoundation/AVCaptureDevice.h"

class VideoCaptureBackend : public AVCaptureBackend {
  struct Private {
    explicit Private() = default;
  };

 public:
  // Where frames come from.
  struct Source {
    enum class Kind { None, Device, File };
    Kind kind = Kind::None;
    std::string path;  // the device node, the file or the pattern
    // A short text for people: "/dev/video0", "file frames/%03d.png", "no video device found".
    std::string description() const;
  };

  // The source the configuration names (see above); Kind::None when it names nothing and the
  // machine has no video capture device.
  static Source sourceFromConfiguration();
  // The first /dev/videoN (in number order) that reports video capture, or one that exists but
  // cannot be opened by this user (so the permission answer can say so); nullopt when none.
  static std::optional<std::string> firstVideoDevice();

  static std::shared_ptr<VideoCaptureBackend> create(Source source);
  static std::shared_ptr<VideoCaptureBackend> createFromConfiguration() { return create(sourceFromConfiguration()); }
  VideoCaptureBackend(Private, Source source);  // use create()
  ~VideoCaptureBackend() override;

  const Source& source() const { return source_; }
  // Whether the source is there: the device node, the file, or a pattern's first picture.
  bool sourceExists() const;
  // Frames read from the source since the backend was made (tests and diagnostics).
  std::uint64_t framesRead() const { return framesRead_.load(); }

  // ---- AVCaptureBackend ----
  AVAuthorizationStatus authorizationStatus(const AVMediaType& mediaType) override;
  void requestAccess(const AVMediaType& mediaType, std::function<void(bool)> completion) override;
  std::shared_ptr<AVCaptureDevice> defaultDevice(const AVMediaType& mediaType) override;
  Result<void> openDevice(AVCaptureDevice& device) override;
  Result<void> lockDevice(AVCaptureDevice& device) override;
  void applyDeviceSettings(AVCaptureDevice& device) override;
  bool canAttachInput(AVCaptureDevice& device) override;
  bool canAttachOutput(AVCaptureOutputKind kind) override;
  Result<void> startRunning(std::weak_ptr<AVCaptureBackendSink> sink, std::shared_ptr<AVCaptureDevice> device) override;
  void stopRunning() override;
  void capturePhoto(const AVCapturePhotoSettings& settings,
                    std::function<void(Result<std::vector<std::uint8_t>>)> completion) override;

 private:
  struct Reader;  // the opened source (OpenCV), kept out of this header
  void run(std::shared_ptr<Reader> reader, std::weak_ptr<AVCaptureBackendSink> sink);
  bool sourceAccessible() const;

  const Source source_;
  AVCaptureDevicePtr device_;  // set once by create(); nullptr for Kind::None
  std::atomic<std::uint64_t> framesRead_{0};
  mutable std::mutex mutex_;  // guards every field below
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;
  std::thread thread_;
  CVPixelBufferRef newestFrame_;
  // Frames handed to the session and not yet handled; shared with their `handled` callbacks,
  // which may outlive the backend.
  struct InFlight {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
  };
  std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};
