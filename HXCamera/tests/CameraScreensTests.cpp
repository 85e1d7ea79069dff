// The camera screens driven as a user would: the shutter in single-shot and batch mode, Process,
// Cancel with the discard question, the batch switch, the photo album by authorisation, the
// system picker's import, the outline mapping, the selected-image picker's sections, and the
// coach marks' once-per-installation rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "CameraTestSupport.h"
#include "HXCamera/CameraViewController.h"
#include "HXCamera/HXCameraConstants.h"
#include "HXCamera/PhotoPickerViewController.h"
#include "HXCamera/SelectedImagePickerController.h"
#include "platform/avfoundation/AVCapturePreviewGeometry.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

// Drives the camera screen in a window against a scripted capture backend: taps are simulated on
// its controls, and results are read from the views, the image stack, the user defaults and a
// recording delegate. The fixture puts the backend and a temporary photo library path in place
// before a test opens the screen, and removes them after the session has been stopped. Results
// often arrive through the main run loop, so tests pump it until a condition holds or it falls
// idle, then check. Mapping and grid arithmetic is tested without the fixture.
struct Recorder : CameraDelegate {
  // Entry i here and entry i of `switches` belong to the same hand-over, since the callback
  // appends to both.
  std::vector<PlistArray> handOvers;
  std::vector<std::pair<bool, bool>> switches;  // autoCrop, batchMode of each hand-over
  int cancels = 0;
  void cameraControllerDidCaptureImagesAutoCropBatchMode(CameraViewController&, const PlistArray& images, bool autoCrop,
                                                         bool batchMode) override {
    handOvers.push_back(images);
    switches.emplace_back(autoCrop, batchMode);
  }
  void cameraControllerDidCancel(CameraViewController&) override { ++cancels; }
};

// Gives an empty string when the value is no dictionary, lacks a "url" entry or holds something
// else there, so a malformed hand-over shows up in an expectation instead of a crash.
std::string urlPathOf(const PlistValue& dictionary) {
  const auto* d = dictionary.asDictionary();
  if (!d || !d->count("url") || !d->at("url").asURL()) return {};
  return d->at("url").asURL()->path();
}

// GoogleTest builds a new fixture object for each test, so the home, backend and recorder start
// fresh. The installed backend, the environment variable and the photo authorisation belong to the
// whole process, which is why both SetUp and TearDown deal with them.
class CameraScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = ScriptedCaptureBackend::create();
    AVCaptureBackend::install(backend_);
    // The folder is only named here, not created. While it is missing a request for photo access
    // is refused, so a test that wants access has to go through grantLibrary().
    library_ = home_.scratch() / "Pictures";
    ::setenv("SKANVO_PHOTOS_LIBRARY", library_.c_str(), 1);
    PHPhotoLibrary::resetAuthorizationForTesting();
    // This becomes frame 0, the one open() puts in front of the camera.
    ASSERT_TRUE(backend_->loadFrames({writePicture(home_.scratch(), "frame.jpg", true)}));
    // Marks the coach marks as already shown, so that they do not start in tests about something
    // else. The coach-mark test removes the key before opening the screen.
    defaults()->setBoolForKey(true, "firstLaunch");
  }
  void TearDown() override {
    // The order matters: the screen goes off and the session stops first, then the loop is drained
    // so that callbacks already queued still find the controller alive, and only then are the
    // controller and window released. Either can be null if SetUp stopped early.
    if (window_) window_->setHiddenWindow(true);
    if (controller_) controller_->sessionManager()->stopSession();
    MainRunLoop::drainUntilIdle(2);
    controller_.reset();
    window_.reset();
    AVCaptureBackend::install(nullptr);
    ::unsetenv("SKANVO_PHOTOS_LIBRARY");
    PHPhotoLibrary::resetAuthorizationForTesting();
  }

  static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

  // The camera screen on screen with its session running and a picture in front of the camera.
  CameraViewControllerPtr open() {
    controller_ = CameraViewController::initWithCameraConfig(nullptr);
    controller_->setDelegate(recorder_);
    window_ = std::make_shared<UIWindow>();
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    // A frame is delivered only once the session runs. EXPECT is used because ASSERT returns
    // without a value, which a function returning the controller cannot do.
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return controller_->sessionManager()->isSessionRunning(); }, 10));
    MainRunLoop::drainUntilIdle(2);
    EXPECT_TRUE(backend_->deliverFrame(0));
    MainRunLoop::drainUntilIdle(2);
    return controller_;
  }

  CameraView& camera() { return controller_->cameraView(); }

  // `expectedStack` is the stack size after this photo, not a number of photos to take: a batch of
  // three calls it with 1, 2 and 3. It returns as soon as the stack has that size, which says
  // nothing about the delegate, so single-shot tests wait for the hand-over separately.
  void shoot(size_t expectedStack) {
    ASSERT_TRUE(camera().shutterButton()->simulateTap());
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return controller_->imageStack()->assets().size() == expectedStack; }, 10));
  }

  // Draining first lets a pending presentation happen. The result is null both when nothing is
  // presented and when something other than an alert is, so null proves only that no alert is
  // showing.
  UIAlertControllerPtr presentedAlert() {
    MainRunLoop::drainUntilIdle(2);
    return std::dynamic_pointer_cast<UIAlertController>(controller_->presentedViewController());
  }

  void pressAndSettle(const UIAlertControllerPtr& alert, const std::string& title) {
    ASSERT_TRUE(alert->pressActionWithTitle(title));
    MainRunLoop::drainUntilIdle(2);
  }

  // Creates the folder before asking, because the answer depends on it. The flag is atomic since
  // the photo library may answer on another thread, while this one pumps the run loop.
  void grantLibrary() {
    fs::create_directories(library_);
    std::atomic<bool> answered{false};
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus) { answered = true; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return answered.load(); }, 5));
  }

  // Members are destroyed in reverse order, so the temporary home, declared first, outlives
  // everything below that may still use files in it.
  TempHome home_;
  std::shared_ptr<ScriptedCaptureBackend> backend_;
  fs::path library_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  CameraViewControllerPtr controller_;
  UIWindowPtr window_;
};

TEST_F(CameraScreens, SingleShotHandsOverTheWholeStackAfterEveryPhoto) {
  open();
  shoot(1);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 1; }, 10));
  EXPECT_EQ(recorder_->handOvers[0].size(), 1u);
  std::string first = urlPathOf(recorder_->handOvers[0][0]);
  EXPECT_NE(first.find("skanvo_img_"), std::string::npos);
  EXPECT_EQ(recorder_->switches[0], std::make_pair(true, false));  // auto-crop stored on first start
  // Single shots are pushed silently: the thumbnails stay hidden.
  EXPECT_TRUE(camera().imageStackView()->isHidden());

  // The second hand-over carries both photos with the earlier one first, because handing over a
  // single shot does not empty the stack.
  shoot(2);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 2; }, 10));
  ASSERT_EQ(recorder_->handOvers[1].size(), 2u);
  EXPECT_EQ(urlPathOf(recorder_->handOvers[1][0]), first);

  controller_->removeLastImage();
  EXPECT_EQ(controller_->imageStack()->assets().size(), 1u);
  controller_->removeLastImage();
  controller_->removeLastImage();  // an empty stack stays empty
  EXPECT_TRUE(controller_->imageStack()->assets().empty());
}

TEST_F(CameraScreens, BatchModeCollectsUntilProcess) {
  open();
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  EXPECT_TRUE(camera().isBatchModeEnabled());
  EXPECT_TRUE(defaults()->boolForKey("batchMode"));
  EXPECT_EQ(camera().cameraSettingsLabel()->text(), "Batch Mode On");
  EXPECT_TRUE(camera().imageStackView()->isHidden());  // no images yet

  for (size_t n = 1; n <= 3; ++n) shoot(n);
  // An absence cannot be waited for, so the loop is drained first: a hand-over wrongly made for
  // one of the three photos gets its chance to arrive before the list is checked.
  MainRunLoop::drainUntilIdle(2);
  EXPECT_TRUE(recorder_->handOvers.empty());
  EXPECT_FALSE(camera().imageStackView()->isHidden());
  EXPECT_FALSE(camera().processButton()->isHidden());
  EXPECT_TRUE(camera().photoAlbumButton()->isHidden());
  EXPECT_EQ(camera().numberLabel()->text(), "3");

  ASSERT_TRUE(camera().processButton()->simulateTap());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 1; }, 10));
  EXPECT_EQ(recorder_->handOvers[0].size(), 3u);
  EXPECT_TRUE(recorder_->switches[0].second);
  // Process hands the three images over but leaves them in the stack.
  EXPECT_EQ(controller_->imageStack()->assets().size(), 3u);
}

TEST_F(CameraScreens, CancelAsksOnlyWhenImagesWait) {
  open();
  // With nothing in the stack Cancel reaches the delegate within the tap itself, so the count is
  // checked without pumping the loop.
  ASSERT_TRUE(camera().cancelButton()->simulateTap());
  EXPECT_EQ(recorder_->cancels, 1);
  EXPECT_EQ(presentedAlert(), nullptr);

  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  shoot(1);
  shoot(2);
  ASSERT_TRUE(camera().cancelButton()->simulateTap());
  auto alert = presentedAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Discard Images?");
  EXPECT_EQ(alert->message(), "You have 2 image(s) that have not been processed. Remove the imported images?");
  EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Cancel", "Discard"}));
  // The alert's own "Cancel" backs out of leaving: the delegate's count stays at 1 from the first
  // tap and both images remain.
  pressAndSettle(alert, "Cancel");
  EXPECT_EQ(recorder_->cancels, 1);
  EXPECT_EQ(controller_->imageStack()->assets().size(), 2u);

  ASSERT_TRUE(camera().cancelButton()->simulateTap());
  pressAndSettle(presentedAlert(), "Discard");
  EXPECT_EQ(recorder_->cancels, 2);
  EXPECT_EQ(controller_->imageStack()->assets().size(), 2u);  // the app closes the camera
}

TEST_F(CameraScreens, SwitchingBatchOffWithImagesAsksBeforeDiscarding) {
  open();
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  shoot(1);
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  auto alert = presentedAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(),
            "Disabling batch mode will discard the 1 image(s) you have imported. Remove the imported images?");
  // Declining leaves the button's state, the stored setting and the stack as they were before the
  // tap.
  pressAndSettle(alert, "Cancel");
  EXPECT_TRUE(camera().isBatchModeEnabled());
  EXPECT_TRUE(defaults()->boolForKey("batchMode"));
  EXPECT_EQ(controller_->imageStack()->assets().size(), 1u);

  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  // Unlike the Discard offered when leaving the camera, which keeps the images in the stack, this
  // one empties it. With no images left the thumbnails hide and the photo album button returns in
  // their place.
  pressAndSettle(presentedAlert(), "Discard");
  EXPECT_FALSE(camera().isBatchModeEnabled());
  EXPECT_FALSE(defaults()->boolForKey("batchMode"));
  EXPECT_TRUE(controller_->imageStack()->assets().empty());
  EXPECT_TRUE(camera().imageStackView()->isHidden());
  EXPECT_FALSE(camera().photoAlbumButton()->isHidden());
}

TEST_F(CameraScreens, SwitchingBatchOnKeepsSingleShotImagesAndShowsThem) {
  open();
  shoot(1);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 1; }, 10));
  // Turning batch mode on loses nothing, so no question is asked. The photo was already handed
  // over as a single shot, yet it stays in the stack, and the thumbnails that single-shot mode
  // kept hidden now appear with a count of 1.
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(presentedAlert(), nullptr);
  EXPECT_EQ(controller_->imageStack()->assets().size(), 1u);
  EXPECT_FALSE(camera().imageStackView()->isHidden());
  EXPECT_EQ(camera().numberLabel()->text(), "1");
}

TEST_F(CameraScreens, PhotoAlbumFollowsTheAuthorisation) {
  open();
  // No library folder: the first request is refused and nothing is shown.
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  // Waits on the status rather than on a screen, because a first refusal presents nothing that
  // could be waited for.
  ASSERT_TRUE(MainRunLoop::runUntil([] { return PHPhotoLibrary::authorizationStatus() != PHAuthorizationStatusNotDetermined; }, 5));
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(controller_->presentedViewController(), nullptr);

  // Denied from now on: the alert with a way to Settings.
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  auto denied = presentedAlert();
  ASSERT_NE(denied, nullptr);
  EXPECT_EQ(denied->title(), "Photos Access Needed");
  EXPECT_EQ(denied->actionTitles(), (std::vector<std::string>{"Cancel", "Settings"}));
  pressAndSettle(denied, "Cancel");

  // Restricted: "OK" only.
  CameraViewController::photoAccessDeniedAlert(controller_, PHAuthorizationStatusRestricted);
  auto restricted = presentedAlert();
  ASSERT_NE(restricted, nullptr);
  EXPECT_EQ(restricted->title(), "Photos Access Restricted");
  EXPECT_EQ(restricted->actionTitles(), (std::vector<std::string>{"OK"}));
  pressAndSettle(restricted, "OK");
  // For an authorised status the same call presents nothing.
  CameraViewController::photoAccessDeniedAlert(controller_, PHAuthorizationStatusAuthorized);
  EXPECT_EQ(presentedAlert(), nullptr);

  // Authorised: the system picker in single-shot mode, the batch picker in batch mode.
  PHPhotoLibrary::resetAuthorizationForTesting();
  grantLibrary();
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  ASSERT_NE(std::dynamic_pointer_cast<UIImagePickerController>(controller_->presentedViewController()), nullptr);
  EXPECT_EQ(controller_->imagePicker(), controller_->presentedViewController());
  // Cancelling must both dismiss the system picker and clear imagePicker().
  std::dynamic_pointer_cast<UIImagePickerController>(controller_->imagePicker())->simulateCancel();
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
  EXPECT_EQ(controller_->imagePicker(), nullptr);

  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  // The cast alone would also accept a SelectedImagePickerController, which derives from this
  // class. The title tells them apart: this picker reads "Import" with nothing picked, the other
  // opens with "Process".
  auto batch = std::dynamic_pointer_cast<PhotoPickerViewController>(controller_->presentedViewController());
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->doneButton()->titleForState(UIControlStateNormal), "Import");
  EXPECT_EQ(batch->configure().numberOfColumn, 3);
  EXPECT_FALSE(batch->configure().allowedVideo);
}

TEST_F(CameraScreens, BatchPickerAddsLibraryPhotos) {
  fs::create_directories(library_);
  for (int i = 0; i < 3; ++i) writePicture(library_, "p" + std::to_string(i) + ".jpg", i % 2 == 0);
  grantLibrary();
  open();
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  auto picker = std::dynamic_pointer_cast<PhotoPickerViewController>(controller_->imagePicker());
  ASSERT_NE(picker, nullptr);
  auto* cv = picker->collectionView();
  ASSERT_EQ(cv->numberOfItemsInSection(0), 3);
  EXPECT_TRUE(cv->simulateTapItemAtIndexPath({0, 0}));
  EXPECT_TRUE(cv->simulateTapItemAtIndexPath({0, 2}));
  ASSERT_EQ(picker->selectedAssets().size(), 2u);
  int reloads = 0;
  // Counting begins after the picker is set up, so the single reload seen below belongs to the
  // import: two photos join the stack with one notification, not one each.
  NotificationObservation watch(NSNotificationCenter::defaultCenter(), ImageStack::Notifications::stackDidReload, nullptr,
                                [&](const NSNotification&) { ++reloads; });
  ASSERT_TRUE(picker->doneButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
  EXPECT_EQ(controller_->imagePicker(), nullptr);
  ASSERT_EQ(controller_->imageStack()->assets().size(), 2u);
  EXPECT_EQ(reloads, 1);
  // Items 0 and 2 were tapped, so stack position 1 holds p2.jpg; p1.jpg was never picked.
  EXPECT_EQ(controller_->imageStack()->assets()[1]->asset()->localIdentifier(), "p2.jpg");
  // In batch mode an import only fills the stack; handing over waits for Process.
  EXPECT_TRUE(recorder_->handOvers.empty());
}

TEST_F(CameraScreens, SystemPickerImportIsWrittenAsJpegAndHandedOver) {
  fs::create_directories(library_);
  // The library photo is a PNG so that the conversion can be seen. The test checks the file's
  // leading bytes as well as its extension, since a mere rename to .jpeg would pass the extension
  // check alone.
  auto bm = *Bitmap::create(40, 30);
  auto png = *SKEncodePNG(*bm);
  ASSERT_TRUE(SKWriteFileAtomically((library_ / "scan.png").string(), png.data(), png.size()));
  grantLibrary();
  open();
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(controller_->imagePicker());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->simulatePickAssetAtIndex(0));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 1; }, 10));
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
  std::string path = urlPathOf(recorder_->handOvers[0].at(0));
  EXPECT_EQ(fs::path(path).extension(), ".jpeg");
  auto bytes = SKReadFile(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(SKSniffImageFormat(bytes->data(), bytes->size()), SKImageFormat::kJPEG);
  EXPECT_TRUE(fs::exists(library_ / "scan.png"));  // the library's file is untouched

  // A photo whose file goes after the grid was read: the import-failed alert, no hand-over.
  ASSERT_TRUE(camera().photoAlbumButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  picker = std::dynamic_pointer_cast<UIImagePickerController>(controller_->imagePicker());
  ASSERT_NE(picker, nullptr);
  // The picker has listed the photo before its file is removed, so the failure arises while
  // importing and not while reading the grid.
  ASSERT_EQ(picker->assets().size(), 1u);
  fs::remove(library_ / "scan.png");
  ASSERT_TRUE(picker->simulatePickAssetAtIndex(0));
  auto alert = presentedAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "The photo selected could not be imported into Skanvo");
  EXPECT_EQ(alert->message(), "The photo selected could not be imported into Skanvo");
  // Both counts are still 1 from the successful import, so the failed one left nothing behind in
  // the stack or with the delegate.
  EXPECT_EQ(recorder_->handOvers.size(), 1u);
  EXPECT_EQ(controller_->imageStack()->assets().size(), 1u);
}

TEST_F(CameraScreens, CaptureFailureShowsTheCameraError) {
  open();
  // The callback is invoked directly with no image, no corners and no error. A missing image is
  // enough for the fixed camera alert, and nothing joins the stack.
  controller_->sessionImageWasCapturedImageCornersError(*controller_->sessionManager(), std::nullopt, std::nullopt,
                                                        std::nullopt);
  auto alert = presentedAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Camera Error");
  EXPECT_EQ(alert->message(), "There was an error with the device's camera.");
  EXPECT_TRUE(controller_->imageStack()->assets().empty());
}

TEST(CameraOverlayMapping, PhoneFrameFillsTheOverlay) {
  // The frame is turned a quarter and scaled to fill. The scale is the larger of 375/1080 =
  // 0.34722 and 667/1920 = 0.34740, so height fits exactly and width becomes 1080 × 0.34740 =
  // 375.19. The surplus 0.19 is split between both sides, which gives x from -0.09 to 375.09.
  // Frame x runs down the overlay and frame y runs from right to left, so (0, 0) lands at the top
  // right and the centre stays at the centre.
  auto t = CameraViewController::quadTransformForImageSizeInOverlaySize({1920, 1080}, {375, 667});
  struct Case { CGPoint in, out; } cases[] = {
      {{0, 0}, {375.09, 0}}, {{1920, 0}, {375.09, 667}}, {{1920, 1080}, {-0.09, 667}},
      {{0, 1080}, {-0.09, 0}}, {{960, 540}, {187.5, 333.5}}};
  for (auto c : cases) {
    CGPoint p = CGPointApplyAffineTransform(c.in, t);
    EXPECT_NEAR(p.x, c.out.x, 0.01) << c.in.x << "," << c.in.y;
    EXPECT_NEAR(p.y, c.out.y, 0.01) << c.in.x << "," << c.in.y;
  }
}

TEST_F(CameraScreens, DetectedOutlineIsDrawnAndCleared) {
  open();
  auto quad = controller_->quadView();
  // The overlay gets the size used in the mapping test, so the same numbers apply: the frame's (0,
  // 0) maps to x 375.09 and its (1920, 1080) to y 667.
  quad->setFrame(CGRectMake(0, 0, 375, 667));
  Quadrilateral q{{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
  controller_->captureSessionManager(*controller_->sessionManager(), q, {1920, 1080});
  ASSERT_TRUE(quad->quad());
  EXPECT_NEAR(quad->quad()->topLeft.x, 375.09, 0.01);
  EXPECT_NEAR(quad->quad()->bottomRight.y, 667, 0.01);
  // A frame without a rectangle must clear the outline, or the last one found would stay on
  // screen.
  controller_->captureSessionManager(*controller_->sessionManager(), std::nullopt, {1920, 1080});
  EXPECT_FALSE(quad->quad());
}

TEST_F(CameraScreens, FlashStepsThroughTheOfferedModes) {
  open();
  // The current mode is not relied on straight after opening; the loop is pumped until the view
  // has one, as the steps below start from it.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return camera().currentFlash().has_value(); }, 5));
  EXPECT_FALSE(camera().flashButton()->isHidden());
  // The first tap reads "Flash On" and the third "Flash Off", so the cycle begins at off and
  // returns there after three taps.
  const char* toasts[] = {"Flash On", "Flash Auto", "Flash Off"};
  for (const char* toast : toasts) {
    ASSERT_TRUE(camera().flashButton()->simulateTap());
    EXPECT_EQ(camera().cameraSettingsLabel()->text(), toast);
  }
  // Stepping through the modes stores nothing under this key, unlike the batch and auto-crop
  // switches, which are written to the defaults.
  EXPECT_EQ(defaults()->objectForKey("flash").kind(), PlistValue::Kind::Null);

  // A camera that offers off and auto only: off → auto → off, never the missing "on".
  AVCaptureDeviceProfile profile;
  profile.flashModes = {AVCaptureFlashMode::Off, AVCaptureFlashMode::Auto};
  auto other = ScriptedCaptureBackend::create(profile);
  AVCaptureBackend::install(other);
  auto session = AVCaptureSession::create(other);
  // Which flash modes a photo output supports depends on the camera behind it, so input and output
  // are both joined to a session before the view is given the output and asked for its options.
  auto input = *AVCaptureDeviceInput::deviceInputWithDevice(other->videoDevice());
  ASSERT_TRUE(session->addInput(input));
  auto output = std::make_shared<AVCapturePhotoOutput>();
  ASSERT_TRUE(session->addOutput(output));
  camera().setPhotoOutput(output);
  EXPECT_EQ(camera().flashOptions(), (std::vector<AVCaptureFlashMode>{AVCaptureFlashMode::Off, AVCaptureFlashMode::Auto}));
  // The start is set explicitly, so the two taps cover the whole two-mode cycle, including the
  // wrap from the last offered mode back to the first.
  camera().setCurrentFlash(AVCaptureFlashMode::Off);
  ASSERT_TRUE(camera().flashButton()->simulateTap());
  EXPECT_EQ(camera().currentFlash(), AVCaptureFlashMode::Auto);
  ASSERT_TRUE(camera().flashButton()->simulateTap());
  EXPECT_EQ(camera().currentFlash(), AVCaptureFlashMode::Off);
}

TEST_F(CameraScreens, AutoCropToastRestartsAndFades) {
  open();
  // Once this clock is shared, time moves only through advance(), so the toast's end can be tested
  // exactly. It is installed after open(), which waits for the session on the run loop.
  auto clock = std::make_shared<FakeDispatchClock>();
  DispatchClock::setShared(clock);
  // Auto-crop is on after a first start, so the first tap switches it off and the second switches
  // it on again.
  ASSERT_TRUE(camera().autoCropButton()->simulateTap());
  EXPECT_FALSE(defaults()->boolForKey("autoCrop"));
  EXPECT_EQ(camera().cameraSettingsLabel()->text(), "Auto Crop Off");
  clock->advance(2);
  MainRunLoop::drainUntilIdle(1);
  ASSERT_TRUE(camera().autoCropButton()->simulateTap());
  EXPECT_EQ(camera().cameraSettingsLabel()->text(), "Auto Crop On");
  // The toasts appear at clock times 0 and 2. At 4 the second has been up for only 2, so it must
  // still show; a hide left over from the first would have removed it. At 5.1 it has been up for
  // 3.1 and is gone.
  clock->advance(2);  // the first toast's end has passed: the second keeps showing
  MainRunLoop::drainUntilIdle(1);
  EXPECT_FALSE(camera().cameraSettingsLabel()->isHidden());
  clock->advance(1.1);
  MainRunLoop::drainUntilIdle(1);
  EXPECT_TRUE(camera().cameraSettingsLabel()->isHidden());
  // The clock is shared by the whole process, so it is handed back here for the tests that follow.
  DispatchClock::setShared(nullptr);
}

TEST_F(CameraScreens, CoachMarksShowOncePerInstallation) {
  // Undoes the mark made in SetUp, so this opening counts as the first one.
  defaults()->removeObjectForKey("firstLaunch");
  open();
  const auto& coach = controller_->coachMarksController();
  ASSERT_TRUE(coach->isStarted());
  EXPECT_TRUE(defaults()->boolForKey("firstLaunch"));
  EXPECT_EQ(coach->overlay().backgroundColor(), UIColor::clearColor());
  std::vector<std::string> hints;
  // The hint is read before the tap because the tap moves on to the next mark. Tapping past the
  // last mark stops the tour, which ends the loop.
  while (coach->isStarted()) {
    hints.push_back(coach->currentCoachMarkViews().bodyView->hintLabel()->text());
    ASSERT_TRUE(coach->simulateTapOverlay());
  }
  EXPECT_EQ(hints, (std::vector<std::string>{"Toggle batch mode", "Toggle auto-crop", "Import from Photos library"}));

  // The first screen has set the key, so a second one in the same home must not start the tour.
  auto second = CameraViewController::initWithCameraConfig(nullptr);
  auto window = std::make_shared<UIWindow>();
  window->setRootViewController(second);
  window->makeKeyAndVisible();
  MainRunLoop::drainUntilIdle(2);
  EXPECT_FALSE(second->showInstructions());
  EXPECT_FALSE(second->coachMarksController()->isStarted());
  // This window and controller are local and unknown to TearDown, so the test hides and stops them
  // itself.
  window->setHiddenWindow(true);
  second->sessionManager()->stopSession();
}

TEST_F(CameraScreens, SelectedImagePickerEditsTheBatch) {
  fs::create_directories(library_);
  writePicture(library_, "a.jpg", true);
  writePicture(library_, "b.jpg", false);
  grantLibrary();
  open();
  ASSERT_TRUE(camera().batchModeButton()->simulateTap());
  for (size_t n = 1; n <= 3; ++n) shoot(n);
  // A copy of the list as shot, kept for comparing the order after the drag. `stack` further down
  // is a reference instead and follows each later change to the batch.
  auto original = controller_->imageStack()->assets();
  MainRunLoop::drainUntilIdle(2);
  ASSERT_TRUE(camera().imageStackTapRecognizer()->simulateTapAtPoint({10, 10}));
  MainRunLoop::drainUntilIdle(2);
  auto picker = std::dynamic_pointer_cast<SelectedImagePickerController>(controller_->presentedViewController());
  ASSERT_NE(picker, nullptr);
  auto* cv = picker->collectionView();
  cv->layoutIfNeeded();
  EXPECT_EQ(cv->numberOfSections(), 2);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 3);
  EXPECT_EQ(cv->numberOfItemsInSection(1), 2);
  EXPECT_EQ(picker->doneButton()->titleForState(UIControlStateNormal), "Process");
  // Asks the picker for the header directly, so the header need not be laid out on screen. The
  // static cast relies on the picker returning a HeaderView for this kind.
  auto header = [&](long section) {
    auto view = picker->collectionViewViewForSupplementaryElementOfKindAtIndexPath(*cv, UICollectionElementKindSectionHeader,
                                                                                  {section, 0});
    return std::static_pointer_cast<HeaderView>(view)->label()->text();
  };
  EXPECT_EQ(header(0), "Selected");
  EXPECT_EQ(header(1), "Photo Library");

  // Drag the third image to the front.
  int reloads = 0;
  NotificationObservation watch(NSNotificationCenter::defaultCenter(), ImageStack::Notifications::stackDidReload, nullptr,
                                [&](const NSNotification&) { ++reloads; });
  // Takes the position from the layout, so it must be called anew for each gesture; positions
  // worked out earlier go stale when items move.
  auto centre = [&](NSIndexPath ip) {
    CGRect f = cv->layoutAttributesForItemAtIndexPath(ip)->frame;
    return CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f));
  };
  // One gesture starts on item 2, moves to item 0 and lets go. The move is an insertion, not a
  // swap: images 0, 1, 2 become 2, 0, 1, where a swap would give 2, 1, 0. The whole drag posts a
  // single reload.
  ASSERT_TRUE(picker->longPressRecognizer()->simulateLongPressAtPoint(centre({0, 2}), {centre({0, 0})}));
  auto& stack = controller_->imageStack()->assets();
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack, (std::vector<PhotoAssetPtr>{original[2], original[0], original[1]}));
  EXPECT_EQ(reloads, 1);

  // Import both library photos: they follow the batch, the button reads Process again.
  ASSERT_TRUE(cv->simulateTapItemAtIndexPath({1, 0}));
  ASSERT_TRUE(cv->simulateTapItemAtIndexPath({1, 1}));
  EXPECT_EQ(picker->doneButton()->titleForState(UIControlStateNormal), "Import");
  ASSERT_TRUE(picker->doneButton()->simulateTap());
  // Three images plus two imported make five, and both arrive with one further reload. They are
  // appended, so index 3 is the first library photo, a.jpg. Importing also clears the selection,
  // which is why the title goes back to "Process".
  EXPECT_EQ(stack.size(), 5u);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 5);
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(picker->doneButton()->titleForState(UIControlStateNormal), "Process");
  EXPECT_EQ(stack[3]->asset()->localIdentifier(), "a.jpg");

  // Remove every image by its badge: the Selected section goes, the library moves up.
  while (!stack.empty()) {
    cv->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<PhotoCell>(cv->cellForItemAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->clearTapRecognizer()->simulateTapAtPoint({10, 10}));
  }
  EXPECT_EQ(cv->numberOfSections(), 1);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 2);
  // With no images and no photo picked there is nothing to import or process.
  EXPECT_FALSE(picker->doneButton()->isEnabled());
  // The zero size leaves the library without a header when it is the only section.
  EXPECT_EQ(picker->collectionViewLayoutReferenceSizeForHeaderInSection(*cv, *cv->collectionViewLayout(), 0),
            (std::optional<CGSize>(CGSize{0, 0})));

  // Import one photo into the empty batch, then Process: the whole stack is handed over.
  ASSERT_TRUE(cv->simulateTapItemAtIndexPath({0, 1}));
  ASSERT_TRUE(picker->doneButton()->simulateTap());
  EXPECT_EQ(cv->numberOfSections(), 2);
  ASSERT_TRUE(picker->doneButton()->simulateTap());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return recorder_->handOvers.size() == 1; }, 10));
  EXPECT_EQ(recorder_->handOvers[0].size(), 1u);
  MainRunLoop::drainUntilIdle(2);
  // The picker leaves its dismissal to the camera screen, which must also clear its own reference
  // to it.
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
  EXPECT_EQ(controller_->imagePicker(), nullptr);
}

TEST_F(CameraScreens, SelectedImagePickerAsksForAccessFromItsPlaceholder) {
  open();
  auto stack = controller_->imageStack();
  // One image in the stack makes the Selected section appear, which puts the library, and so the
  // placeholder, in section 1. Photo access has not been asked for at this stage.
  stack->pushAsset(std::make_shared<PhotoAsset>(URL::fileURLWithPath(writePicture(home_.scratch(), "x.jpg", true))), false);
  auto picker = std::make_shared<SelectedImagePickerController>(stack, controller_->cameraConfig());
  controller_->presentViewControllerAnimatedCompletion(picker, false, nullptr);
  MainRunLoop::drainUntilIdle(2);
  auto* cv = picker->collectionView();
  cv->layoutIfNeeded();
  EXPECT_EQ(cv->numberOfItemsInSection(1), 1);
  EXPECT_NE(std::dynamic_pointer_cast<PhotosPermissionCell>(cv->cellForItemAtIndexPath({1, 0})), nullptr);
  // The folder appears only after the picker has shown its placeholder, so the request made by the
  // tap is the one that succeeds.
  fs::create_directories(library_);
  writePicture(library_, "a.jpg", true);
  cv->simulateTapItemAtIndexPath({1, 0});
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return picker->photoAccessEnabled(); }, 5));
  // The count is 1 before and after, first for the placeholder and then for a.jpg, so the number
  // alone proves nothing; the type of the cell shows that the library took over.
  EXPECT_EQ(cv->numberOfItemsInSection(1), 1);
  cv->layoutIfNeeded();
  EXPECT_EQ(std::dynamic_pointer_cast<PhotosPermissionCell>(cv->cellForItemAtIndexPath({1, 0})), nullptr);
}

TEST(PhotoPickerGrid, ItemSideFollowsColumnsAndWidth) {
  TempHome home;
  auto picker = std::make_shared<PhotoPickerViewController>(std::make_shared<CameraConfig>());
  picker->loadViewIfNeeded();
  auto* cv = picker->collectionView();
  cv->setFrame(CGRectMake(0, 0, 375, 600));
  auto size = picker->collectionViewLayoutSizeForItemAtIndexPath(*cv, *cv->collectionViewLayout(), {0, 0});
  // Three columns have two gaps of 2 between them: (375 - 4) / 3 = 123.67. The second case has
  // four columns and three gaps: (768 - 6) / 4 = 190.5. The side is not rounded to whole points.
  EXPECT_NEAR(size->width, (375.0 - 4) / 3, 1e-9);
  EXPECT_EQ(size->width, size->height);
  picker->mutableConfigure().numberOfColumn = 4;
  cv->setFrame(CGRectMake(0, 0, 768, 600));
  EXPECT_DOUBLE_EQ(picker->collectionViewLayoutSizeForItemAtIndexPath(*cv, *cv->collectionViewLayout(), {0, 0})->width, 190.5);
  EXPECT_EQ(picker->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*cv, *cv->collectionViewLayout(), 0), 2);
  EXPECT_EQ(picker->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
  EXPECT_FALSE(picker->configure().usedCameraButton);
}

}  // namespace

// ---- paths that only show when something goes wrong, or the phone turns ----

namespace {
// In a pure rotation `a` is the cosine and `b` the sine, so this gives the signed angle between -π
// and π.
double angleOf(const UIView& view) { return std::atan2(view.transform().b, view.transform().a); }
}  // namespace

TEST_F(CameraScreens, TurningThePhoneTurnsOnlyTheRotatableControls) {
  open();
  // The device's orientation is set first and the notification handler then called by hand, since
  // the handler reads the orientation from the device.
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
  controller_->orientationChangedNotification();
  EXPECT_EQ(controller_->previousOrientation(), UIDeviceOrientationLandscapeLeft);
  for (const auto& view : camera().rotatableViews()) EXPECT_NEAR(angleOf(*view), M_PI / 2, 1e-9);
  EXPECT_NEAR(angleOf(*camera().shutterButton()), 0, 1e-9);
  EXPECT_NEAR(angleOf(*camera().processButton()), 0, 1e-9);

  // Face up is no new orientation: nothing turns.
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationFaceUp);
  controller_->orientationChangedNotification();
  EXPECT_EQ(controller_->previousOrientation(), UIDeviceOrientationLandscapeLeft);

  // Each turn ends at the absolute angle, whatever the turn before.
  struct Case {
    AVCaptureVideoOrientation orientation;
    double angle;
  } cases[] = {{AVCaptureVideoOrientation::LandscapeRight, -M_PI / 2},
               {AVCaptureVideoOrientation::PortraitUpsideDown, M_PI},
               {AVCaptureVideoOrientation::Portrait, 0}};
  for (const auto& c : cases) {
    camera().rotateUI(c.orientation);
    // The difference is folded into -π to π before comparing, because half a turn may be read back
    // as π or -π: a reading of -π against an expected π differs by -2π, which folds to 0.
    for (const auto& view : camera().rotatableViews())
      EXPECT_NEAR(std::remainder(angleOf(*view) - c.angle, 2 * M_PI), 0, 1e-9) << static_cast<int>(c.orientation);
  }
  // The current device is shared by the whole process, so it is put back upright for later tests.
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
}

TEST_F(CameraScreens, TheUnavailablePanelDisablesOnlyTheCaptureControls) {
  open();
  int resumed = 0;
  camera().showCameraUnavailable("Interrupted", true, "Resume", [&] { ++resumed; });
  camera().showCameraUnavailable("Still interrupted", true, "Resume", [&] { ++resumed; });  // replaces
  auto panel = camera().cameraUnavailableView();
  ASSERT_TRUE(panel);
  // Counts the panels among the subviews, as the getter alone would not reveal an old panel left
  // underneath the new one.
  int panels = 0;
  for (const auto& v : camera().subviews()) panels += std::dynamic_pointer_cast<CameraUnavailableView>(v) != nullptr;
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(panel->unavailableLabel()->text(), "Still interrupted");
  // Flash, auto-crop and the shutter are disabled because they serve a capture. Batch mode, the
  // album and Cancel stay enabled, so the user can still import photos or leave while the camera
  // is away.
  for (const auto& b : {camera().flashButton(), camera().autoCropButton(), camera().shutterButton()})
    EXPECT_FALSE(b->isEnabled());
  for (const auto& b : {camera().batchModeButton(), camera().photoAlbumButton(), camera().cancelButton()})
    EXPECT_TRUE(b->isEnabled());
  ASSERT_FALSE(panel->actionButton()->isHidden());
  ASSERT_TRUE(panel->actionButton()->simulateTap());
  EXPECT_EQ(resumed, 1);

  // A resumed session takes the panel away; one that could not resume says so.
  auto manager = controller_->sessionManager();
  // A successful resume must both remove the panel and enable the shutter again. With `false` the
  // user gets an alert instead.
  controller_->sessionReceivedSessionNotification(*manager, SessionNotification::sessionResumed(true));
  MainRunLoop::drainUntilIdle(2);
  EXPECT_FALSE(camera().cameraUnavailableView());
  EXPECT_TRUE(camera().shutterButton()->isEnabled());
  controller_->sessionReceivedSessionNotification(*manager, SessionNotification::sessionResumed(false));
  auto alert = presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Camera Error");
  EXPECT_EQ(alert->message(), "Camera could not be resumed.");
  EXPECT_EQ(alert->actionTitles(), std::vector<std::string>{"OK"});
}

TEST_F(CameraScreens, SetUpFailuresShowTheFixedAnswers) {
  // No camera: the configuration fails, and the alert shows the fixed text, not the reason.
  backend_->setHasVideoDevice(false);
  controller_ = CameraViewController::initWithCameraConfig(nullptr);
  window_ = std::make_shared<UIWindow>();
  window_->setRootViewController(controller_);
  window_->makeKeyAndVisible();
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return presentedAlert() != nullptr; }, 10));
  auto alert = presentedAlert();
  EXPECT_EQ(alert->title(), "Configuration Failed");
  EXPECT_EQ(alert->message(), "Camera is currently unavailable.");
  EXPECT_EQ(alert->actionTitles(), std::vector<std::string>{"OK"});
  EXPECT_FALSE(controller_->sessionManager()->isSessionRunning());
  // The first screen is wound up before the second takes over the fixture's members: alert closed,
  // window hidden, controller released.
  pressAndSettle(alert, "OK");
  window_->setHiddenWindow(true);
  controller_.reset();

  // Camera use refused: the panel with a way to Settings; the session never starts.
  backend_->setHasVideoDevice(true);
  backend_->setAuthorizationStatus(AVAuthorizationStatus::Denied);
  controller_ = CameraViewController::initWithCameraConfig(nullptr);
  window_ = std::make_shared<UIWindow>();
  window_->setRootViewController(controller_);
  window_->makeKeyAndVisible();
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return camera().cameraUnavailableView() != nullptr; }, 10));
  auto panel = camera().cameraUnavailableView();
  EXPECT_EQ(panel->unavailableLabel()->text(),
            "Skanvo doesn't have permission to use the camera, please change privacy settings");
  EXPECT_EQ(panel->actionButton()->titleForState(UIControlStateNormal), "Settings");
  // The log keeps entries from earlier calls, so the test compares with its length before the tap.
  const size_t opened = UIApplication::sharedApplication()->openURLLog().size();
  ASSERT_TRUE(panel->actionButton()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  auto log = UIApplication::sharedApplication()->openURLLog();
  ASSERT_EQ(log.size(), opened + 1);
  EXPECT_EQ(log.back().url.absoluteString(), UIApplicationOpenSettingsURLString);
  // Both screens used this backend, so a count of 0 covers the missing camera as well as the
  // refused one.
  EXPECT_EQ(backend_->startCount(), 0);
}

TEST_F(CameraScreens, FocusTapsOutsideThePictureAreIgnored) {
  open();
  auto preview = camera().previewView();
  auto layer = preview->videoPreviewLayer();
  // Find a tap on the picture and one that is not: beside it, or on its very edge (a device
  // coordinate of 0 is refused too).
  std::optional<CGPoint> on, beside;
  const CGRect bounds = preview->bounds();
  // Tries the left edge and the middle at steps of 4% of the height, keeping the first point of
  // each kind. Searching avoids fixed coordinates, which would depend on the preview's size and on
  // how the picture fits into it.
  for (double fy = 0; fy < 1; fy += 0.04)
    for (double fx : {0.0, 0.5}) {
      CGPoint p{bounds.size.width * fx, bounds.size.height * fy};
      CGPoint d = AVCapturePreviewGeometry::captureDevicePointOfInterestForPoint(*layer, p);
      bool inside = d.x > 0 && d.x <= 1 && d.y > 0 && d.y <= 1;
      if (inside && !on) on = p;
      if (!inside && !beside) beside = p;
    }
  ASSERT_TRUE(on);
  ASSERT_TRUE(beside) << "the picture fills the preview; no tap lies beside it";
  auto device = backend_->videoDevice();
  // Changing a camera's focus requires locking it for configuration, so the number of locks shows
  // whether a tap got through.
  const int locksBefore = backend_->lockCount();
  ASSERT_TRUE(camera().focusGestureRecognizer()->simulateTapAtPoint(*beside));
  // The empty block waits its turn behind work already on the session queue, so a focus change set
  // off by the tap would have been counted by now.
  controller_->sessionManager()->sessionQueue()->sync([] {});
  EXPECT_EQ(backend_->lockCount(), locksBefore);  // nothing was asked of the camera
  EXPECT_EQ(camera().focusImageView()->alpha(), 0);

  ASSERT_TRUE(camera().focusGestureRecognizer()->simulateTapAtPoint(*on));
  controller_->sessionManager()->sessionQueue()->sync([] {});
  MainRunLoop::drainUntilIdle(1);
  // Exactly one more lock: the tap on the picture got through and the ignored one added nothing.
  EXPECT_EQ(backend_->lockCount(), locksBefore + 1);
  const CGPoint expected = AVCapturePreviewGeometry::captureDevicePointOfInterestForPoint(*layer, *on);
  // The tap goes through the view's coordinate conversions: equal up to rounding.
  EXPECT_NEAR(device->focusPointOfInterest().x, expected.x, 1e-9);
  EXPECT_NEAR(device->focusPointOfInterest().y, expected.y, 1e-9);
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::AutoFocus);
  // The focus mark sits at the tap in the view's own coordinates, while the camera is given the
  // same spot converted to device coordinates.
  EXPECT_NEAR(camera().focusImageView()->center().x, on->x, 1e-9);
  EXPECT_NEAR(camera().focusImageView()->center().y, on->y, 1e-9);
}
