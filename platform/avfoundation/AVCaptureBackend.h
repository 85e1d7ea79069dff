// platform/avfoundation/AVCaptureBackend.h — what a camera backend provides to the capture
// layer (AVCaptureSession, AVCaptureDevice and the outputs), and the choice of the backend at
// run time. The capture classes never talk to a camera themselves: they ask the backend that
// was current when they were made. A backend for real hardware is added beside the scripted
// one (ScriptedCaptureBackend.h) by implementing this interface and installing it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVFoundationTypes.h"
#include "platform/avfoundation/CVPixelBuffer.h"
#include "platform/base/Error.h"

class AVCaptureDevice;
class AVCapturePhotoSettings;

// What a camera offers; fixed for the device's life.
struct AVCaptureDeviceProfile {
  std::string uniqueID = "camera";
  std::string localizedName = "Camera";
  bool focusPointOfInterestSupported = true;
  std::vector<AVCaptureFocusMode> focusModes{AVCaptureFocusMode::Locked, AVCaptureFocusMode::AutoFocus,
                                             AVCaptureFocusMode::ContinuousAutoFocus};
  bool exposurePointOfInterestSupported = true;
  std::vector<AVCaptureExposureMode> exposureModes{AVCaptureExposureMode::Locked, AVCaptureExposureMode::AutoExpose,
                                                   AVCaptureExposureMode::ContinuousAutoExposure};
  std::vector<AVCaptureFlashMode> flashModes{AVCaptureFlashMode::Off, AVCaptureFlashMode::On, AVCaptureFlashMode::Auto};
  bool stillImageStabilizationSupported = true;
  bool depthDataDeliverySupported = false;
  bool portraitEffectsMatteDeliverySupported = false;
  std::vector<std::string> semanticSegmentationMatteTypes;
  bool cameraIntrinsicMatrixDeliverySupported = false;
  std::vector<std::string> sessionPresets{AVCaptureSessionPresetPhoto, AVCaptureSessionPresetHigh};
};

// The kinds of output a session can hold.
enum class AVCaptureOutputKind { VideoData, Photo };

// Where a running backend reports to; implemented by AVCaptureSession. Every call may come on
// any thread; notifications that follow from it are posted on that thread.
class AVCaptureBackendSink {
 public:
  virtual ~AVCaptureBackendSink() = default;
  // A new frame. `handled` is called exactly once, when every video data output has finished
  // with the frame or dropped it.
  virtual void backendDidOutputFrame(CVPixelBufferRef frame, double presentationTime, std::function<void()> handled) = 0;
  // The camera stopped delivering for `reason` (an AVCaptureSessionInterruptionReason value, or
  // another number from a newer system).
  virtual void backendWasInterrupted(long reason) = 0;
  // The interruption is over and frames flow again.
  virtual void backendInterruptionEnded() = 0;
  // The camera failed while running; the session has stopped.
  virtual void backendRuntimeError(const NSError& error) = 0;
};

class AVCaptureBackend : public std::enable_shared_from_this<AVCaptureBackend> {
 public:
  virtual ~AVCaptureBackend() = default;

  // ---- permission ----
  // The user's current answer for `mediaType`.
  virtual AVAuthorizationStatus authorizationStatus(const AVMediaType& mediaType) = 0;
  // Asks the user; `completion` is called exactly once with the answer, on another thread
  // (never inside this call).
  virtual void requestAccess(const AVMediaType& mediaType, std::function<void(bool granted)> completion) = 0;

  // ---- devices ----
  // The default camera for `mediaType`, or nullptr when the machine has none.
  virtual std::shared_ptr<AVCaptureDevice> defaultDevice(const AVMediaType& mediaType) = 0;
  // Opens `device` for a session input. Fails with the reason the camera cannot be used.
  virtual Result<void> openDevice(AVCaptureDevice& device) = 0;
  // Takes the device's configuration lock. Fails when another client holds the camera.
  virtual Result<void> lockDevice(AVCaptureDevice& device) = 0;
  // Applies the device's focus and exposure settings (called when its lock is released).
  virtual void applyDeviceSettings(AVCaptureDevice& device) = 0;

  // ---- session graph ----
  virtual bool canAttachInput(AVCaptureDevice& device) = 0;
  virtual bool canAttachOutput(AVCaptureOutputKind kind) = 0;
  // Bracket of a session's configuration changes; nothing by default.
  virtual void sessionWillBeginConfiguration() {}
  virtual void sessionDidCommitConfiguration() {}

  // ---- running ----
  // Starts delivering frames of `device` (nullptr: a session without a camera input, which
  // delivers nothing) to `sink` until stopRunning(). Fails when the camera cannot start.
  virtual Result<void> startRunning(std::weak_ptr<AVCaptureBackendSink> sink, std::shared_ptr<AVCaptureDevice> device) = 0;
  virtual void stopRunning() = 0;

  // ---- photos ----
  // Takes one photo with `settings` (flash mode already checked against the device) and calls
  // `completion` exactly once, on any thread, with the JPEG file bytes or the failure.
  virtual void capturePhoto(const AVCapturePhotoSettings& settings,
                            std::function<void(Result<std::vector<std::uint8_t>>)> completion) = 0;

  // ---- choice at run time ----
  // Makes `backend` the one new capture objects use (nullptr: back to the default).
  static void install(std::shared_ptr<AVCaptureBackend> backend);
  // The installed backend; without one, a backend of a machine without a camera (access
  // authorised, no default device), so a session fails honestly with no device.
  static std::shared_ptr<AVCaptureBackend> current();
};
