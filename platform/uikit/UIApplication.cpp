/*
 * Runs the application's lifecycle and opens URLs through an external program. UIApplicationMain
 * queues launchWithOptions, stays in the main run loop until terminateWithStatus stops it, then
 * sends will-terminate and returns the stored status. State changes reach the delegate first and
 * the notification center second, with the new state already set. A URL request is logged at once,
 * run on a background queue and answered on the main queue, so the log has its own mutex.
 */
#include "platform/uikit/UIApplication.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"

// Passed to posix_spawn so that the opener inherits this process's environment.
extern char** environ;

// Shared with the closures of running requests, so an opener that finishes late can still record
// its result after the application object is gone.
struct UIApplication::OpenLog {
  std::mutex mutex;  // guards records
  std::vector<UIApplicationOpenURLRecord> records;
};

UIApplication::UIApplication() : openLog_(std::make_shared<OpenLog>()) {}
UIApplication::~UIApplication() = default;

UIApplicationPtr UIApplication::sharedApplication() {
  static UIApplicationPtr app = std::make_shared<UIApplication>();
  return app;
}

// Windows are held weakly: those already destroyed are skipped, and the returned pointers keep the
// others alive for the caller.
std::vector<UIWindowPtr> UIApplication::windows() const {
  std::vector<UIWindowPtr> out;
  for (auto& w : windows_)
    if (auto s = w.lock()) out.push_back(s);
  return out;
}

// A window shown again keeps its first place in the list. With `key` false the current key window
// stays as it is.
void UIApplication::noteWindowVisible(const UIWindowPtr& window, bool key) {
  bool known = std::any_of(windows_.begin(), windows_.end(), [&](auto& w) { return w.lock() == window; });
  if (!known) windows_.push_back(window);
  if (key) keyWindow_ = window;
}

bool UIApplication::isStatusBarHidden() const {
  auto w = keyWindow();
  if (!w) return false;
  auto vc = w->topPresentedViewController();
  UIViewController* decider = vc.get();
  // Follows the chain of child controllers until one names no further child; that last one decides
  // for the whole window.
  while (decider && decider->childViewControllerForStatusBarHidden())
    decider = decider->childViewControllerForStatusBarHidden();
  return decider && decider->prefersStatusBarHidden();
}

// With a key window 390 wide and a top inset of 47 this gives (0, 0, 390, 47).
CGRect UIApplication::statusBarFrame() const {
  auto w = keyWindow();
  if (!w || isStatusBarHidden()) return CGRectZero;
  return CGRectMake(0, 0, w->bounds().size.width, w->windowSafeAreaInsets().top);
}

// --- Opening URLs ---------------------------------------------------------------------------

namespace {
// The program that opens URLs on this desktop, or empty when there is none.
std::string urlOpener() {
  // A non-empty variable is final: if it names something that cannot be executed the result is
  // empty and the PATH is not searched.
  if (const char* env = std::getenv("SKANVO_URL_OPENER"); env && *env) {
    return access(env, X_OK) == 0 ? std::string(env) : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b" (size 5) `start` takes the values 0 and 3, then 6 ends the loop. Empty entries are
  // skipped, since they would turn into "/xdg-open" in the root directory.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/xdg-open";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool openableScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

// Runs `program url` without a shell and waits for it; true on exit status 0.
bool runOpener(const std::string& program, const std::string& url) {
  // The argument list must end with a null pointer, and exec-style calls take char* although the
  // strings are not modified.
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, so EINTR tries again; leaving early would lose the exit
  // status.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal did not exit normally and counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

bool UIApplication::canOpenURL(const URL& url) const {
  return openableScheme(url.scheme()) && !urlOpener().empty();
}

void UIApplication::openURLOptionsCompletionHandler(const URL& url, const UIApplicationOpenURLOptions& options,
                                                    std::function<void(bool)> completion) {
  auto log = openLog_;
  // The position is taken under the same lock as the insertion, so that two requests made at once
  // cannot end up with the same record.
  size_t index;
  {
    std::lock_guard lock(log->mutex);
    index = log->records.size();
    log->records.push_back({url, options, std::nullopt});
  }
  // Shared by the failing and the running path. The completion is queued even when no opener
  // exists, so the caller never sees it run inside its own call. It is moved out, so `finish` may
  // run only once.
  auto finish = [log, index, completion = std::move(completion)](bool ok) mutable {
    {
      std::lock_guard lock(log->mutex);
      log->records[index].succeeded = ok;
    }
    if (completion) DispatchQueue::main()->async([completion = std::move(completion), ok] { completion(ok); });
  };
  std::string program = openableScheme(url.scheme()) ? urlOpener() : std::string();
  if (program.empty()) {
    finish(false);
    return;
  }
  std::string text = url.absoluteString();
  // Waiting for the opener blocks its thread, which is why it is kept off the main queue. The
  // closure holds copies of the strings and does not refer to the application object.
  DispatchQueue::global(DispatchQoS::Utility)->async([program, text, finish = std::move(finish)]() mutable {
    finish(runOpener(program, text));
  });
}

std::vector<UIApplicationOpenURLRecord> UIApplication::openURLLog() const {
  std::lock_guard lock(openLog_->mutex);
  return openLog_->records;
}

void UIApplication::clearOpenURLLog() {
  std::lock_guard lock(openLog_->mutex);
  openLog_->records.clear();
}

// --- System events --------------------------------------------------------------------------

namespace {
void post(const std::string& name) { NSNotificationCenter::defaultCenter().postNotificationName(name); }
}  // namespace

bool UIApplication::handleOpenURLOptions(const URL& url, const UIApplicationOpenURLOptions& options) {
  auto d = delegate_;
  return d ? d->applicationOpenURLOptions(*this, url, options) : false;
}

void UIApplication::handleShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool)> completion) {
  // The local copy keeps the delegate alive during the call even if it is replaced meanwhile.
  auto d = delegate_;
  if (d && d->implementsPerformActionForShortcutItem()) {
    d->applicationPerformActionForShortcutItemCompletionHandler(*this, item, std::move(completion));
  } else if (completion) {
    completion(false);
  }
}

void UIApplication::enterBackground() {
  if (state_ == UIApplicationStateBackground) return;
  auto d = delegate_;
  // An inactive application has already resigned, so it goes straight to the background step.
  if (state_ == UIApplicationStateActive) {
    state_ = UIApplicationStateInactive;
    if (d) d->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
  }
  state_ = UIApplicationStateBackground;
  if (d) d->applicationDidEnterBackground(*this);
  post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  if (state_ == UIApplicationStateActive) return;
  auto d = delegate_;
  // From inactive, only did-become-active is sent; will-enter-foreground belongs to a return from
  // the background.
  if (state_ == UIApplicationStateBackground) {
    state_ = UIApplicationStateInactive;
    if (d) d->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
  }
  state_ = UIApplicationStateActive;
  if (d) d->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
}

bool UIApplication::launchWithOptions(const UIApplicationLaunchOptions& options) {
  auto d = delegate_;
  state_ = UIApplicationStateInactive;
  bool ok = true;
  if (d) {
    ok = d->applicationWillFinishLaunchingWithOptions(*this, options);
    // The call stands before `&& ok` so that did-finish runs even when will-finish answered false;
    // the result is true only if both agreed.
    ok = d->applicationDidFinishLaunchingWithOptions(*this, options) && ok;
  }
  post(UIApplicationDidFinishLaunchingNotification);
  // Shows the delegate's window only if launching left no key window, so a window the delegate
  // made key itself is not displaced.
  if (d)
    if (auto w = d->window(); w && !keyWindow()) w->makeKeyAndVisible();
  state_ = UIApplicationStateActive;
  if (d) d->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
  return ok;
}

void UIApplication::terminateWithStatus(int status) {
  // Stored before the loop is stopped, so that UIApplicationMain finds the status once the loop
  // returns.
  exitStatus_ = status;
  MainRunLoop::stop();
}

// Only announces the end; stopping the loop is up to terminateWithStatus.
void UIApplication::terminate() {
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
}

namespace {
std::vector<std::string>& arguments() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

const std::vector<std::string>& UIApplicationArguments() { return arguments(); }

int UIApplicationMain(int argc, char** argv,
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& delegateFactory,
                      const UIApplicationLaunchOptions& launchOptions) {
  arguments().clear();
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc; ++i) arguments().push_back(argv[i]);
  auto app = UIApplication::sharedApplication();
  if (delegateFactory) app->setDelegate(delegateFactory());
  if (!app->delegate()) SK_LOG_WARN("the application runs without a delegate");
  // Launch from the run loop, as the platform does, so that work queued during launch runs after it.
  DispatchQueue::main()->async([app, launchOptions] {
    if (!app->launchWithOptions(launchOptions)) SK_LOG_WARN("the application delegate refused the launch");
  });
  MainRunLoop::run();
  app->terminate();
  MainRunLoop::drainUntilIdle(1);
  // Read last, so a status set by a will-terminate handler still counts.
  return app->exitStatus();
}
