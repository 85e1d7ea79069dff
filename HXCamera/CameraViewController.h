// HXCamera/CameraViewController.h — the camera framework's entry: a full-screen, portrait-only
// screen that shows the live picture with the outline of the page that live detection finds,
// takes photos into an image stack and hands the stack to the app through CameraDelegate. It
// drives its HXCameraSessionManager, answers its CameraView's user actions, presents the photo
// pickers and, on the first camera screen of an installation, a coach-mark tour of three
// buttons. Main thread only, except where a method says otherwise.
//
// Hand-over: the whole stack, in stack order, serialised by PhotoAsset::serialize into the
// camera hand-over format (see PhotoAsset.h), with the auto-crop and batch switches. The stack
// is kept after a hand-over; the app calls removeLastImage when it drops a single-shot image.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HXCamera/CameraConfig.h"
#include "HXCamera/CameraView.h"
#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/ImageStack.h"
#include "HXCamera/QuadrilateralView.h"
#include "platform/base/PlistValue.h"
#include "platform/photos/Photos.h"
#include "platform/photosui/SKPhotoPickerViewController.h"
#include "platform/photosui/UIImagePickerController.h"
#include "platform/uikit/SKCoachMarksController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIViewController.h"

class CameraViewController;
using CameraViewControllerPtr = std::shared_ptr<CameraViewController>;

// The app's receiver of the camera's results. Held weakly.
class CameraDelegate {
 public:
  virtual ~CameraDelegate() = default;
  // `images`: one hand-over dictionary per image of the stack, in stack order; `autoCrop` and
  // `batchMode`: the two switches at the moment of the hand-over.
  virtual void cameraControllerDidCaptureImagesAutoCropBatchMode(CameraViewController& controller,
                                                                 const PlistArray& images, bool autoCrop,
                                                                 bool batchMode) = 0;
  // The user left the camera.
  virtual void cameraControllerDidCancel(CameraViewController& controller) = 0;
};

class CameraViewController : public UIViewController,
                             public CameraSessionProtocol,
                             public RectangleDetectionDelegateProtocol,
                             public CameraViewProtocol,
                             public UIImagePickerControllerDelegate,
                             public SKPhotoPickerDelegate,
                             public SKCoachMarksDataSource,
                             public SKCoachMarksAnimationDelegate {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The camera screen with `cameraConfig` (nullptr: a CameraConfig made with its plain
  // constructor). Stores "autoCrop" = true in the standard user defaults when absent. The
  // session manager is made on the capture backend current now.
  static CameraViewControllerPtr initWithCameraConfig(CameraConfigPtr cameraConfig);
  CameraViewController(Private, CameraConfigPtr cameraConfig);
  ~CameraViewController() override;
  // Archives and nib loading are not supported: each stops the program.
  [[noreturn]] static void initWithCoder();
  [[noreturn]] static void initWithNibNameBundle();

  std::weak_ptr<CameraDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<CameraDelegate> d) { delegate_ = std::move(d); }
  const CameraConfigPtr& cameraConfig() const { return cameraConfig_; }
  const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }
  UIDeviceOrientation previousOrientation() const override { return previousOrientation_.load(); }
  const UIViewControllerPtr& imagePicker() const { return imagePicker_; }
  // Made on first use.
  const SKCoachMarksControllerPtr& coachMarksController();
  // The coach marks' buttons and hints, built on first use: batch mode, auto-crop, photo album.
  const std::vector<std::pair<UIButtonPtr, std::string>>& pointsOfInterest();
  bool showInstructions() const { return showInstructions_; }
  // Made on first use.
  const ImageStackPtr& imageStack();
  bool wasInBackground() const { return wasInBackground_; }
  const HXCameraSessionManagerPtr& sessionManager() const { return sessionManager_; }
  // The root view. Stops the program with "Check the CameraViewController root view is setup
  // correctly." when it is not a CameraView.
  CameraView& cameraView();

  // Removes the stack's last image directly (no notification, the stack view is not told);
  // nothing when the stack is empty.
  void removeLastImage();

  // --- View controller.
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
  bool prefersStatusBarHidden() const override { return true; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                         UIViewControllerTransitionCoordinator& coordinator) override;
  // Turns the controls to a new device orientation (portrait, upside down, landscape left or
  // right, when it differs from previousOrientation); other orientations are ignored.
  void orientationChangedNotification();

  // --- CameraSessionProtocol and RectangleDetectionDelegateProtocol.
  void sessionSetupCompletedWithResult(HXCameraSessionManager& manager, const SessionSetupResult& result) override;
  // Any thread: the work moves to the main queue.
  void sessionDidAddPhotoOutput(HXCameraSessionManager& manager, const AVCapturePhotoOutputPtr& output) override;
  // Any thread: the work moves to the main queue.
  void sessionReceivedSessionNotification(HXCameraSessionManager& manager,
                                          const SessionNotification& notification) override;
  void sessionImageWasCapturedImageCornersError(HXCameraSessionManager& manager, const std::optional<URL>& url,
                                                const std::optional<Quadrilateral>& corners,
                                                const std::optional<NSError>& error) override;
  // Maps an outline in the frame's pixels (origin top left) onto the overlay (aspect fill, the
  // frame turned upright) and draws it; no outline clears the overlay.
  void captureSessionManager(HXCameraSessionManager& manager, const std::optional<Quadrilateral>& quad,
                             CGSize imageSize) override;
  // The transform that mapping uses for a frame of `imageSize` on an overlay of `overlaySize`.
  static CGAffineTransform quadTransformForImageSizeInOverlaySize(CGSize imageSize, CGSize overlaySize);

  // --- CameraViewProtocol.
  void didTapTakePhoto(AVCaptureFlashMode flashMode) override;
  void didTapPhotoAlbum(UIView* sender, bool isBatchModeOn) override;
  void didTapImageStack() override;
  void didTapProcess() override;
  void didTapCancel() override;
  void didTapBatchMode(bool isBatchModeOn, std::function<void(bool)> confirmation) override;
  void didTapFocus(CGPoint devicePoint) override;
  void didTapAutoCrop(bool isAutoCropOn) override;

  // --- Capture flow.
  // Serialises the whole stack and hands it to the delegate on the main queue (dropped when the
  // controller or its delegate is gone by then).
  void deliverCapturedImages();
  // "Discard" of the cancel alert: the delegate's cameraControllerDidCancel.
  void confirmDiscardAndCancel();
  // Presents the batch picker (batch mode) or the system image picker, on the main queue.
  void presentPhotoLibraryPicker(bool isBatchModeOn);
  // The alert for missing photo access on `controller` (denied: with a way to Settings;
  // restricted: "OK" only; any other status: nothing), presented on the main queue.
  static void photoAccessDeniedAlert(const UIViewControllerPtr& controller, PHAuthorizationStatus authStatus);

  // --- System image picker.
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const PlistDictionary& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;

  // --- Photo-library pickers (batch picker and selected-image picker).
  void photoPickerDidFinishPickingPHAssets(SKPhotoPickerViewController& picker,
                                           const std::vector<PHAssetPtr>& assets) override;
  void photoPickerDidDismiss(SKPhotoPickerViewController& picker) override;

  // --- Coach marks.
  long numberOfCoachMarksForCoachMarksController(SKCoachMarksController& controller) override;
  SKCoachMark coachMarksControllerCoachMarkAt(SKCoachMarksController& controller, long index) override;
  SKCoachMarkViews coachMarksControllerCoachMarkViewsAtMadeFrom(SKCoachMarksController& controller, long index,
                                                               const SKCoachMark& mark) override;
  void coachMarksControllerAppearanceOfCoachMarkAt(SKCoachMarksController& controller, UIView& markView,
                                                   long index) override;
  void coachMarksControllerDisappearanceOfCoachMarkAt(SKCoachMarksController& controller, UIView& markView,
                                                      long index) override;

 private:
  std::shared_ptr<CameraViewController> self() { return sharedAs<CameraViewController>(); }
  std::weak_ptr<CameraViewController> weakSelf() { return sharedAs<CameraViewController>(); }
  std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer();
  std::function<void()> startSessionCompletion();
  void prepareCoachMarks();
  void presentAlert(const std::string& title, const std::string& message, UIAlertActionStyle buttonStyle);
  void showImportFailed(const std::string& message);

  std::weak_ptr<CameraDelegate> delegate_;
  CameraConfigPtr cameraConfig_;
  std::shared_ptr<QuadrilateralView> quadView_;
  // Written on the main thread, read by the session manager on its photo-delivery thread.
  std::atomic<UIDeviceOrientation> previousOrientation_{UIDeviceOrientationPortrait};
  UIViewControllerPtr imagePicker_;
  SKCoachMarksControllerPtr coachMarksController_;
  std::optional<std::vector<std::pair<UIButtonPtr, std::string>>> pointsOfInterest_;
  bool showInstructions_ = false;
  ImageStackPtr imageStack_;
  bool wasInBackground_ = false;
  HXCameraSessionManagerPtr sessionManager_;
  NotificationObservation orientationObservation_;
};
