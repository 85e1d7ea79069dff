// platform/avfoundation/AVCaptureOutput.cpp — see AVCaptureOutput.h.
#include "platform/avfoundation/AVCaptureOutput.h"

#include <algorithm>

#include "platform/avfoundation/AVCaptureSession.h"
#include "platform/base/Log.h"

// Carries frames and photos from a capture session to delegates. The session hands each output its
// connection and a copy of the camera profile through sessionDidConnect; until then there is no
// connection and no camera capability. Video frames pass through deliverFrame to the delegate's
// own queue, with a counter of unfinished frames deciding which are dropped. Photo requests are
// checked, sent to the session's backend, and answered through deliver on the photo output's
// serial queue, failures included. Delegates and the session are held weakly, so an output keeps
// neither alive.
AVCaptureConnectionPtr AVCaptureOutput::connectionWithMediaType(const AVMediaType& mediaType) const {
  if (mediaType != AVMediaTypeVideo) return nullptr;
  std::lock_guard lock(outputMutex_);
  return connection_;
}

void AVCaptureOutput::sessionDidConnect(std::weak_ptr<AVCaptureSession> session, AVCaptureConnectionPtr connection,
                                        const AVCaptureDeviceProfile* device) {
  std::lock_guard lock(outputMutex_);
  session_ = std::move(session);
  connection_ = std::move(connection);
  // The profile is copied, so the pointer need only be valid during this call. A null device
  // clears it, and the capability queries then report nothing supported.
  if (device) profile_ = *device;
  else profile_.reset();
}

std::shared_ptr<AVCaptureSession> AVCaptureOutput::session() const {
  std::lock_guard lock(outputMutex_);
  return session_.lock();
}

std::optional<AVCaptureDeviceProfile> AVCaptureOutput::deviceProfile() const {
  std::lock_guard lock(outputMutex_);
  return profile_;
}

// ---- video data output ----

std::map<std::string, std::uint32_t> AVCaptureVideoDataOutput::videoSettings() const {
  std::lock_guard lock(delegateMutex_);
  return settings_;
}

void AVCaptureVideoDataOutput::setVideoSettings(std::map<std::string, std::uint32_t> settings) {
  std::lock_guard lock(delegateMutex_);
  settings_ = std::move(settings);
}

void AVCaptureVideoDataOutput::setSampleBufferDelegateQueue(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                                                            DispatchQueuePtr queue) {
  // An empty or released delegate may come with a null queue; that pair is stored and turns
  // delivery off.
  if (!delegate.expired() && !queue) {
    SK_LOG_ERROR("A sample-buffer delegate needs a callback queue; refused");
    return;
  }
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

DispatchQueuePtr AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(delegateMutex_);
  return queue_;
}

void AVCaptureVideoDataOutput::deliverFrame(CVPixelBufferRef frame, double presentationTime, std::function<void()> done) {
  DispatchQueuePtr queue;
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
  {
    std::lock_guard lock(delegateMutex_);
    // Queue and delegate are copied together so they match, and the mutex is released before
    // anything is called. A frame already queued still goes to the delegate that was set when it
    // arrived.
    queue = queue_;
    delegate = delegate_;
  }
  auto connection = connectionWithMediaType(AVMediaTypeVideo);
  if (!queue || delegate.expired() || !connection || !connection->isEnabled()) {
    // With nobody to receive the frame, done runs at once on the calling thread, and the frame is
    // not counted as dropped.
    done();
    return;
  }
  // A frame is late when the delegate has not finished the one before it.
  if (inFlight_.fetch_add(1) > 0 && discardLate_.load()) {
    inFlight_.fetch_sub(1);
    dropped_.fetch_add(1);
    done();
    return;
  }
  // The strong reference keeps the output alive until the queued block has run, since the block
  // uses *self and inFlight_.
  auto self = std::static_pointer_cast<AVCaptureVideoDataOutput>(shared_from_this());
  queue->async([self, delegate, connection, frame = std::move(frame), presentationTime, done = std::move(done)] {
    if (auto d = delegate.lock()) {
      CMSampleBuffer sample{frame, presentationTime};
      d->captureOutputDidOutputSampleBufferFromConnection(*self, sample, *connection);
    }
    // Reached even when the delegate was released while the frame waited; otherwise the count
    // would stay above 0 and later frames would be dropped as late.
    self->inFlight_.fetch_sub(1);
    done();
  });
}

// ---- photo output ----

namespace {
// Starts at 1, so 0 marks settings that were not made by photoSettingsWithFormat. Copies of the
// settings keep the same ID.
std::atomic<std::int64_t> gNextPhotoSettingsID{1};
}

AVCapturePhotoSettings AVCapturePhotoSettings::photoSettingsWithFormat(std::map<std::string, std::string> format) {
  AVCapturePhotoSettings settings;
  settings.format_ = std::move(format);
  settings.uniqueID_ = gNextPhotoSettingsID.fetch_add(1);
  return settings;
}

AVCapturePhotoOutput::AVCapturePhotoOutput()
    : AVCaptureOutput(AVCaptureOutputKind::Photo), callbackQueue_(DispatchQueue::makeSerial("photo.callback")) {}

bool AVCapturePhotoOutput::isDepthDataDeliverySupported() const {
  auto p = deviceProfile();
  return p && p->depthDataDeliverySupported;
}

// Support is checked at the moment of the call, so a request made before the output has a camera
// profile is stored as off.
void AVCapturePhotoOutput::setDepthDataDeliveryEnabled(bool v) { depth_.store(v && isDepthDataDeliverySupported()); }

bool AVCapturePhotoOutput::isPortraitEffectsMatteDeliverySupported() const {
  auto p = deviceProfile();
  return p && p->portraitEffectsMatteDeliverySupported;
}

void AVCapturePhotoOutput::setPortraitEffectsMatteDeliveryEnabled(bool v) {
  matte_.store(v && isPortraitEffectsMatteDeliverySupported());
}

std::vector<std::string> AVCapturePhotoOutput::availableSemanticSegmentationMatteTypes() const {
  auto p = deviceProfile();
  return p ? p->semanticSegmentationMatteTypes : std::vector<std::string>{};
}

std::vector<std::string> AVCapturePhotoOutput::enabledSemanticSegmentationMatteTypes() const {
  std::lock_guard lock(outputMutex_);
  return segmentation_;
}

void AVCapturePhotoOutput::setEnabledSemanticSegmentationMatteTypes(std::vector<std::string> types) {
  // Must come before the lock below: it reaches deviceProfile, which takes outputMutex_ itself and
  // would deadlock if the mutex were already held.
  auto available = availableSemanticSegmentationMatteTypes();
  std::erase_if(types, [&](const std::string& t) { return std::find(available.begin(), available.end(), t) == available.end(); });
  std::lock_guard lock(outputMutex_);
  segmentation_ = std::move(types);
}

bool AVCapturePhotoOutput::isStillImageStabilizationSupported() const {
  auto p = deviceProfile();
  return p && p->stillImageStabilizationSupported;
}

std::vector<AVCaptureFlashMode> AVCapturePhotoOutput::supportedFlashModes() const {
  auto p = deviceProfile();
  return p ? p->flashModes : std::vector<AVCaptureFlashMode>{};
}

void AVCapturePhotoOutput::capturePhotoWithSettingsDelegate(const AVCapturePhotoSettings& requested,
                                                            std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate) {
  // Works on a copy, so the orientation is fixed for this photo without altering the caller's
  // settings. Without a connection, the orientation already in the settings stays.
  AVCapturePhotoSettings settings = requested;
  if (auto connection = connectionWithMediaType(AVMediaTypeVideo)) settings.setVideoOrientation(connection->videoOrientation());
  auto session = this->session();
  if (!session || !session->isRunning()) {
    deliver(settings, std::nullopt,
            NSError(AVFoundationErrorDomain, AVErrorSessionNotRunning, "The capture session is not running."), delegate);
    return;
  }
  auto flashModes = supportedFlashModes();
  // The list is empty when no profile is set, and then every mode is refused, Off included.
  if (std::find(flashModes.begin(), flashModes.end(), settings.flashMode()) == flashModes.end()) {
    deliver(settings, std::nullopt,
            NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "The camera does not offer this flash mode."), delegate);
    return;
  }
  auto self = std::static_pointer_cast<AVCapturePhotoOutput>(shared_from_this());
  // The callback holds the output strongly, so it outlives the capture, but the delegate only
  // weakly.
  session->backend()->capturePhoto(settings, [self, settings, delegate](Result<std::vector<std::uint8_t>> bytes) {
    if (bytes) self->deliver(settings, std::move(bytes).value(), std::nullopt, delegate);
    else self->deliver(settings, std::nullopt, bytes.error(), delegate);
  });
}

void AVCapturePhotoOutput::deliver(AVCapturePhotoSettings settings, std::optional<std::vector<std::uint8_t>> data,
                                   std::optional<NSError> error, std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate) {
  auto self = std::static_pointer_cast<AVCapturePhotoOutput>(shared_from_this());
  callbackQueue_->async([self, settings = std::move(settings), data = std::move(data), error = std::move(error), delegate] {
    auto d = delegate.lock();
    if (!d) return;
    // A photo object is built for failures too: it carries the settings but no data, so the
    // delegate can match the error to its request by uniqueID.
    AVCapturePhoto photo(settings, data);
    d->captureOutputDidFinishProcessingPhotoError(*self, photo, error);
  });
}
