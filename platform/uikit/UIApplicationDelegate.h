// platform/uikit/UIApplicationDelegate.h — what the application tells its delegate. All
// methods are optional; the defaults answer as a missing method would.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/URL.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIWindow.h"

class UIApplication;

// Launch options: keys below; values: URL (url key), UIApplicationShortcutItemPtr (shortcut
// key), PlistDictionary (remote notification key), std::string (source application key).
using UIApplicationLaunchOptions = std::map<std::string, std::any>;
inline const std::string UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline const std::string UIApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
inline const std::string UIApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
inline const std::string UIApplicationLaunchOptionsShortcutItemKey = "UIApplicationLaunchOptionsShortcutItemKey";

// Options of an opened URL: source application (std::string), annotation, open-in-place (bool).
using UIApplicationOpenURLOptions = std::map<std::string, std::any>;
inline const std::string UIApplicationOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline const std::string UIApplicationOpenURLOptionsAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";
inline const std::string UIApplicationOpenURLOptionsOpenInPlaceKey = "UIApplicationOpenURLOptionsOpenInPlaceKey";
inline const std::string UIApplicationOpenURLOptionUniversalLinksOnly = "UIApplicationOpenURLOptionUniversalLinksOnly";

class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  // The window of the application (nullptr when the delegate has none).
  virtual UIWindowPtr window() const { return nullptr; }
  virtual void setWindow(UIWindowPtr window) { (void)window; }

  virtual bool applicationWillFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions& options) {
    (void)app, (void)options;
    return true;
  }
  virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions& options) {
    (void)app, (void)options;
    return true;
  }
  virtual bool applicationOpenURLOptions(UIApplication& app, const URL& url, const UIApplicationOpenURLOptions& options) {
    (void)app, (void)url, (void)options;
    return false;
  }
  // Whether the delegate implements the quick-action method (else the application answers the
  // completion with false itself).
  virtual bool implementsPerformActionForShortcutItem() const { return false; }
  virtual void applicationPerformActionForShortcutItemCompletionHandler(UIApplication& app,
                                                                       const UIApplicationShortcutItem& item,
                                                                       std::function<void(bool succeeded)> completion) {
    (void)app, (void)item;
    if (completion) completion(false);
  }
  virtual void applicationWillResignActive(UIApplication& app) { (void)app; }
  virtual void applicationDidEnterBackground(UIApplication& app) { (void)app; }
  virtual void applicationWillEnterForeground(UIApplication& app) { (void)app; }
  virtual void applicationDidBecomeActive(UIApplication& app) { (void)app; }
  virtual void applicationWillTerminate(UIApplication& app) { (void)app; }
  virtual void applicationDidReceiveMemoryWarning(UIApplication& app) { (void)app; }
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication& app,
                                                                          const PlistData& token) {
    (void)app, (void)token;
  }
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(UIApplication& app,
                                                                          const std::string& error) {
    (void)app, (void)error;
  }
};
