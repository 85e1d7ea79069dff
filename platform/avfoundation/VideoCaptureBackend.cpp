// platform/avfoundation/VideoCaptureBackend.cpp — see VideoCaptureBackend.h.
#include "platform/avfoundation/VideoCaptureBackend.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/SKVideoInput.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;

namespace {

// Quality of the JPEG a photo is written with, close to a phone camera's.
constexpr double kPhotoQuality = 0.92;
// The pace of a file that states no frame rate, and the highest pace a file may ask for.
constexpr double kDefaultFramesPerSecond = 30;
constexpr double kMaximumFramesPerSecond = 120;
// How long a stop waits for frames still being analysed (a full frame's detection on a slow
// machine), so that it never waits forever.
constexpr int kStopWaitSeconds = 10;

bool isPattern(const std::string& path) { return path.find('%') != std::string::npos; }

// The files an image-sequence pattern stands for are named by number; the first existing one
// (numbers 0 and 1, as OpenCV starts) tells whether the sequence exists and can be read.
std::optional<std::string> firstPatternFile(const std::string& pattern) {
  for (int n = 0; n <= 1; ++n) {
    std::vector<char> name(pattern.size() + 32);
    std::snprintf(name.data(), name.size(), pattern.c_str(), n);
    if (fs::exists(name.data())) return std::string(name.data());
  }
  return std::nullopt;
}

// A device node from a configuration value: a path stays; a number n means /dev/video<n>.
std::string devicePath(const std::string& value) {
  if (!value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "/dev/video" + value;
  return value;
}

// The device's name as the driver reports it, for the device list.
std::string deviceName(const std::string& path) {
  std::string name;
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path;
  v4l2_capability caps{};
  if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) name = reinterpret_cast<const char*>(caps.card);
  ::close(fd);
  return name.empty() ? path : name;
}

// Opens `source` with the video input that reads it (SKVideoInput.h says which for each kind).
Result<std::unique_ptr<SKVideoInput>> openSource(VideoCaptureBackend::Source::Kind kind, const std::string& path) {
  const SKVideoInputKind input = kind == VideoCaptureBackend::Source::Kind::Device ? SKVideoInputKind::Device
                                 : isPattern(path)                                 ? SKVideoInputKind::Pattern
                                                                                   : SKVideoInputKind::File;
  return SKOpenVideoInput(input, path);
}

NSError deviceNotConnected(const std::string& message) {
  return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, message);
}

// A frame read by OpenCV (BGR, grey or BGRA bytes) as the BGRA buffer the session expects.
CVPixelBufferRef frameFromMat(const cv::Mat& mat) {
  cv::Mat bgra;
  switch (mat.channels()) {
    case 1: cv::cvtColor(mat, bgra, cv::COLOR_GRAY2BGRA); break;
    case 3: cv::cvtColor(mat, bgra, cv::COLOR_BGR2BGRA); break;
    case 4: bgra = mat; break;
    default: return nullptr;
  }
  if (bgra.depth() != CV_8U) return nullptr;
  auto buffer = std::make_shared<CVPixelBuffer>();
  buffer->width = bgra.cols;
  buffer->height = bgra.rows;
  buffer->bytesPerRow = static_cast<size_t>(bgra.cols) * 4;
  buffer->pixelFormat = kCVPixelFormatType_32BGRA;
  buffer->bytes.resize(buffer->bytesPerRow * bgra.rows);
  for (int y = 0; y < bgra.rows; ++y)
    std::copy_n(bgra.ptr<std::uint8_t>(y), buffer->bytesPerRow, buffer->bytes.data() + buffer->bytesPerRow * y);
  return buffer;
}

}  // namespace

struct VideoCaptureBackend::Reader {
  std::unique_ptr<SKVideoInput> input;
  double interval = 0;  // seconds between frames of a file; 0 for a device (its reads keep the pace)
};

std::string VideoCaptureBackend::Source::description() const {
  switch (kind) {
    case Kind::Device: return path;
    case Kind::File: return "file " + path;
    case Kind::None: break;
  }
  return "no video device found";
}

std::optional<std::string> VideoCaptureBackend::firstVideoDevice() {
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
    const std::string number = name.substr(5);
    if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    nodes.emplace_back(std::stoi(number), entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [number, path] : nodes) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A camera this user may not open is still the camera: the permission answer says so.
      if (errno == EACCES || errno == EPERM) return path;
      continue;
    }
    v4l2_capability caps{};
    const bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                         ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities) &
                             (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
    ::close(fd);
    if (capture) return path;  // metadata and output nodes of the same camera are skipped
  }
  return std::nullopt;
}

VideoCaptureBackend::Source VideoCaptureBackend::sourceFromConfiguration() {
  Source source;
  if (auto file = SKConfig::stringForKey("camera.file"); file && !file->empty()) {
    source.kind = Source::Kind::File;
    source.path = *file;
  } else if (auto device = SKConfig::stringForKey("camera.device"); device && !device->empty()) {
    source.kind = Source::Kind::Device;
    source.path = devicePath(*device);
  } else if (auto first = firstVideoDevice()) {
    source.kind = Source::Kind::Device;
    source.path = *first;
  }
  return source;
}

std::shared_ptr<VideoCaptureBackend> VideoCaptureBackend::create(Source source) {
  auto backend = std::make_shared<VideoCaptureBackend>(Private(), source);
  if (source.kind != Source::Kind::None) {
    AVCaptureDeviceProfile profile;
    profile.uniqueID = source.path;
    profile.localizedName = source.kind == Source::Kind::Device ? deviceName(source.path) : source.path;
    profile.focusPointOfInterestSupported = false;
    profile.focusModes = {AVCaptureFocusMode::ContinuousAutoFocus};
    profile.exposurePointOfInterestSupported = false;
    profile.exposureModes = {AVCaptureExposureMode::ContinuousAutoExposure};
    profile.flashModes = {AVCaptureFlashMode::Off};
    profile.stillImageStabilizationSupported = false;
    // The device links back to its backend weakly, which needs the backend's owner first.
    backend->device_ = std::make_shared<AVCaptureDevice>(std::move(profile), backend);
  }
  return backend;
}

VideoCaptureBackend::VideoCaptureBackend(Private, Source source) : source_(std::move(source)) {}

VideoCaptureBackend::~VideoCaptureBackend() { stopRunning(); }

bool VideoCaptureBackend::sourceExists() const {
  switch (source_.kind) {
    case Source::Kind::None: return false;
    case Source::Kind::Device: return fs::exists(source_.path);
    case Source::Kind::File: return isPattern(source_.path) ? firstPatternFile(source_.path).has_value() : fs::exists(source_.path);
  }
  return false;
}

bool VideoCaptureBackend::sourceAccessible() const {
  switch (source_.kind) {
    case Source::Kind::None: return false;
    case Source::Kind::Device: return ::access(source_.path.c_str(), R_OK | W_OK) == 0;
    case Source::Kind::File: {
      auto file = isPattern(source_.path) ? firstPatternFile(source_.path) : std::optional(source_.path);
      return file && ::access(file->c_str(), R_OK) == 0;
    }
  }
  return false;
}

AVAuthorizationStatus VideoCaptureBackend::authorizationStatus(const AVMediaType& mediaType) {
  if (mediaType != AVMediaTypeVideo || !sourceExists()) return AVAuthorizationStatus::Authorized;
  return sourceAccessible() ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied;
}

void VideoCaptureBackend::requestAccess(const AVMediaType& mediaType, std::function<void(bool)> completion) {
  const bool granted = authorizationStatus(mediaType) == AVAuthorizationStatus::Authorized;
  DispatchQueue::global()->async([completion = std::move(completion), granted] { completion(granted); });
}

std::shared_ptr<AVCaptureDevice> VideoCaptureBackend::defaultDevice(const AVMediaType& mediaType) {
  if (mediaType != AVMediaTypeVideo || !device_ || !sourceExists()) return nullptr;
  return device_;
}

Result<void> VideoCaptureBackend::openDevice(AVCaptureDevice&) {
  if (!sourceExists()) return deviceNotConnected("No camera is connected.");
  if (!sourceAccessible()) {
    return NSError(AVFoundationErrorDomain, AVErrorApplicationIsNotAuthorizedToUseDevice,
                   "This user may not use " + source_.description() + ".");
  }
  auto probe = openSource(source_.kind, source_.path);
  if (!probe) return probe.error();
  if (!*probe) return deviceNotConnected(source_.description() + " could not be opened as a video source.");
  return {};
}

Result<void> VideoCaptureBackend::lockDevice(AVCaptureDevice&) { return {}; }

void VideoCaptureBackend::applyDeviceSettings(AVCaptureDevice&) {}

bool VideoCaptureBackend::canAttachInput(AVCaptureDevice& device) { return device_ && &device == device_.get(); }

bool VideoCaptureBackend::canAttachOutput(AVCaptureOutputKind) { return true; }

Result<void> VideoCaptureBackend::startRunning(std::weak_ptr<AVCaptureBackendSink> sink,
                                               std::shared_ptr<AVCaptureDevice> device) {
  if (!device) return {};  // a session without a camera input delivers nothing
  auto reader = std::make_shared<Reader>();
  auto input = openSource(source_.kind, source_.path);
  if (!input) return input.error();
  reader->input = std::move(*input);
  if (!reader->input) return deviceNotConnected(source_.description() + " could not be opened as a video source.");
  if (source_.kind == Source::Kind::File) {
    const double fps = reader->input->framesPerSecond();
    reader->interval = 1.0 / (fps > 0 && fps <= kMaximumFramesPerSecond ? fps : kDefaultFramesPerSecond);
  }
  stopRunning();  // one reader at a time
  std::lock_guard lock(mutex_);
  stopRequested_ = false;
  thread_ = std::thread([this, reader, sink = std::move(sink)] { run(reader, sink); });
  return {};
}

void VideoCaptureBackend::stopRunning() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    finished.swap(thread_);
  }
  stopSignal_.notify_all();
  if (!finished.joinable()) return;
  // The session stops the backend from inside the reader's own runtime-error report; the reader
  // returns right after that report, so it is let go rather than waited for.
  if (finished.get_id() == std::this_thread::get_id()) {
    finished.detach();
    return;
  }
  finished.join();
  std::unique_lock lock(inFlight_->mutex);
  if (!inFlight_->done.wait_for(lock, std::chrono::seconds(kStopWaitSeconds), [&] { return inFlight_->count == 0; }))
    SK_LOG_WARN("{} frame(s) of {} were still being handled when the camera stopped", inFlight_->count,
                source_.description());
}

void VideoCaptureBackend::run(std::shared_ptr<Reader> reader, std::weak_ptr<AVCaptureBackendSink> weakSink) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto next = start;
  bool ended = false;
  CVPixelBufferRef last;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stopSignal_.wait_until(lock, next, [this] { return stopRequested_; })) return;
    }
    CVPixelBufferRef frame = last;
    if (!ended) {
      cv::Mat mat;
      std::string failure;
      const bool read = reader->input->read(mat, failure);
      if (!failure.empty()) SK_LOG_ERROR("reading {} failed: {}", source_.description(), failure);
      if (read) frame = frameFromMat(mat);
      if (frame && read) {
        framesRead_.fetch_add(1);
      } else if (source_.kind == Source::Kind::File && last) {
        ended = true;  // the scene stands still from here on
      } else {
        auto sink = weakSink.lock();
        if (sink) {
          sink->backendRuntimeError(deviceNotConnected(
              source_.kind == Source::Kind::File ? source_.description() + " holds no picture that can be read."
                                                 : "The camera stopped delivering pictures."));
        }
        return;
      }
    }
    last = frame;
    {
      std::lock_guard lock(mutex_);
      newestFrame_ = frame;
    }
    auto sink = weakSink.lock();
    if (!sink) return;
    const double time = std::chrono::duration<double>(Clock::now() - start).count();
    {
      std::lock_guard count(inFlight_->mutex);
      ++inFlight_->count;
    }
    sink->backendDidOutputFrame(frame, time, [inFlight = inFlight_] {
      std::lock_guard count(inFlight->mutex);
      if (--inFlight->count == 0) inFlight->done.notify_all();
    });
    if (reader->interval > 0) {
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(reader->interval));
      if (next < Clock::now()) next = Clock::now();  // never race to catch up after a stall
    } else {
      next = Clock::now();
    }
  }
}

void VideoCaptureBackend::capturePhoto(const AVCapturePhotoSettings&,
                                       std::function<void(Result<std::vector<std::uint8_t>>)> completion) {
  CVPixelBufferRef frame;
  {
    std::lock_guard lock(mutex_);
    frame = newestFrame_;
  }
  // The camera answers from its own thread, never inside the request.
  DispatchQueue::global()->async([completion = std::move(completion), frame] {
    if (!frame) return completion(NSError(AVFoundationErrorDomain, AVErrorSessionNotRunning, "No picture has been captured yet."));
    completion(CVPixelBufferCreateJPEGData(*frame, kPhotoQuality));
  });
}
