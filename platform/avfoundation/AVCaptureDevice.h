// platform/avfoundation/AVCaptureDevice.h — a camera: permission, the default device, the
// configuration lock, focus and exposure, subject-area monitoring and the system pressure
// state. Devices are made by the capture backend (AVCaptureBackend.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/avfoundation/AVCaptureBackend.h"
#include "platform/avfoundation/AVFoundationTypes.h"
#include "platform/avfoundation/AVObservation.h"
#include "platform/base/Error.h"
#include "platform/graphics/CGGeometry.h"

class AVCaptureDevice : public std::enable_shared_from_this<AVCaptureDevice> {
 public:
  // A device of `backend` with the capabilities of `profile`; backends make these.
  AVCaptureDevice(AVCaptureDeviceProfile profile, std::weak_ptr<AVCaptureBackend> backend);

  // The user's answer about camera use, from the current backend.
  static AVAuthorizationStatus authorizationStatusForMediaType(const AVMediaType& mediaType);
  // Asks the user for camera use; `handler` gets the answer exactly once, on another thread.
  static void requestAccessForMediaTypeCompletionHandler(const AVMediaType& mediaType, std::function<void(bool)> handler);
  // The default camera of the current backend, or nullptr when there is none.
  static std::shared_ptr<AVCaptureDevice> defaultDeviceWithMediaType(const AVMediaType& mediaType);

  const std::string& uniqueID() const { return profile_.uniqueID; }
  const std::string& localizedName() const { return profile_.localizedName; }
  const AVCaptureDeviceProfile& profile() const { return profile_; }
  std::shared_ptr<AVCaptureBackend> backend() const { return backend_.lock(); }

  // Takes the configuration lock (needed by every setter below). Fails with the backend's
  // reason, or AVErrorOperationNotAllowed when this caller already holds it.
  Result<void> lockForConfiguration();
  // Releases the lock and has the backend apply the settings.
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;

  bool isFocusPointOfInterestSupported() const { return profile_.focusPointOfInterestSupported; }
  bool isFocusModeSupported(AVCaptureFocusMode mode) const;
  bool isExposurePointOfInterestSupported() const { return profile_.exposurePointOfInterestSupported; }
  bool isExposureModeSupported(AVCaptureExposureMode mode) const;

  // Settings. A setter called without the lock, or with an unsupported value, changes nothing
  // and logs an error (the platform would raise an exception).
  CGPoint focusPointOfInterest() const;
  void setFocusPointOfInterest(CGPoint point);
  AVCaptureFocusMode focusMode() const;
  void setFocusMode(AVCaptureFocusMode mode);
  CGPoint exposurePointOfInterest() const;
  void setExposurePointOfInterest(CGPoint point);
  AVCaptureExposureMode exposureMode() const;
  void setExposureMode(AVCaptureExposureMode mode);
  bool isSubjectAreaChangeMonitoringEnabled() const;
  void setSubjectAreaChangeMonitoringEnabled(bool enabled);

  // The camera's thermal and power state; observers are told on the thread that changed it.
  AVCaptureSystemPressureState systemPressureState() const { return pressure_.get(); }
  AVObservation observeSystemPressureState(std::function<void(const AVCaptureSystemPressureState&)> handler) {
    return pressure_.observe(std::move(handler));
  }

  // ---- for backends ----
  void backendSetSystemPressureState(AVCaptureSystemPressureState state) { pressure_.set(state); }
  // Posts AVCaptureDeviceSubjectAreaDidChangeNotification (object: this device) on the calling
  // thread, when subject-area monitoring is on.
  void backendSubjectAreaDidChange();

 private:
  bool checkLocked(const char* what) const;  // caller holds mutex_

  const AVCaptureDeviceProfile profile_;
  const std::weak_ptr<AVCaptureBackend> backend_;
  mutable std::mutex mutex_;  // guards the fields below
  bool locked_ = false;
  CGPoint focusPoint_{0.5, 0.5};
  AVCaptureFocusMode focusMode_ = AVCaptureFocusMode::ContinuousAutoFocus;
  CGPoint exposurePoint_{0.5, 0.5};
  AVCaptureExposureMode exposureMode_ = AVCaptureExposureMode::ContinuousAutoExposure;
  bool subjectAreaMonitoring_ = false;
  AVObservable<AVCaptureSystemPressureState> pressure_;
};
using AVCaptureDevicePtr = std::shared_ptr<AVCaptureDevice>;

// The camera as a session input.
class AVCaptureDeviceInput {
 public:
  // An input for `device`. Fails with the backend's reason when the camera cannot be opened, or
  // AVErrorDeviceNotConnected for a null device.
  static Result<std::shared_ptr<AVCaptureDeviceInput>> deviceInputWithDevice(const AVCaptureDevicePtr& device);

  const AVCaptureDevicePtr& device() const { return device_; }

  explicit AVCaptureDeviceInput(AVCaptureDevicePtr device) : device_(std::move(device)) {}

 private:
  AVCaptureDevicePtr device_;
};
using AVCaptureDeviceInputPtr = std::shared_ptr<AVCaptureDeviceInput>;
