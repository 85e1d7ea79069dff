// HXCamera/HXCameraSessionManager.cpp — see HXCameraSessionManager.h.
#include "HXCamera/HXCameraSessionManager.h"

#include <bit>
#include <cmath>
#include <iostream>

#include "HXCamera/HXCameraConstants.h"
#include "HXCamera/HXTemporaryImageFile.h"
#include "HXCamera/UIImage+Rotation.h"
#include "HXCamera/VisionRectangleDetector.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Runs the camera: configures and starts the capture session, turns live frames into page
// outlines, and saves photos as temporary files with detected corners. Call setup before
// startSession; both use the serial session queue, so configuration has succeeded or recorded its
// failure before the start runs. Frames pass from their own queue through detection, the funnel
// and the detecting queue to the delegate on the main queue; photos go from the capture queue
// through the delivery callback to the session delegate. The atomic isDetecting_ links both paths:
// the stored "autoCrop" setting seeds it, toggleCornerDetection changes it and captures pause it.
constexpr const char* kAutoCropKey = "autoCrop";

}  // namespace

// ---- construction and delegates ----

std::shared_ptr<HXCameraSessionManager> HXCameraSessionManager::create() {
  // Instances must be owned by a shared_ptr, because the queued work below calls shared_from_this.
  // The Private tag keeps other code from constructing one differently.
  return std::make_shared<HXCameraSessionManager>(Private());
}

HXCameraSessionManager::HXCameraSessionManager(Private)
    : session_(AVCaptureSession::create()),
      sessionQueue_(DispatchQueue::makeSerial("session.queue")),
      captureQueue_(DispatchQueue::makeSerial("capture.queue")),
      detectingQueue_(DispatchQueue::makeSerial("detecting.queue")),
      photoOutput_(std::make_shared<AVCapturePhotoOutput>()) {
  isDetecting_.store(NSUserDefaults::standardUserDefaults()->boolForKey(kAutoCropKey));
}

HXCameraSessionManager::~HXCameraSessionManager() = default;

// Hands out a copy of the weak pointer. The methods here lock it only after the mutex is released,
// so listener code never runs under delegateMutex_ and may set a delegate itself.
std::weak_ptr<CameraSessionProtocol> HXCameraSessionManager::cameraSessionDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return cameraSessionDelegate_;
}

void HXCameraSessionManager::setCameraSessionDelegate(std::weak_ptr<CameraSessionProtocol> delegate) {
  std::lock_guard lock(delegateMutex_);
  cameraSessionDelegate_ = std::move(delegate);
}

std::weak_ptr<RectangleDetectionDelegateProtocol> HXCameraSessionManager::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_;
}

void HXCameraSessionManager::setDelegate(std::weak_ptr<RectangleDetectionDelegateProtocol> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

SessionSetupResult HXCameraSessionManager::setupResult() const {
  std::lock_guard lock(setupMutex_);
  return setupResult_;
}

// Called from the caller of setup, from the permission answer and from the session queue, hence
// the mutex and the getter that returns a copy.
void HXCameraSessionManager::setSetupResult(SessionSetupResult result) {
  std::lock_guard lock(setupMutex_);
  setupResult_ = std::move(result);
}

// Null until configureSession has added the camera to the session, so users on the session queue
// test it first.
AVCaptureDeviceInputPtr HXCameraSessionManager::videoDeviceInput() const {
  std::lock_guard lock(setupMutex_);
  return videoDeviceInput_;
}

DispatchQueuePtr HXCameraSessionManager::videoOutputQueue() const {
  std::lock_guard lock(setupMutex_);
  return videoOutputQueue_;
}

int HXCameraSessionManager::noRectangleCount() const {
  std::lock_guard lock(detectionMutex_);
  return noRectangleCount_;
}

std::optional<RectangleDetectorResult> HXCameraSessionManager::displayedRectangleResult() const {
  std::lock_guard lock(detectionMutex_);
  return displayedRectangleResult_;
}

// ---- reports ----

void HXCameraSessionManager::reportSetupResult() {
  // Holds only a weak reference, so a waiting report does not keep the manager alive; it is
  // dropped when the manager is gone.
  DispatchQueue::main()->async([weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    // The value at the time the report runs, as the listener should see the latest.
    SessionSetupResult result = self->setupResult();
    if (auto listener = self->cameraSessionDelegate().lock()) listener->sessionSetupCompletedWithResult(*self, result);
  });
}

// Runs the listener on the calling thread, which can be the session queue or whichever thread
// posted the notification. A listener that touches the screen has to change to the main queue
// itself.
void HXCameraSessionManager::reportSessionNotification(const SessionNotification& notification) {
  if (auto listener = cameraSessionDelegate().lock()) listener->sessionReceivedSessionNotification(*this, notification);
}

void HXCameraSessionManager::reportSessionNotificationOnMain(const SessionNotification& notification) {
  // The notification is copied into the block, since the caller's reference may be gone when the
  // main queue gets to it.
  DispatchQueue::main()->async([weak = weakSelf(), notification] {
    if (auto self = weak.lock()) self->reportSessionNotification(notification);
  });
}

// ---- set-up ----

void HXCameraSessionManager::setup() {
  // Read again here, so a setting stored between construction and set-up takes effect.
  isDetecting_.store(NSUserDefaults::standardUserDefaults()->boolForKey(kAutoCropKey));
  auto backend = session_->backend();
  switch (backend->authorizationStatus(AVMediaTypeVideo)) {
    case AVAuthorizationStatus::Authorized:
      break;
    case AVAuthorizationStatus::NotDetermined: {
      // The configuration queued below waits for the user's answer.
      sessionQueue_->suspend();
      auto self = shared_from_this();
      // The suspend must precede this call, as the answer may come at once, and the one resume in
      // the callback balances it. A refusal is stored before the queue resumes, so
      // configureSession already sees it. The strong reference keeps the manager alive until the
      // user answers.
      backend->requestAccess(AVMediaTypeVideo, [self](bool granted) {
        if (!granted) self->setSetupResult(SessionSetupResult::notAuthorized());
        self->sessionQueue_->resume();
      });
      break;
    }
    case AVAuthorizationStatus::Restricted:
    case AVAuthorizationStatus::Denied:
      // There is no early return: configureSession is still queued, finds this result and reports
      // it, so refusal takes the same route as other set-up failures.
      setSetupResult(SessionSetupResult::notAuthorized());
      break;
  }
  sessionQueue_->async([self = shared_from_this()] { self->configureSession(); });
}

void HXCameraSessionManager::configureSession() {
  if (setupResult() != SessionSetupResult::success()) {
    reportSetupResult();
    return;
  }
  session_->beginConfiguration();
  // Every early exit after beginConfiguration must go through here, or the session would stay in
  // an open configuration. The result is stored before the report is queued, because the report
  // reads it when it runs.
  auto fail = [&](std::string reason) {
    setSetupResult(SessionSetupResult::configurationFailed(std::move(reason)));
    session_->commitConfiguration();
    reportSetupResult();
  };

  auto device = session_->backend()->defaultDevice(AVMediaTypeVideo);
  if (!device) return fail("Default video device is unavailable.");
  auto input = AVCaptureDeviceInput::deviceInputWithDevice(device);
  if (!input) return fail("Couldn't create video device input: " + input.error().localizedDescription());
  // The photo preset is optional: a session that refuses it keeps its current preset and set-up
  // goes on.
  if (session_->canSetSessionPreset(AVCaptureSessionPresetPhoto)) session_->setSessionPreset(AVCaptureSessionPresetPhoto);
  if (!session_->canAddInput(*input) || !session_->addInput(*input)) return fail("Couldn't add video device input to the session.");
  {
    std::lock_guard lock(setupMutex_);
    videoDeviceInput_ = *input;
  }

  auto videoOutput = std::make_shared<AVCaptureVideoDataOutput>();
  // Detection runs inside the frame callback, so frames arriving during a slow detection are
  // discarded instead of piling up behind it.
  videoOutput->setAlwaysDiscardsLateVideoFrames(true);
  if (auto connection = videoOutput->connectionWithMediaType(AVMediaTypeVideo)) connection->setEnabled(true);
  videoOutput->setVideoSettings({{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32BGRA}});
  if (auto connection = videoOutput->connectionWithMediaType(AVMediaTypeVideo);
      connection && connection->isCameraIntrinsicMatrixDeliverySupported())
    connection->setCameraIntrinsicMatrixDeliveryEnabled(true);
  // Without the video output the camera still takes photos; only live detection is missing.
  if (session_->canAddOutput(videoOutput)) {
    auto queue = DispatchQueue::makeSerial("video_ouput_queue");
    // Receiver and queue are set before the output joins the session, so the first frame already
    // has somewhere to go. The weak reference keeps the output from owning the manager that owns
    // the session.
    videoOutput->setSampleBufferDelegateQueue(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>(shared_from_this()), queue);
    if (session_->addOutput(videoOutput)) {
      // Stored only when the output was really added, so a null videoOutputQueue means that no
      // frames come for live detection.
      std::lock_guard lock(setupMutex_);
      videoOutputQueue_ = queue;
    }
  }

  // Unlike the video output, the photo output is required. The listener is told on the session
  // queue, while the configuration is still open and before the photo options below are set.
  if (session_->canAddOutput(photoOutput_) && session_->addOutput(photoOutput_)) {
    if (auto listener = cameraSessionDelegate().lock()) listener->sessionDidAddPhotoOutput(*this, photoOutput_);
    photoOutput_->setHighResolutionCaptureEnabled(true);
    // Depth and matte options follow what the output reports as supported, since switching on an
    // unsupported one is an error in AVFoundation. They come after addOutput because the support
    // depends on the session's camera.
    photoOutput_->setDepthDataDeliveryEnabled(photoOutput_->isDepthDataDeliverySupported());
    photoOutput_->setPortraitEffectsMatteDeliveryEnabled(photoOutput_->isPortraitEffectsMatteDeliverySupported());
    photoOutput_->setMaxPhotoQualityPrioritization(AVCapturePhotoQualityPrioritization::Quality);
    photoOutput_->setEnabledSemanticSegmentationMatteTypes(photoOutput_->availableSemanticSegmentationMatteTypes());
  } else {
    // Only records the failure; the commit and the report below serve both outcomes.
    setSetupResult(SessionSetupResult::configurationFailed("Could not add photo output to the session"));
  }
  session_->commitConfiguration();
  reportSetupResult();
}

// ---- start, stop, resume, focus ----

void HXCameraSessionManager::startSession(const std::shared_ptr<AVCaptureVideoPreviewLayer>&, std::function<void()> completion) {
  // The completion runs on the main queue after success and failure alike, so it means that the
  // attempt is over, not that the camera runs. Each start registers a set of observers that
  // stopSession removes, so starts and stops should come in pairs.
  sessionQueue_->async([self = shared_from_this(), completion = std::move(completion)] {
    auto finish = [&] {
      if (completion) DispatchQueue::main()->async(completion);
    };
    // A camera that was never configured cannot start; the listener hears why again.
    if (self->setupResult() != SessionSetupResult::success()) {
      self->reportSetupResult();
      return finish();
    }
    // The observers are stored in this object, so a strong reference inside them would form a
    // cycle and the manager would never be freed.
    std::weak_ptr<HXCameraSessionManager> weak = self;
    // Keeps the atomic flag in step with changes that the session makes by itself, such as
    // stopping on an error, so other threads can read it without asking the session.
    self->keyValueObservations_.push_back(self->session_->observeRunning([weak](const bool& running) {
      if (auto s = weak.lock()) s->isSessionRunning_.store(running);
    }));
    auto input = self->videoDeviceInput();
    if (input) {
      self->keyValueObservations_.push_back(
          input->device()->observeSystemPressureState([weak](const AVCaptureSystemPressureState& state) {
            if (auto s = weak.lock()) s->setRecommendedFrameRateRangeForPressureState(state);
          }));
    }
    auto& center = NSNotificationCenter::defaultCenter();
    // Ties one notification to one member function and filters by the sending object, so another
    // session or camera does not trigger the handler. The entries live in
    // notificationObservations_ until the session is stopped.
    auto observe = [&](const std::string& name, const void* object, void (HXCameraSessionManager::*handler)(const NSNotification&)) {
      self->notificationObservations_.emplace_back(center, name, object, [weak, handler](const NSNotification& n) {
        if (auto s = weak.lock()) ((*s).*handler)(n);
      });
    };
    if (input)
      observe(AVCaptureDeviceSubjectAreaDidChangeNotification, input->device().get(),
              &HXCameraSessionManager::subjectAreaDidChangeWithNotification);
    observe(AVCaptureSessionRuntimeErrorNotification, self->session_.get(), &HXCameraSessionManager::sessionRuntimeErrorWithNotification);
    observe(AVCaptureSessionWasInterruptedNotification, self->session_.get(), &HXCameraSessionManager::sessionWasInterruptedWithNotification);
    observe(AVCaptureSessionInterruptionEndedNotification, self->session_.get(),
            &HXCameraSessionManager::sessionInterruptionEndedWithNotification);

    // Started only after the observers are in place, so an error or interruption during the start
    // is noticed. The call blocks until the session runs or fails, which is why it belongs on the
    // session queue and not on the main thread.
    self->session_->startRunning();
    self->isSessionRunning_.store(self->session_->isRunning());
    finish();
  });
}

void HXCameraSessionManager::stopSession() {
  sessionQueue_->async([self = shared_from_this()] {
    // Stopping comes before the observers are removed. The emptied keyValueObservations_ then also
    // marks the session as stopped: the restart after a media services reset checks it.
    self->session_->stopRunning();
    self->isSessionRunning_.store(self->session_->isRunning());
    self->notificationObservations_.clear();
    for (auto& observation : self->keyValueObservations_) observation.invalidate();
    self->keyValueObservations_.clear();
  });
}

// Starts the session again without registering observers, so it suits a session that was
// interrupted but not stopped. The outcome is reported from the session queue, whether or not the
// camera runs.
void HXCameraSessionManager::resumeInterruptedSession() {
  sessionQueue_->async([self = shared_from_this()] {
    self->session_->startRunning();
    self->isSessionRunning_.store(self->session_->isRunning());
    self->reportSessionNotification(SessionNotification::sessionResumed(self->isSessionRunning_.load()));
  });
}

void HXCameraSessionManager::focus(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode, CGPoint point,
                                   bool monitorSubjectAreaChange) {
  // The point is in the camera's own coordinates, from (0, 0) to (1, 1), with (0.5, 0.5) as the
  // centre, not in view points.
  sessionQueue_->async([self = shared_from_this(), focusMode, exposureMode, point, monitorSubjectAreaChange] {
    auto input = self->videoDeviceInput();
    if (!input) {
      std::cout << "Could not lock device for configuration: The camera is not configured." << std::endl;
      return;
    }
    const auto& device = input->device();
    // AVFoundation allows changes to a camera only while its configuration lock is held. When
    // another client holds it, the request is logged and dropped, and nothing is retried.
    if (auto locked = device->lockForConfiguration(); !locked) {
      std::cout << "Could not lock device for configuration: " << locked.error().localizedDescription() << std::endl;
      return;
    }
    if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
      // The point goes first: setting it alone starts no focusing, the mode that follows does.
      // Focus and exposure are tested separately, so a camera with fixed focus can still meter at
      // the tapped spot.
      device->setFocusPointOfInterest(point);
      device->setFocusMode(focusMode);
    }
    if (device->isExposurePointOfInterestSupported() && device->isExposureModeSupported(exposureMode)) {
      device->setExposurePointOfInterest(point);
      device->setExposureMode(exposureMode);
    }
    // With monitoring on, a changed scene posts the notification that leads to
    // subjectAreaDidChangeWithNotification.
    device->setSubjectAreaChangeMonitoringEnabled(monitorSubjectAreaChange);
    device->unlockForConfiguration();
  });
}

// ---- notifications ----

void HXCameraSessionManager::subjectAreaDidChangeWithNotification(const NSNotification&) {
  // Gives up the chosen point and returns to continuous focus and exposure at the centre. Passing
  // false ends the monitoring, so this happens once per focus call that asked for it.
  focus(AVCaptureFocusMode::ContinuousAutoFocus, AVCaptureExposureMode::ContinuousAutoExposure, CGPointMake(0.5, 0.5), false);
}

void HXCameraSessionManager::sessionRuntimeErrorWithNotification(const NSNotification& notification) {
  // A notification without an error entry, or with one that cannot be read as an error, is
  // ignored.
  auto entry = notification.userInfo.find(AVCaptureSessionErrorKey);
  if (entry == notification.userInfo.end()) return;
  auto error = AVErrorFromUserInfoValue(entry->second);
  if (!error) return;
  if (error->code == AVErrorMediaServicesWereReset) {
    // The session reports the error while it stops, so whether it was running is taken now,
    // before its running state turns false.
    bool wasRunning = isSessionRunning_.load();
    // Queued behind stops and starts already waiting, so the decision to restart is taken on the
    // state they leave behind.
    sessionQueue_->async([self = shared_from_this(), wasRunning] {
      // A stop queued meanwhile (the screen went away) has removed the observers: no restart.
      if (wasRunning && !self->keyValueObservations_.empty()) {
        self->session_->startRunning();
        self->isSessionRunning_.store(self->session_->isRunning());
        self->reportSessionNotification(SessionNotification::sessionResumed(self->isSessionRunning_.load()));
      } else {
        // Reached when the camera was not running at the reset or has been stopped since. This
        // report goes through the main queue, while the resumed one above comes from the session
        // queue.
        self->reportSessionNotificationOnMain(SessionNotification::sessionInterrupted(true, "Media services became unavailable."));
      }
    });
    return;
  }
  // Every other runtime error is passed on at once, on the notifying thread, and no restart is
  // tried.
  reportSessionNotification(
      SessionNotification::sessionInterrupted(true, "Capture session runtime error: " + error->localizedDescription() + "."));
}

void HXCameraSessionManager::sessionWasInterruptedWithNotification(const NSNotification& notification) {
  auto entry = notification.userInfo.find(AVCaptureSessionInterruptionReasonKey);
  if (entry == notification.userInfo.end()) return;
  // The reason arrives as a plain integer. A missing or non-integer value is ignored, while an
  // integer without a case of its own gets the general "unavailable" text.
  auto reason = entry->second.asInteger();
  if (!reason) return;
  switch (*reason) {
    case static_cast<int>(AVCaptureSessionInterruptionReason::VideoDeviceNotAvailableInBackground):
      // Going to the background is reported as a pause and not as an interruption, and directly on
      // the notifying thread; the other reasons go through the main queue.
      reportSessionNotification(SessionNotification::sessionPaused());
      break;
    case static_cast<int>(AVCaptureSessionInterruptionReason::AudioDeviceInUseByAnotherClient):
    case static_cast<int>(AVCaptureSessionInterruptionReason::VideoDeviceInUseByAnotherClient):
      reportSessionNotificationOnMain(
          SessionNotification::sessionInterrupted(true, "Camera unavailable do to being interrupted by another capture device."));
      break;
    case static_cast<int>(AVCaptureSessionInterruptionReason::VideoDeviceNotAvailableWithMultipleForegroundApps):
      reportSessionNotificationOnMain(SessionNotification::sessionInterrupted(
          false, "Slide Over, Split View, or Picture in Picture mode cannot be used with the camera."));
      break;
    case static_cast<int>(AVCaptureSessionInterruptionReason::VideoDeviceNotAvailableDueToSystemPressure):
      reportSessionNotificationOnMain(
          SessionNotification::sessionInterrupted(false, "Session stopped running due to shutdown system pressure level."));
      break;
    default:
      reportSessionNotificationOnMain(SessionNotification::sessionInterrupted(false, Strings::genericCameraUnavailableError()));
      break;
  }
}

void HXCameraSessionManager::sessionInterruptionEndedWithNotification(const NSNotification&) {
  // The running state is read when the block runs on the main queue, so the listener hears the
  // state of that moment rather than that of the notification.
  DispatchQueue::main()->async([weak = weakSelf()] {
    if (auto self = weak.lock())
      self->reportSessionNotification(SessionNotification::sessionResumed(self->session_->isRunning()));
  });
}

void HXCameraSessionManager::setRecommendedFrameRateRangeForPressureState(const AVCaptureSystemPressureState& systemPressureState) {
  // Serious and critical pressure are only logged. Shutdown reaches the listener on the observing
  // thread, and the two lower levels need no reaction.
  switch (systemPressureState.level) {
    case AVCaptureSystemPressureLevel::Serious:
    case AVCaptureSystemPressureLevel::Critical:
      std::cout << "Session pressure level serious" << std::endl;
      break;
    case AVCaptureSystemPressureLevel::Shutdown:
      reportSessionNotification(
          SessionNotification::sessionInterrupted(false, "Session stopped running due to shutdown system pressure level."));
      break;
    case AVCaptureSystemPressureLevel::Nominal:
    case AVCaptureSystemPressureLevel::Fair:
      break;
  }
}

// ---- live detection ----

void HXCameraSessionManager::captureOutputDidOutputSampleBufferFromConnection(AVCaptureOutput&, const CMSampleBuffer& sampleBuffer,
                                                                              AVCaptureConnection&) {
  // The cheapest exit comes first: while detection is off or paused by a capture, a frame costs
  // one atomic read.
  if (!isDetecting_.load()) return;
  CVPixelBufferRef buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
  if (!buffer) return;
  const double width = CVPixelBufferGetWidth(*buffer);
  const double height = CVPixelBufferGetHeight(*buffer);
  // The pixel size travels with the outline to the listener, which needs it to map the corners
  // onto its overlay.
  const CGSize size = CGSizeMake(width, height);
  auto picture = CVPixelBufferCreateBitmap(*buffer);
  // A frame the detector cannot read counts as a frame without a page.
  if (!picture) return processRectangle(std::nullopt, size);
  VNImageRequestHandler handler(*picture);
  // The callback refers to size on this stack frame, so it must run before this method returns.
  // Detection thus occupies the video queue until the frame is finished.
  VisionRectangleDetector::completeImageRequest(handler, width, height,
                                                [&](std::optional<Quadrilateral> rectangle) { processRectangle(rectangle, size); });
}

void HXCameraSessionManager::processRectangle(const std::optional<Quadrilateral>& rectangle, CGSize imageSize) {
  if (!rectangle) {
    // Misses are counted on the main queue, and the outline survives a few of them so that it does
    // not flicker. With a threshold of N, the misses 1 to N change nothing; miss N + 1 and each
    // one after it clear the overlay, until a hit resets the count.
    DispatchQueue::main()->async([weak = weakSelf(), imageSize] {
      auto self = weak.lock();
      if (!self) return;
      bool clear = false;
      {
        std::lock_guard lock(self->detectionMutex_);
        ++self->noRectangleCount_;
        if (self->noRectangleCount_ > noRectangleThreshold) {
          self->rectangleFunnel_.setCurrentAutoScanPassCount(0);
          self->displayedRectangleResult_.reset();
          clear = true;
        }
      }
      if (!clear) return;
      // Called after the lock is released, because a listener that asks for noRectangleCount or
      // displayedRectangleResult would otherwise block on detectionMutex_.
      if (auto listener = self->delegate().lock()) listener->captureSessionManager(*self, std::nullopt, imageSize);
    });
    return;
  }
  std::optional<Quadrilateral> chosen;
  {
    std::lock_guard lock(detectionMutex_);
    // One found page cancels the misses counted so far, so scattered misses do not add up to a
    // cleared overlay.
    noRectangleCount_ = 0;
    std::optional<Quadrilateral> displayed;
    if (displayedRectangleResult_) displayed = displayedRectangleResult_->rectangle;
    // The funnel weighs the new outline against the displayed one and names its choice through the
    // callback. When it makes none, chosen stays empty and the overlay keeps what it shows.
    rectangleFunnel_.add(*rectangle, displayed,
                         [&](RectangleFeaturesFunnel::AddResult, const Quadrilateral& best) { chosen = best; });
  }
  // Outside the locked block, since displayRectangleResult takes the same mutex.
  if (chosen) displayRectangleResult(RectangleDetectorResult{*chosen, imageSize});
}

void HXCameraSessionManager::displayRectangleResult(const RectangleDetectorResult& rectangleResult) {
  {
    std::lock_guard lock(detectionMutex_);
    // Stored before the flip: processRectangle passes it to the funnel beside the next raw
    // outline, and both must use the same origin.
    displayedRectangleResult_ = rectangleResult;
  }
  const double height = rectangleResult.imageSize.height;
  Quadrilateral flipped = rectangleResult.rectangle;
  // Vision counts y from the bottom edge, the listener from the top, so each y becomes height
  // minus y. In a frame 1080 high, a corner at y = 900 moves to 180; x stays as it is.
  for (CGPoint* corner : {&flipped.topLeft, &flipped.topRight, &flipped.bottomRight, &flipped.bottomLeft})
    corner->y = height - corner->y;
  const CGSize size = rectangleResult.imageSize;
  // Running on the detecting queue puts this check in order with the switches queued by
  // toggleCornerDetection. The caller waits for it, so calling this method from that queue would
  // deadlock.
  detectingQueue_->sync([weak = weakSelf(), flipped, size] {
    auto self = weak.lock();
    // A detection that finishes after auto-crop was switched off is dropped.
    if (!self || !self->isDetecting_.load()) return;
    DispatchQueue::main()->async([weak, flipped, size] {
      auto self = weak.lock();
      // Checked again on arrival: a switch-off between the hop and now has cleared the overlay.
      if (!self || !self->isDetecting_.load()) return;
      if (auto listener = self->delegate().lock()) listener->captureSessionManager(*self, flipped, size);
    });
  });
}

void HXCameraSessionManager::toggleCornerDetection(bool cornerDetectionOn) {
  // Queued, so the switch takes effect after the outlines already waiting on this queue. Switching
  // on draws nothing by itself; the next detected page does.
  detectingQueue_->async([weak = weakSelf(), cornerDetectionOn] {
    auto self = weak.lock();
    if (!self) return;
    self->isDetecting_.store(cornerDetectionOn);
    if (cornerDetectionOn) return;
    // Queued after the switch, so it lands after any outline that passed the check before it.
    DispatchQueue::main()->async([weak] {
      // No outline means clear, so the size has no role here and is zero.
      if (auto self = weak.lock())
        if (auto listener = self->delegate().lock()) listener->captureSessionManager(*self, std::nullopt, CGSizeZero);
    });
  });
}

// ---- photos ----

void HXCameraSessionManager::takePhoto(AVCaptureFlashMode flashMode, std::optional<AVCaptureVideoOrientation> videoOrientation) {
  // Overlapping captures share one pause: the first saves the detection state, the last
  // delivery restores it.
  if (pendingCaptures_.fetch_add(1) == 0) shouldResumeDetecting_.store(isDetecting_.load());
  // Comes after the state was saved above, or the saved value would be false. From here on new
  // frames are skipped and outlines still on their way are dropped.
  isDetecting_.store(false);
  const bool tablet = isTablet();
  std::optional<AVCaptureVideoOrientation> orientation = videoOrientation;
  // Tablets have the capture connection turn the photo, so they need an orientation now. Phones
  // skip this, and their picture is rotated on delivery.
  if (tablet && !orientation) {
    // Main-thread state, read at the moment of the shutter press.
    if (auto application = UIApplication::sharedApplication()) {
      int code = static_cast<int>(application->statusBarOrientation());
      // The interface and video orientations share the codes 1 to 4: portrait, upside down,
      // landscape right, landscape left. A code outside that range, such as 0 for unknown, leaves
      // the connection's orientation unchanged.
      if (code >= 1 && code <= 4) orientation = static_cast<AVCaptureVideoOrientation>(code);
    }
  }
  captureQueue_->async([self = shared_from_this(), flashMode, orientation, tablet] {
    if (tablet && orientation)
      if (auto connection = self->photoOutput_->connectionWithMediaType(AVMediaTypeVideo)) connection->setVideoOrientation(*orientation);
    // Made anew for each photo, because AVFoundation refuses a settings object that was used
    // before.
    auto settings = AVCapturePhotoSettings::photoSettingsWithFormat({{AVVideoCodecKey, AVVideoCodecTypeJPEG}});
    settings.setHighResolutionPhotoEnabled(true);
    settings.setAutoStillImageStabilizationEnabled(self->photoOutput_->isStillImageStabilizationSupported());
    settings.setFlashMode(flashMode);
    self->photoOutput_->capturePhotoWithSettingsDelegate(settings, std::weak_ptr<AVCapturePhotoCaptureDelegate>(self));
  });
}

void HXCameraSessionManager::restoreDetection() {
  // fetch_sub returns the count before the subtraction, so 1 marks the last open capture. With two
  // overlapping photos the count goes 0, 1, 2; the first delivery finds 2 and leaves detection
  // off, the second finds 1 and restores the saved state. Each delivery must call this exactly
  // once, or detection stays off or returns too early.
  if (pendingCaptures_.fetch_sub(1) == 1 && shouldResumeDetecting_.load()) isDetecting_.store(true);
}

void HXCameraSessionManager::captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto& photo,
                                                                       const std::optional<NSError>& error) {
  // Carries copies of the results to the main queue. Each path below restores detection first and
  // then reports once.
  auto report = [weak = weakSelf()](std::optional<URL> url, std::optional<Quadrilateral> corners, std::optional<NSError> failure) {
    DispatchQueue::main()->async([weak, url, corners, failure] {
      auto self = weak.lock();
      if (!self) return;
      if (auto listener = self->cameraSessionDelegate().lock())
        listener->sessionImageWasCapturedImageCornersError(*self, url, corners, failure);
    });
  };

  const auto& data = photo.fileDataRepresentation();
  UIImagePtr image;
  if (data) {
    if (auto decoded = UIImageWithData(*data)) image = *decoded;
  }
  // Missing data and undecodable data end the same way: no file, no corners, and the capture's own
  // error, which may be empty. A missing url is therefore the listener's sign of failure here.
  if (!data || !image) {
    restoreDetection();
    return report(std::nullopt, std::nullopt, error);
  }

  // Starts as the delivered data and is replaced only when both rotation and encoding succeed. If
  // either fails, the photo is saved unturned rather than lost.
  std::vector<std::uint8_t> bytes = *data;
  if (!isTablet()) {
    // The sign is reversed to undo the turn of the device: landscape left yields +π/2, so the
    // picture is rotated by -π/2.
    if (auto rotated = UIImage_Rotation::rotate(*image, -getRadiansForRotation()))
      if (auto jpeg = UIImageJPEGRepresentation(*rotated, 1.0)) bytes = std::move(jpeg).value();
  }

  auto [url, written] = writeNewTemporaryImageFile(bytes);
  std::optional<Quadrilateral> corners;
  std::optional<NSError> failure;
  // The corners are searched in the file just written, so they refer to the picture as turned
  // above. When no page is found, the photo is still reported, without corners.
  if (written) corners = getQuadrilateral(url);
  else failure = written.error();
  restoreDetection();
  // After a failed write the listener gets the url together with the error, so it should look at
  // the error before using the file.
  report(url, corners, failure);
}

float HXCameraSessionManager::getRadiansForRotation() const {
  // One single-precision step below π and π/2, as the camera has always turned its photos.
  static const float kUpsideDown = std::bit_cast<float>(0x40490FDAu);
  static const float kQuarter = std::bit_cast<float>(0x3FC90FDAu);
  UIDeviceOrientation orientation = UIDevice::currentDevice().orientation();
  // A device lying face up does not say which way its top points, so the last orientation known to
  // the listener is used. Without a listener it counts as unknown and the photo is not turned. The
  // listener is asked on the delivery thread, so its previousOrientation must be readable from
  // there.
  if (orientation == UIDeviceOrientationFaceUp) {
    auto listener = cameraSessionDelegate().lock();
    orientation = listener ? listener->previousOrientation() : UIDeviceOrientationUnknown;
  }
  switch (orientation) {
    case UIDeviceOrientationPortraitUpsideDown:
      return kUpsideDown;
    case UIDeviceOrientationLandscapeLeft:
      return kQuarter;
    case UIDeviceOrientationLandscapeRight:
      return -kQuarter;
    // Portrait, face down and unknown all leave the picture as it is.
    default:
      return 0;
  }
}

// ---- file detection ----

std::optional<Quadrilateral> HXCameraSessionManager::getQuadrilateral(const std::optional<URL>& imageURL) {
  auto request = VisionRectangleDetector::makeRequest();
  if (!imageURL) return std::nullopt;
  VNImageRequestHandler handler(*imageURL);
  // An unreadable file is no rectangle; the reason is of no use to the callers.
  if (!handler.performRequests({request})) return std::nullopt;
  // Having no results is an ordinary outcome, so it gives an empty value, the same as a missing
  // url.
  if (!request->results() || request->results()->empty()) return std::nullopt;
  // Several outlines may be found in one picture; the largest is taken as the page.
  return biggest(VisionRectangleDetector::quadrilaterals(*request->results()));
}
