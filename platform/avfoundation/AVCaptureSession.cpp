// platform/avfoundation/AVCaptureSession.cpp — see AVCaptureSession.h.
#include "platform/avfoundation/AVCaptureSession.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/foundation/NSNotificationCenter.h"

// Hands starts, stops and configuration brackets to the backend, and passes the backend's frames
// and events on to outputs, running-state observers and notifications. State changes are made
// under mutex_, but calls to the backend and to observers come after it is released, so that these
// can call back into the session. A start, stop or failure first updates started_ and generation_,
// then setRunning() brings running_ into line. An interruption leaves started_ set, which is how
// its end knows to resume.
std::shared_ptr<AVCaptureSession> AVCaptureSession::create() { return create(AVCaptureBackend::current()); }

std::shared_ptr<AVCaptureSession> AVCaptureSession::create(std::shared_ptr<AVCaptureBackend> backend) {
  return std::make_shared<AVCaptureSession>(Private(), std::move(backend));
}

AVCaptureSession::AVCaptureSession(Private, std::shared_ptr<AVCaptureBackend> backend) : backend_(std::move(backend)) {}

// Calls the backend directly rather than stopRunning(), so destruction reports no running change
// to observers.
AVCaptureSession::~AVCaptureSession() {
  bool wasStarted;
  {
    std::lock_guard lock(mutex_);
    wasStarted = started_;
  }
  // A session that goes away releases the camera.
  if (wasStarted) backend_->stopRunning();
}

std::shared_ptr<void> AVCaptureSession::notificationObject() {
  // Observers match the object by address; the notification keeps the session alive while it
  // is delivered.
  return std::shared_ptr<void>(shared_from_this());
}

void AVCaptureSession::beginConfiguration() {
  bool outermost;
  {
    std::lock_guard lock(mutex_);
    // The old depth decides: 0 becoming 1 is the outermost bracket, while a nested call finds 1 or
    // more and stays silent.
    outermost = configurationDepth_++ == 0;
  }
  if (outermost) backend_->sessionWillBeginConfiguration();
}

void AVCaptureSession::commitConfiguration() {
  bool outermost;
  {
    std::lock_guard lock(mutex_);
    // Without this check the depth would drop to -1, and the next beginConfiguration() would not
    // count as outermost.
    if (configurationDepth_ == 0) {
      SK_LOG_ERROR("commitConfiguration without beginConfiguration; ignored");
      return;
    }
    // Here the new depth decides: 2 to 1 tells the backend nothing, 1 to 0 does.
    outermost = --configurationDepth_ == 0;
  }
  if (outermost) backend_->sessionDidCommitConfiguration();
}

std::string AVCaptureSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return preset_;
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
  std::lock_guard lock(mutex_);
  // Without a camera the session accepts any preset it knows; with one, the camera decides.
  if (inputs_.empty()) return preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh;
  const auto& presets = inputs_.front()->device()->profile().sessionPresets;
  return std::find(presets.begin(), presets.end(), preset) != presets.end();
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
  // canSetSessionPreset() locks mutex_ itself and the mutex is not recursive, so the lock below is
  // taken only afterwards.
  if (!canSetSessionPreset(preset)) {
    SK_LOG_ERROR("Session preset {} is not offered; unchanged", preset);
    return;
  }
  std::lock_guard lock(mutex_);
  preset_ = preset;
}

bool AVCaptureSession::canAddInput(const AVCaptureDeviceInputPtr& input) const {
  if (!input || !input->device()) return false;
  {
    std::lock_guard lock(mutex_);
    if (!inputs_.empty()) return false;
  }
  return backend_->canAttachInput(*input->device());
}

Result<void> AVCaptureSession::addInput(const AVCaptureDeviceInputPtr& input) {
  if (!canAddInput(input))
    return NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "The session cannot add this input.");
  std::vector<AVCaptureOutputPtr> outputs;
  {
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
    // Copied so that sessionDidConnect() runs without mutex_ held. Each output then gets a
    // connection object of its own.
    outputs = outputs_;
  }
  const auto& profile = input->device()->profile();
  for (auto& output : outputs)
    output->sessionDidConnect(weak_from_this(), std::make_shared<AVCaptureConnection>(profile.cameraIntrinsicMatrixDeliverySupported), &profile);
  return {};
}

std::vector<AVCaptureDeviceInputPtr> AVCaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

// One output per kind, so adding the same output twice is refused as well.
bool AVCaptureSession::canAddOutput(const AVCaptureOutputPtr& output) const {
  if (!output) return false;
  {
    std::lock_guard lock(mutex_);
    for (auto& o : outputs_)
      if (o == output || o->kind() == output->kind()) return false;
  }
  return backend_->canAttachOutput(output->kind());
}

Result<void> AVCaptureSession::addOutput(const AVCaptureOutputPtr& output) {
  if (!canAddOutput(output))
    return NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "The session cannot add this output.");
  AVCaptureDeviceInputPtr input;
  {
    std::lock_guard lock(mutex_);
    outputs_.push_back(output);
    if (!inputs_.empty()) input = inputs_.front();
  }
  if (input) {
    const auto& profile = input->device()->profile();
    output->sessionDidConnect(weak_from_this(), std::make_shared<AVCaptureConnection>(profile.cameraIntrinsicMatrixDeliverySupported), &profile);
  } else {
    // With no camera yet the output learns only its session; a later addInput() connects it again
    // with a real connection and profile.
    output->sessionDidConnect(weak_from_this(), nullptr, nullptr);
  }
  return {};
}

std::vector<AVCaptureOutputPtr> AVCaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

void AVCaptureSession::startRunning() {
  AVCaptureDevicePtr device;
  {
    std::lock_guard lock(mutex_);
    // An interrupted session does not return here: calling startRunning() during an interruption
    // asks the backend to start again.
    if (started_ && !interrupted_ && running_.get()) return;
    if (!inputs_.empty()) device = inputs_.front()->device();
  }
  // The device is null when the session has no input. Frames that arrive before started_ is set
  // below are reported as handled without reaching an output.
  auto started = backend_->startRunning(std::static_pointer_cast<AVCaptureBackendSink>(shared_from_this()), device);
  if (!started) {
    {
      std::lock_guard lock(mutex_);
      started_ = false;
      ++generation_;
    }
    // Set before the error is posted, so observers of a failed start find the session not running,
    // unlike those of backendRuntimeError().
    setRunning(false);
    postRuntimeError(started.error());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    started_ = true;
    interrupted_ = false;
    ++generation_;
  }
  setRunning(true);
}

void AVCaptureSession::stopRunning() {
  bool wasStarted;
  {
    std::lock_guard lock(mutex_);
    wasStarted = started_;
    started_ = false;
    interrupted_ = false;
    ++generation_;
  }
  if (wasStarted) backend_->stopRunning();
  // Setting running_ reports even an equal value, so this check spares observers a second false,
  // for example when stopping during an interruption.
  if (running_.get()) setRunning(false);
}

// Lock order is runningMutex_, then mutex_. runningMutex_ stays held while the handlers run, so a
// handler that starts or stops the session would lock it twice on one thread.
void AVCaptureSession::setRunning(bool running, std::optional<std::uint64_t> onlyInGeneration) {
  std::lock_guard lock(runningMutex_);
  if (onlyInGeneration) {
    std::lock_guard stateLock(mutex_);
    // A start that raises generation_ after this check must still wait for runningMutex_ to report
    // true, so its value lands last.
    if (generation_ != *onlyInGeneration) return;
  }
  running_.set(running);
}

bool AVCaptureSession::isInterrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

void AVCaptureSession::backendDidOutputFrame(CVPixelBufferRef frame, double presentationTime, std::function<void()> handled) {
  std::vector<AVCaptureOutputPtr> outputs;
  {
    std::lock_guard lock(mutex_);
    // When stopped or interrupted the list stays empty, and the frame is handed back at once
    // below.
    if (started_ && !interrupted_) outputs = outputs_;
  }
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs;
  for (auto& o : outputs)
    if (o->kind() == AVCaptureOutputKind::VideoData) videoOutputs.push_back(std::static_pointer_cast<AVCaptureVideoDataOutput>(o));
  if (videoOutputs.empty()) {
    handled();
    return;
  }
  // `handled` runs when the last output is done with the frame.
  auto remaining = std::make_shared<std::atomic<size_t>>(videoOutputs.size());
  // Shared because each output's callback needs it. The count is complete before the first
  // delivery, so an output that finishes immediately cannot end the frame early.
  auto shared = std::make_shared<std::function<void()>>(std::move(handled));
  for (auto& output : videoOutputs)
    output->deliverFrame(frame, presentationTime, [remaining, shared] {
      // fetch_sub returns the value before subtracting: with two outputs the first to finish gets
      // 2 and the second gets 1, which runs the callback.
      if (remaining->fetch_sub(1) == 1) (*shared)();
    });
}

void AVCaptureSession::backendWasInterrupted(long reason) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    interrupted_ = true;
  }
  setRunning(false);
  NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionWasInterruptedNotification, notificationObject(),
                                                             {{AVCaptureSessionInterruptionReasonKey, reason}});
}

void AVCaptureSession::backendInterruptionEnded() {
  {
    std::lock_guard lock(mutex_);
    // An end without a preceding interruption, or after a stop, changes and posts nothing.
    if (!started_ || !interrupted_) return;
    interrupted_ = false;
  }
  setRunning(true);
  NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionInterruptionEndedNotification, notificationObject());
}

void AVCaptureSession::backendRuntimeError(const NSError& error) {
  bool wasStarted;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    wasStarted = started_;
    started_ = false;
    interrupted_ = false;
    // Remembers this failure's generation: if it is 2 and an error observer restarts the session,
    // the start makes it 3 and the final setRunning(false, 2) does nothing.
    generation = ++generation_;
  }
  if (wasStarted) backend_->stopRunning();
  // Observers of the error still see the running state the session had when it failed (so they
  // can tell whether to restart it); it turns false right after, unless a start made meanwhile
  // already runs the camera again.
  postRuntimeError(error);
  setRunning(false, generation);
}

void AVCaptureSession::postRuntimeError(const NSError& error) {
  NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionRuntimeErrorNotification, notificationObject(),
                                                             {{AVCaptureSessionErrorKey, AVErrorToUserInfoValue(error)}});
}
