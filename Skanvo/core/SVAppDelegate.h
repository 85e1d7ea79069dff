// Skanvo/core/SVAppDelegate.h — the application delegate: start-up (temporary folders emptied,
// default settings registered, first-run flag), the launch steps, the app lock, opened files,
// quick actions, background and foreground, and the look of the bars.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudService.h"
#include "Skanvo/core/SVLegacyStore.h"
#include "Skanvo/settings/HXShortPasswordController.h"
#include "platform/base/Error.h"
#include "platform/uikit/UIApplication.h"

class SVRootDocumentController;
class SVNavigationController;
class SVAppDelegate;
using SVAppDelegatePtr = std::shared_ptr<SVAppDelegate>;

// Home-screen quick actions.
inline constexpr const char* kSVShortcutOpenCamera = "com.halvorix.SkanvoScanner.opencamera";
inline constexpr const char* kSVShortcutOpenAlbum = "com.halvorix.SkanvoScanner.openalbum";
// The stored search-ads attribution details.
inline constexpr const char* kSVAttributionDefaultsKey = "SV_ATTRIBUTION_USER_DEFAULTS_KEY";
// The error domain of a search-ads answer with neither details nor error.
inline constexpr const char* kSVSearchAdsErrorDomain = "com.halvorix.skanvo.error.searchads";
// The app passcode's keychain item.
inline constexpr const char* kSVPasscodeService = "SVAppLockScreen";
inline constexpr const char* kSVPasscodeAccount = "Skanvo";
// The keychain item that marks an installation that has started once (see showUnlockIfNeeded).
inline constexpr const char* kSVInstallationService = "SVAppInstallation";
// Attribution requests made at most per run; the answer "limited" ends them earlier.
inline constexpr int kSVMaxAttributionAttempts = 5;

class SVAppDelegate : public UIApplicationDelegate,
                      public HXShortPasswordControllerDelegate,
                      public std::enable_shared_from_this<SVAppDelegate> {
 public:
  // Runs the class initialiser once per process, then configureFirstRun.
  SVAppDelegate();
  ~SVAppDelegate() override;

  // The class initialiser's steps: clears the scanner's folder, removes every entry of the
  // temporary folder (failures ignored; nothing when it cannot be listed), then
  // configureUserDefaults. The constructor runs it once per process; tests that switch the app
  // home run it again.
  static void runClassInitializer();
  // Registers the default settings, then the two one-time resets ("ShouldResetPaperSize",
  // "ShouldResetMigrateState").
  static void configureUserDefaults();
  // isFirstRunForVersion: YES (and the default "first_start_<CFBundleVersion>" set) when that
  // default is missing or NO.
  void configureFirstRun();
  bool isFirstRunForVersion() const { return isFirstRunForVersion_; }

  // Builds the first screen when no window is set: a window whose root is an
  // SVNavigationController with the document browser, made key and visible.
  void loadMainInterface();
  // False: the browser loadMainInterface builds starts no automatic uploads of its own (a run
  // that only reads the list). Set before loadMainInterface.
  void setBrowserStartsAutomaticUploads(bool starts) { browserStartsAutomaticUploads_ = starts; }
  UIWindowPtr window() const override { return window_; }
  void setWindow(UIWindowPtr window) override { window_ = std::move(window); }
  // The root navigation controller and the browser (its first controller), when present.
  std::shared_ptr<SVNavigationController> rootNavigationController() const;
  std::shared_ptr<SVRootDocumentController> rootDocumentController() const;

  // --- Application entries.
  bool applicationWillFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions& options) override;
  // The launch steps in order: loggers, appearance, cloud storage, keyboard manager, analytics,
  // ad conversion, attribution, app lock, and the camera at once when "OpenToCamera" is on and
  // the launch is not for a remote notification, a URL or a quick action. Always true.
  bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions& options) override;
  bool implementsPerformActionForShortcutItem() const override { return true; }
  void applicationPerformActionForShortcutItemCompletionHandler(UIApplication& app, const UIApplicationShortcutItem& item,
                                                                std::function<void(bool)> completion) override;
  // Hands the URL to the cloud framework's Dropbox sign-in first; then starts the import of a
  // single document or backup file through the browser: YES when the import is under way. NO for
  // other URLs, for a file that does not exist or is no regular file, and before the browser
  // exists; lastOpenError() then says why. The import runs on in the background: when it ends
  // (the browser's isImporting() turns false) a refused file's reason is in lastOpenError().
  bool applicationOpenURLOptions(UIApplication& app, const URL& url, const UIApplicationOpenURLOptions& options) override;
  // Why the last file handed to applicationOpenURLOptions was not imported; nullopt while its
  // import runs, after a success, or for a URL that is no document file.
  const std::optional<NSError>& lastOpenError() const { return lastOpenError_; }
  // The packages the import of the last file handed over made (one for a document, one per
  // document for a backup); empty while it runs or when it made none.
  const std::vector<URL>& lastOpenImports() const { return lastOpenImports_; }
  // Saves the upload-status registry.
  void applicationDidEnterBackground(UIApplication& app) override;
  // showUnlockIfNeeded.
  void applicationWillEnterForeground(UIApplication& app) override;

  // --- Launch steps.
  // Adds the system-log and console loggers to the logging (once per process).
  static void addLoggers();
  // The look of navigation bars, search bars, toolbars, collection views and text fields.
  static void configureAppearance();
  // Puts back the platform's look for all but the text-field tint.
  static void clearAppearance();
  // Hands the cloud services' credentials (configuration values) to HXCloudAuthManager.
  static void configureCloudStorage();
  // The configuration values a sign-in to `service` needs that are not set (none for WebDAV).
  static std::vector<std::string> missingCloudCredentials(HXCloudService service);
  // Asks for search-ads attribution 3 seconds from now, when the ad client offers it and no
  // details are stored yet; retried after errors other than "limited", at most
  // kSVMaxAttributionAttempts times per run.
  void requestAttributionIfNeeded();
  int attributionAttempts() const { return attributionAttempts_; }
  // Sets an analytics user property from an attribution key and value (text only): "-" in the
  // key becomes "_", the key is cut to 24 and the value to 36 characters.
  static void setAttributionUserProperty(const PlistValue& key, const PlistValue& value);

  // --- App lock.
  // On the first start of an installation (no installation item in the keychain) the stored
  // passcode is deleted. Then, when a passcode is set and the lock is not showing, the passcode
  // screen is queued for presentation (full screen, without animation) on the visible
  // controller of the root, and the lock counts as showing.
  void showUnlockIfNeeded();
  // Once the passcode screen verified, the app stays unlocked for the rest of the process (other
  // screens that launch the app again in the same run show no lock) until it goes to the
  // background. Tests that launch several times in one process reset it.
  static bool isUnlockedForThisRun();
  static void setUnlockedForThisRun(bool unlocked);
  // Unset at start (reads as NO); YES while the passcode screen is up.
  std::optional<bool> isShowingLock() const;
  // A quick action waiting for the unlock (empty when none).
  std::string shortcutItemType() const;
  // The passcode screen is satisfied: it is dismissed (animated); afterwards the lock is off
  // and a waiting quick action runs.
  void passwordControllerDidVerify(HXShortPasswordController& controller) override;

  // --- Quick actions.
  // Keeps the type for after the unlock while the lock shows (completion YES), else runs it.
  void shortcutWrapperCompletion(const std::string& type, std::function<void(bool)> completion);
  // Opens the scanner (camera 0, album 2) over the browser after popping to it; completion YES
  // once it is presented, NO for an unknown type or when the scanner cannot be presented.
  void performShortcutCompletion(const std::string& type, std::function<void(bool)> completion);

  // The older versions' document store, built on first use; the browser drops a part by setting
  // it to nullptr after a conversion, and the next use builds it again.
  NSManagedObjectModelPtr managedObjectModel() { return legacyStore_.managedObjectModel(); }
  NSPersistentStoreCoordinatorPtr persistentStoreCoordinator() { return legacyStore_.persistentStoreCoordinator(); }
  NSManagedObjectContextPtr managedObjectContext() { return legacyStore_.managedObjectContext(); }
  void setManagedObjectModel(NSManagedObjectModelPtr model) { legacyStore_.setManagedObjectModel(std::move(model)); }
  void setPersistentStoreCoordinator(NSPersistentStoreCoordinatorPtr coordinator) {
    legacyStore_.setPersistentStoreCoordinator(std::move(coordinator));
  }
  void setManagedObjectContext(NSManagedObjectContextPtr context) {
    legacyStore_.setManagedObjectContext(std::move(context));
  }

 private:
  void clearPasswordOnFreshInstallation();
  void handleAttributionAnswer(const std::optional<PlistDictionary>& details, const std::optional<NSError>& error);

  UIWindowPtr window_;
  bool browserStartsAutomaticUploads_ = true;

  bool isFirstRunForVersion_ = false;
  mutable std::recursive_mutex lockStateMutex_;  // the lock-state lock: guards the two below
  std::optional<bool> isShowingLock_;
  std::optional<NSError> lastOpenError_;  // main queue only
  std::vector<URL> lastOpenImports_;      // main queue only
  std::string shortcutItemType_;
  int attributionAttempts_ = 0;
  SVLegacyStore legacyStore_;
};

// Ends a run of the app: tells it that it terminates, then takes its screens down and lets the
// main queue finish what they queued. A screen still open (a new document the browser opened
// after a scan) closes its document now, while the shared helpers it reports to still exist,
// and not while the process's statics are destroyed.
void SVEndApplication(UIApplication& app, const SVAppDelegatePtr& delegate);
