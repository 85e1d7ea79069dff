// platform/avfoundation/AVCaptureSession.h — the capture session: one camera input, its outputs,
// the preset, start and stop with an observable running state, and the session notifications
// (runtime error, interruption, interruption ended) posted on the default notification centre.
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureBackend.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/AVObservation.h"

class AVCaptureSession : public AVCaptureBackendSink, public std::enable_shared_from_this<AVCaptureSession> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // A session on the current backend (AVCaptureBackend::current()).
  static std::shared_ptr<AVCaptureSession> create();
  static std::shared_ptr<AVCaptureSession> create(std::shared_ptr<AVCaptureBackend> backend);
  AVCaptureSession(Private, std::shared_ptr<AVCaptureBackend> backend);
  ~AVCaptureSession() override;

  const std::shared_ptr<AVCaptureBackend>& backend() const { return backend_; }

  // Brackets a group of changes (nested brackets count); the backend is told of the outermost.
  void beginConfiguration();
  void commitConfiguration();

  std::string sessionPreset() const;
  bool canSetSessionPreset(const std::string& preset) const;
  // Refused (logged, unchanged) for a preset the camera does not offer.
  void setSessionPreset(const std::string& preset);

  // True for a camera input when the session has none yet and the backend can attach it.
  bool canAddInput(const AVCaptureDeviceInputPtr& input) const;
  // Adds the input, connecting the outputs already present. Fails with
  // AVErrorOperationNotAllowed when canAddInput is false.
  Result<void> addInput(const AVCaptureDeviceInputPtr& input);
  std::vector<AVCaptureDeviceInputPtr> inputs() const;

  // True when the session holds no output of that kind yet and the backend can attach it.
  bool canAddOutput(const AVCaptureOutputPtr& output) const;
  Result<void> addOutput(const AVCaptureOutputPtr& output);
  std::vector<AVCaptureOutputPtr> outputs() const;

  // Starts the camera (blocking until it runs or fails). A failure posts
  // AVCaptureSessionRuntimeErrorNotification with the error and leaves the session stopped.
  // A runtime error while running posts the same notification before the running state turns
  // false, so its observers see whether the session was running.
  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_.get(); }
  bool isInterrupted() const;
  // Reports every new running state, on the thread that changed it. Handlers must not start or
  // stop the session themselves (queue that work instead).
  AVObservation observeRunning(std::function<void(const bool&)> handler) { return running_.observe(std::move(handler)); }
  size_t runningObserverCount() const { return running_.observerCount(); }

  // ---- AVCaptureBackendSink ----
  void backendDidOutputFrame(CVPixelBufferRef frame, double presentationTime, std::function<void()> handled) override;
  void backendWasInterrupted(long reason) override;
  void backendInterruptionEnded() override;
  void backendRuntimeError(const NSError& error) override;

 private:
  std::shared_ptr<void> notificationObject();
  void postRuntimeError(const NSError& error);
  // Sets the running state (in order across threads); with a generation, only when no start or
  // stop has happened since that generation was taken.
  void setRunning(bool running, std::optional<std::uint64_t> onlyInGeneration = std::nullopt);

  const std::shared_ptr<AVCaptureBackend> backend_;
  mutable std::mutex mutex_;  // guards every field below except running_
  int configurationDepth_ = 0;
  std::string preset_ = AVCaptureSessionPresetHigh;
  std::vector<AVCaptureDeviceInputPtr> inputs_;
  std::vector<AVCaptureOutputPtr> outputs_;
  bool started_ = false;      // between startRunning and stopRunning
  bool interrupted_ = false;
  std::uint64_t generation_ = 0;  // counts starts, stops and failures
  std::mutex runningMutex_;       // orders the changes of running_
  AVObservable<bool> running_{false};
};
using AVCaptureSessionPtr = std::shared_ptr<AVCaptureSession>;
