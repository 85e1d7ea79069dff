// HXCamera/CameraViewController.cpp — see CameraViewController.h. Construction, the view
// lifecycle, orientation and the session manager's reports; the user's actions, the pickers and
// the coach marks are in CameraViewController+CaptureFlow.cpp.
#include "HXCamera/CameraViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "HXCamera/HXCameraConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

// Builds the camera screen, runs the capture session along with the view's lifecycle and draws the
// detected rectangle over the picture. viewDidLoad registers this object with the session manager
// and then starts setup; the result comes back to sessionSetupCompletedWithResult, which connects
// the session to the preview layer and starts it. After that, viewWillDisappear stops the session
// and viewWillAppear starts it again. Photo-output and interruption reports move to the main queue
// before they touch views. The overlay has to keep the preview's frame, because rectangles are
// mapped into its bounds.
CameraViewControllerPtr CameraViewController::initWithCameraConfig(CameraConfigPtr cameraConfig) {
  return std::make_shared<CameraViewController>(Private(), std::move(cameraConfig));
}

CameraViewController::CameraViewController(Private, CameraConfigPtr cameraConfig)
    : quadView_(std::make_shared<QuadrilateralView>()), sessionManager_(HXCameraSessionManager::create()) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Asks for the object and not the bool, since a missing key and a stored false would both read
  // as false. Auto-crop is thus on at the first start, while a user who turned it off keeps it
  // off. This has to happen before loadView builds the CameraView, which takes its switches from
  // these defaults.
  if (defaults->objectForKey("autoCrop").kind() == PlistValue::Kind::Null) defaults->setBoolForKey(true, "autoCrop");
  // CameraView requires a config, so a null one is replaced by a default one here.
  cameraConfig_ = cameraConfig ? std::move(cameraConfig) : std::make_shared<CameraConfig>();
}

CameraViewController::~CameraViewController() = default;

void CameraViewController::initWithCoder() {
  std::fprintf(stderr, "Fatal error: init(coder:) has not been implemented\n");
  std::abort();
}

void CameraViewController::initWithNibNameBundle() {
  std::fprintf(stderr, "Fatal error: Use of unimplemented initializer 'init(nibName:bundle:)' for class 'HXCamera.CameraViewController'\n");
  std::abort();
}

// Stops the program when the root view is of another type, so callers can use the reference
// unchecked. A subclass that overrides loadView must still install a CameraView.
CameraView& CameraViewController::cameraView() {
  auto* camera = dynamic_cast<CameraView*>(view());
  if (!camera) {
    std::fprintf(stderr, "Fatal error: Check the CameraViewController root view is setup correctly.\n");
    std::abort();
  }
  return *camera;
}

std::shared_ptr<AVCaptureVideoPreviewLayer> CameraViewController::previewLayer() {
  return cameraView().previewView()->videoPreviewLayer();
}

// Made on first use and then kept, so captures, imports and the selected-image picker share one
// list.
const ImageStackPtr& CameraViewController::imageStack() {
  if (!imageStack_) imageStack_ = std::make_shared<ImageStack>();
  return imageStack_;
}

void CameraViewController::removeLastImage() {
  auto& assets = imageStack()->assets();
  // The check is needed because pop_back on an empty vector is undefined; with no images the call
  // does nothing.
  if (!assets.empty()) assets.pop_back();
}

// The interface itself stays upright; on phones rotateUI turns the single controls to follow the
// device.
UIInterfaceOrientationMask CameraViewController::supportedInterfaceOrientations() const {
  return UIInterfaceOrientationMaskPortrait;
}

void CameraViewController::loadView() {
  auto view = std::make_shared<CameraView>(UIScreen::mainScreen().bounds(), cameraConfig_);
  view->setDelegate(std::static_pointer_cast<CameraViewProtocol>(self()));
  setView(view);
}

void CameraViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto& camera = cameraView();
  camera.setBackgroundColor(UIColor::blackColor());
  camera.setDelegate(std::static_pointer_cast<CameraViewProtocol>(self()));
  // Both delegates are set before setup(), because its outcome is reported through them and would
  // otherwise be lost.
  sessionManager_->setCameraSessionDelegate(std::static_pointer_cast<CameraSessionProtocol>(self()));
  sessionManager_->setDelegate(std::static_pointer_cast<RectangleDetectionDelegateProtocol>(self()));
  sessionManager_->setup();

  quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The overlay lies on top of the preview, so it must let touches through or focus taps would not
  // reach the preview.
  quadView_->setUserInteractionEnabled(false);
  quadView_->setEditable(false);
  // Added before the constraints are activated: the overlay and the preview need a common ancestor
  // by then.
  camera.addSubview(quadView_);
  const auto& preview = camera.previewView();
  NSLayoutConstraint::activateConstraints({
      quadView_->topAnchor().constraintEqualToAnchor(preview->topAnchor()),
      quadView_->bottomAnchor().constraintEqualToAnchor(preview->bottomAnchor()),
      quadView_->leadingAnchor().constraintEqualToAnchor(preview->leadingAnchor()),
      quadView_->trailingAnchor().constraintEqualToAnchor(preview->trailingAnchor()),
  });
  // Gives the overlay a usable frame now, before the first layout pass applies the constraints.
  quadView_->setFrame(preview->frame());

  if (!NSUserDefaults::standardUserDefaults()->boolForKey("firstLaunch")) prepareCoachMarks();
}

void CameraViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHiddenAnimated(true, false);
  // Phones only: the controls follow the device, so its orientation has to be observed while the
  // screen is visible. viewWillDisappear undoes this under the same condition.
  if (UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiomPad) {
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    auto weak = weakSelf();
    orientationObservation_ = NotificationObservation(
        NSNotificationCenter::defaultCenter(), UIDeviceOrientationDidChangeNotification, nullptr,
        [weak](const NSNotification&) {
          if (auto self = weak.lock()) self->orientationChangedNotification();
        });
    // The device may already be turned, and no notification comes for that, so the current
    // orientation is applied once by hand.
    orientationChangedNotification();
  }
  // A rectangle from before the screen was left no longer matches the picture.
  quadView_->clearQuad();
  // The flag is set in viewWillDisappear, so this restarts the session on a return; the first
  // start belongs to sessionSetupCompletedWithResult.
  if (wasInBackground_) sessionManager_->startSession(previewLayer(), startSessionCompletion());
}

void CameraViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (showInstructions_) {
    // Cleared first, so coming back to this screen does not start the marks again. They start here
    // and not in viewDidLoad because the buttons they point at are on screen by now.
    showInstructions_ = false;
    coachMarksController()->startOn(*this);
  }
}

void CameraViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  if (UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiomPad) {
    // The observer goes before the notifications are switched off, and the check keeps the end
    // call from running when none are being generated.
    orientationObservation_.reset();
    if (UIDevice::currentDevice().isGeneratingDeviceOrientationNotifications())
      UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  }
  if (auto* nav = navigationController()) nav->setNavigationBarHiddenAnimated(false, false);
  sessionManager_->stopSession();
  wasInBackground_ = true;
}

void CameraViewController::orientationChangedNotification() {
  UIDeviceOrientation o = UIDevice::currentDevice().orientation();
  std::optional<AVCaptureVideoOrientation> video;
  // These values only tell rotateUI the angle; the video connection is not changed here. Face up,
  // face down and unknown name no angle, so the controls keep their last one.
  switch (o) {
    case UIDeviceOrientationPortrait: video = AVCaptureVideoOrientation::Portrait; break;
    case UIDeviceOrientationPortraitUpsideDown: video = AVCaptureVideoOrientation::PortraitUpsideDown; break;
    case UIDeviceOrientationLandscapeLeft: video = AVCaptureVideoOrientation::LandscapeLeft; break;
    case UIDeviceOrientationLandscapeRight: video = AVCaptureVideoOrientation::LandscapeRight; break;
    default: return;
  }
  // Laying the phone flat and lifting it again in portrait reports portrait twice; the second
  // report ends here and no animation runs.
  if (o == previousOrientation_.load()) return;
  previousOrientation_.store(o);
  cameraView().rotateUI(*video);
}

void CameraViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  UIViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  auto connection = previewLayer()->connection();
  // Used as a number: 0 (unknown), 5 and 6 (face up and face down) fail the range check and leave
  // the connection alone. A device in landscape left is 3, and 3 as a video orientation is
  // landscape right.
  int o = UIDevice::currentDevice().orientation();
  // The device's and the video's landscape values are numbered crosswise, so the same number
  // names the turn that keeps the picture upright.
  if (connection && o >= 1 && o <= 4) connection->setVideoOrientation(static_cast<AVCaptureVideoOrientation>(o));
}

// Runs once the session has started and holds the controller weakly, as the screen may be gone by
// then. Tablets are left out, since sizing the preview to the camera's picture belongs to the
// phone layout.
std::function<void()> CameraViewController::startSessionCompletion() {
  auto weak = weakSelf();
  return [weak] {
    auto self = weak.lock();
    if (!self || isTablet()) return;
    self->cameraView().setupPreview();
    // Follows setupPreview because that call may resize the preview, and the overlay must take
    // over the new frame.
    self->quadView_->setFrame(self->cameraView().previewView()->frame());
  };
}

void CameraViewController::presentAlert(const std::string& title, const std::string& message,
                                        UIAlertActionStyle buttonStyle) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::ok(), buttonStyle, nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void CameraViewController::sessionSetupCompletedWithResult(HXCameraSessionManager&, const SessionSetupResult& result) {
  switch (result.kind()) {
    case SessionSetupResult::Case::success: {
      auto layer = previewLayer();
      // The layer has no connection until it has a session, so this precedes setting the
      // orientation.
      layer->setSession(sessionManager_->session());
      AVCaptureVideoOrientation orientation = AVCaptureVideoOrientation::Portrait;
      if (isTablet()) {
        // The status bar's and the video's orientations share their numbers, so 2 to 4 can be cast
        // directly; for instance, 3 is landscape right in both. Portrait and unknown keep the
        // portrait default.
        int status = UIApplication::sharedApplication()->statusBarOrientation();
        if (status >= 2 && status <= 4) orientation = static_cast<AVCaptureVideoOrientation>(status);
      }
      if (auto connection = layer->connection()) connection->setVideoOrientation(orientation);
      sessionManager_->startSession(layer, startSessionCompletion());
      break;
    }
    case SessionSetupResult::Case::notAuthorized:
      cameraView().showCameraUnavailable(Strings::cameraAccessDeniedMessage(), true, Strings::settings(), [] {
        if (auto url = URL::URLWithString(UIApplicationOpenSettingsURLString))
          UIApplication::sharedApplication()->openURLOptionsCompletionHandler(*url, {}, nullptr);
      });
      break;
    // Setup cannot be retried from here, so an alert with a single button is shown and the session
    // is not started.
    case SessionSetupResult::Case::configurationFailed:
      presentAlert(Strings::configFailed(), Strings::genericCameraUnavailableError(), UIAlertActionStyleCancel);
      break;
  }
}

void CameraViewController::sessionDidAddPhotoOutput(HXCameraSessionManager&, const AVCapturePhotoOutputPtr& output) {
  auto self = this->self();
  DispatchQueue::main()->async([self, output] { self->cameraView().setPhotoOutput(output); });
}

void CameraViewController::sessionReceivedSessionNotification(HXCameraSessionManager&,
                                                              const SessionNotification& notification) {
  auto self = this->self();
  // The block takes its own copy of the notification, because the reference may no longer be valid
  // when the main queue gets to it.
  DispatchQueue::main()->async([self, notification] {
    auto& camera = self->cameraView();
    switch (notification.kind) {
      case SessionNotification::Case::sessionResumed:
        // Only a successful resume removes the panel. After a failed one it stays up behind the
        // alert, with its buttons still disabled.
        if (notification.success) camera.hideCameraUnavailable();
        else self->presentAlert(Strings::cameraError(), Strings::cameraResumeError(), UIAlertActionStyleDefault);
        break;
      case SessionNotification::Case::sessionInterrupted: {
        // The action is stored in a view that this controller owns, so a strong reference would
        // make the two keep each other alive.
        auto weak = self->weakSelf();
        camera.showCameraUnavailable(notification.reason, notification.isResumable, Strings::resume(), [weak] {
          if (auto me = weak.lock()) me->sessionManager_->resumeInterruptedSession();
        });
        break;
      }
      case SessionNotification::Case::sessionPaused:
        camera.showCameraUnavailable();
        break;
    }
  });
}

// Maps image points to overlay points: scale to fill, turn upright, then centre. For a 1920×1080
// image on a 360×640 overlay the scale is 1/3 and the quarter turn puts the picture at x −360 to
// 0, so it is moved right by 360. Image corner (0, 0) ends at (360, 0), the top right. Both sides
// of `imageSize` must be above zero, since they are divisors.
CGAffineTransform CameraViewController::quadTransformForImageSizeInOverlaySize(CGSize imageSize, CGSize overlaySize) {
  double angle = M_PI / 2;
  // The picture's size after the turn. In portrait the sides swap; the two landscape cases turn by
  // 0 or 180 degrees and so keep the image's own size.
  CGSize shown{imageSize.height, imageSize.width};
  if (isTablet()) {
    switch (UIApplication::sharedApplication()->statusBarOrientation()) {
      case UIInterfaceOrientationLandscapeLeft: angle = M_PI, shown = imageSize; break;
      case UIInterfaceOrientationLandscapeRight: angle = 0, shown = imageSize; break;
      case UIInterfaceOrientationPortraitUpsideDown: angle = -M_PI / 2; break;
      default: break;
    }
  }
  // The larger ratio fills the overlay and lets the other direction overhang. A 1920×1080 image on
  // 400×640 scales by about 0.37, giving a height of 711, so roughly 36 points are cut off at the
  // top and at the bottom.
  double scale = std::max(overlaySize.width / shown.width, overlaySize.height / shown.height);
  CGAffineTransform scaleT = CGAffineTransformMakeScale(scale, scale);
  CGAffineTransform rotation = CGAffineTransformMakeRotation(angle);
  // Turning about the origin moves the picture out of the overlay, so its new bounds are worked
  // out to find how far the centre has to shift.
  CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, imageSize.width * scale, imageSize.height * scale), rotation);
  CGAffineTransform translation = CGAffineTransformMakeTranslation(overlaySize.width / 2 - CGRectGetMidX(turned),
                                                                   overlaySize.height / 2 - CGRectGetMidY(turned));
  // The left transform is applied first. The shift was measured on the scaled and turned picture,
  // so it has to come last.
  return CGAffineTransformConcat(CGAffineTransformConcat(scaleT, rotation), translation);
}

void CameraViewController::captureSessionManager(HXCameraSessionManager&, const std::optional<Quadrilateral>& quad,
                                                 CGSize imageSize) {
  // No rectangle in the current picture removes the old outline, which would otherwise stay where
  // the page used to be.
  if (!quad) {
    quadView_->clearQuad();
    return;
  }
  // The bounds are read on each report, so the mapping follows a resized overlay without further
  // work.
  auto t = quadTransformForImageSizeInOverlaySize(imageSize, quadView_->bounds().size);
  quadView_->setQuad(quad->applying(t), true);
}
