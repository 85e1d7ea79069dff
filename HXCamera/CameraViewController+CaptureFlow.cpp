// HXCamera/CameraViewController+CaptureFlow.cpp — the camera screen's user actions: capture in
// single-shot and batch mode, the hand-over, cancel, the batch switch, focus, auto-crop, the
// photo album (by photo-library authorisation), the pickers' results, and the coach marks.
#include <algorithm>

#include "HXCamera/CameraViewController.h"
#include "HXCamera/HXCameraConstants.h"
#include "HXCamera/HXTemporaryImageFile.h"
#include "HXCamera/PhotoPickerViewController.h"
#include "HXCamera/SelectedImagePickerController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Turns each user action into work on the one ImageStack, the session manager or a picker. A
// camera shot, a file from the system picker and library assets from the batch picker all become
// PhotoAssets in that stack, and deliverCapturedImages serialises the whole stack for the
// delegate, so an image has to be in the stack before delivery is asked for. Single shots and
// system-picker files are delivered at once, while batch images wait for the process button or for
// the selected-image picker to finish. Whichever picker is up is remembered in imagePicker_, which
// the picker callbacks compare against and clear.
constexpr const char* kHXCameraErrorDomain = "com.halvorix.hxcamera";

// `format` with its "%d" replaced by `count`.
std::string withCount(const std::string& format, size_t count) {
  // Only the first "%d" is replaced: "Discard %d images?" with 3 gives "Discard 3 images?". A text
  // without the placeholder comes back unchanged, so a translation may leave the number out.
  std::string text = format;
  auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

// The picked file's bytes as a JPEG: JPEG files as they are, other images re-encoded.
Result<std::vector<uint8_t>> jpegBytesOfFile(const std::string& path) {
  auto bytes = SKReadFile(path);
  if (!bytes) return bytes.error();
  // The format is judged from the bytes and not from the file name. A JPEG is returned untouched,
  // which spares it a second lossy compression; a read or decode error goes back to the caller as
  // it is.
  if (SKSniffImageFormat(bytes->data(), bytes->size()) == SKImageFormat::kJPEG) return bytes;
  auto bitmap = SKDecodeImage(bytes->data(), bytes->size());
  if (!bitmap) return bitmap.error();
  return SKEncodeJPEG(**bitmap, 0.9);
}

}  // namespace

// ---- Capture and hand-over ----

void CameraViewController::didTapTakePhoto(AVCaptureFlashMode flashMode) {
  // Stays empty when the preview layer has no connection; the photo is still requested, just
  // without an orientation.
  std::optional<AVCaptureVideoOrientation> orientation;
  if (auto connection = previewLayer()->connection()) orientation = connection->videoOrientation();
  sessionManager_->takePhoto(flashMode, orientation);
}

// The URL alone decides between success and failure: without one an alert is shown and the stack
// stays as it was, even if no error came along.
void CameraViewController::sessionImageWasCapturedImageCornersError(HXCameraSessionManager&,
                                                                    const std::optional<URL>& url,
                                                                    const std::optional<Quadrilateral>& corners,
                                                                    const std::optional<NSError>& error) {
  if (!url) {
    // A failure reported without an error still needs a message, so a general one stands in for
    // it.
    NSError shown = error.value_or(NSError(kHXCameraErrorDomain, 1, Strings::photoCaptureFailed()));
    presentAlert(Strings::cameraError(), shown.message, UIAlertActionStyleDefault);
    return;
  }
  auto asset = std::make_shared<PhotoAsset>(*url);
  // Both corner sets start from the same detection, and both stay empty when no rectangle was
  // found.
  asset->setCorners(corners);
  asset->setOriginalCorners(corners);
  bool batchMode = cameraView().isBatchModeEnabled();
  // The push comes first because deliverCapturedImages reads the stack. In batch mode the flow
  // ends here and the images gather until the user processes them.
  imageStack()->pushAsset(asset, batchMode);
  if (!batchMode) deliverCapturedImages();
}

// Hands over everything in the stack, not just the newest image. The result arrives in a callback
// that holds the controller weakly, so if the controller or its delegate has gone by then, the
// images are dropped without a report. The auto-crop and batch switches are read inside the
// callback, so the delegate gets their state at hand-over and not at the tap.
void CameraViewController::deliverCapturedImages() {
  auto weak = weakSelf();
  PhotoAsset::serialize(imageStack()->assets(), [weak](PlistArray images) {
    auto self = weak.lock();
    if (!self) return;
    auto delegate = self->delegate_.lock();
    if (!delegate) return;
    auto& camera = self->cameraView();
    delegate->cameraControllerDidCaptureImagesAutoCropBatchMode(*self, images, camera.isAutoCropEnabled(),
                                                                camera.isBatchModeEnabled());
  });
}

void CameraViewController::didTapProcess() { deliverCapturedImages(); }

// With an empty stack there is nothing to lose and the delegate is told at once. Otherwise the
// user has to confirm, and the alert's own cancel button has no handler, so the screen simply
// stays.
void CameraViewController::didTapCancel() {
  size_t count = imageStack()->assets().size();
  if (count == 0) {
    if (auto d = delegate_.lock()) d->cameraControllerDidCancel(*this);
    return;
  }
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      Strings::discardImagesTitle(), withCount(Strings::discardImagesCancelMessage(), count), UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::cancel(), UIAlertActionStyleCancel, nullptr));
  // Weak, so that an open alert does not keep the controller alive through its button.
  auto weak = weakSelf();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::discard(), UIAlertActionStyleDestructive,
                                                              [weak](UIAlertAction&) {
                                                                if (auto self = weak.lock()) self->confirmDiscardAndCancel();
                                                              }));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void CameraViewController::confirmDiscardAndCancel() {
  if (auto d = delegate_.lock()) d->cameraControllerDidCancel(*this);
}

// `isBatchModeOn` is the state before the tap, so true means the user wants to leave batch mode.
// With images in the stack that needs consent: if the user declines, `confirmation` is not called
// and the switch stays on. Switching on, or off with an empty stack, goes through without a
// question.
void CameraViewController::didTapBatchMode(bool isBatchModeOn, std::function<void(bool)> confirmation) {
  const auto& stack = imageStack();
  size_t count = stack->assets().size();
  if (isBatchModeOn && count > 0) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Strings::discardImagesTitle(), withCount(Strings::discardImagesBatchModeMessage(), count),
        UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::cancel(), UIAlertActionStyleCancel, nullptr));
    // The handler holds its own shared pointer to the stack, since the local reference is gone by
    // the time the button is tapped.
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
        Strings::discard(), UIAlertActionStyleDestructive, [stack, confirmation](UIAlertAction&) {
          // The stack is emptied before the switch flips, so single-shot mode does not start with
          // leftover batch images that the next delivery would include.
          stack->resetAssets({});
          if (confirmation) confirmation(true);
        }));
    presentViewControllerAnimatedCompletion(alert, true, nullptr);
    return;
  }
  // The switch flips before the list is set again, because the thumbnail area shows only while
  // batch mode is on.
  if (confirmation) confirmation(true);
  // Images kept from single shots now show as the batch's thumbnails.
  if (!stack->assets().empty()) stack->resetAssets(stack->assets());
}

// Both modes are the one-shot kind: the camera focuses and meters once for the tapped point and
// then holds the result.
void CameraViewController::didTapFocus(CGPoint devicePoint) {
  sessionManager_->focus(AVCaptureFocusMode::AutoFocus, AVCaptureExposureMode::AutoExpose, devicePoint, true);
}

// Unlike didTapBatchMode, this receives the state after the tap, so it is passed on without
// inverting it.
void CameraViewController::didTapAutoCrop(bool isAutoCropOn) { sessionManager_->toggleCornerDetection(isAutoCropOn); }

// ---- Pickers ----

void CameraViewController::didTapImageStack() {
  // The picker works on the controller's own stack. That is why its finish callback can deliver
  // the stack without looking at the assets it is given.
  auto picker = std::make_shared<SelectedImagePickerController>(imageStack(), cameraConfig_);
  picker->setDelegate(std::static_pointer_cast<SKPhotoPickerDelegate>(self()));
  // photoPickerDidFinishPickingPHAssets compares against this pointer to tell which picker has
  // finished.
  imagePicker_ = picker;
  presentViewControllerAnimatedCompletion(picker, true, nullptr);
}

// Full and limited access open the picker directly, a refusal explains itself in an alert, and the
// remaining case, where the user has not been asked yet, goes to the system's question first.
void CameraViewController::didTapPhotoAlbum(UIView*, bool isBatchModeOn) {
  auto weak = weakSelf();
  auto requestThenPresent = [weak, isBatchModeOn] {
    PHPhotoLibrary::requestAuthorization([weak, isBatchModeOn](PHAuthorizationStatus answer) {
      // Other answers end here without an alert. If the user refused, the next tap finds the
      // status denied and shows the explanation then.
      if (answer != PHAuthorizationStatusAuthorized) return;
      if (auto self = weak.lock()) self->presentPhotoLibraryPicker(isBatchModeOn);
    });
  };
  switch (PHPhotoLibrary::authorizationStatus()) {
    case PHAuthorizationStatusAuthorized:
    case PHAuthorizationStatusLimited:
      presentPhotoLibraryPicker(isBatchModeOn);
      break;
    case PHAuthorizationStatusRestricted:
      photoAccessDeniedAlert(self(), PHAuthorizationStatusRestricted);
      break;
    case PHAuthorizationStatusDenied:
      photoAccessDeniedAlert(self(), PHAuthorizationStatusDenied);
      break;
    default:
      requestThenPresent();
      break;
  }
}

// The batch switch chooses the picker and with it the way back: the batch picker reports to
// photoPickerDidFinishPickingPHAssets, the system picker to
// imagePickerControllerDidFinishPickingMediaWithInfo.
void CameraViewController::presentPhotoLibraryPicker(bool isBatchModeOn) {
  auto self = this->self();
  // The authorisation answer may come on another thread: views are touched on the main queue.
  DispatchQueue::main()->async([self, isBatchModeOn] {
    UIViewControllerPtr picker;
    if (isBatchModeOn) {
      auto photos = std::make_shared<PhotoPickerViewController>(self->cameraConfig_);
      photos->setDelegate(std::static_pointer_cast<SKPhotoPickerDelegate>(self));
      picker = photos;
    } else {
      auto system = std::make_shared<UIImagePickerController>();
      system->setSourceType(UIImagePickerControllerSourceTypePhotoLibrary);
      system->setImagePickerDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(self));
      picker = system;
    }
    self->imagePicker_ = picker;
    self->presentViewControllerAnimatedCompletion(picker, true, nullptr);
  });
}

// Handles denied and restricted only. Denied offers a way to the settings, where the user can
// change the answer; restricted has just an OK button, because the user cannot lift that limit.
void CameraViewController::photoAccessDeniedAlert(const UIViewControllerPtr& controller, PHAuthorizationStatus authStatus) {
  UIAlertControllerPtr alert;
  if (authStatus == PHAuthorizationStatusDenied) {
    alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Strings::photosAccessDeniedTitle(), Strings::photosAccessDeniedMessage(), UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::cancel(), UIAlertActionStyleCancel, nullptr));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::settings(), UIAlertActionStyleDefault,
                                                                [](UIAlertAction&) {
                                                                  if (auto url = URL::URLWithString(UIApplicationOpenSettingsURLString))
                                                                    UIApplication::sharedApplication()->openURLOptionsCompletionHandler(*url, {}, nullptr);
                                                                }));
  } else if (authStatus == PHAuthorizationStatusRestricted) {
    alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Strings::photosAccessRestrictedTitle(), Strings::photosAccessRestrictedMessage(), UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Strings::ok(), UIAlertActionStyleDefault, nullptr));
  } else {
    // No alert was built for other statuses, so this return keeps a null one from being presented.
    return;
  }
  DispatchQueue::main()->async([controller, alert] { controller->presentViewControllerAnimatedCompletion(alert, true, nullptr); });
}

void CameraViewController::showImportFailed(const std::string& message) {
  presentAlert(Strings::photoImportFailed(), message, UIAlertActionStyleDefault);
}

void CameraViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                              const PlistDictionary& info) {
  // The alerts below wait for the picker to leave: presenting is refused while it is up.
  auto self = this->self();
  // The URL is copied out now, because `info` is only a reference and the completion below may run
  // after it has gone.
  auto it = info.find(UIImagePickerControllerImageURL);
  std::optional<URL> picked;
  if (it != info.end() && it->second.asURL()) picked = *it->second.asURL();
  dismissViewControllerAnimatedCompletion(true, [self, picked] {
    if (!picked) {
      self->showImportFailed(NSError(kHXCameraErrorDomain, 0, Strings::photoImportFailed()).message);
      return;
    }
    // The copy is always a JPEG, as its name says.
    auto jpeg = jpegBytesOfFile(picked->path());
    if (!jpeg) {
      self->showImportFailed(jpeg.error().message);
      return;
    }
    // The asset refers to this new file and not to the picked one, so it does not depend on the
    // picker's file staying in place.
    auto [copy, written] = writeNewTemporaryImageFile(*jpeg);
    if (!written) {
      self->showImportFailed(written.error().message);
      return;
    }
    auto asset = std::make_shared<PhotoAsset>(copy);
    // An imported picture had no live detection, so its corners are looked for in the file itself.
    auto corners = HXCameraSessionManager::getQuadrilateral(copy);
    asset->setCorners(corners);
    asset->setOriginalCorners(corners);
    self->imageStack()->assets().push_back(asset);
    self->deliverCapturedImages();
  });
  // The completion uses only `self` and `picked`, so the picker can be let go without waiting for
  // it.
  imagePicker_.reset();
}

void CameraViewController::imagePickerControllerDidCancel(UIImagePickerController&) {
  dismissViewControllerAnimatedCompletion(true, nullptr);
  imagePicker_.reset();
}

// Serves two pickers. The selected-image picker edits the stack itself, so finishing there means
// delivering and leaving; the batch album picker brings new assets, which join the stack and wait
// there.
void CameraViewController::photoPickerDidFinishPickingPHAssets(SKPhotoPickerViewController& picker,
                                                               const std::vector<PHAssetPtr>& assets) {
  if (imagePicker_.get() == &picker && dynamic_cast<SelectedImagePickerController*>(&picker)) {
    imagePicker_.reset();
    deliverCapturedImages();
    dismissViewControllerAnimatedCompletion(true, nullptr);
    return;
  }
  std::vector<PhotoAssetPtr> added;
  for (const auto& a : assets) added.push_back(std::make_shared<PhotoAsset>(a));
  const auto& stack = imageStack();
  // One asset is pushed alone, with the batch flag set since this picker opens only in batch mode.
  // Otherwise the list is replaced once: 2 images in the stack and 3 picked give a single reset
  // with 5, old ones first. Picking none sets the same list again.
  if (added.size() == 1) {
    stack->pushAsset(added.front(), true);
  } else {
    auto all = stack->assets();
    all.insert(all.end(), added.begin(), added.end());
    stack->resetAssets(std::move(all));
  }
}

void CameraViewController::photoPickerDidDismiss(SKPhotoPickerViewController&) { imagePicker_.reset(); }

// ---- Coach marks ----

const SKCoachMarksControllerPtr& CameraViewController::coachMarksController() {
  if (!coachMarksController_) coachMarksController_ = std::make_shared<SKCoachMarksController>();
  return coachMarksController_;
}

// Built on first use and then kept. The order here is the order of the marks, and the count, the
// highlighted button and the hint text all come from this one list, so a new entry needs no other
// change.
const std::vector<std::pair<UIButtonPtr, std::string>>& CameraViewController::pointsOfInterest() {
  if (!pointsOfInterest_) {
    auto& camera = cameraView();
    pointsOfInterest_ = std::vector<std::pair<UIButtonPtr, std::string>>{
        {camera.batchModeButton(), Strings::batchModeHelperText()},
        {camera.autoCropButton(), Strings::autoCropHelperText()},
        {camera.photoAlbumButton(), Strings::photoAlbumHelperText()},
    };
  }
  return *pointsOfInterest_;
}

void CameraViewController::prepareCoachMarks() {
  // Despite its name the key is true once the marks have been prepared. viewDidLoad calls this
  // only while it reads false, so the marks come up on one launch and not on later ones.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "firstLaunch");
  const auto& coach = coachMarksController();
  coach->setDataSource(std::static_pointer_cast<SKCoachMarksDataSource>(self()));
  coach->setAnimationDelegate(std::static_pointer_cast<SKCoachMarksAnimationDelegate>(self()));
  // The camera picture stays visible around the marks, and a tap anywhere moves on.
  coach->overlay().setBackgroundColor(UIColor::clearColor());
  coach->overlay().setTapToAdvanceEnabled(true);
  // Starting is left to viewDidAppear, which checks this flag.
  showInstructions_ = true;
}

long CameraViewController::numberOfCoachMarksForCoachMarksController(SKCoachMarksController&) {
  return long(pointsOfInterest().size());
}

SKCoachMark CameraViewController::coachMarksControllerCoachMarkAt(SKCoachMarksController& controller, long index) {
  return controller.makeCoachMarkFor(pointsOfInterest().at(size_t(index)).first);
}

SKCoachMarkViews CameraViewController::coachMarksControllerCoachMarkViewsAtMadeFrom(SKCoachMarksController& controller,
                                                                                   long index, const SKCoachMark& mark) {
  auto views = controller.makeDefaultCoachViews(true, mark.arrowOrientation);
  auto* hint = views.bodyView->hintLabel();
  hint->setText(pointsOfInterest().at(size_t(index)).second);
  // Hyphenation is off and lines break between words, so the helper texts are not split inside a
  // word.
  views.bodyView->setHyphenationFactor(0);
  hint->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
  hint->setTextAlignment(NSTextAlignment::Left);
  return views;
}

// The mark pops in with two chained steps of 0.4 s: from half size up to 1.15, then back to 1.0,
// so it settles after about 0.8 s.
void CameraViewController::coachMarksControllerAppearanceOfCoachMarkAt(SKCoachMarksController&, UIView& markView, long) {
  markView.setTransform(CGAffineTransformMakeScale(0.5, 0.5));
  UIView* view = &markView;
  auto alive = markView.weakTarget();
  UIView::animateWithDurationAnimationsCompletion(
      0.4, [view] { view->setTransform(CGAffineTransformMakeScale(1.15, 1.15)); },
      [view, alive](bool) {
        // The blocks hold a bare pointer, and the mark may be gone when the first step ends, so
        // this check has to come before it is used again.
        if (alive.expired()) return;
        UIView::animateWithDurationAnimations(0.4, [view] { view->setTransform(CGAffineTransformIdentity); });
      });
}

void CameraViewController::coachMarksControllerDisappearanceOfCoachMarkAt(SKCoachMarksController&, UIView&, long) {}
