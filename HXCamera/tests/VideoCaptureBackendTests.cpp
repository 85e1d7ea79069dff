// The Linux camera backend through the real session manager: a short video the test makes (a page
// sliding into view on a desk) is played as the camera; frames arrive, the page's outline is
// found live, a photo is taken and its corners are found. Also the choice of source from the
// configuration, an image-sequence pattern, and the honest answers without a camera.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "platform/avfoundation/VideoCaptureBackend.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTimeout = 30;

class Listener : public CameraSessionProtocol, public RectangleDetectionDelegateProtocol {
 public:
  std::mutex mutex;
  std::optional<SessionSetupResult> setup;
  std::vector<std::optional<Quadrilateral>> quads;
  std::optional<std::tuple<std::optional<URL>, std::optional<Quadrilateral>, std::optional<NSError>>> capture;

  void sessionSetupCompletedWithResult(HXCameraSessionManager&, const SessionSetupResult& r) override {
    std::lock_guard l(mutex);
    setup = r;
  }
  void sessionDidAddPhotoOutput(HXCameraSessionManager&, const AVCapturePhotoOutputPtr&) override {}
  void sessionReceivedSessionNotification(HXCameraSessionManager&, const SessionNotification&) override {}
  void sessionImageWasCapturedImageCornersError(HXCameraSessionManager&, const std::optional<URL>& url,
                                                const std::optional<Quadrilateral>& corners,
                                                const std::optional<NSError>& error) override {
    std::lock_guard l(mutex);
    capture = std::make_tuple(url, corners, error);
  }
  UIDeviceOrientation previousOrientation() const override { return UIDeviceOrientationPortrait; }
  void captureSessionManager(HXCameraSessionManager&, const std::optional<Quadrilateral>& quad, CGSize) override {
    std::lock_guard l(mutex);
    quads.push_back(quad);
  }
  bool sawOutline() {
    std::lock_guard l(mutex);
    return std::any_of(quads.begin(), quads.end(), [](const auto& q) { return q.has_value(); });
  }
};

class VideoBackend : public ::testing::Test {
 protected:
  void TearDown() override {
    if (manager) {
      manager->stopSession();
      manager->sessionQueue()->sync([] {});
    }
    MainRunLoop::drainUntilIdle(2);
    AVCaptureBackend::install(nullptr);
    ::unsetenv("SKANVO_CAMERA_FILE");
    ::unsetenv("SKANVO_CAMERA_DEVICE");
  }

  // The session manager on `backend`, set up; true when the set-up succeeded and it runs.
  bool startOn(std::shared_ptr<VideoCaptureBackend> backend) {
    AVCaptureBackend::install(std::move(backend));
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "autoCrop");
    manager = HXCameraSessionManager::create();
    manager->setCameraSessionDelegate(listener);
    manager->setDelegate(listener);
    manager->setup();
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return listener->setup.has_value(); }, kTimeout));
    if (!listener->setup || !(*listener->setup == SessionSetupResult::success())) return false;
    bool started = false;
    manager->startSession(nullptr, [&] { started = true; });
    return MainRunLoop::runUntil([&] { return started; }, kTimeout) && manager->isSessionRunning();
  }

  TempHome home;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  HXCameraSessionManagerPtr manager;
};

}  // namespace

TEST_F(VideoBackend, AVideoOfAPageIsSeenLiveAndPhotographed) {
  ::setenv("SKANVO_CAMERA_FILE", writePageVideo(home.scratch()).c_str(), 1);
  auto backend = VideoCaptureBackend::createFromConfiguration();
  ASSERT_EQ(backend->source().kind, VideoCaptureBackend::Source::Kind::File);
  ASSERT_TRUE(startOn(backend));

  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->sawOutline(); }, kTimeout)) << "no outline was found";
  EXPECT_GE(backend->framesRead(), 10u);
  // The page is whole in view from the tenth frame but rests only from the thirteenth; the photo
  // is the newest frame, so it waits until a frame after that one has been read.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return backend->framesRead() >= 14; }, kTimeout));

  manager->takePhoto(AVCaptureFlashMode::Off, std::nullopt);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->capture.has_value(); }, kTimeout));
  auto [url, corners, error] = *listener->capture;
  ASSERT_FALSE(error) << error->message;
  ASSERT_TRUE(url);
  auto photo = cv::imread(url->path());
  EXPECT_EQ(photo.cols, 640);  // the full frame, not a reduced copy
  EXPECT_EQ(photo.rows, 480);
  ASSERT_TRUE(corners) << "no page found on the photo";
  // The page rests at x 170…470, y 50…430 (unit, origin bottom left).
  EXPECT_NEAR(corners->topLeft.x, 170.0 / 640, 0.03);
  EXPECT_NEAR(corners->topLeft.y, 1 - 50.0 / 480, 0.03);
  EXPECT_NEAR(corners->bottomRight.x, 470.0 / 640, 0.03);
  EXPECT_NEAR(corners->bottomRight.y, 1 - 430.0 / 480, 0.03);
}

TEST_F(VideoBackend, AnImageSequencePatternPlaysAsACamera) {
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%02d.png", i);
    ASSERT_TRUE(cv::imwrite((home.scratch() / name).string(), deskWithPage(170)));
  }
  auto backend = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File,
                                              (home.scratch() / "frame_%02d.png").string()});
  ASSERT_TRUE(startOn(backend));
  // Three pictures, then the last one stands still: frames keep coming.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->sawOutline(); }, kTimeout));
  EXPECT_EQ(backend->framesRead(), 3u);
}

TEST_F(VideoBackend, ASinglePhotoPlaysAsAStillSceneAndAFileThatIsNoVideoIsRefused) {
  const fs::path photo = home.scratch() / "desk.jpg";
  ASSERT_TRUE(cv::imwrite(photo.string(), deskWithPage(170)));
  auto still = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File, photo.string()});
  ASSERT_TRUE(startOn(still));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->sawOutline(); }, kTimeout));
  EXPECT_EQ(still->framesRead(), 1u);

  const fs::path junk = home.scratch() / "junk.avi";
  std::ofstream(junk) << "not a video";
  auto refused = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File, junk.string()});
  ASSERT_TRUE(refused->sourceExists());
  auto opened = refused->openDevice(*refused->defaultDevice(AVMediaTypeVideo));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, AVErrorDeviceNotConnected);
  EXPECT_NE(opened.error().message.find("could not be opened as a video source"), std::string::npos)
      << opened.error().message;
}

TEST_F(VideoBackend, WithoutASourceOrAccessTheAnswersAreHonest) {
  // No source at all: access is not the problem, there is simply no camera.
  auto none = VideoCaptureBackend::create({});
  EXPECT_EQ(none->authorizationStatus(AVMediaTypeVideo), AVAuthorizationStatus::Authorized);
  EXPECT_EQ(none->defaultDevice(AVMediaTypeVideo), nullptr);
  EXPECT_FALSE(startOn(none));
  EXPECT_EQ(*listener->setup, SessionSetupResult::configurationFailed("Default video device is unavailable."));

  // A file this user may not read: the permission answer says no (root reads everything).
  fs::path locked = writePageVideo(home.scratch());
  ::chmod(locked.c_str(), 0);
  auto unreadable = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File, locked.string()});
  if (::geteuid() != 0) {
    EXPECT_EQ(unreadable->authorizationStatus(AVMediaTypeVideo), AVAuthorizationStatus::Denied);
    EXPECT_FALSE(unreadable->openDevice(*unreadable->defaultDevice(AVMediaTypeVideo)));
  }
  // A file that does not exist: no camera.
  auto missing = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File, "/nonexistent/v.avi"});
  EXPECT_EQ(missing->defaultDevice(AVMediaTypeVideo), nullptr);

  // No flash, focus point or exposure point is claimed.
  auto file = VideoCaptureBackend::create({VideoCaptureBackend::Source::Kind::File, locked.string()});
  const auto& profile = file->defaultDevice(AVMediaTypeVideo)->profile();
  EXPECT_EQ(profile.flashModes, std::vector<AVCaptureFlashMode>{AVCaptureFlashMode::Off});
  EXPECT_FALSE(profile.focusPointOfInterestSupported);
}

TEST(VideoBackendSource, ChosenFromTheConfiguration) {
  TempHome home;
  ::setenv("SKANVO_CAMERA_DEVICE", "2", 1);
  auto source = VideoCaptureBackend::sourceFromConfiguration();
  EXPECT_EQ(source.kind, VideoCaptureBackend::Source::Kind::Device);
  EXPECT_EQ(source.path, "/dev/video2");
  ::setenv("SKANVO_CAMERA_DEVICE", "/dev/video7", 1);
  EXPECT_EQ(VideoCaptureBackend::sourceFromConfiguration().path, "/dev/video7");
  ::setenv("SKANVO_CAMERA_FILE", "clip.avi", 1);  // a file wins over a device
  source = VideoCaptureBackend::sourceFromConfiguration();
  EXPECT_EQ(source.kind, VideoCaptureBackend::Source::Kind::File);
  EXPECT_EQ(source.description(), "file clip.avi");
  ::unsetenv("SKANVO_CAMERA_FILE");
  ::unsetenv("SKANVO_CAMERA_DEVICE");
}
