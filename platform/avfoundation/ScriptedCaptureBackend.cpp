// platform/avfoundation/ScriptedCaptureBackend.cpp — see ScriptedCaptureBackend.h.
#include "platform/avfoundation/ScriptedCaptureBackend.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/imageio/ImageIO.h"

namespace {

// Quality of the JPEG the scripted camera writes, close to a phone camera's.
constexpr double kScriptedPhotoQuality = 0.92;
// Seconds between the presentation times of successive scripted frames (30 frames a second).
constexpr double kFrameInterval = 1.0 / 30.0;

}  // namespace

// The backend is built first and the device second, so device_ is null until this function sets
// it. The constructor receives a copy of the profile, which leaves the original whole for the move
// into the device.
std::shared_ptr<ScriptedCaptureBackend> ScriptedCaptureBackend::create(AVCaptureDeviceProfile profile) {
  auto backend = std::make_shared<ScriptedCaptureBackend>(Private(), profile);
  // The device links back to its backend weakly, which needs the backend's owner first.
  backend->device_ = std::make_shared<AVCaptureDevice>(std::move(profile), backend);
  return backend;
}

// The profile goes unused here because the device needs a shared_ptr to this backend, and none
// exists while the constructor runs. create() builds the device right afterwards.
ScriptedCaptureBackend::ScriptedCaptureBackend(Private, AVCaptureDeviceProfile) {}

std::shared_ptr<AVCaptureDevice> ScriptedCaptureBackend::defaultDevice(const AVMediaType& mediaType) {
  if (mediaType != AVMediaTypeVideo) return nullptr;
  std::lock_guard lock(mutex_);
  if (!hasDevice_) return nullptr;
  return device_;
}

void ScriptedCaptureBackend::setAuthorizationStatus(AVAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

// Affects later calls to requestAccess() only. Requests already waiting in pendingAccess_ stay
// there until answerAccessRequests() takes them.
void ScriptedCaptureBackend::setAccessAnswer(std::optional<bool> granted) {
  std::lock_guard lock(mutex_);
  accessAnswer_ = granted;
}

size_t ScriptedCaptureBackend::answerAccessRequests(bool granted) {
  std::vector<std::function<void(bool)>> pending;
  {
    std::lock_guard lock(mutex_);
    // Swapping the list out under the lock means a completion is answered once, and a request
    // arriving from now on waits for the next call.
    pending.swap(pendingAccess_);
    // Set before the completions are queued, so one that asks for the status finds the new answer.
    // The status changes even when no request was waiting.
    status_ = granted ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied;
  }
  for (auto& completion : pending) DispatchQueue::global()->async([completion, granted] { completion(granted); });
  return pending.size();
}

size_t ScriptedCaptureBackend::pendingAccessRequests() const {
  std::lock_guard lock(mutex_);
  return pendingAccess_.size();
}

void ScriptedCaptureBackend::setHasVideoDevice(bool has) {
  std::lock_guard lock(mutex_);
  hasDevice_ = has;
}

void ScriptedCaptureBackend::setOpenDeviceError(std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  openError_ = std::move(error);
}

void ScriptedCaptureBackend::setLockError(std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  lockError_ = std::move(error);
}

void ScriptedCaptureBackend::setAcceptsInput(bool accepts) {
  std::lock_guard lock(mutex_);
  acceptsInput_ = accepts;
}

// Photo has its own flag; a kind other than Photo sets the video data flag. canAttachOutput()
// splits the kinds the same way.
void ScriptedCaptureBackend::setAcceptsOutput(AVCaptureOutputKind kind, bool accepts) {
  std::lock_guard lock(mutex_);
  (kind == AVCaptureOutputKind::Photo ? acceptsPhoto_ : acceptsVideoData_) = accepts;
}

void ScriptedCaptureBackend::setStartError(std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  startError_ = std::move(error);
}

// Frames gather in a local list and reach setFrames() only once the last file has been converted,
// which is why a failure halfway keeps the earlier set. An empty list of paths succeeds and leaves
// no frames.
Result<void> ScriptedCaptureBackend::loadFrames(const std::vector<std::string>& imagePaths) {
  std::vector<CVPixelBufferRef> frames;
  for (const auto& path : imagePaths) {
    auto source = CGImageSource::createWithPath(path);
    if (!source) return source.error();
    auto picture = (*source)->createImage();
    if (!picture) return picture.error();
    // The conversion below receives only the bitmap, so the orientation has to be worked into the
    // pixels here.
    auto upright = SKBitmapApplyOrientation(**picture, (*source)->orientation());
    if (!upright) return upright.error();
    auto frame = CVPixelBufferCreateWithBitmap(**upright);
    if (!frame) return frame.error();
    frames.push_back(*frame);
  }
  setFrames(std::move(frames));
  return {};
}

// lastFrame_ and clock_ are left alone: until another frame is delivered, a photo can still show
// one from the replaced set.
void ScriptedCaptureBackend::setFrames(std::vector<CVPixelBufferRef> frames) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(frames);
}

size_t ScriptedCaptureBackend::frameCount() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

bool ScriptedCaptureBackend::deliverFrame(size_t index, double timeoutSeconds) {
  CVPixelBufferRef frame;
  {
    std::lock_guard lock(mutex_);
    if (index >= frames_.size()) return false;
    // Only the reference is taken under the lock. The lock must be released before
    // deliverPixelBuffer(), which locks the same non-recursive mutex.
    frame = frames_[index];
  }
  return deliverPixelBuffer(std::move(frame), timeoutSeconds);
}

bool ScriptedCaptureBackend::deliverPixelBuffer(CVPixelBufferRef frame, double timeoutSeconds) {
  std::shared_ptr<AVCaptureBackendSink> target;
  double time;
  {
    std::lock_guard lock(mutex_);
    if (!streaming_) return false;
    target = sink_.lock();
    // Recorded before the sink is checked, so the frame becomes the photo picture even if the sink
    // is gone or the wait times out.
    lastFrame_ = frame;
    // The first frame gets time 0, the second about 0.033 and the third about 0.067. Neither
    // starting nor stopping resets the clock, so times keep rising across runs.
    time = clock_;
    clock_ += kFrameInterval;
  }
  if (!target) return false;
  // Shared with the callback, because after a timeout this function returns while the sink may
  // still hold the callback and signal later.
  auto handled = std::make_shared<DispatchSemaphore>(0);
  // Called with the mutex released, so the sink can call back into this backend without deadlock.
  target->backendDidOutputFrame(std::move(frame), time, [handled] { handled->signal(); });
  return handled->wait(timeoutSeconds);
}

void ScriptedCaptureBackend::setPhotoError(std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  photoError_ = std::move(error);
}

void ScriptedCaptureBackend::setPhotoData(std::optional<std::vector<std::uint8_t>> bytes) {
  std::lock_guard lock(mutex_);
  photoData_ = std::move(bytes);
}

// The file is read and encoded now, and later photos reuse the stored JPEG without touching the
// disk. A failure returns before the assignment and keeps the previous picture.
Result<void> ScriptedCaptureBackend::setPhotoImageFile(const std::string& path) {
  auto source = CGImageSource::createWithPath(path);
  if (!source) return source.error();
  auto picture = (*source)->createImage();
  if (!picture) return picture.error();
  auto jpeg = SKEncodeJPEG(**picture, kScriptedPhotoQuality, (*source)->orientation());
  if (!jpeg) return jpeg.error();
  std::lock_guard lock(mutex_);
  photoFileJPEG_ = std::move(jpeg).value();
  return {};
}

std::vector<AVCapturePhotoSettings> ScriptedCaptureBackend::photoRequests() const {
  std::lock_guard lock(mutex_);
  return photoRequests_;
}

// Returns an owning pointer, which keeps the sink alive during the caller's report, and releases
// the mutex before that report is made. The result is null when the session is stopped or the sink
// has been destroyed, and the inject methods then do nothing.
std::shared_ptr<AVCaptureBackendSink> ScriptedCaptureBackend::sink() const {
  std::lock_guard lock(mutex_);
  return streaming_ ? sink_.lock() : nullptr;
}

void ScriptedCaptureBackend::injectInterruption(long reason) {
  if (auto s = sink()) s->backendWasInterrupted(reason);
}

void ScriptedCaptureBackend::injectInterruptionEnded() {
  if (auto s = sink()) s->backendInterruptionEnded();
}

void ScriptedCaptureBackend::injectRuntimeError(const NSError& error) {
  if (auto s = sink()) s->backendRuntimeError(error);
}

// Goes straight to the device rather than through sink(), so it works while nothing is streaming.
// The same holds for injectSubjectAreaChange().
void ScriptedCaptureBackend::injectSystemPressure(AVCaptureSystemPressureLevel level) {
  device_->backendSetSystemPressureState({level});
}

void ScriptedCaptureBackend::injectSubjectAreaChange() {
  device_->backendSubjectAreaDidChange();
}

int ScriptedCaptureBackend::beginConfigurationCount() const {
  std::lock_guard lock(mutex_);
  return beginConfigurationCount_;
}

int ScriptedCaptureBackend::startCount() const {
  std::lock_guard lock(mutex_);
  return startCount_;
}

int ScriptedCaptureBackend::lockCount() const {
  std::lock_guard lock(mutex_);
  return lockCount_;
}

bool ScriptedCaptureBackend::isStreaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

AVAuthorizationStatus ScriptedCaptureBackend::authorizationStatus(const AVMediaType&) {
  std::lock_guard lock(mutex_);
  return status_;
}

// With no scripted answer the completion is parked for answerAccessRequests(). Otherwise the
// answer also replaces the stored status: after setAuthorizationStatus(Denied), a request answered
// with true leaves it Authorized.
void ScriptedCaptureBackend::requestAccess(const AVMediaType&, std::function<void(bool)> completion) {
  std::optional<bool> answer;
  {
    std::lock_guard lock(mutex_);
    answer = accessAnswer_;
    if (!answer) {
      pendingAccess_.push_back(std::move(completion));
      return;
    }
    status_ = *answer ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied;
  }
  DispatchQueue::global()->async([completion = std::move(completion), granted = *answer] { completion(granted); });
}

Result<void> ScriptedCaptureBackend::openDevice(AVCaptureDevice&) {
  std::lock_guard lock(mutex_);
  if (openError_) return *openError_;
  return {};
}

Result<void> ScriptedCaptureBackend::lockDevice(AVCaptureDevice&) {
  std::lock_guard lock(mutex_);
  // Counted before the error check, so refused attempts are included.
  ++lockCount_;
  // The error is copied, not consumed, so locking keeps failing until setLockError(std::nullopt).
  if (lockError_) return *lockError_;
  return {};
}

void ScriptedCaptureBackend::applyDeviceSettings(AVCaptureDevice&) {}

bool ScriptedCaptureBackend::canAttachInput(AVCaptureDevice&) {
  std::lock_guard lock(mutex_);
  return acceptsInput_;
}

bool ScriptedCaptureBackend::canAttachOutput(AVCaptureOutputKind kind) {
  std::lock_guard lock(mutex_);
  return kind == AVCaptureOutputKind::Photo ? acceptsPhoto_ : acceptsVideoData_;
}

void ScriptedCaptureBackend::sessionWillBeginConfiguration() {
  std::lock_guard lock(mutex_);
  ++beginConfigurationCount_;
}

// startCount_ counts attempts, including failed ones, and a failure leaves sink_ and streaming_ as
// they were. No thread starts here; frames flow only when the script delivers them.
Result<void> ScriptedCaptureBackend::startRunning(std::weak_ptr<AVCaptureBackendSink> sink, std::shared_ptr<AVCaptureDevice>) {
  std::lock_guard lock(mutex_);
  ++startCount_;
  if (startError_) return *startError_;
  sink_ = std::move(sink);
  streaming_ = true;
  return {};
}

// lastFrame_ and clock_ survive, so a photo can still be answered after a stop. A delivery that
// has already taken its sink carries on.
void ScriptedCaptureBackend::stopRunning() {
  std::lock_guard lock(mutex_);
  streaming_ = false;
  sink_.reset();
}

void ScriptedCaptureBackend::capturePhoto(const AVCapturePhotoSettings& settings,
                                          std::function<void(Result<std::vector<std::uint8_t>>)> completion) {
  std::optional<NSError> error;
  std::optional<std::vector<std::uint8_t>> bytes;
  CVPixelBufferRef frame;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the outcome is known, so requests that end in an error are listed too.
    photoRequests_.push_back(settings);
    error = photoError_;
    // The choice is fixed at the time of the request; script changes made before the queued block
    // runs do not alter this photo.
    bytes = photoData_ ? photoData_ : photoFileJPEG_;
    frame = lastFrame_;
  }
  // The camera answers from its own thread, never inside the request.
  DispatchQueue::global()->async([completion = std::move(completion), error, bytes, frame] {
    if (error) return completion(*error);
    // Tests presence, not size: scripted data that is an empty vector is delivered as such and
    // does not fall through to the last frame.
    if (bytes) return completion(*bytes);
    if (!frame) return completion(NSError(AVFoundationErrorDomain, AVErrorSessionNotRunning, "No picture has been captured yet."));
    completion(CVPixelBufferCreateJPEGData(*frame, kScriptedPhotoQuality));
  });
}
