// platform/avfoundation/AVCaptureDevice.cpp — see AVCaptureDevice.h.
#include "platform/avfoundation/AVCaptureDevice.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/foundation/NSNotificationCenter.h"

// Holds one camera's focus, exposure and subject-area settings and lets them change only between
// lockForConfiguration and unlockForConfiguration. Setters just record values; releasing the lock
// hands the device to the backend to apply them. The static functions ask whichever backend is
// current, while an instance keeps a weak reference to the one it was built with, so locking the
// device or making an input from it fails once that backend is gone. The profile is const, so it
// is read without the mutex.
AVCaptureDevice::AVCaptureDevice(AVCaptureDeviceProfile profile, std::weak_ptr<AVCaptureBackend> backend)
    : profile_(std::move(profile)), backend_(std::move(backend)) {}

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(const AVMediaType& mediaType) {
  return AVCaptureBackend::current()->authorizationStatus(mediaType);
}

void AVCaptureDevice::requestAccessForMediaTypeCompletionHandler(const AVMediaType& mediaType, std::function<void(bool)> handler) {
  AVCaptureBackend::current()->requestAccess(mediaType, std::move(handler));
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(const AVMediaType& mediaType) {
  return AVCaptureBackend::current()->defaultDevice(mediaType);
}

Result<void> AVCaptureDevice::lockForConfiguration() {
  {
    std::lock_guard lock(mutex_);
    // locked_ is one flag for the whole device and records no owner, so a second lock attempt is
    // refused whichever caller or thread makes it.
    if (locked_) return NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "The device is already locked for configuration.");
  }
  auto backend = backend_.lock();
  if (!backend) return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "The camera is no longer connected.");
  // The mutex is not held here: std::mutex is not recursive, so a backend that reads this device
  // through its getters would deadlock. locked_ is set only after the backend agrees, so a refusal
  // leaves the setters shut.
  if (auto locked = backend->lockDevice(*this); !locked) return locked.error();
  std::lock_guard lock(mutex_);
  locked_ = true;
  return {};
}

void AVCaptureDevice::unlockForConfiguration() {
  {
    std::lock_guard lock(mutex_);
    // An unmatched unlock stops here and never reaches the backend.
    if (!locked_) return;
    locked_ = false;
  }
  // Runs outside the mutex so the backend can read the new values through the getters. If the
  // backend is gone, the lock is still released and the recorded values stay.
  if (auto backend = backend_.lock()) backend->applyDeviceSettings(*this);
}

bool AVCaptureDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

// Takes no mutex, which lets setFocusMode call it while already holding mutex_.
bool AVCaptureDevice::isFocusModeSupported(AVCaptureFocusMode mode) const {
  return std::find(profile_.focusModes.begin(), profile_.focusModes.end(), mode) != profile_.focusModes.end();
}

bool AVCaptureDevice::isExposureModeSupported(AVCaptureExposureMode mode) const {
  return std::find(profile_.exposureModes.begin(), profile_.exposureModes.end(), mode) != profile_.exposureModes.end();
}

// Reads locked_ directly because the setters already hold mutex_; calling isLockedForConfiguration
// here would lock it a second time.
bool AVCaptureDevice::checkLocked(const char* what) const {
  if (locked_) return true;
  SK_LOG_ERROR("{} of camera {} set without its configuration lock; ignored", what, profile_.uniqueID);
  return false;
}

CGPoint AVCaptureDevice::focusPointOfInterest() const {
  std::lock_guard lock(mutex_);
  return focusPoint_;
}

void AVCaptureDevice::setFocusPointOfInterest(CGPoint point) {
  std::lock_guard lock(mutex_);
  if (!checkLocked("Focus point")) return;
  if (!profile_.focusPointOfInterestSupported) {
    SK_LOG_ERROR("Camera {} has no focus point of interest; ignored", profile_.uniqueID);
    return;
  }
  // Stores the point as given, without a range check, and leaves the focus mode as it was.
  focusPoint_ = point;
}

AVCaptureFocusMode AVCaptureDevice::focusMode() const {
  std::lock_guard lock(mutex_);
  return focusMode_;
}

void AVCaptureDevice::setFocusMode(AVCaptureFocusMode mode) {
  std::lock_guard lock(mutex_);
  if (!checkLocked("Focus mode")) return;
  if (!isFocusModeSupported(mode)) {
    SK_LOG_ERROR("Camera {} does not support focus mode {}; ignored", profile_.uniqueID, static_cast<int>(mode));
    return;
  }
  focusMode_ = mode;
}

CGPoint AVCaptureDevice::exposurePointOfInterest() const {
  std::lock_guard lock(mutex_);
  return exposurePoint_;
}

void AVCaptureDevice::setExposurePointOfInterest(CGPoint point) {
  std::lock_guard lock(mutex_);
  if (!checkLocked("Exposure point")) return;
  if (!profile_.exposurePointOfInterestSupported) {
    SK_LOG_ERROR("Camera {} has no exposure point of interest; ignored", profile_.uniqueID);
    return;
  }
  exposurePoint_ = point;
}

AVCaptureExposureMode AVCaptureDevice::exposureMode() const {
  std::lock_guard lock(mutex_);
  return exposureMode_;
}

void AVCaptureDevice::setExposureMode(AVCaptureExposureMode mode) {
  std::lock_guard lock(mutex_);
  if (!checkLocked("Exposure mode")) return;
  if (!isExposureModeSupported(mode)) {
    SK_LOG_ERROR("Camera {} does not support exposure mode {}; ignored", profile_.uniqueID, static_cast<int>(mode));
    return;
  }
  exposureMode_ = mode;
}

bool AVCaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
  std::lock_guard lock(mutex_);
  return subjectAreaMonitoring_;
}

void AVCaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  if (!checkLocked("Subject-area monitoring")) return;
  subjectAreaMonitoring_ = enabled;
}

void AVCaptureDevice::backendSubjectAreaDidChange() {
  // The getter releases mutex_ before the notification goes out, so an observer running on this
  // thread can call back into the device.
  if (!isSubjectAreaChangeMonitoringEnabled()) return;
  // The object identifies this device; observers compare pointers and never own it.
  NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureDeviceSubjectAreaDidChangeNotification,
                                                             std::shared_ptr<void>(shared_from_this()));
}

Result<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureDeviceInput::deviceInputWithDevice(const AVCaptureDevicePtr& device) {
  if (!device) return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "No camera was given.");
  auto backend = device->backend();
  if (!backend) return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "The camera is no longer connected.");
  // The input exists only if opening succeeded. Each call asks the backend to open the device
  // again, even when an earlier input was made for it.
  if (auto opened = backend->openDevice(*device); !opened) return opened.error();
  return std::make_shared<AVCaptureDeviceInput>(device);
}
