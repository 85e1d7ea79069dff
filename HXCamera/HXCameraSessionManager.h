// HXCamera/HXCameraSessionManager.h — owns the camera for the camera screen: asks for camera
// permission, builds the capture session (camera input, video frames for live page detection,
// photo output), starts and stops it, sets focus and exposure, watches it for interruptions,
// runtime errors, system pressure and subject-area changes, runs live page detection on the
// frames and takes photos. It reports to one listener through the two protocols below.
//
// Threads. "session.queue" serialises configuration, start, stop, resume and focus;
// "capture.queue" prepares photo requests; "detecting.queue" orders switching detection against
// outlines being handed on; "video_ouput_queue" runs the per-frame detection. Every report to
// the listener names its thread in CameraSessionProtocol below.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HXCamera/Quadrilateral.h"
#include "HXCamera/RectangleFeaturesFunnel.h"
#include "platform/avfoundation/AVCaptureSession.h"
#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIDevice.h"

class AVCaptureVideoPreviewLayer;
class HXCameraSessionManager;

// The outcome of permission and configuration.
class SessionSetupResult {
 public:
  enum class Case { configurationFailed, success, notAuthorized };

  static SessionSetupResult configurationFailed(std::string reason) { return SessionSetupResult(Case::configurationFailed, std::move(reason)); }
  static SessionSetupResult success() { return SessionSetupResult(Case::success, {}); }
  static SessionSetupResult notAuthorized() { return SessionSetupResult(Case::notAuthorized, {}); }

  Case kind() const { return case_; }
  // The failure's text (empty for the other cases).
  const std::string& reason() const { return reason_; }
  // Same case and, for configurationFailed, the same text.
  bool operator==(const SessionSetupResult&) const = default;

 private:
  SessionSetupResult(Case c, std::string reason) : case_(c), reason_(std::move(reason)) {}
  Case case_;
  std::string reason_;
};

// A change of the session's state for the screen.
struct SessionNotification {
  enum class Case { sessionResumed, sessionInterrupted, sessionPaused };

  static SessionNotification sessionResumed(bool success) { return {Case::sessionResumed, success, false, {}}; }
  static SessionNotification sessionInterrupted(bool isResumable, std::string reason) {
    return {Case::sessionInterrupted, false, isResumable, std::move(reason)};
  }
  static SessionNotification sessionPaused() { return {Case::sessionPaused, false, false, {}}; }

  Case kind;
  bool success;       // sessionResumed: whether the session runs now
  bool isResumable;   // sessionInterrupted: whether the screen should offer to resume
  std::string reason; // sessionInterrupted: the text for the user
  bool operator==(const SessionNotification&) const = default;
};

// A detection handed to the screen: the outline (frame pixels, origin bottom left) and the
// frame's size in pixels.
struct RectangleDetectorResult {
  Quadrilateral rectangle;
  CGSize imageSize;
};

// The camera screen's controller. Held weakly; a report is dropped when it is gone.
class CameraSessionProtocol {
 public:
  virtual ~CameraSessionProtocol() = default;
  // End of every set-up path, success included. Main queue.
  virtual void sessionSetupCompletedWithResult(HXCameraSessionManager& manager, const SessionSetupResult& result) = 0;
  // The photo output has just been added, before the configuration is committed. On
  // "session.queue".
  virtual void sessionDidAddPhotoOutput(HXCameraSessionManager& manager, const AVCapturePhotoOutputPtr& output) = 0;
  // Interruptions, resumptions and pauses. On "session.queue", the main queue, or the thread
  // that posted the platform's notification (see HXCameraSessionManager's notification handlers).
  virtual void sessionReceivedSessionNotification(HXCameraSessionManager& manager, const SessionNotification& notification) = 0;
  // One delivered photo: the written file (absent when the photo had no image), the page's
  // corners in it (unit square, origin bottom left) and the failure, if any. Main queue.
  virtual void sessionImageWasCapturedImageCornersError(HXCameraSessionManager& manager, const std::optional<URL>& url,
                                                        const std::optional<Quadrilateral>& corners,
                                                        const std::optional<NSError>& error) = 0;
  // The device orientation the screen's controls were last turned to; read on the photo
  // delivery thread to orient a photo taken while the device lies face up, so implementations
  // publish it atomically. Unknown by default (no turn).
  virtual UIDeviceOrientation previousOrientation() const { return UIDeviceOrientationUnknown; }
};

// Receives the live page outline.
class RectangleDetectionDelegateProtocol {
 public:
  virtual ~RectangleDetectionDelegateProtocol() = default;
  // An outline in the frame's pixels with the origin at the top left and the frame's size, or
  // no outline (the overlay is to be cleared). Main queue.
  virtual void captureSessionManager(HXCameraSessionManager& manager, const std::optional<Quadrilateral>& quad, CGSize imageSize) = 0;
};

class HXCameraSessionManager : public NSObject,
                               public AVCaptureVideoDataOutputSampleBufferDelegate,
                               public AVCapturePhotoCaptureDelegate,
                               public std::enable_shared_from_this<HXCameraSessionManager> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // A manager with a new session on the current capture backend; detection starts as stored
  // under "autoCrop" in the standard user defaults. Main thread.
  static std::shared_ptr<HXCameraSessionManager> create();
  HXCameraSessionManager(Private);
  ~HXCameraSessionManager() override;

  std::weak_ptr<CameraSessionProtocol> cameraSessionDelegate() const;
  void setCameraSessionDelegate(std::weak_ptr<CameraSessionProtocol> delegate);
  std::weak_ptr<RectangleDetectionDelegateProtocol> delegate() const;
  void setDelegate(std::weak_ptr<RectangleDetectionDelegateProtocol> delegate);

  const AVCaptureSessionPtr& session() const { return session_; }
  bool isSessionRunning() const { return isSessionRunning_.load(); }
  SessionSetupResult setupResult() const;
  AVCaptureDeviceInputPtr videoDeviceInput() const;
  const AVCapturePhotoOutputPtr& photoOutput() const { return photoOutput_; }
  bool isDetecting() const { return isDetecting_.load(); }
  int noRectangleCount() const;
  static constexpr int noRectangleThreshold = 3;
  RectangleFeaturesFunnel& rectangleFunnel() { return rectangleFunnel_; }
  std::optional<RectangleDetectorResult> displayedRectangleResult() const;
  const DispatchQueuePtr& sessionQueue() const { return sessionQueue_; }
  const DispatchQueuePtr& captureQueue() const { return captureQueue_; }
  const DispatchQueuePtr& detectingQueue() const { return detectingQueue_; }
  // "video_ouput_queue", made by a configuration that added the video output; else nullptr.
  DispatchQueuePtr videoOutputQueue() const;

  // Reads "autoCrop" again, asks for camera permission when needed (holding "session.queue"
  // until the answer) and queues the configuration on "session.queue". Main thread, once,
  // after both delegates are set. The result arrives as sessionSetupCompletedWithResult.
  void setup();
  // Starts the session on "session.queue" with its observers, then calls `completion` on the
  // main queue. `previewLayer` is not used (the controller attaches it to session()). After a
  // failed set-up nothing is started: the listener gets the set-up result again, then the
  // completion runs.
  void startSession(const std::shared_ptr<AVCaptureVideoPreviewLayer>& previewLayer, std::function<void()> completion);
  // Stops the session and drops every observer, on "session.queue".
  void stopSession();
  // Starts the session again on "session.queue" and reports sessionResumed with its state there.
  void resumeInterruptedSession();
  // Sets focus and exposure at `point` (device coordinates 0…1) on "session.queue". When the
  // device cannot be locked (or there is none after a failed set-up) prints "Could not lock
  // device for configuration: " with the reason and changes nothing.
  void focus(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode, CGPoint point, bool monitorSubjectAreaChange);
  // Switches live detection; switching off clears the overlay at once. Main thread.
  void toggleCornerDetection(bool cornerDetectionOn);
  // Takes one photo with `flashMode`; on a tablet the photo connection takes `videoOrientation`
  // (or the status bar's). Detection pauses until the delivery. Main thread; returns at once.
  void takePhoto(AVCaptureFlashMode flashMode, std::optional<AVCaptureVideoOrientation> videoOrientation);

  // The largest page rectangle in the image file at `imageURL`, in unit coordinates of the
  // upright image with the origin at the bottom left; nullopt without a URL, for an unreadable
  // file, or when no rectangle is found. Synchronous, on the caller's thread.
  static std::optional<Quadrilateral> getQuadrilateral(const std::optional<URL>& imageURL);

  // The rotation (radians) for the device's current orientation: upside down 3.1415925,
  // landscape left 1.5707963, landscape right −1.5707963, face up by the listener's
  // previousOrientation, else 0.
  float getRadiansForRotation() const;

  // ---- platform callbacks ----
  // A video frame, on "video_ouput_queue".
  void captureOutputDidOutputSampleBufferFromConnection(AVCaptureOutput& output, const CMSampleBuffer& sampleBuffer,
                                                        AVCaptureConnection& connection) override;
  // A finished photo, on the photo output's callback thread.
  void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput& output, const AVCapturePhoto& photo,
                                                  const std::optional<NSError>& error) override;
  // Session and device notifications, on the posting thread.
  void subjectAreaDidChangeWithNotification(const NSNotification& notification);
  void sessionRuntimeErrorWithNotification(const NSNotification& notification);
  void sessionWasInterruptedWithNotification(const NSNotification& notification);
  void sessionInterruptionEndedWithNotification(const NSNotification& notification);
  // The camera's pressure level, on the thread that changed it.
  void setRecommendedFrameRateRangeForPressureState(const AVCaptureSystemPressureState& systemPressureState);

  // ---- live detection steps (on "video_ouput_queue") ----
  void processRectangle(const std::optional<Quadrilateral>& rectangle, CGSize imageSize);
  void displayRectangleResult(const RectangleDetectorResult& rectangleResult);

 private:
  void configureSession();  // on "session.queue"
  void reportSetupResult();
  void reportSessionNotification(const SessionNotification& notification);
  void reportSessionNotificationOnMain(const SessionNotification& notification);
  void restoreDetection();
  void setSetupResult(SessionSetupResult result);

  std::weak_ptr<HXCameraSessionManager> weakSelf() { return weak_from_this(); }

  mutable std::mutex delegateMutex_;  // guards the two delegates
  std::weak_ptr<CameraSessionProtocol> cameraSessionDelegate_;
  std::weak_ptr<RectangleDetectionDelegateProtocol> delegate_;

  const AVCaptureSessionPtr session_;
  std::atomic<bool> isSessionRunning_{false};
  const DispatchQueuePtr sessionQueue_;
  const DispatchQueuePtr captureQueue_;
  const DispatchQueuePtr detectingQueue_;

  mutable std::mutex setupMutex_;  // guards setupResult_, videoDeviceInput_, videoOutputQueue_
  SessionSetupResult setupResult_ = SessionSetupResult::success();
  AVCaptureDeviceInputPtr videoDeviceInput_;
  DispatchQueuePtr videoOutputQueue_;

  const AVCapturePhotoOutputPtr photoOutput_;
  std::atomic<bool> isDetecting_{false};
  std::atomic<bool> shouldResumeDetecting_{false};
  std::atomic<int> pendingCaptures_{0};  // takePhoto calls not yet delivered

  // The empty-frame count, the displayed result and the funnel are changed on
  // "video_ouput_queue" and on the main queue: all three only under detectionMutex_ (the
  // funnel's own lock nests inside it).
  mutable std::mutex detectionMutex_;
  int noRectangleCount_ = 0;
  RectangleFeaturesFunnel rectangleFunnel_;
  std::optional<RectangleDetectorResult> displayedRectangleResult_;

  // Made by a start, dropped by the stop; touched on "session.queue" only.
  std::vector<AVObservation> keyValueObservations_;
  std::vector<NotificationObservation> notificationObservations_;
};
using HXCameraSessionManagerPtr = std::shared_ptr<HXCameraSessionManager>;
