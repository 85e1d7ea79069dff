// The session manager against the scripted camera: set-up and permission, the thread of every
// report, interruptions and runtime errors, focus, live detection and photo delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <regex>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/HXTemporaryImageFile.h"
#include "HXCamera/QuadrilateralView.h"
#include "HXCamera/UIImage+Rotation.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIDevice.h"

namespace fs = std::filesystem;

namespace {

// A frame of `size` with a light convex page at `page` (pixel corners, origin top left) on a
// dark, slightly textured desk; no page when `page` is nullopt.
BitmapPtr pageFrame(CGSize size, const std::optional<Quadrilateral>& page) {
  int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  auto bm = Bitmap::create(w, h).value();
  // Tests a point against the four edges by the sign of a cross product. The corners must run
  // clockwise on screen, as rectQuad gives them; in the other order every inner point would count
  // as outside. For a top edge from (80, 50) to (240, 50), a point at y 49.5 gives 160 × −0.5 =
  // −80 and is rejected. It reads `page` unchecked, so callers must test that first.
  auto inside = [&](double x, double y) {
    const CGPoint c[4] = {page->topLeft, page->topRight, page->bottomRight, page->bottomLeft};
    for (int i = 0; i < 4; ++i) {
      CGPoint a = c[i], b = c[(i + 1) % 4];
      if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
    }
    return true;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = 45 + (x * 7 + y * 3) % 5;
      // Sampling at the pixel's centre makes whole-number corners exact: with a left edge at 80,
      // pixel 79 (centre 79.5) is desk and pixel 80 (centre 80.5) is page. The test of `page` has
      // to come first because inside() dereferences it.
      if (page && inside(x + 0.5, y + 0.5)) v = 235;
      bm->setPixel(x, y, SKComposeRGBA(v, v, v, 255));
    }
  return bm;
}

// Lists the corners clockwise from the top left, the order pageFrame needs for its inside test.
Quadrilateral rectQuad(double x, double y, double w, double h) {
  return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Finds for each corner of `a` the nearest corner of `b` and returns the largest of these
// distances, so a single misplaced corner decides the result. It measures from `a` to `b` only,
// and two corners of `a` may share a nearest corner.
double cornerDistance(const Quadrilateral& a, const Quadrilateral& b) {
  auto d = [](CGPoint p, CGPoint q) { return std::hypot(p.x - q.x, p.y - q.y); };
  // Corner names depend on how the detector orders them; compare as point sets.
  const CGPoint pa[4] = {a.topLeft, a.topRight, a.bottomRight, a.bottomLeft};
  const CGPoint pb[4] = {b.topLeft, b.topRight, b.bottomRight, b.bottomLeft};
  double worst = 0;
  for (auto p : pa) {
    double best = 1e9;
    for (auto q : pb) best = std::min(best, d(p, q));
    worst = std::max(worst, best);
  }
  return worst;
}

std::vector<uint8_t> jpegOf(const Bitmap& bm) { return SKEncodeJPEG(bm, 0.92).value(); }

// Records every report with the thread it arrived on.
class Listener : public CameraSessionProtocol, public RectangleDetectionDelegateProtocol {
 public:
  struct Capture {
    std::optional<URL> url;
    std::optional<Quadrilateral> corners;
    std::optional<NSError> error;
    std::string thread;
  };
  struct Note {
    SessionNotification notification;
    std::string thread;
  };
  struct Quad {
    std::optional<Quadrilateral> quad;
    CGSize size;
  };

  // Must be set before the first report, because calling an empty std::function throws; make()
  // does so before it hands the listener to the manager. It runs while `mutex` is held and so must
  // not lock it.
  std::function<std::string()> threadName;
  // Guards the lists, which are filled from the main thread, the session queue and the poster
  // queue while the test reads them. It is mutable so that count() can lock it in a const method.
  mutable std::mutex mutex;
  std::vector<std::pair<SessionSetupResult, std::string>> setups;
  std::vector<std::string> photoOutputThreads;
  std::vector<Note> notes;
  std::vector<Capture> captures;
  std::vector<Quad> quads;
  // Atomic because previousOrientation() reads it without taking the mutex, while the test may set
  // it from another thread.
  std::atomic<UIDeviceOrientation> previous{UIDeviceOrientationPortrait};
  std::vector<std::string> quadThreads;

  void sessionSetupCompletedWithResult(HXCameraSessionManager&, const SessionSetupResult& r) override {
    std::lock_guard l(mutex);
    setups.emplace_back(r, threadName());
  }
  void sessionDidAddPhotoOutput(HXCameraSessionManager&, const AVCapturePhotoOutputPtr&) override {
    std::lock_guard l(mutex);
    photoOutputThreads.push_back(threadName());
  }
  void sessionReceivedSessionNotification(HXCameraSessionManager&, const SessionNotification& n) override {
    std::lock_guard l(mutex);
    notes.push_back({n, threadName()});
  }
  void sessionImageWasCapturedImageCornersError(HXCameraSessionManager&, const std::optional<URL>& url,
                                                const std::optional<Quadrilateral>& corners, const std::optional<NSError>& error) override {
    std::lock_guard l(mutex);
    captures.push_back({url, corners, error, threadName()});
  }
  UIDeviceOrientation previousOrientation() const override { return previous.load(); }
  void captureSessionManager(HXCameraSessionManager&, const std::optional<Quadrilateral>& quad, CGSize size) override {
    std::lock_guard l(mutex);
    quads.push_back({quad, size});
    quadThreads.push_back(threadName());
  }

  // Pass one of this listener's own lists, since its mutex is what protects the read. Do not call
  // it with the mutex already held: std::mutex cannot be locked twice by one thread.
  size_t count(const auto& list) const {
    std::lock_guard l(mutex);
    return list.size();
  }
};

// Joins a manager to a scripted backend and a recording listener. Tests call make() for a manager
// that is only wired up, or start() for one that is running, then inject events and use settle()
// or the main run loop before reading what the listener recorded.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device object is shared by the whole process, so an orientation left by an earlier test
    // has to be put back.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
    AVCaptureBackend::install(backend);
  }
  void TearDown() override {
    // Some tests reset the manager themselves, so it may be null here.
    if (manager) {
      manager->stopSession();
      // The empty block waits for work already queued on the session queue. The main loop is
      // drained after it, so that blocks posted by that work still run while the backend is
      // installed and the fixture's members exist.
      manager->sessionQueue()->sync([] {});
    }
    MainRunLoop::drainUntilIdle();
    AVCaptureBackend::install(nullptr);
  }

  void make(bool autoCrop = false) {
    // Stored before the manager is created, so the setting is in place whenever the manager first
    // reads it.
    NSUserDefaults::standardUserDefaults()->setBoolForKey(autoCrop, "autoCrop");
    manager = HXCameraSessionManager::create();
    // A weak pointer, because the listener holds this function: a strong one would keep the
    // manager alive through the listener, and manager.reset() would not destroy it. The main
    // thread is tested first, so a block that runs there is reported as "main" whatever queue it
    // belongs to.
    listener->threadName = [m = std::weak_ptr<HXCameraSessionManager>(manager), this]() -> std::string {
      auto s = m.lock();
      if (DispatchQueue::isMainThread()) return "main";
      if (s && s->sessionQueue()->isCurrent()) return "session.queue";
      if (poster->isCurrent()) return "poster";
      return "other";
    };
    manager->setCameraSessionDelegate(listener);
    manager->setDelegate(listener);
  }

  // Set-up and start, waiting for both answers.
  void start(bool autoCrop = false) {
    make(autoCrop);
    manager->setup();
    // An ASSERT leaves only this helper, not the test that called it. The main loop has to run
    // while waiting, as the set-up result is delivered on the main thread.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->setups) == 1; }, 10));
    bool started = false;
    manager->startSession(nullptr, [&] { started = true; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return started; }, 10));
  }

  // Waits for the session queue first and the main queue second. The other way round, blocks that
  // the session work posts to the main queue would still be waiting on return.
  void settle() {
    manager->sessionQueue()->sync([] {});
    MainRunLoop::drainUntilIdle();
  }

  // Runs `work` on the poster queue's own thread (a sync call would run it on this one).
  void onPoster(const std::function<void()>& work) {
    DispatchSemaphore done(0);
    // The block refers to locals of this call, so the function must not return before the signal.
    // The wait also means that anything reported directly on the poster thread is recorded by the
    // time onPoster() returns.
    poster->async([&] {
      work();
      done.signal();
    });
    ASSERT_TRUE(done.wait(10));
  }

  std::vector<Listener::Note> notes() {
    // Returns a copy taken under the lock, so the test can go through it while further reports
    // arrive.
    std::lock_guard l(listener->mutex);
    return listener->notes;
  }

  // Members are built in this order and destroyed in reverse, so the temporary home outlives the
  // manager, the listener and the backend.
  TempHome home;
  std::shared_ptr<ScriptedCaptureBackend> backend = ScriptedCaptureBackend::create();
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  DispatchQueuePtr poster = DispatchQueue::makeSerial("poster");
  HXCameraSessionManagerPtr manager;
};

}  // namespace

// ---- set-up ----

TEST_F(SessionManagerTest, SetupReportsSuccessOnMainAfterAddingThePhotoOutputOnTheSessionQueue) {
  make();
  manager->setup();
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->setups) == 1; }, 10));
  EXPECT_EQ(listener->setups[0].first, SessionSetupResult::success());
  EXPECT_EQ(listener->setups[0].second, "main");
  // Exactly one call, made on the session queue, whereas the result above arrives on the main
  // thread. A delegate has to expect its methods on different threads.
  EXPECT_EQ(listener->photoOutputThreads, std::vector<std::string>{"session.queue"});
  EXPECT_EQ(manager->session()->sessionPreset(), AVCaptureSessionPresetPhoto);
  EXPECT_TRUE(manager->videoDeviceInput());
  EXPECT_TRUE(manager->videoOutputQueue());
  EXPECT_EQ(manager->videoOutputQueue()->label(), "video_ouput_queue");
  EXPECT_TRUE(manager->photoOutput()->isHighResolutionCaptureEnabled());
}

TEST_F(SessionManagerTest, PermissionQuestionHoldsTheSessionQueueUntilAnswered) {
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted);
    backend = ScriptedCaptureBackend::create();
    AVCaptureBackend::install(backend);
    listener = std::make_shared<Listener>();
    backend->setAuthorizationStatus(AVAuthorizationStatus::NotDetermined);
    // No prepared answer leaves the question open until answerAccessRequests() is called, which
    // lets the test look at the state in between.
    backend->setAccessAnswer(std::nullopt);
    make();
    manager->setup();
    // The condition is never true, so this simply runs the main loop for a tenth of a second, time
    // for a set-up that does not wait to give itself away.
    MainRunLoop::runUntil([] { return false; }, 0.1);
    EXPECT_EQ(backend->pendingAccessRequests(), 1u);
    EXPECT_EQ(backend->beginConfigurationCount(), 0) << "configuration waits for the answer";
    EXPECT_EQ(listener->count(listener->setups), 0u);
    backend->answerAccessRequests(granted);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->setups) == 1; }, 10));
    EXPECT_EQ(listener->setups[0].first, granted ? SessionSetupResult::success() : SessionSetupResult::notAuthorized());
    EXPECT_EQ(listener->setups[0].second, "main");
    // A refusal must end the set-up before configuration begins, so the count stays at 0.
    EXPECT_EQ(backend->beginConfigurationCount(), granted ? 1 : 0);
    // Lets go of this round's manager before the next round replaces the backend and the listener.
    manager.reset();
  }
}

TEST_F(SessionManagerTest, ConfigurationOutcomes) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCaptureBackend&)> script;
    SessionSetupResult expected;
    // How often configuration is expected to begin: 0 when the authorization status already rules
    // the camera out, 1 when the fault only shows while devices and outputs are being added.
    int configurations;
  } cases[] = {
      {"denied", [](auto& b) { b.setAuthorizationStatus(AVAuthorizationStatus::Denied); }, SessionSetupResult::notAuthorized(), 0},
      {"restricted", [](auto& b) { b.setAuthorizationStatus(AVAuthorizationStatus::Restricted); }, SessionSetupResult::notAuthorized(), 0},
      {"no camera", [](auto& b) { b.setHasVideoDevice(false); },
       SessionSetupResult::configurationFailed("Default video device is unavailable."), 1},
      {"camera busy", [](auto& b) { b.setOpenDeviceError(NSError(AVFoundationErrorDomain, -11814, "Camera in use.")); },
       SessionSetupResult::configurationFailed("Couldn't create video device input: Camera in use."), 1},
      {"input refused", [](auto& b) { b.setAcceptsInput(false); },
       SessionSetupResult::configurationFailed("Couldn't add video device input to the session."), 1},
      {"photo output refused", [](auto& b) { b.setAcceptsOutput(AVCaptureOutputKind::Photo, false); },
       SessionSetupResult::configurationFailed("Could not add photo output to the session"), 1},
      {"video output refused is no failure", [](auto& b) { b.setAcceptsOutput(AVCaptureOutputKind::VideoData, false); },
       SessionSetupResult::success(), 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend = ScriptedCaptureBackend::create();
    // The script runs before the backend is installed and the manager made, so the fault is in
    // place from the first call.
    c.script(*backend);
    AVCaptureBackend::install(backend);
    listener = std::make_shared<Listener>();
    make();
    manager->setup();
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->setups) == 1; }, 10));
    EXPECT_EQ(listener->setups[0].first, c.expected) << listener->setups[0].first.reason();
    EXPECT_EQ(listener->setups[0].second, "main");
    EXPECT_EQ(backend->beginConfigurationCount(), c.configurations);
    manager.reset();
  }
}

// The failure is remembered: a later start reports it a second time instead of starting the
// camera, yet still calls its completion, so a caller waiting on that is not left hanging.
TEST_F(SessionManagerTest, StartAndFocusAfterAFailedSetupAnswerWithTheFailure) {
  backend->setHasVideoDevice(false);
  make();
  manager->setup();
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->setups) == 1; }, 10));
  bool completed = false;
  manager->startSession(nullptr, [&] { completed = true; });
  testing::internal::CaptureStdout();
  manager->focus(AVCaptureFocusMode::AutoFocus, AVCaptureExposureMode::AutoExpose, {0.5, 0.5}, true);
  // Waits for both the completion and the second report, without assuming which comes first.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return completed && listener->count(listener->setups) == 2; }, 10));
  // Lets the focus request finish as well, so that its line is printed before the capture of
  // standard output ends.
  settle();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(listener->setups[1].first, SessionSetupResult::configurationFailed("Default video device is unavailable."));
  EXPECT_FALSE(manager->isSessionRunning());
  EXPECT_EQ(backend->startCount(), 0);
  // Only the beginning of the message is compared, as there is no device here to supply a known
  // error text after the colon.
  EXPECT_NE(printed.find("Could not lock device for configuration: "), std::string::npos);
}

TEST_F(SessionManagerTest, EachStartRegistersObserversAnewAndStopDropsThem) {
  start();
  EXPECT_TRUE(manager->isSessionRunning());
  EXPECT_EQ(manager->session()->runningObserverCount(), 1u);
  manager->stopSession();
  settle();
  EXPECT_FALSE(manager->isSessionRunning());
  // The count has to return to 0 here and to exactly 1 after the restart below. Observers left
  // behind by a stop would make it 2, and each notification would then be handled twice.
  EXPECT_EQ(manager->session()->runningObserverCount(), 0u);
  // Notifications after the stop reach nobody.
  NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionWasInterruptedNotification,
                                                             std::shared_ptr<void>(manager->session()),
                                                             {{AVCaptureSessionInterruptionReasonKey, 1}});
  // No draining is needed before this check: reason 1 is reported directly on the posting thread,
  // as the table in InterruptionReasons shows, so a surviving observer would already have recorded
  // it.
  EXPECT_TRUE(notes().empty());
  bool again = false;
  manager->startSession(nullptr, [&] { again = true; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return again; }, 10));
  EXPECT_EQ(manager->session()->runningObserverCount(), 1u);
  EXPECT_TRUE(manager->isSessionRunning());
}

// ---- interruptions, errors, pressure ----

TEST_F(SessionManagerTest, InterruptionReasons) {
  start();
  struct Case {
    long reason;
    SessionNotification expected;
    // Where the report must arrive. Reason 1 is passed on directly on the thread that posted it;
    // the other reasons listed are moved to the main thread.
    const char* thread;
  } cases[] = {
      {1, SessionNotification::sessionPaused(), "poster"},
      {2, SessionNotification::sessionInterrupted(true, "Camera unavailable do to being interrupted by another capture device."), "main"},
      {3, SessionNotification::sessionInterrupted(true, "Camera unavailable do to being interrupted by another capture device."), "main"},
      {4, SessionNotification::sessionInterrupted(false, "Slide Over, Split View, or Picture in Picture mode cannot be used with the camera."), "main"},
      {5, SessionNotification::sessionInterrupted(false, "Session stopped running due to shutdown system pressure level."), "main"},
      {42, SessionNotification::sessionInterrupted(false, "Camera is currently unavailable."), "main"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.reason);
    size_t before = notes().size();
    // Posting from a queue of its own makes the thread check meaningful: a report seen on "main"
    // must have been moved there.
    onPoster([&] { backend->injectInterruption(c.reason); });
    MainRunLoop::drainUntilIdle();
    auto n = notes();
    ASSERT_EQ(n.size(), before + 1);
    EXPECT_EQ(n.back().notification, c.expected);
    EXPECT_EQ(n.back().thread, c.thread);
    EXPECT_FALSE(manager->isSessionRunning());

    onPoster([&] { backend->injectInterruptionEnded(); });
    MainRunLoop::drainUntilIdle();
    n = notes();
    // Each case adds two notes, one for the interruption and one for its end, which is why the
    // count is taken afresh at the top of the loop.
    ASSERT_EQ(n.size(), before + 2);
    EXPECT_EQ(n.back().notification, SessionNotification::sessionResumed(true));
    EXPECT_EQ(n.back().thread, "main");
  }
  // A user info without a usable reason is ignored.
  size_t before = notes().size();
  // The first dictionary lacks the key and the second holds text where a number is expected. Both
  // must be passed over without a report.
  for (PlistDictionary info : {PlistDictionary{}, PlistDictionary{{AVCaptureSessionInterruptionReasonKey, "x"}}})
    NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionWasInterruptedNotification,
                                                               std::shared_ptr<void>(manager->session()), info);
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(notes().size(), before);
}

TEST_F(SessionManagerTest, RuntimeErrors) {
  start();
  // Any code but a media-services reset: reported at once on the posting thread.
  onPoster([&] { backend->injectRuntimeError(NSError(AVFoundationErrorDomain, AVErrorUnknown, "Boom")); });
  // Read without draining, because this report is made on the poster thread and onPoster() has
  // waited for it.
  auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  // The manager adds the full stop itself: the error's message is "Boom".
  EXPECT_EQ(n[0].notification, SessionNotification::sessionInterrupted(true, "Capture session runtime error: Boom."));
  EXPECT_EQ(n[0].thread, "poster");

  // A reset while running restarts the session on the session queue.
  manager->resumeInterruptedSession();
  // The resume has to be complete before the start count is read, otherwise its own start could be
  // mistaken for the restart being tested.
  settle();
  ASSERT_TRUE(manager->isSessionRunning());
  int starts = backend->startCount();
  onPoster([&] { backend->injectRuntimeError(NSError(AVFoundationErrorDomain, AVErrorMediaServicesWereReset, "reset")); });
  settle();
  n = notes();
  ASSERT_EQ(n.size(), 3u);  // the resume's report, then the restart's
  EXPECT_EQ(n[2].notification, SessionNotification::sessionResumed(true));
  // Unlike the end of an interruption, which is reported on the main thread, this resume is
  // reported from the queue where the restart is done.
  EXPECT_EQ(n[2].thread, "session.queue");
  // One more start than before shows that the session was really started again and not just
  // reported as resumed.
  EXPECT_EQ(backend->startCount(), starts + 1);
  EXPECT_TRUE(manager->isSessionRunning());

  // A reset while not running asks the user to resume, on the main queue.
  onPoster([&] { backend->injectInterruption(1); });
  NSNotificationCenter::defaultCenter().postNotificationName(
      AVCaptureSessionRuntimeErrorNotification, std::shared_ptr<void>(manager->session()),
      {{AVCaptureSessionErrorKey, AVErrorToUserInfoValue(NSError(AVFoundationErrorDomain, AVErrorMediaServicesWereReset, "reset"))}});
  settle();
  n = notes();
  ASSERT_EQ(n.size(), 5u);  // paused, then the reset's report
  // The same error code as above leads to a different report, because the interruption just before
  // has stopped the session: no restart is tried, and the flag of true leaves it to the user to
  // resume.
  EXPECT_EQ(n[4].notification, SessionNotification::sessionInterrupted(true, "Media services became unavailable."));
  EXPECT_EQ(n[4].thread, "main");

  // No user info, or a value of another kind: nothing.
  for (PlistDictionary info : {PlistDictionary{}, PlistDictionary{{AVCaptureSessionErrorKey, "text"}}})
    NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionRuntimeErrorNotification,
                                                               std::shared_ptr<void>(manager->session()), info);
  settle();
  // The count stays at 5 after settle(), so neither malformed notification left a report waiting
  // on a queue.
  EXPECT_EQ(notes().size(), 5u);
}

TEST_F(SessionManagerTest, SystemPressure) {
  start();
  testing::internal::CaptureStdout();
  onPoster([&] {
    backend->injectSystemPressure(AVCaptureSystemPressureLevel::Fair);
    backend->injectSystemPressure(AVCaptureSystemPressureLevel::Serious);
    backend->injectSystemPressure(AVCaptureSystemPressureLevel::Critical);
  });
  std::string printed = testing::internal::GetCapturedStdout();
  // Three levels give two lines: Fair prints nothing, while Serious and Critical both print the
  // same text. The lines are compared whole, so a change of wording or an additional line fails.
  EXPECT_EQ(printed, "Session pressure level serious\nSession pressure level serious\n");
  EXPECT_TRUE(notes().empty());
  onPoster([&] { backend->injectSystemPressure(AVCaptureSystemPressureLevel::Shutdown); });
  auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  // Interruption reason 5 produces this same report, but on the main thread. Here it comes on the
  // thread that changed the pressure level.
  EXPECT_EQ(n[0].notification, SessionNotification::sessionInterrupted(false, "Session stopped running due to shutdown system pressure level."));
  EXPECT_EQ(n[0].thread, "poster");
}

TEST_F(SessionManagerTest, FocusTapAndSubjectAreaChange) {
  start();
  auto device = backend->videoDevice();
  manager->focus(AVCaptureFocusMode::AutoFocus, AVCaptureExposureMode::AutoExpose, {0.2, 0.7}, true);
  settle();
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::AutoFocus);
  // The tapped point has to reach exposure as well as focus; the y of 0.7 differs from the x of
  // 0.2, so swapped coordinates would show.
  EXPECT_EQ(device->exposurePointOfInterest().y, 0.7);
  // The last argument of focus() turns monitoring on, so the device can tell when the scene has
  // changed since the tap.
  EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());
  EXPECT_FALSE(device->isLockedForConfiguration());

  onPoster([&] { backend->injectSubjectAreaChange(); });
  settle();
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::ContinuousAutoFocus);
  EXPECT_EQ(device->exposureMode(), AVCaptureExposureMode::ContinuousAutoExposure);
  // A changed scene undoes the tap: focus and exposure become continuous again and the point goes
  // back to the centre. Monitoring is off afterwards, so the reset does not set off another one.
  EXPECT_EQ(device->focusPointOfInterest().x, 0.5);
  EXPECT_FALSE(device->isSubjectAreaChangeMonitoringEnabled());

  backend->setLockError(NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "Locked by another app."));
  testing::internal::CaptureStdout();
  manager->focus(AVCaptureFocusMode::AutoFocus, AVCaptureExposureMode::AutoExpose, {0.1, 0.1}, true);
  settle();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not lock device for configuration: Locked by another app.\n");
  // Without the lock nothing may change, so the device keeps the continuous mode from the step
  // before although AutoFocus was asked for.
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::ContinuousAutoFocus);
}

// ---- live detection ----

namespace {
const CGSize kFrame{320, 240};
}

// Follows the live outline through its whole life: three detections before it first shows, a
// fourth empty frame before it goes, and the switch that turns detection off. The steps build on
// each other, since every expected count includes the reports made before it.
TEST_F(SessionManagerTest, EmptyFrameThresholdFlipAndSwitch) {
  start(/*autoCrop=*/true);
  const Quadrilateral page = rectQuad(80, 50, 160, 130);  // top-left origin
  auto withPage = CVPixelBufferCreateWithBitmap(*pageFrame(kFrame, page)).value();
  auto empty = CVPixelBufferCreateWithBitmap(*pageFrame(kFrame, std::nullopt)).value();
  // Delivers one frame and then runs the main loop, so its report is recorded before the next
  // frame goes in. Delivering several at once would blur which frame caused which report.
  auto deliver = [&](const CVPixelBufferRef& f) {
    ASSERT_TRUE(backend->deliverPixelBuffer(f));
    MainRunLoop::drainUntilIdle();
  };
  auto quads = [&] {
    std::lock_guard l(listener->mutex);
    return listener->quads;
  };

  deliver(withPage);
  deliver(withPage);
  EXPECT_TRUE(quads().empty()) << "the first two detections show nothing";
  deliver(withPage);
  ASSERT_EQ(quads().size(), 1u);
  auto shown = quads()[0];
  ASSERT_TRUE(shown.quad);
  EXPECT_EQ(shown.size.width, 320);
  EXPECT_EQ(shown.size.height, 240);
  EXPECT_LT(cornerDistance(*shown.quad, page), 4.0) << shown.quad->description();
  // The screen gets the detector's outline with y measured from the top.
  auto displayed = manager->displayedRectangleResult();
  ASSERT_TRUE(displayed);
  EXPECT_EQ(shown.quad->topLeft.x, displayed->rectangle.topLeft.x);
  // The detector measures y from the bottom and the screen from the top. The page's upper edge at
  // 50 is near 190 for the detector, and 240 − 190 gives 50 again. The x values need no change.
  EXPECT_EQ(shown.quad->topLeft.y, 240 - displayed->rectangle.topLeft.y);
  EXPECT_EQ(shown.quad->bottomRight.y, 240 - displayed->rectangle.bottomRight.y);
  for (auto& q : listener->quadThreads) EXPECT_EQ(q, "main");

  // One to three empty frames keep the outline; the fourth and every further one clear it.
  for (int i = 1; i <= 3; ++i) deliver(empty);
  EXPECT_EQ(quads().size(), 1u);
  EXPECT_EQ(manager->noRectangleCount(), 3);
  deliver(empty);
  ASSERT_EQ(quads().size(), 2u);
  // Clearing is itself a report, with no outline in it. The delegate is told to remove what it
  // shows and need not count empty frames itself.
  EXPECT_FALSE(quads()[1].quad);
  EXPECT_FALSE(manager->displayedRectangleResult());
  // The funnel's count of passes for automatic scanning starts over too, so passes gathered before
  // the page vanished do not count for the next one.
  EXPECT_EQ(manager->rectangleFunnel().currentAutoScanPassCount(), 0);
  deliver(empty);
  ASSERT_EQ(quads().size(), 3u);
  EXPECT_FALSE(quads()[2].quad);

  // The page back: shown at once, there being no outline on screen to compare with.
  deliver(withPage);
  ASSERT_EQ(quads().size(), 4u);
  EXPECT_TRUE(quads()[3].quad);
  // One frame with a page sets the count back to 0, so only unbroken runs of empty frames lead to
  // a clearing.
  EXPECT_EQ(manager->noRectangleCount(), 0);

  // Switching off clears the overlay, and frames are no longer looked at.
  manager->toggleCornerDetection(false);
  // The empty block waits until the detecting queue has got through the switch; checking sooner
  // could see the state from before it.
  manager->detectingQueue()->sync([] {});
  MainRunLoop::drainUntilIdle();
  ASSERT_EQ(quads().size(), 5u);
  EXPECT_FALSE(quads()[4].quad);
  // Six empty frames are more than the four that clear an outline, so with detection still on they
  // would have caused reports and raised the count.
  for (int i = 0; i < 6; ++i) deliver(empty);
  EXPECT_EQ(quads().size(), 5u);
  EXPECT_EQ(manager->noRectangleCount(), 0);
  manager->toggleCornerDetection(true);
  manager->detectingQueue()->sync([] {});
  deliver(withPage);
  EXPECT_GE(manager->noRectangleCount(), 0);
  EXPECT_TRUE(manager->isDetecting());
}

TEST_F(SessionManagerTest, AutoCropOffAnalysesNothing) {
  start(/*autoCrop=*/false);
  auto withPage = CVPixelBufferCreateWithBitmap(*pageFrame(kFrame, rectQuad(80, 50, 160, 130))).value();
  // Delivery itself succeeds, so the frames do reach the manager. Five are more than the three
  // needed for an outline when detection is on, so the empty list below comes from the setting.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(backend->deliverPixelBuffer(withPage));
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(listener->count(listener->quads), 0u);
  EXPECT_FALSE(manager->displayedRectangleResult());
}

// ---- photos ----

class PhotoTest : public SessionManagerTest {
 protected:
  Listener::Capture shoot(bool autoCropBefore = true) {
    // Takes one picture and returns its report. Work left from an earlier shot is finished first,
    // then detection is put into the wanted state and its reports are delivered, so that nothing
    // from before the shutter mixes with the result.
    manager->detectingQueue()->sync([] {});
    size_t before = listener->count(listener->captures);
    manager->toggleCornerDetection(autoCropBefore);
    manager->detectingQueue()->sync([] {});
    MainRunLoop::drainUntilIdle();
    // Holding the capture queue keeps the photo from being finished, and detection from being
    // switched on again, before the pause can be checked. It has to be resumed before the wait, or
    // no report would come.
    manager->captureQueue()->suspend();
    manager->takePhoto(AVCaptureFlashMode::Auto, std::nullopt);
    EXPECT_FALSE(manager->isDetecting()) << "detection pauses for the capture";
    manager->captureQueue()->resume();
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return listener->count(listener->captures) == before + 1; }, 30));
    std::lock_guard l(listener->mutex);
    return listener->captures.back();
  }
};

TEST_F(PhotoTest, DeliveryMatrix) {
  start(/*autoCrop=*/true);
  fs::path scratch = home.scratch();
  auto pagePhoto = pageFrame({480, 360}, rectQuad(100, 60, 280, 240));
  auto pagePath = (scratch / "page.jpg").string();
  auto pageBytes = jpegOf(*pagePhoto);
  // The file must be in place before the backend is pointed at it.
  ASSERT_TRUE(SKWriteFileAtomically(pagePath, pageBytes.data(), pageBytes.size()).ok());

  // A page: a file under the temporary name, its corners, no error, detection back on.
  ASSERT_TRUE(backend->setPhotoImageFile(pagePath).ok());
  auto c = shoot();
  EXPECT_EQ(c.thread, "main");
  ASSERT_TRUE(c.url);
  EXPECT_FALSE(c.error);
  EXPECT_EQ(fs::path(c.url->path()).parent_path(), AppHome::temporaryDirectory());
  // The name carries a time in seconds with a fraction, as in skanvo_img_1700000000.0.jpeg.
  EXPECT_TRUE(std::regex_match(c.url->lastPathComponent(), std::regex(R"(skanvo_img_[0-9]+\.[0-9]+\.jpeg)"))) << c.url->lastPathComponent();
  EXPECT_TRUE(fs::exists(c.url->path()));
  ASSERT_TRUE(c.corners);
  // Corners for a photo are fractions of its size, not pixels: the page's left edge at 100 of 480
  // is about 0.21. Pixel values would break the upper limit at once.
  for (CGPoint p : {c.corners->topLeft, c.corners->topRight, c.corners->bottomRight, c.corners->bottomLeft}) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 1);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, 1);
  }
  EXPECT_TRUE(manager->isDetecting());
  auto requests = backend->photoRequests();
  // One press of the shutter makes one request to the camera.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].flashMode(), AVCaptureFlashMode::Auto);
  EXPECT_TRUE(requests[0].isHighResolutionPhotoEnabled());
  EXPECT_EQ(requests[0].format().at(AVVideoCodecKey), AVVideoCodecTypeJPEG);

  // A blank wall: the file, no corners, no error.
  auto blank = jpegOf(*pageFrame({480, 360}, std::nullopt));
  backend->setPhotoData(blank);
  c = shoot();
  ASSERT_TRUE(c.url);
  EXPECT_FALSE(c.corners);
  EXPECT_FALSE(c.error);

  // Bytes that are no image: nothing written, the output's (absent) error, detection back on.
  backend->setPhotoData(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x01});
  // Counted before the shot and compared after it, because files from the earlier shots are still
  // in the folder.
  size_t files = std::distance(fs::directory_iterator(AppHome::temporaryDirectory()), fs::directory_iterator());
  c = shoot();
  EXPECT_FALSE(c.url);
  EXPECT_FALSE(c.corners);
  EXPECT_FALSE(c.error);
  EXPECT_TRUE(manager->isDetecting());
  EXPECT_EQ(std::distance(fs::directory_iterator(AppHome::temporaryDirectory()), fs::directory_iterator()), static_cast<long>(files));

  // The camera fails: its error, nothing else; detection back on.
  backend->setPhotoError(NSError(AVFoundationErrorDomain, AVErrorUnknown, "Capture failed."));
  c = shoot();
  EXPECT_FALSE(c.url);
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->message, "Capture failed.");
  EXPECT_TRUE(manager->isDetecting());
  // Removes the scripted failure so that the next shot delivers a photo again.
  backend->setPhotoError(std::nullopt);

  // Auto-crop off before the shutter stays off afterwards.
  backend->setPhotoData(blank);
  // Detection comes back after a shot only if it was on before. The photo is still delivered, so
  // the setting governs just the live search.
  c = shoot(/*autoCropBefore=*/false);
  EXPECT_TRUE(c.url);
  EXPECT_FALSE(manager->isDetecting());

  // The temporary folder cannot be written: the URL, no corners, the writing error.
  const fs::path tmp = AppHome::temporaryDirectory();
  // With a plain file where the folder was, creating anything below that path fails, even for a
  // root user, whom permission bits would not stop.
  fs::remove_all(tmp);
  { std::ofstream(tmp) << "not a folder"; }
  c = shoot();
  // The URL is given although nothing was written there, so a receiver must look at the error
  // before opening it.
  ASSERT_TRUE(c.url);
  EXPECT_FALSE(c.corners);
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->domain, kSKCocoaErrorDomain);
  EXPECT_TRUE(manager->isDetecting());
}

TEST_F(PhotoTest, PhotoIsTurnedForTheWayThePhoneIsHeld) {
  start();
  auto picture = pageFrame({64, 48}, std::nullopt);
  picture->setPixel(0, 0, SKComposeRGBA(255, 0, 0, 255));
  auto bytes = jpegOf(*picture);
  backend->setPhotoData(bytes);
  // Reads the size from the written file, so the check covers what a later reader of the photo
  // gets.
  auto sizeOf = [](const Listener::Capture& c) {
    auto source = CGImageSource::createWithPath(c.url->path()).value();
    return std::pair(source->pixelWidth(), source->pixelHeight());
  };
  struct Case {
    UIDeviceOrientation device;
    UIDeviceOrientation previous;
    // A quarter turn swaps 64 × 48 to 48 × 64; no turn and a half turn both leave it. Size alone
    // therefore cannot tell left from right or upright from upside down, which
    // RadiansForTheDeviceOrientation checks. In the last row the phone lies face up, and the
    // previous orientation decides.
    std::pair<int, int> size;
  } cases[] = {
      {UIDeviceOrientationPortrait, UIDeviceOrientationPortrait, {64, 48}},
      {UIDeviceOrientationFaceDown, UIDeviceOrientationPortrait, {64, 48}},
      {UIDeviceOrientationLandscapeLeft, UIDeviceOrientationPortrait, {48, 64}},
      {UIDeviceOrientationLandscapeRight, UIDeviceOrientationPortrait, {48, 64}},
      {UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationPortrait, {64, 48}},
      {UIDeviceOrientationFaceUp, UIDeviceOrientationLandscapeLeft, {48, 64}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.device);
    UIDevice::currentDevice().setOrientation(k.device);
    // Set before the shot, because the manager asks for it when the phone lies face up.
    listener->previous = k.previous;
    auto c = shoot(false);
    ASSERT_TRUE(c.url);
    EXPECT_EQ(sizeOf(c), k.size);
    // Phones always re-encode, even unturned.
    auto written = SKReadFile(c.url->path()).value();
    // Different bytes show that the picture went through the encoder again rather than being
    // copied.
    EXPECT_NE(written, bytes);
  }
  // (Tablets write the camera's bytes unchanged; the device kind is fixed for the process on
  // first use, so that path is not exercised here.)
}

TEST_F(SessionManagerTest, RadiansForTheDeviceOrientation) {
  make();
  struct Case {
    UIDeviceOrientation device;
    UIDeviceOrientation previous;
    // The expected angle as the raw bits of a float. The two landscape values differ only in the
    // top bit, the sign, so they turn equally far in opposite directions. The upside-down value
    // has an exponent one higher than landscape left, which is twice the angle.
    uint32_t bits;
  } cases[] = {
      {UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationPortrait, 0x40490FDA},
      {UIDeviceOrientationLandscapeLeft, UIDeviceOrientationPortrait, 0x3FC90FDA},
      {UIDeviceOrientationLandscapeRight, UIDeviceOrientationPortrait, 0xBFC90FDA},
      {UIDeviceOrientationFaceUp, UIDeviceOrientationLandscapeRight, 0xBFC90FDA},
      {UIDeviceOrientationFaceUp, UIDeviceOrientationPortrait, 0},
      {UIDeviceOrientationPortrait, UIDeviceOrientationLandscapeLeft, 0},
      {UIDeviceOrientationFaceDown, UIDeviceOrientationLandscapeLeft, 0},
      {UIDeviceOrientationUnknown, UIDeviceOrientationLandscapeLeft, 0},
  };
  for (auto& c : cases) {
    // Only FaceUp falls back on the previous orientation: it yields the landscape angle when that
    // was LandscapeRight, while FaceDown and Unknown yield 0 even after LandscapeLeft.
    UIDevice::currentDevice().setOrientation(c.device);
    listener->previous = c.previous;
    // Comparing bits allows no rounding at all, and it tells 0 from −0, which an ordinary float
    // comparison would treat as equal.
    EXPECT_EQ(std::bit_cast<uint32_t>(manager->getRadiansForRotation()), c.bits) << c.device << " " << c.previous;
  }
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationFaceUp);
  // With an empty weak pointer there is nobody to ask for the previous orientation. The last
  // listener value was LandscapeLeft, so a result taken from it would not be 0.
  manager->setCameraSessionDelegate(std::weak_ptr<CameraSessionProtocol>());
  EXPECT_EQ(manager->getRadiansForRotation(), 0.0f) << "no listener";
}

TEST(UIImageRotation, QuarterTurnMovesTheTopLeftCornerDown) {
  auto bm = Bitmap::create(40, 20).value();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) bm->setPixel(x, y, SKComposeRGBA(0, 0, 255, 255));
  // A red block of 4 × 4 pixels marks the top-left corner of the blue picture, so the direction of
  // the turn can be seen.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bm->setPixel(x, y, SKComposeRGBA(255, 0, 0, 255));
  auto image = UIImage::imageWithCGImage(bm);
  auto turned = UIImage_Rotation::rotate(*image, -std::bit_cast<float>(0x3FC90FDAu));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->size().width, 20);
  EXPECT_EQ(turned->size().height, 40);
  // A counter-clockwise quarter turn brings the top-left corner to the bottom left.
  uint32_t corner = turned->CGImage()->pixel(1, 38);
  // The block ends up at x 0 to 3 and y 36 to 39, and the pixel read at (1, 38) lies inside it,
  // away from the edge with the blue. The limits leave room for blending during the turn.
  EXPECT_GT(SKRed(corner), 200u);
  EXPECT_LT(SKBlue(corner), 60u);
}

TEST(HXTemporaryImageFile, SameTimeGetsADistinctNameAndKeepsTheOlderFile) {
  TempHome home;
  std::vector<uint8_t> first{1, 2, 3}, second{4, 5};
  // Both calls get the same time, so both would arrive at the same name. The first gets it, and
  // the second has to find another instead of overwriting.
  auto [a, okA] = writeNewTemporaryImageFile(first, 1700000000.0);
  auto [b, okB] = writeNewTemporaryImageFile(second, 1700000000.0);
  ASSERT_TRUE(okA.ok());
  ASSERT_TRUE(okB.ok());
  EXPECT_EQ(a.lastPathComponent(), "skanvo_img_1700000000.0.jpeg");
  EXPECT_NE(a, b);
  EXPECT_EQ(SKReadFile(a.path()).value(), first);
  EXPECT_EQ(SKReadFile(b.path()).value(), second);
  // No hidden leftovers.
  int count = 0;
  // The directory iterator also lists names that begin with a dot, so a working file left behind
  // by the writer would raise the count above 2.
  for (auto& e : fs::directory_iterator(AppHome::temporaryDirectory())) count += e.is_regular_file();
  EXPECT_EQ(count, 2);
}

// ---- a scripted run ----

namespace {

// Does with the outlines what the camera screen does: maps them from frame pixels into the
// overlay and draws or clears them.
class OverlayListener : public Listener {
 public:
  // Twice the size of the 320 × 240 frames, so a missing or doubled scaling shows up in the
  // positions.
  std::shared_ptr<QuadrilateralView> overlay = std::make_shared<QuadrilateralView>(CGRectMake(0, 0, 640, 480));
  void captureSessionManager(HXCameraSessionManager& m, const std::optional<Quadrilateral>& quad, CGSize size) override {
    // The recording is kept, because start() and the other helpers rely on the lists of the base
    // class.
    Listener::captureSessionManager(m, quad, size);
    if (!quad) return overlay->clearQuad();
    // One factor serves both axes, which is right only while frame and overlay have the same
    // proportions, as 320 × 240 and 640 × 480 do. The factor is 640 / 320 = 2, so (80, 50) lands
    // on (160, 100).
    double s = overlay->bounds().size.width / size.width;
    overlay->setQuad(quad->applying(CGAffineTransformMakeScale(s, s)), true);
  }
};

// The page's place in frame k of the run (top-left origin): it slides right and back at one
// pixel a frame, drifting down a quarter as fast.
Quadrilateral pageAt(int k) {
  // The shift rises from 0 to 80 over 80 frames and falls again: frame 79 gives 79, frame 120
  // gives 40, frame 160 starts over at 0. The page's right edge reaches at most 40 + 80 + 150 =
  // 270 and its lower edge 40 + 20 + 120 = 180, so it stays inside the 320 × 240 frame.
  int t = k % 160;
  double shift = t < 80 ? t : 160 - t;
  return rectQuad(40 + shift, 40 + shift / 4, 150, 120);
}

// Two gaps on either side of the limit of three: six empty frames, long enough to clear the
// outline from frame 103 to 105, and two, which must leave it standing.
bool pageHidden(int k) { return (k >= 100 && k < 106) || (k >= 200 && k < 202); }

}  // namespace

TEST_F(SessionManagerTest, ThreeHundredFramesOfAMovingPageReachTheOverlay) {
  auto overlayListener = std::make_shared<OverlayListener>();
  // Replaced before start(), because make() gives the manager whatever `listener` points to at
  // that time.
  listener = overlayListener;
  start(/*autoCrop=*/true);
  overlayListener->overlay->setEditable(false);
  auto& overlay = *overlayListener->overlay;

  int emptyRun = 0;
  for (int k = 0; k < 300; ++k) {
    // Adds the frame number to every failure message from the loop.
    SCOPED_TRACE(k);
    bool hidden = pageHidden(k);
    auto frame = CVPixelBufferCreateWithBitmap(*pageFrame(kFrame, hidden ? std::nullopt : std::optional(pageAt(k)))).value();
    ASSERT_TRUE(backend->deliverPixelBuffer(frame));
    // Run after every frame, so the overlay reflects frame k before it is checked against frame k.
    MainRunLoop::drainUntilIdle();
    // The length of the current run of empty frames, kept by the test itself as a check on the
    // manager's own count.
    emptyRun = hidden ? emptyRun + 1 : 0;

    if (k < 2) {
      EXPECT_FALSE(overlay.quad()) << "two detections are not enough";
    } else if (emptyRun > 3) {
      EXPECT_FALSE(overlay.quad()) << "cleared from the fourth empty frame";
      EXPECT_TRUE(overlay.quadLayer()->isHidden());
    } else {
      // An ASSERT, because the lines below dereference the outline.
      ASSERT_TRUE(overlay.quad());
      // The newest page (or, during a short gap, the last one seen), in overlay points: within
      // the funnel's steadiness square and the detector's error of where it is.
      int seen = k - emptyRun;
      // In frame 101, the second empty one, the last page seen was in frame 101 − 2 = 99, so the
      // outline is compared with that place. The factor of 2 takes it from frame pixels to overlay
      // points.
      Quadrilateral expected = pageAt(seen).applying(CGAffineTransformMakeScale(2, 2));
      // Eight frame pixels of tolerance, doubled like the positions, make 16 overlay points.
      EXPECT_LT(cornerDistance(*overlay.quad(), expected), 2 * 8.0) << overlay.quad()->description();
      EXPECT_FALSE(overlay.quadLayer()->isHidden());
    }
  }
}
