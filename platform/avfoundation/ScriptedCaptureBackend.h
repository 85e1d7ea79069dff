// platform/avfoundation/ScriptedCaptureBackend.h — a camera backend that plays image files as
// video frames and photos, and lets a test (or a demonstration run) decide every answer the
// camera gives: the permission question, whether a device exists and can be opened and
// locked, whether the session accepts inputs and outputs and can start, and each interruption,
// runtime error, pressure change and subject-area change, injected on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureBackend.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureOutput.h"

class ScriptedCaptureBackend : public AVCaptureBackend {
  struct Private {
    explicit Private() = default;
  };

 public:
  // A backend with one camera of `profile`, access authorised, accepting everything.
  static std::shared_ptr<ScriptedCaptureBackend> create(AVCaptureDeviceProfile profile = {});
  ScriptedCaptureBackend(Private, AVCaptureDeviceProfile profile);  // use create()

  // ---- script: permission ----
  void setAuthorizationStatus(AVAuthorizationStatus status);
  // How requestAccess answers: with `granted` at once (asynchronously, on a global queue), or,
  // with nullopt, not until answerAccessRequests().
  void setAccessAnswer(std::optional<bool> granted);
  // Answers every open request with `granted` (asynchronously) and records the new status.
  // Returns the number of requests answered.
  size_t answerAccessRequests(bool granted);
  size_t pendingAccessRequests() const;

  // ---- script: device and session ----
  void setHasVideoDevice(bool has);
  void setOpenDeviceError(std::optional<NSError> error);
  void setLockError(std::optional<NSError> error);
  void setAcceptsInput(bool accepts);
  void setAcceptsOutput(AVCaptureOutputKind kind, bool accepts);
  void setStartError(std::optional<NSError> error);
  // The scripted camera (exists even while setHasVideoDevice(false) hides it).
  const AVCaptureDevicePtr& videoDevice() const { return device_; }

  // ---- script: frames ----
  // Decodes the image files (JPEG or PNG, turned upright by their orientation) into BGRA frames,
  // replacing earlier frames. Fails with the decoder's error; then nothing changes.
  Result<void> loadFrames(const std::vector<std::string>& imagePaths);
  void setFrames(std::vector<CVPixelBufferRef> frames);
  size_t frameCount() const;
  // Delivers frame `index` to the running session and waits (at most `timeoutSeconds`) until
  // every video output has handled or dropped it. False when not running, the index is out of
  // range, or the time ran out. The frame becomes the picture a photo shows (below).
  bool deliverFrame(size_t index, double timeoutSeconds = 10);
  // The same for a frame the caller made.
  bool deliverPixelBuffer(CVPixelBufferRef frame, double timeoutSeconds = 10);

  // ---- script: photos ----
  // A photo is, in order of precedence: the scripted error; the scripted bytes (delivered as
  // they are, so a test can send bytes that are no image); the scripted image file, decoded and
  // re-encoded as JPEG (its orientation kept); else the last delivered frame as a JPEG; else
  // the failure AVErrorSessionNotRunning ("No picture has been captured yet.").
  void setPhotoError(std::optional<NSError> error);
  void setPhotoData(std::optional<std::vector<std::uint8_t>> bytes);
  Result<void> setPhotoImageFile(const std::string& path);
  // The settings of every photo asked for, oldest first.
  std::vector<AVCapturePhotoSettings> photoRequests() const;

  // ---- script: events (on the caller's thread) ----
  void injectInterruption(long reason);
  void injectInterruptionEnded();
  void injectRuntimeError(const NSError& error);
  void injectSystemPressure(AVCaptureSystemPressureLevel level);
  void injectSubjectAreaChange();

  // ---- record ----
  int beginConfigurationCount() const;
  int startCount() const;
  int lockCount() const;
  bool isStreaming() const;

  // ---- AVCaptureBackend ----
  AVAuthorizationStatus authorizationStatus(const AVMediaType& mediaType) override;
  void requestAccess(const AVMediaType& mediaType, std::function<void(bool)> completion) override;
  std::shared_ptr<AVCaptureDevice> defaultDevice(const AVMediaType& mediaType) override;
  Result<void> openDevice(AVCaptureDevice& device) override;
  Result<void> lockDevice(AVCaptureDevice& device) override;
  void applyDeviceSettings(AVCaptureDevice& device) override;
  bool canAttachInput(AVCaptureDevice& device) override;
  bool canAttachOutput(AVCaptureOutputKind kind) override;
  void sessionWillBeginConfiguration() override;
  Result<void> startRunning(std::weak_ptr<AVCaptureBackendSink> sink, std::shared_ptr<AVCaptureDevice> device) override;
  void stopRunning() override;
  void capturePhoto(const AVCapturePhotoSettings& settings,
                    std::function<void(Result<std::vector<std::uint8_t>>)> completion) override;

 private:
  std::shared_ptr<AVCaptureBackendSink> sink() const;

  AVCaptureDevicePtr device_;  // set once by create()
  mutable std::mutex mutex_;  // guards every field below
  AVAuthorizationStatus status_ = AVAuthorizationStatus::Authorized;
  std::optional<bool> accessAnswer_ = true;
  std::vector<std::function<void(bool)>> pendingAccess_;
  bool hasDevice_ = true;
  std::optional<NSError> openError_;
  std::optional<NSError> lockError_;
  bool acceptsInput_ = true;
  bool acceptsVideoData_ = true;
  bool acceptsPhoto_ = true;
  std::optional<NSError> startError_;
  std::vector<CVPixelBufferRef> frames_;
  CVPixelBufferRef lastFrame_;
  double clock_ = 0;
  std::optional<NSError> photoError_;
  std::optional<std::vector<std::uint8_t>> photoData_;
  std::optional<std::vector<std::uint8_t>> photoFileJPEG_;
  std::vector<AVCapturePhotoSettings> photoRequests_;
  std::weak_ptr<AVCaptureBackendSink> sink_;
  bool streaming_ = false;
  int beginConfigurationCount_ = 0;
  int startCount_ = 0;
  int lockCount_ = 0;
};
