// platform/avfoundation/AVCaptureOutput.h — the session's outputs: the connection between the
// camera and an output, the video data output that hands frames to a delegate on its queue,
// and the photo output that takes JPEG photos.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureBackend.h"
#include "platform/avfoundation/AVFoundationTypes.h"
#include "platform/avfoundation/CVPixelBuffer.h"
#include "platform/base/Error.h"
#include "platform/dispatch/DispatchQueue.h"

class AVCaptureSession;

// The link between the camera input and one output; exists while both are in one session.
class AVCaptureConnection {
 public:
  explicit AVCaptureConnection(bool intrinsicMatrixSupported) : intrinsicSupported_(intrinsicMatrixSupported) {}

  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  bool isVideoOrientationSupported() const { return true; }
  AVCaptureVideoOrientation videoOrientation() const { return static_cast<AVCaptureVideoOrientation>(orientation_.load()); }
  void setVideoOrientation(AVCaptureVideoOrientation o) { orientation_.store(static_cast<int>(o)); }
  bool isCameraIntrinsicMatrixDeliverySupported() const { return intrinsicSupported_; }
  bool isCameraIntrinsicMatrixDeliveryEnabled() const { return intrinsicEnabled_.load(); }
  // Ignored (stays off) when the connection does not support it.
  void setCameraIntrinsicMatrixDeliveryEnabled(bool enabled) { intrinsicEnabled_.store(enabled && intrinsicSupported_); }

 private:
  const bool intrinsicSupported_;
  std::atomic<bool> enabled_{true};
  std::atomic<int> orientation_{static_cast<int>(AVCaptureVideoOrientation::Portrait)};
  std::atomic<bool> intrinsicEnabled_{false};
};
using AVCaptureConnectionPtr = std::shared_ptr<AVCaptureConnection>;

class AVCaptureOutput : public std::enable_shared_from_this<AVCaptureOutput> {
 public:
  explicit AVCaptureOutput(AVCaptureOutputKind kind) : kind_(kind) {}
  virtual ~AVCaptureOutput() = default;

  AVCaptureOutputKind kind() const { return kind_; }
  // The connection carrying `mediaType`, or nullptr while the output is not connected to a
  // camera input in a session.
  AVCaptureConnectionPtr connectionWithMediaType(const AVMediaType& mediaType) const;

  // ---- for AVCaptureSession ----
  void sessionDidConnect(std::weak_ptr<AVCaptureSession> session, AVCaptureConnectionPtr connection,
                         const AVCaptureDeviceProfile* device);

 protected:
  std::shared_ptr<AVCaptureSession> session() const;
  std::optional<AVCaptureDeviceProfile> deviceProfile() const;
  mutable std::mutex outputMutex_;  // guards session_, connection_, profile_

 private:
  const AVCaptureOutputKind kind_;
  std::weak_ptr<AVCaptureSession> session_;
  AVCaptureConnectionPtr connection_;
  std::optional<AVCaptureDeviceProfile> profile_;
};
using AVCaptureOutputPtr = std::shared_ptr<AVCaptureOutput>;

// Receives the frames of a video data output, on the output's callback queue.
class AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutputDidOutputSampleBufferFromConnection(AVCaptureOutput& output, const CMSampleBuffer& sampleBuffer,
                                                                AVCaptureConnection& connection) {
    (void)output, (void)sampleBuffer, (void)connection;
  }
};

class AVCaptureVideoDataOutput : public AVCaptureOutput {
 public:
  AVCaptureVideoDataOutput() : AVCaptureOutput(AVCaptureOutputKind::VideoData) {}

  // When true (the default), a frame that arrives while the delegate is still busy with the
  // previous one is dropped instead of queued.
  bool alwaysDiscardsLateVideoFrames() const { return discardLate_.load(); }
  void setAlwaysDiscardsLateVideoFrames(bool discard) { discardLate_.store(discard); }
  // Pixel format and other settings; only kCVPixelFormatType_32BGRA under
  // kCVPixelBufferPixelFormatTypeKey is delivered (frames are BGRA whatever is asked).
  std::map<std::string, std::uint32_t> videoSettings() const;
  void setVideoSettings(std::map<std::string, std::uint32_t> settings);

  // The delegate (held weakly; a released one gets nothing) and the serial queue its calls run
  // on. A null queue with a delegate is refused (logged, nothing changes).
  void setSampleBufferDelegateQueue(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                                    DispatchQueuePtr queue);
  DispatchQueuePtr sampleBufferCallbackQueue() const;

  // Frames dropped because the delegate was still busy.
  std::uint64_t droppedFrameCount() const { return dropped_.load(); }

  // ---- for AVCaptureSession ----
  // Hands `frame` to the delegate on its queue (or drops it); `done` runs once afterwards.
  void deliverFrame(CVPixelBufferRef frame, double presentationTime, std::function<void()> done);

 private:
  std::atomic<bool> discardLate_{true};
  std::atomic<int> inFlight_{0};
  std::atomic<std::uint64_t> dropped_{0};
  mutable std::mutex delegateMutex_;  // guards the three fields below
  std::map<std::string, std::uint32_t> settings_;
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
  DispatchQueuePtr queue_;
};
using AVCaptureVideoDataOutputPtr = std::shared_ptr<AVCaptureVideoDataOutput>;

// How one photo is to be taken.
class AVCapturePhotoSettings {
 public:
  // Settings for photos in `format` (AVVideoCodecKey → AVVideoCodecTypeJPEG for JPEG).
  static AVCapturePhotoSettings photoSettingsWithFormat(std::map<std::string, std::string> format);

  const std::map<std::string, std::string>& format() const { return format_; }
  std::int64_t uniqueID() const { return uniqueID_; }
  bool isHighResolutionPhotoEnabled() const { return highResolution_; }
  void setHighResolutionPhotoEnabled(bool v) { highResolution_ = v; }
  bool isAutoStillImageStabilizationEnabled() const { return stabilization_; }
  void setAutoStillImageStabilizationEnabled(bool v) { stabilization_ = v; }
  AVCaptureFlashMode flashMode() const { return flash_; }
  void setFlashMode(AVCaptureFlashMode mode) { flash_ = mode; }
  // The orientation of the photo connection when the capture was asked for.
  AVCaptureVideoOrientation videoOrientation() const { return orientation_; }
  void setVideoOrientation(AVCaptureVideoOrientation o) { orientation_ = o; }

 private:
  std::map<std::string, std::string> format_;
  std::int64_t uniqueID_ = 0;
  bool highResolution_ = false;
  bool stabilization_ = false;
  AVCaptureFlashMode flash_ = AVCaptureFlashMode::Off;
  AVCaptureVideoOrientation orientation_ = AVCaptureVideoOrientation::Portrait;
};

// A taken photo.
class AVCapturePhoto {
 public:
  AVCapturePhoto(AVCapturePhotoSettings settings, std::optional<std::vector<std::uint8_t>> data)
      : settings_(std::move(settings)), data_(std::move(data)) {}
  // The photo as file bytes (JPEG), or nullopt when the capture produced none.
  const std::optional<std::vector<std::uint8_t>>& fileDataRepresentation() const { return data_; }
  const AVCapturePhotoSettings& resolvedSettings() const { return settings_; }

 private:
  AVCapturePhotoSettings settings_;
  std::optional<std::vector<std::uint8_t>> data_;
};

class AVCapturePhotoOutput;

// Receives a photo output's results on the output's callback queue.
class AVCapturePhotoCaptureDelegate {
 public:
  virtual ~AVCapturePhotoCaptureDelegate() = default;
  virtual void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput& output, const AVCapturePhoto& photo,
                                                          const std::optional<NSError>& error) {
    (void)output, (void)photo, (void)error;
  }
};

class AVCapturePhotoOutput : public AVCaptureOutput {
 public:
  AVCapturePhotoOutput();

  // Capabilities follow the camera of the session the output is in (none before).
  bool isHighResolutionCaptureEnabled() const { return highResolution_.load(); }
  void setHighResolutionCaptureEnabled(bool v) { highResolution_.store(v); }
  bool isDepthDataDeliverySupported() const;
  bool isDepthDataDeliveryEnabled() const { return depth_.load(); }
  void setDepthDataDeliveryEnabled(bool v);  // ignored when unsupported
  bool isPortraitEffectsMatteDeliverySupported() const;
  bool isPortraitEffectsMatteDeliveryEnabled() const { return matte_.load(); }
  void setPortraitEffectsMatteDeliveryEnabled(bool v);  // ignored when unsupported
  AVCapturePhotoQualityPrioritization maxPhotoQualityPrioritization() const { return quality_.load(); }
  void setMaxPhotoQualityPrioritization(AVCapturePhotoQualityPrioritization q) { quality_.store(q); }
  std::vector<std::string> availableSemanticSegmentationMatteTypes() const;
  std::vector<std::string> enabledSemanticSegmentationMatteTypes() const;
  void setEnabledSemanticSegmentationMatteTypes(std::vector<std::string> types);  // unavailable ones dropped
  bool isStillImageStabilizationSupported() const;
  std::vector<AVCaptureFlashMode> supportedFlashModes() const;

  // Takes one photo; `delegate` (held weakly) gets captureOutputDidFinishProcessingPhotoError on
  // the output's callback queue ("photo.callback"), exactly once unless it is gone by then.
  // Fails through the delegate with AVErrorSessionNotRunning when the output's session is not
  // running, and AVErrorOperationNotAllowed for a flash mode the camera does not offer.
  void capturePhotoWithSettingsDelegate(const AVCapturePhotoSettings& settings,
                                        std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate);

 private:
  void deliver(AVCapturePhotoSettings settings, std::optional<std::vector<std::uint8_t>> data, std::optional<NSError> error,
               std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate);

  DispatchQueuePtr callbackQueue_;
  std::atomic<bool> highResolution_{false};
  std::atomic<bool> depth_{false};
  std::atomic<bool> matte_{false};
  std::atomic<AVCapturePhotoQualityPrioritization> quality_{AVCapturePhotoQualityPrioritization::Balanced};
  std::vector<std::string> segmentation_;  // guarded by outputMutex_
};
using AVCapturePhotoOutputPtr = std::shared_ptr<AVCapturePhotoOutput>;
