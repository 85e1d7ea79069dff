// platform/uikit/UIApplication.h — the application object: its delegate, windows, state,
// the URL opener and the main entry UIApplicationMain.
//
// Opening URLs is real where Linux can do it: http, https, mailto and file URLs go to the
// desktop's opener ($SKANVO_URL_OPENER, else xdg-open on the PATH), run without a shell with the
// URL as its one argument; the answer is whether it exited with status 0. When no opener exists
// (or for any other scheme, e.g. the app-settings URL) canOpenURL says false and openURL answers
// false. Every request is recorded (openURLLog) either way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/URL.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

class UIApplication;
using UIApplicationPtr = std::shared_ptr<UIApplication>;

inline const std::string UIApplicationOpenSettingsURLString = "app-settings:";
inline const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline const std::string UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";

enum UIApplicationState : int {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

// One request to open a URL, as recorded.
struct UIApplicationOpenURLRecord {
  URL url;
  UIApplicationOpenURLOptions options;
  std::optional<bool> succeeded;  // unset while the opener still runs
};

class UIApplication : public UIResponder {
 public:
  UIApplication();
  ~UIApplication() override;
  // The process's application object (made on first use).
  static UIApplicationPtr sharedApplication();

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  // The application keeps its delegate for its whole life.
  void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }

  UIApplicationState applicationState() const { return state_; }
  UIWindowPtr keyWindow() const { return keyWindow_.lock(); }
  // The windows made visible so far that still exist, in the order shown.
  std::vector<UIWindowPtr> windows() const;
  long applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(long n) { badgeNumber_ = n; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool v) { idleTimerDisabled_ = v; }
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
  const std::vector<UIApplicationShortcutItem>& shortcutItems() const { return shortcutItems_; }
  void setShortcutItems(std::vector<UIApplicationShortcutItem> items) { shortcutItems_ = std::move(items); }
  // The interface orientation (portrait unless set) and the status bar, decided by the
  // controller on top of the key window (its prefersStatusBarHidden).
  UIInterfaceOrientation statusBarOrientation() const { return orientation_; }
  void setStatusBarOrientation(UIInterfaceOrientation o) { orientation_ = o; }
  bool isStatusBarHidden() const;
  // (0, 0, window width, safe-area top) of the key window; zero when hidden or no key window.
  CGRect statusBarFrame() const;
  void registerForRemoteNotifications() { registeredForRemote_ = true; }
  bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }

  // Whether a URL of this kind can be opened here (see the header comment).
  bool canOpenURL(const URL& url) const;
  // Opens the URL in the background; completion(success) on the main queue.
  void openURLOptionsCompletionHandler(const URL& url, const UIApplicationOpenURLOptions& options,
                                       std::function<void(bool success)> completion);
  std::vector<UIApplicationOpenURLRecord> openURLLog() const;
  void clearOpenURLLog();

  // --- Events the system sends (called by UIApplicationMain, the command line and tests).
  // Another app hands a URL over: the delegate's applicationOpenURLOptions; returns its answer.
  bool handleOpenURLOptions(const URL& url, const UIApplicationOpenURLOptions& options);
  // A quick action: the delegate's method, or completion(false) when it has none.
  void handleShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool)> completion);
  // Active → inactive → background: will-resign-active, did-enter-background (delegate, then
  // notification). Nothing when already in the background.
  void enterBackground();
  // Background → inactive → active: will-enter-foreground, did-become-active.
  void enterForeground();
  // Ends the main run loop of UIApplicationMain with `status` (from any thread).
  void terminateWithStatus(int status);

  // Launch: will-finish, did-finish (with the options), did-become-active. Returns the
  // delegate's answer to did-finish. Used by UIApplicationMain; tests may call it directly.
  bool launchWithOptions(const UIApplicationLaunchOptions& options);
  // Will-terminate (delegate and notification).
  void terminate();
  int exitStatus() const { return exitStatus_; }

 private:
  friend class UIWindow;
  void noteWindowVisible(const UIWindowPtr& window, bool key);
  std::shared_ptr<UIApplicationDelegate> delegate_;
  UIApplicationState state_ = UIApplicationStateInactive;
  std::weak_ptr<UIWindow> keyWindow_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  long badgeNumber_ = 0;
  bool idleTimerDisabled_ = false;
  bool networkActivity_ = false;
  std::vector<UIApplicationShortcutItem> shortcutItems_;
  UIInterfaceOrientation orientation_ = UIInterfaceOrientationPortrait;
  bool registeredForRemote_ = false;
  int exitStatus_ = 0;
  struct OpenLog;
  std::shared_ptr<OpenLog> openLog_;
};

// Creates the shared application with the delegate that `delegateFactory` makes, launches it
// (with `launchOptions`), runs the main run loop until terminateWithStatus, then sends
// will-terminate and returns the status. `argc`/`argv` are kept for the delegate's use
// (UIApplicationArguments).
int UIApplicationMain(int argc, char** argv,
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& delegateFactory,
                      const UIApplicationLaunchOptions& launchOptions = {});
// The command-line arguments given to UIApplicationMain (argv[1…]).
const std::vector<std::string>& UIApplicationArguments();
