// Skanvo/commands/CameraCommand.cpp — see CameraCommand.h.
#include "Skanvo/commands/CameraCommand.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "HXCamera/CameraViewController.h"
#include "HXCamera/PhotoPickerViewController.h"
#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "Skanvo/commands/UploadCommand.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "platform/avfoundation/VideoCaptureBackend.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "Skanvo/core/SVTerminalText.h"

namespace {

constexpr double kSetupTimeout = 20;
constexpr double kStepTimeout = 120;
constexpr double kSavePerPageTimeout = 120;
// How long the main queue runs between two looks at the keyboard.
constexpr double kTick = 0.03;

constexpr int kExitFailed = 1;
constexpr int kExitNoCamera = 3;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "\nskanvo camera: %s\n", message.c_str());
  return code;
}

// ---- the terminal ----

// Keys one at a time and no echo while the camera screen is up; the terminal is put back on
// every way out, a signal included.
class Terminal {
 public:
  Terminal() {
    interactive_ = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved()) == 0;
    statusInPlace_ = ::isatty(STDERR_FILENO);
    if (!interactive_) return;
    termios raw = saved();
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    installed() = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, restoreAndExit);
  }
  ~Terminal() {
    endStatus();
    restore();
  }

  // The next key, waiting at most `seconds`; -1 for none, 0 at the end of the input.
  int key(double seconds) {
    if (endOfInput_) return -1;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 0) {
      endOfInput_ = true;
      return 0;
    }
    return n == 1 ? c : -1;
  }

  // A whole line typed with echo (the album's numbers), waiting while `pump` runs the main
  // queue; nullopt at the end of the input.
  std::optional<std::string> line(const std::string& prompt) {
    endStatus();
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    std::string text;
    for (;;) {
      MainRunLoop::runUntil([] { return false; }, kTick);
      int c = key(kTick);
      if (c == 0) return text.empty() ? std::nullopt : std::optional(text);
      if (c < 0) continue;
      if (c == '\n' || c == '\r') break;
      if ((c == 127 || c == 8) && !text.empty()) {
        text.pop_back();
        if (interactive_) std::fprintf(stderr, "\b \b");
      } else if (c >= 32) {
        text.push_back(static_cast<char>(c));
        if (interactive_) std::fputc(c, stderr);
      }
      std::fflush(stderr);
    }
    std::fputc('\n', stderr);
    return text;
  }

  // Shows `text` as the status line: rewritten in place on a terminal, else one line per change.
  void status(const std::string& text) {
    if (text == shown_) return;
    shown_ = text;
    if (statusInPlace_) std::fprintf(stderr, "\r\033[2K%s", text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  // Ends the status line so that other output starts on a line of its own.
  void endStatus() {
    if (statusInPlace_ && !shown_.empty()) std::fputc('\n', stderr);
    shown_.clear();
  }

 private:
  static termios& saved() {
    static termios t;
    return t;
  }
  static volatile sig_atomic_t& installed() {
    static volatile sig_atomic_t v = 0;
    return v;
  }
  static void restore() {
    if (installed()) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved());
    installed() = false;
  }
  static void restoreAndExit(int sig) {
    restore();
    ::_exit(128 + sig);
  }

  bool interactive_ = false;
  bool statusInPlace_ = false;
  bool endOfInput_ = false;
  std::string shown_;
};

// ---- reading the screens ----

std::string describeSource() {
  if (auto video = std::dynamic_pointer_cast<VideoCaptureBackend>(AVCaptureBackend::current())) {
    const auto& source = video->source();
    if (source.kind != VideoCaptureBackend::Source::Kind::None && !video->sourceExists())
      return source.description() + ", which does not exist";
    return source.description();
  }
  return "the installed camera";
}

UIAlertControllerPtr alertOn(UIViewController& controller) {
  return std::dynamic_pointer_cast<UIAlertController>(controller.presentedViewController());
}

std::string alertText(const UIAlertController& alert) {
  std::string text = alert.title().value_or("");
  if (alert.message() && !alert.message()->empty()) text += (text.empty() ? "" : ": ") + *alert.message();
  return text;
}

std::string flashName(const std::optional<AVCaptureFlashMode>& mode) {
  if (!mode) return "none";
  switch (*mode) {
    case AVCaptureFlashMode::Off: return "off";
    case AVCaptureFlashMode::On: return "on";
    case AVCaptureFlashMode::Auto: return "auto";
  }
  return "?";
}

std::string statusLine(CameraViewController& camera) {
  CameraView& view = camera.cameraView();
  std::ostringstream s;
  s << "page outline: " << (camera.quadView()->quad() ? "seen" : "none");
  s << " | batch: ";
  if (view.isBatchModeEnabled()) s << "on, " << camera.imageStack()->assets().size() << " photo(s)";
  else s << "off";
  s << " | flash: " << flashName(view.currentFlash());
  s << " | auto-crop: " << (view.isAutoCropEnabled() ? "on" : "off");
  if (view.cameraUnavailableView()) s << " | camera unavailable";
  s << "   [Enter] photo [b] batch [f] flash [a] auto-crop [q] finish";
  return s.str();
}

// Answers an alert the camera screen shows: the discard questions ask the user; any other alert
// (a camera error) is reported and closed with its only button.
void answerAlert(Terminal& terminal, const UIAlertControllerPtr& alert) {
  terminal.endStatus();
  auto titles = alert->actionTitles();
  if (std::find(titles.begin(), titles.end(), "Discard") != titles.end()) {
    auto answer = terminal.line(alertText(*alert) + " [y/N] ");
    bool discard = answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
    alert->pressActionWithTitle(discard ? "Discard" : "Cancel");
  } else {
    std::fprintf(stderr, "skanvo camera: %s\n", alertText(*alert).c_str());
    alert->pressActionAtIndex(0);
  }
  MainRunLoop::drainUntilIdle(1);
}

// Why the camera screen cannot take photos, or nullopt while it can.
std::optional<std::string> unavailability(CameraViewController& camera) {
  if (auto alert = alertOn(camera)) return alertText(*alert);
  if (auto panel = camera.cameraView().cameraUnavailableView()) {
    const std::string& reason = panel->unavailableLabel()->text();
    return reason.empty() ? std::string("the camera was interrupted") : reason;
  }
  return std::nullopt;
}

// Leaves the camera screen as its Cancel does (the scanner's delegate dismisses it).
void leave(CameraViewController& camera) {
  if (auto alert = alertOn(camera)) alert->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);
  camera.cameraView().cancelButton()->simulateTap();
  if (auto alert = alertOn(camera)) alert->pressActionWithTitle("Discard");
  MainRunLoop::drainUntilIdle(1);
}

// ---- the camera, key by key ----

enum class CameraOutcome { HandedOver, Left, Unavailable };

CameraOutcome runCamera(Terminal& terminal, HXDocumentScannerController& scanner, SVRootDocumentController& browser,
                        CameraViewController& camera) {
  CameraView& view = camera.cameraView();
  using Clock = std::chrono::steady_clock;
  const auto stepLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kStepTimeout));
  // A photo asked for and not yet on the stack (batch mode) or handed over, and a finish asked for
  // and not yet carried out: keys typed ahead (by a script, or a quick hand) wait for them, so a
  // finish right after Enter keeps the photo and the end of the input does not finish twice.
  struct Awaited {
    enum class What { Photo, Finish } what;
    size_t stackBefore;
    Clock::time_point deadline;
  };
  std::optional<Awaited> awaited;
  auto finish = [&] {
    terminal.endStatus();
    awaited = Awaited{Awaited::What::Finish, 0, Clock::now() + stepLimit};
    if (view.isBatchModeEnabled() && !camera.imageStack()->assets().empty()) view.processButton()->simulateTap();
    else leave(camera);
  };
  for (;;) {
    MainRunLoop::runUntil([] { return false; }, kTick);
    if (scanner.topViewController().get() != &camera) return CameraOutcome::HandedOver;
    if (!browser.presentedViewController()) return CameraOutcome::Left;
    if (auto alert = alertOn(camera)) {
      answerAlert(terminal, alert);
      if (awaited && awaited->what == Awaited::What::Photo) awaited.reset();  // it failed, and the alert said why
    }
    terminal.status(statusLine(camera));
    if (awaited) {
      const bool photoArrived = awaited->what == Awaited::What::Photo && view.isBatchModeEnabled() &&
                                camera.imageStack()->assets().size() > awaited->stackBefore;
      if (photoArrived) {
        awaited.reset();
      } else if (Clock::now() > awaited->deadline) {
        terminal.endStatus();
        std::fprintf(stderr, "skanvo camera: %s\n",
                     awaited->what == Awaited::What::Photo ? "the photo was not taken in time"
                                                           : "the camera did not finish in time");
        if (awaited->what == Awaited::What::Finish) return CameraOutcome::Left;
        awaited.reset();
      } else {
        continue;
      }
    }
    const int key = terminal.key(kTick);
    if (key == 0) {  // the input ended: as q
      finish();
      continue;
    }
    switch (key) {
      case '\n':
      case '\r':
        if (!view.shutterButton()->isEnabled() || view.cameraUnavailableView()) {
          terminal.endStatus();
          std::fprintf(stderr, "skanvo camera: the camera is unavailable: %s\n",
                       unavailability(camera).value_or("no picture").c_str());
        } else {
          awaited = Awaited{Awaited::What::Photo, camera.imageStack()->assets().size(), Clock::now() + stepLimit};
          view.shutterButton()->simulateTap();
        }
        break;
      case 'b':
        view.batchModeButton()->simulateTap();
        break;
      case 'f':
        if (view.flashButton()->isHidden()) {
          terminal.endStatus();
          std::fprintf(stderr, "skanvo camera: this camera has no flash\n");
        } else {
          view.flashButton()->simulateTap();
        }
        break;
      case 'a':
        view.autoCropButton()->simulateTap();
        break;
      case 'q':
        finish();
        break;
      default:
        break;
    }
  }
}

// ---- the photo album ----

std::vector<size_t> parseNumbers(const std::string& text, size_t count, std::string& problem) {
  std::vector<size_t> numbers;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || n < 1 || static_cast<size_t>(n) > count) {
      problem = "'" + word + "' is not a photo number from 1 to " + std::to_string(count);
      return {};
    }
    numbers.push_back(static_cast<size_t>(n));
  }
  if (numbers.empty()) problem = "no photo number given";
  return numbers;
}

// Lists the library, reads the numbers and picks them in the picker the album button opens.
CameraOutcome runAlbum(Terminal& terminal, HXDocumentScannerController& scanner, SVRootDocumentController& browser,
                       CameraViewController& camera) {
  const auto photos = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
  if (photos.empty()) {
    std::fprintf(stderr,
                 "skanvo camera: the photo folder %s holds no photos; put photos there, or name another folder "
                 "with SKANVO_PHOTOS_LIBRARY\n",
                 PHPhotoLibrary::libraryFolder().string().c_str());
    return CameraOutcome::Unavailable;
  }
  std::fprintf(stderr, "Photos in %s:\n", PHPhotoLibrary::libraryFolder().string().c_str());
  for (size_t i = 0; i < photos.size(); ++i)
    std::fprintf(stderr, "  %zu  %s\n", i + 1, SVTerminalText(photos[i]->localIdentifier()).c_str());
  std::vector<size_t> numbers;
  for (;;) {
    auto line = terminal.line("Numbers of the photos to scan (in page order): ");
    if (!line) return CameraOutcome::Left;
    std::string problem;
    numbers = parseNumbers(*line, photos.size(), problem);
    if (!numbers.empty()) break;
    std::fprintf(stderr, "skanvo camera: %s\n", problem.c_str());
  }
  CameraView& view = camera.cameraView();
  // Several photos go through the batch picker, as a user would switch batch mode on for them.
  if (numbers.size() > 1 && !view.isBatchModeEnabled()) view.batchModeButton()->simulateTap();
  MainRunLoop::drainUntilIdle(1);
  view.photoAlbumButton()->simulateTap();
  MainRunLoop::runUntil([&] { return camera.imagePicker() || alertOn(camera); }, kStepTimeout);
  MainRunLoop::drainUntilIdle(1);
  if (auto alert = alertOn(camera)) {  // no access to the photos
    std::fprintf(stderr, "skanvo camera: %s\n", alertText(*alert).c_str());
    return CameraOutcome::Unavailable;
  }
  if (auto batch = std::dynamic_pointer_cast<PhotoPickerViewController>(camera.imagePicker())) {
    auto* grid = batch->collectionView();
    if (!grid || static_cast<size_t>(batch->libraryNumberOfItems()) != photos.size()) {
      std::fprintf(stderr, "skanvo camera: the photo picker does not show the photo folder\n");
      return CameraOutcome::Unavailable;
    }
    for (size_t n : numbers) grid->simulateTapItemAtIndexPath({0, static_cast<long>(n - 1)});
    batch->doneButton()->simulateTap();
    MainRunLoop::runUntil([&] { return !camera.imagePicker(); }, kStepTimeout);
    MainRunLoop::drainUntilIdle(1);
    view.processButton()->simulateTap();
  } else if (auto system = std::dynamic_pointer_cast<UIImagePickerController>(camera.imagePicker())) {
    system->simulatePickAssetAtIndex(numbers.front() - 1);
  } else {
    std::fprintf(stderr, "skanvo camera: the photo picker did not open\n");
    return CameraOutcome::Unavailable;
  }
  if (!MainRunLoop::runUntil([&] { return scanner.topViewController().get() != &camera || alertOn(camera); },
                             kStepTimeout)) {
    std::fprintf(stderr, "skanvo camera: the photos were not handed to the scanner in time\n");
    return CameraOutcome::Unavailable;
  }
  if (auto alert = alertOn(camera)) {
    std::fprintf(stderr, "skanvo camera: %s\n", alertText(*alert).c_str());
    return CameraOutcome::Unavailable;
  }
  (void)browser;
  return CameraOutcome::HandedOver;
}

// ---- corner editor, preview, save ----

int finishScan(HXDocumentScannerController& scanner, SVRootDocumentController& browser) {
  std::shared_ptr<HXDocumentResultsPreviewController> preview;
  bool processed = false;
  if (!MainRunLoop::runUntil(
          [&] {
            preview = std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner.topViewController());
            if (preview) return true;
            auto editor = std::dynamic_pointer_cast<HXSelectCornersViewController>(scanner.topViewController());
            if (!processed && editor && (editor->isPageShown() || editor->didFailToLoad())) {
              if (editor->didFailToLoad()) return true;
              processed = editor->next()->simulateTap();  // Process, with the corners the camera found
            }
            return false;
          },
          kStepTimeout) ||
      !preview) {
    return fail(kExitFailed, "the page could not be loaded into the corner editor");
  }
  std::fprintf(stderr, "skanvo camera: %zu page(s), processing\n", scanner.imagesToProcess().size());
  if (!MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kStepTimeout))
    return fail(kExitFailed, "the page preview did not finish in time");
  if (scanner.topViewController() != preview) return fail(kExitFailed, "the page could not be processed");
  MainRunLoop::drainUntilIdle(1);
  if (auto alert = alertOn(*preview)) alert->pressActionAtIndex(0);  // the batch-mode explanation
  MainRunLoop::drainUntilIdle(1);
  if (!preview->save()->simulateTap()) return fail(kExitFailed, "Save could not be tapped");
  std::string lastProgress;
  const double limit = kSavePerPageTimeout * static_cast<double>(scanner.imagesToProcess().size()) + kStepTimeout;
  MainRunLoop::runUntil(
      [&] {
        if (auto overlay = preview->progressOverlay(); overlay && overlay->text() != lastProgress) {
          lastProgress = overlay->text();
          std::fprintf(stderr, "skanvo camera: %s\n", lastProgress.c_str());
        }
        return browser.lastScannedDocument().has_value();
      },
      limit);
  if (!browser.lastScannedDocument()) return fail(kExitFailed, "saving the pages did not finish in time");
  const Result<URL>& saved = *browser.lastScannedDocument();
  if (!saved) return fail(kExitFailed, "the scan could not be saved as a document: " + saved.error().message);
  std::printf("%s\n", saved->path().c_str());
  // The browser uploads the new document; the run ends when the services have answered.
  SVFinishUploads("camera", browser, {*saved});
  return 0;
}

}  // namespace

HXDocumentScannerControllerPtr SVPresentedCameraScanner(const SVRootDocumentController& browser) {
  auto scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(browser.presentedViewController());
  return scanner && scanner->cameraViewController() ? scanner : nullptr;
}

int SVRunCameraScanInTerminal(SVRootDocumentController& browser) {
  auto scanner = SVPresentedCameraScanner(browser);
  if (!scanner) return fail(kExitFailed, "no camera scan is open");
  auto camera = scanner->cameraViewController();
  // However the scan ends, the camera stops before the program goes on to its end: frames still
  // being analysed then would outlive the libraries they use.
  struct StopCamera {
    HXCameraSessionManagerPtr manager;
    ~StopCamera() {
      manager->stopSession();
      manager->sessionQueue()->sync([] {});
    }
  } stopCamera{camera->sessionManager()};
  MainRunLoop::runUntil(
      [&] { return camera->sessionManager()->isSessionRunning() || unavailability(*camera).has_value(); },
      kSetupTimeout);
  MainRunLoop::drainUntilIdle(1);
  const bool album = scanner->type() == HXDocumentScannerTypePhotoAlbum;
  if (album) {
    // The album needs no camera: a camera that could not start is noted and its alert closed.
    if (auto alert = alertOn(*camera)) {
      std::fprintf(stderr, "skanvo camera: (no live picture: %s)\n", alertText(*alert).c_str());
      alert->pressActionAtIndex(0);
      MainRunLoop::drainUntilIdle(1);
    }
  } else {
    if (auto reason = unavailability(*camera); reason || !camera->sessionManager()->isSessionRunning()) {
      // The alert's words are the screen's; the set-up's own reason says what went wrong.
      const std::string detail = camera->sessionManager()->setupResult().reason();
      leave(*camera);
      return fail(kExitNoCamera, "no camera can be used (" + describeSource() + "): " +
                                     reason.value_or("the camera did not start") +
                                     (detail.empty() ? "" : " (" + detail + ")") +
                                     "\nChoose one with the configuration value camera.device, or play a video "
                                     "with camera.file.");
    }
    // Keys are read once the camera shows a picture: a photo asked for before would find none.
    if (auto video = std::dynamic_pointer_cast<VideoCaptureBackend>(AVCaptureBackend::current())) {
      MainRunLoop::runUntil([&] { return video->framesRead() > 0 || unavailability(*camera).has_value(); },
                            kSetupTimeout);
    }
  }
  Terminal terminal;
  CameraOutcome outcome = album ? runAlbum(terminal, *scanner, browser, *camera)
                                : runCamera(terminal, *scanner, browser, *camera);
  terminal.endStatus();
  switch (outcome) {
    case CameraOutcome::Unavailable:
      leave(*camera);
      return kExitNoCamera;
    case CameraOutcome::Left:
      leave(*camera);
      return fail(kExitFailed, "the camera was left; nothing was scanned");
    case CameraOutcome::HandedOver:
      break;
  }
  return finishScan(*scanner, browser);
}

int SVCameraCommandMain(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "skanvo camera: unexpected argument '%s'\n", args.front().c_str());
    return 2;
  }
  auto app = UIApplication::sharedApplication();
  auto delegate = std::make_shared<SVAppDelegate>();
  app->setDelegate(delegate);
  app->launchWithOptions({});
  MainRunLoop::drainUntilIdle(10);
  int status = kExitFailed;
  auto browser = delegate->rootDocumentController();
  if (!browser) {
    status = fail(kExitFailed, "the document browser did not open");
  } else if (delegate->isShowingLock().value_or(false)) {
    status = fail(kExitFailed, "Skanvo is locked; the camera opens after the passcode is entered");
  } else {
    // "OpenToCamera" may have opened it already.
    if (!SVPresentedCameraScanner(*browser)) browser->presentScannerControllerAnimatedCompletion(0, false, nullptr);
    MainRunLoop::drainUntilIdle(1);
    status = SVRunCameraScanInTerminal(*browser);
  }
  SVEndApplication(*app, delegate);
  return status;
}
