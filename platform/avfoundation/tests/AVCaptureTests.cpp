// Tests of the capture layer against the scripted backend.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/avfoundation/AVCaptureSession.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/imageio/ImageIO.h"

namespace {

// Red grows with x and green with y, so swapped axes or colour channels change the pixels. In a 7
// by 5 bitmap, pixel (3, 2) gets red 3 * 255 / 7 = 109, green 2 * 255 / 5 = 102 and the constant
// blue 77.
BitmapPtr gradient(int w, int h) {
  auto bitmap = Bitmap::create(w, h).value();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap->setPixel(x, y, SKComposeRGBA(x * 255 / w, y * 255 / h, 77, 255));
  return bitmap;
}

// Members are initialised in the order they are declared, so the backend must stay above the
// session that is created from it.
struct Fixture {
  std::shared_ptr<ScriptedCaptureBackend> backend = ScriptedCaptureBackend::create();
  AVCaptureSessionPtr session = AVCaptureSession::create(backend);
  AVCaptureVideoDataOutputPtr video = std::make_shared<AVCaptureVideoDataOutput>();
  AVCapturePhotoOutputPtr photo = std::make_shared<AVCapturePhotoOutput>();

  // Wires the camera input and both outputs into the session. This is a void method and not a
  // constructor because the ASSERT macros return from the function they stand in. It uses whatever
  // backend and session the fixture holds at the time, so a test that swaps them must do so first.
  void build() {
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(backend->defaultDevice(AVMediaTypeVideo));
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(session->addInput(*input).ok());
    ASSERT_TRUE(session->addOutput(video).ok());
    ASSERT_TRUE(session->addOutput(photo).ok());
  }
};

// The counters are atomic because the callback runs on the delegate's queue while the test reads
// them from its own thread.
struct FrameCounter : AVCaptureVideoDataOutputSampleBufferDelegate {
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
  void captureOutputDidOutputSampleBufferFromConnection(AVCaptureOutput&, const CMSampleBuffer& sample, AVCaptureConnection&) override {
    // The width is stored before the count goes up, so a reader who sees the new count also sees
    // the width of that frame.
    if (auto buffer = CMSampleBufferGetImageBuffer(sample)) width = buffer->width;
    ++frames;
  }
};

// Holds the outcome of one capture. The fields other than the semaphore are plain, so a test may
// read them only after done.wait() has succeeded.
struct PhotoCatcher : AVCapturePhotoCaptureDelegate {
  DispatchSemaphore done{0};
  std::optional<std::vector<uint8_t>> data;
  std::optional<NSError> error;
  bool onCallbackQueue = false;
  void captureOutputDidFinishProcessingPhotoError(AVCapturePhotoOutput&, const AVCapturePhoto& photo,
                                                  const std::optional<NSError>& e) override {
    data = photo.fileDataRepresentation();
    error = e;
    onCallbackQueue = !DispatchQueue::isMainThread();
    // The signal comes last: it releases the waiting test, which reads the fields set above.
    done.signal();
  }
};

}  // namespace

TEST(CVPixelBuffer, KeepsPixelsThroughBGRA) {
  auto bitmap = gradient(7, 5);
  auto frame = CVPixelBufferCreateWithBitmap(*bitmap).value();
  EXPECT_EQ(frame->pixelFormat, kCVPixelFormatType_32BGRA);
  // Byte order B, G, R, A.
  uint32_t w = bitmap->pixel(3, 2);
  // Steps down two rows by bytesPerRow and not by 7 * 4, so the address stays right if rows carry
  // padding, then three pixels of four bytes to the right.
  const uint8_t* p = frame->bytes.data() + frame->bytesPerRow * 2 + 4 * 3;
  EXPECT_EQ(p[0], SKBlue(w));
  EXPECT_EQ(p[2], SKRed(w));
  auto back = CVPixelBufferCreateBitmap(*frame).value();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(back->pixel(x, y), bitmap->pixel(x, y));

  // Works on a copy, so the good frame stays whole. Seven by five pixels of four bytes need 140
  // bytes, and ten are left, which the conversion must refuse instead of reading past the end.
  CVPixelBuffer truncated = *frame;
  truncated.bytes.resize(10);
  EXPECT_FALSE(CVPixelBufferCreateBitmap(truncated).ok());
}

TEST(AVCaptureSession, GraphAndRunningState) {
  Fixture f;
  // The refusal is scripted before the photo output is offered, so both the canAddOutput query and
  // addOutput itself have to report it.
  f.backend->setAcceptsOutput(AVCaptureOutputKind::Photo, false);
  auto input = AVCaptureDeviceInput::deviceInputWithDevice(f.backend->defaultDevice(AVMediaTypeVideo)).value();
  EXPECT_TRUE(f.session->canAddInput(input));
  ASSERT_TRUE(f.session->addInput(input).ok());
  EXPECT_FALSE(f.session->canAddInput(input)) << "one camera input";
  EXPECT_FALSE(f.session->canAddOutput(f.photo));
  EXPECT_FALSE(f.session->addOutput(f.photo).ok());
  ASSERT_TRUE(f.session->addOutput(f.video).ok());
  EXPECT_TRUE(f.video->connectionWithMediaType(AVMediaTypeVideo) != nullptr);

  std::vector<bool> seen;
  // The list expected below starts with true, from startRunning, so registering must not report
  // the current stopped state by itself.
  auto observation = f.session->observeRunning([&](const bool& running) { seen.push_back(running); });
  f.session->startRunning();
  EXPECT_TRUE(f.session->isRunning());
  f.session->stopRunning();
  EXPECT_FALSE(f.session->isRunning());
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  observation.invalidate();
  // This start does change the state, so a callback that was still registered would add a third
  // entry.
  f.session->startRunning();
  EXPECT_EQ(seen.size(), 2u) << "an invalidated observation hears nothing";
}

TEST(AVCaptureSession, EventsBecomeNotifications) {
  Fixture f;
  f.build();
  std::vector<std::string> names;
  std::optional<NSError> error;
  std::optional<int64_t> reason;
  auto& center = NSNotificationCenter::defaultCenter();
  // The callback writes to locals by reference. They are declared before the observation, so they
  // are destroyed after it.
  NotificationObservation o(center, "", f.session.get(), [&](const NSNotification& n) {
    names.push_back(n.name);
    if (auto it = n.userInfo.find(AVCaptureSessionErrorKey); it != n.userInfo.end()) error = AVErrorFromUserInfoValue(it->second);
    if (auto it = n.userInfo.find(AVCaptureSessionInterruptionReasonKey); it != n.userInfo.end()) reason = it->second.asInteger();
  });

  f.session->startRunning();
  f.backend->injectInterruption(3);
  EXPECT_FALSE(f.session->isRunning());
  EXPECT_EQ(reason, 3);
  // The session resumes when the interruption ends, without another startRunning call.
  f.backend->injectInterruptionEnded();
  EXPECT_TRUE(f.session->isRunning());
  f.backend->injectRuntimeError(NSError(AVFoundationErrorDomain, AVErrorMediaServicesWereReset, "reset"));
  EXPECT_FALSE(f.session->isRunning());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, AVErrorMediaServicesWereReset);
  EXPECT_EQ(names, (std::vector<std::string>{AVCaptureSessionWasInterruptedNotification, AVCaptureSessionInterruptionEndedNotification,
                                             AVCaptureSessionRuntimeErrorNotification}));

  // A camera that cannot start reports it as a runtime error and stays stopped.
  error.reset();
  // The error was cleared just before, so the one checked below can only come from this failed
  // start and not from the earlier reset.
  f.backend->setStartError(NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "gone"));
  f.session->startRunning();
  EXPECT_FALSE(f.session->isRunning());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, AVErrorDeviceNotConnected);
}

TEST(AVCaptureSession, UserInfoErrorNeedsTheCaptureForm) {
  EXPECT_FALSE(AVErrorFromUserInfoValue(PlistValue("text")));
  // Carrying a domain and a code is not enough for a dictionary to be read as an error.
  EXPECT_FALSE(AVErrorFromUserInfoValue(PlistDictionary{{"domain", "Other"}, {"code", 1}}));
  // The round trip must keep domain, code and message, since NSError compares all its fields.
  auto e = AVErrorFromUserInfoValue(AVErrorToUserInfoValue(NSError(AVFoundationErrorDomain, -11800, "x")));
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, NSError(AVFoundationErrorDomain, -11800, "x"));
}

TEST(AVCaptureVideoDataOutput, FramesReachTheDelegateAndLateOnesAreDropped) {
  Fixture f;
  f.build();
  auto counter = std::make_shared<FrameCounter>();
  auto queue = DispatchQueue::makeSerial("frames");
  f.video->setSampleBufferDelegateQueue(counter, queue);
  auto frame = CVPixelBufferCreateWithBitmap(*gradient(16, 8)).value();

  EXPECT_FALSE(f.backend->deliverPixelBuffer(frame)) << "not running";
  f.session->startRunning();
  // The count is read straight after this call with no wait, so the delivery must have run the
  // delegate by the time it returns.
  ASSERT_TRUE(f.backend->deliverPixelBuffer(frame));
  EXPECT_EQ(counter->frames, 1);
  EXPECT_EQ(counter->width, 16);

  // While the delegate's queue is held up, the next frames are late and dropped.
  queue->suspend();
  DispatchSemaphore firstDone(0);
  // This frame is accepted and waits on the suspended queue. Its completion can signal only after
  // the queue resumes.
  f.video->deliverFrame(frame, 0, [&] { firstDone.signal(); });
  bool secondDone = false;
  // The first frame is still pending, so this one is dropped and its completion runs before
  // deliverFrame returns. That is why a plain bool is enough here.
  f.video->deliverFrame(frame, 0, [&] { secondDone = true; });
  EXPECT_TRUE(secondDone);
  EXPECT_EQ(f.video->droppedFrameCount(), 1u);
  // The queue has to resume before the wait below, or the held frame could never finish.
  queue->resume();
  EXPECT_TRUE(firstDone.wait(10));
  // One frame from the direct delivery and one that was held up; the dropped frame never reached
  // the delegate.
  EXPECT_EQ(counter->frames, 2);
}

TEST(AVCapturePhotoOutput, DeliveryMatrix) {
  Fixture f;
  AVCaptureDeviceProfile profile;
  profile.flashModes = {AVCaptureFlashMode::Off};
  // The fixture already made a backend with the default profile and a session on top of it. Both
  // are replaced before build(), so that the graph is wired to the camera that offers flash mode
  // Off only.
  f.backend = ScriptedCaptureBackend::create(profile);
  f.session = AVCaptureSession::create(f.backend);
  f.build();
  auto settings = AVCapturePhotoSettings::photoSettingsWithFormat({{AVVideoCodecKey, AVVideoCodecTypeJPEG}});

  // Takes one photo and blocks until its delegate is called, so captures never overlap. Each call
  // uses a fresh catcher and its own copy of the settings, so nothing carries over from the
  // previous one.
  auto capture = [&](AVCaptureFlashMode flash) {
    auto catcher = std::make_shared<PhotoCatcher>();
    auto s = settings;
    s.setFlashMode(flash);
    f.photo->capturePhotoWithSettingsDelegate(s, catcher);
    EXPECT_TRUE(catcher->done.wait(10));
    return catcher;
  };

  // The session has not been started yet. The refusal still arrives through the delegate,
  // otherwise the wait in capture() would time out.
  auto notRunning = capture(AVCaptureFlashMode::Off);
  ASSERT_TRUE(notRunning->error);
  EXPECT_EQ(notRunning->error->code, AVErrorSessionNotRunning);

  f.session->startRunning();
  auto badFlash = capture(AVCaptureFlashMode::On);
  ASSERT_TRUE(badFlash->error);
  EXPECT_EQ(badFlash->error->code, AVErrorOperationNotAllowed);
  EXPECT_FALSE(badFlash->data);

  // Without a scripted photo the camera shows its last frame.
  ASSERT_TRUE(f.backend->deliverPixelBuffer(CVPixelBufferCreateWithBitmap(*gradient(40, 30)).value()));
  auto fromFrame = capture(AVCaptureFlashMode::Off);
  ASSERT_TRUE(fromFrame->data);
  EXPECT_TRUE(fromFrame->onCallbackQueue);
  // Decoding proves that the data is a real image file; the width of 40 ties it to the frame
  // delivered above.
  auto decoded = SKDecodeImage(fromFrame->data->data(), fromFrame->data->size());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)->width(), 40);

  // Three bytes are no image, so getting them back unchanged shows that scripted data is passed on
  // without being decoded or encoded again.
  f.backend->setPhotoData(std::vector<uint8_t>{1, 2, 3});
  auto raw = capture(AVCaptureFlashMode::Off);
  EXPECT_EQ(raw->data, (std::vector<uint8_t>{1, 2, 3}));

  // The scripted photo data is still set, so this also checks that an error wins over data.
  f.backend->setPhotoError(NSError(AVFoundationErrorDomain, AVErrorUnknown, "failed"));
  auto failed = capture(AVCaptureFlashMode::Off);
  EXPECT_FALSE(failed->data);
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->code, AVErrorUnknown);
  // The three are fromFrame, raw and failed. The captures refused for a stopped session and for an
  // unsupported flash mode are not among them.
  EXPECT_EQ(f.backend->photoRequests().size(), 3u) << "refused requests never reach the camera";
}

TEST(AVCaptureDevice, LockGuardsSettings) {
  auto backend = ScriptedCaptureBackend::create();
  auto device = backend->defaultDevice(AVMediaTypeVideo);
  // A setter called without the lock is ignored silently, so only reading the value back shows
  // that nothing changed.
  device->setFocusMode(AVCaptureFocusMode::Locked);
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::ContinuousAutoFocus) << "no lock, no change";
  ASSERT_TRUE(device->lockForConfiguration().ok());
  device->setFocusMode(AVCaptureFocusMode::AutoFocus);
  device->setFocusPointOfInterest({0.25, 0.75});
  device->unlockForConfiguration();
  EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::AutoFocus);
  EXPECT_EQ(device->focusPointOfInterest().x, 0.25);

  backend->setLockError(NSError(AVFoundationErrorDomain, AVErrorOperationNotAllowed, "busy"));
  EXPECT_FALSE(device->lockForConfiguration().ok());
  EXPECT_FALSE(device->isLockedForConfiguration());

  backend->setHasVideoDevice(false);
  EXPECT_EQ(backend->defaultDevice(AVMediaTypeVideo), nullptr);
  backend->setOpenDeviceError(NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "no"));
  // The device fetched at the start is used again here, because the backend no longer hands one
  // out.
  EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(device).ok());
}

TEST(AVCaptureDevice, AccessAnswerComesLaterOnAnotherThread) {
  auto backend = ScriptedCaptureBackend::create();
  backend->setAuthorizationStatus(AVAuthorizationStatus::NotDetermined);
  // With no scripted answer the request stays pending until answerAccessRequests() is called.
  backend->setAccessAnswer(std::nullopt);
  DispatchSemaphore answered(0);
  // Starts as true, so the false expected at the end can only have been written by the callback.
  std::atomic<bool> granted{true};
  // Cleared once requestAccess has returned. A callback run from inside that call would still see
  // true and fail the test.
  bool insideCall = true;
  backend->requestAccess(AVMediaTypeVideo, [&](bool g) {
    granted = g;
    EXPECT_FALSE(insideCall);
    answered.signal();
  });
  insideCall = false;
  // This wait is meant to run out: nobody has answered yet.
  EXPECT_FALSE(answered.wait(0.05));
  EXPECT_EQ(backend->answerAccessRequests(false), 1u);
  EXPECT_TRUE(answered.wait(10));
  EXPECT_FALSE(granted);
  EXPECT_EQ(backend->authorizationStatus(AVMediaTypeVideo), AVAuthorizationStatus::Denied);
}

TEST(AVCaptureBackend, DefaultMachineHasNoCamera) {
  // The installed backend is shared by the whole process, so the test clears it first and again at
  // the end, to keep the scripted camera out of other tests.
  AVCaptureBackend::install(nullptr);
  EXPECT_EQ(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr);
  auto scripted = ScriptedCaptureBackend::create();
  AVCaptureBackend::install(scripted);
  EXPECT_EQ(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), scripted->videoDevice());
  AVCaptureBackend::install(nullptr);
}
