/*
 * Drives the app from launch to end: construction prepares storage and defaults, the will-finish
 * step builds the window, and the did-finish step sets up the services and then the lock. Quick
 * actions and the camera opened at launch share one path, which either runs them on the browser or
 * parks the type until the passcode is verified. The lock flag and the parked type share a
 * recursive mutex, while the unlocked flag belongs to the process and falls when the app goes to
 * the background. Deferred blocks hold the delegate weakly, so a shared_ptr must own it.
 */
#include "Skanvo/core/SVAppDelegate.h"

#include <atomic>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCommon/HXCommonResources.h"
#include "HXScanner/HXScannerFolder.h"
#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVKeyboardManager.h"
#include "Skanvo/core/SVNavigationController.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/analytics/ADClient.h"
#include "platform/analytics/SKAdConversionTracker.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UIToolbar.h"

namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
std::string cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The byte at `end` is the first one dropped. While it is a UTF-8 continuation byte the cut
  // would fall inside a character, so `end` moves back to that character's first byte. With limit
  // 3, "abé" has four bytes, `end` goes from 3 to 2 and "ab" remains.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A configuration value; the names of missing ones are collected for one log line.
std::string config(const char* key, std::vector<std::string>& missing) {
  auto value = SKConfig::stringForKey(key);
  // A value that is set but empty counts as missing too. The caller gets an empty string in both
  // cases and can go on; the name added to `missing` is the sign that something was absent.
  if (!value || value->empty()) {
    missing.push_back(key);
    return {};
  }
  return *value;
}

// "123-abc.apps.googleusercontent.com" → "com.googleusercontent.apps.123-abc:/oauthredirect".
URL googleRedirectURL(const std::string& clientId) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // With <= an ID that ends in a dot still gives its empty last part, and an empty ID gives one
  // empty part. After the last part `pos` is one past the size, which ends the loop.
  while (pos <= clientId.size()) {
    auto dot = clientId.find('.', pos);
    if (dot == std::string::npos) dot = clientId.size();
    parts.push_back(clientId.substr(pos, dot - pos));
    pos = dot + 1;
  }
  std::reverse(parts.begin(), parts.end());
  std::string scheme;
  for (const auto& part : parts) scheme += (scheme.empty() ? "" : ".") + part;
  // Without a client ID the text is only ":/oauthredirect". If it does not parse, an empty URL is
  // returned, so the other services are still set up.
  return URL::URLWithString(scheme + ":/oauthredirect").value_or(URL());
}

// Empties this run's temporary folder and removes those of runs that have ended; runs still
// going on beside this one keep theirs. Creations in the documents that an ended run left
// half-done go too.
void removeTemporaryFiles() {
  auto folder = AppHome::temporaryDirectory();
  if (auto names = NSFileManager::contentsOfDirectoryAtPath(folder)) {
    // Entries go one by one with their results ignored, so one that cannot be removed does not
    // keep the others. The folder itself stays for this run.
    for (const auto& name : *names) (void)NSFileManager::removeItemAtPath(folder / name);
  }
  // The sweeps below reach beyond this run's own folder, into its parent and the documents, so
  // they are left out when the home is not known.
  if (!AppHome::isHomeKnown()) return;
  AppHome::removeEndedRunsIn(folder.parent_path());
  AppHome::removeEndedCreationLeftoversIn(CloudManager::sharedManager().documentsDirectoryURL().path());
  SVRemoveExpiredCopiedPages();
}

}  // namespace

// --- Start-up.

SVAppDelegate::SVAppDelegate() {
  static std::once_flag classInitialized;
  // The steps run for the first delegate of the process; one built later skips them.
  // configureFirstRun is outside the guard and runs for each delegate.
  std::call_once(classInitialized, runClassInitializer);
  configureFirstRun();
}

SVAppDelegate::~SVAppDelegate() = default;

void SVAppDelegate::runClassInitializer() {
  // Documents hold passwords and private pages: the home is kept private to the user, also when
  // an earlier version or a wide file-creation mask left it open.
  if (AppHome::isHomeKnown()) AppHome::makePrivate();
  // The clearing steps come after the home is made private and, at construction, before
  // loadMainInterface can build a screen that works with files.
  HXDocumentScannerController::clearCachesDirectory();
  removeTemporaryFiles();
  configureUserDefaults();
}

void SVAppDelegate::configureUserDefaults() {
  auto defaults = NSUserDefaults::standardUserDefaults();
  PlistData fileSize = NSKeyedArchiver::archivedDataWithRootObject(*HXFileSizeSelectItem::defaultItem());
  // Registered values are fallbacks for keys without a stored value, so a user's own choice wins
  // over this table. The two "ShouldReset" flags start as true here, and storing false below is
  // what makes each reset happen once.
  defaults->registerDefaults({
      {"ClearPassword", true},
      {"MigrateDocumentsIfNeeded", true},
      {"PasswordStyle", true},
      {"UseTouchID", true},
      {kHXFileSizeDefaultsKey, fileSize},
      {"SavesOriginalImages", true},
      {"ShowGridLayout", true},
      {"ShouldClearThumbCache", true},
      {"ShouldResetPaperSize", true},
      {"EnableImageStabilization", true},
      {"SVDefaultProcessingOption", 0},
      {"EnableTimestamp", false},
      {"ShowsLegacyFiles", true},
      {"ShouldResetMigrateState", true},
      {"SharingFormat", 1},
  });
  // A first start's resets go to the file in one write.
  PlistDictionary resets;
  if (defaults->boolForKey("ShouldResetPaperSize")) {
    resets["DefaultPaperSize"] = 0;
    resets["ShouldResetPaperSize"] = false;
  }
  if (defaults->boolForKey("ShouldResetMigrateState")) {
    // The older files are hidden only when a stored value has switched migration off. On a new
    // home the registered true applies, so "ShowsLegacyFiles" keeps its registered true and just
    // the flag is written.
    if (!defaults->boolForKey("MigrateDocumentsIfNeeded")) resets["ShowsLegacyFiles"] = false;
    resets["ShouldResetMigrateState"] = false;
  }
  defaults->setValuesForKeys(resets);
}

void SVAppDelegate::configureFirstRun() {
  isFirstRunForVersion_ = false;
  // The bundle version is part of the key, so the flag turns true once for each version started in
  // this home, and not only after the first installation.
  std::string key = "first_start_" + HXCommonResources::mainBundleInfoString("CFBundleVersion");
  auto defaults = NSUserDefaults::standardUserDefaults();
  if (!defaults->boolForKey(key)) {
    isFirstRunForVersion_ = true;
    defaults->setBoolForKey(true, key);
  }
}

void SVAppDelegate::loadMainInterface() {
  // A window already set, be it by an earlier call or by setWindow, is kept with its screens; a
  // second call changes nothing.
  if (window_) return;
  auto browser = std::make_shared<SVRootDocumentController>();
  // The setting has to reach the browser before the window becomes visible, since a browser on
  // screen may start its work.
  browser->setStartsAutomaticUploads(browserStartsAutomaticUploads_);
  auto navigation = std::make_shared<SVNavigationController>();
  navigation->setViewControllers({browser});
  window_ = std::make_shared<UIWindow>();
  window_->setRootViewController(navigation);
  window_->makeKeyAndVisible();
}

std::shared_ptr<SVNavigationController> SVAppDelegate::rootNavigationController() const {
  if (!window_) return nullptr;
  return std::dynamic_pointer_cast<SVNavigationController>(window_->rootViewController());
}

std::shared_ptr<SVRootDocumentController> SVAppDelegate::rootDocumentController() const {
  auto navigation = rootNavigationController();
  if (!navigation || navigation->viewControllers().empty()) return nullptr;
  // The browser is the bottom of the stack, so it is found even while other screens are pushed on
  // top of it. A root of another type gives nullptr.
  return std::dynamic_pointer_cast<SVRootDocumentController>(navigation->viewControllers().front());
}

// --- Launch.

bool SVAppDelegate::applicationWillFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&) {
  loadMainInterface();
  return true;
}

bool SVAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions& options) {
  addLoggers();
  configureAppearance();
  configureCloudStorage();
  SVKeyboardManager::sharedManager().addToolbarPreviousNextAllowedClass("UIScrollView");
  SKAnalytics::sharedInstance().start();
  SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable(
      SKConfig::stringForKey("adconversion.conversionId", ""), SKConfig::stringForKey("adconversion.label", ""), "3.49",
      false);
  requestAttributionIfNeeded();
  // Must come before the camera step: it marks the lock as showing at once, though the screen
  // itself is presented later. shortcutWrapperCompletion sees that mark and parks the camera until
  // the passcode is verified; in the other order the scanner would open ahead of the lock.
  showUnlockIfNeeded();
  bool forSomethingElse = options.count(UIApplicationLaunchOptionsRemoteNotificationKey) ||
                          options.count(UIApplicationLaunchOptionsURLKey) ||
                          options.count(UIApplicationLaunchOptionsShortcutItemKey);
  if (!forSomethingElse && NSUserDefaults::standardUserDefaults()->boolForKey("OpenToCamera")) {
    // Takes the same path as a tapped quick action, without a completion, because nobody waits for
    // the outcome here.
    shortcutWrapperCompletion(kSVShortcutOpenCamera, nullptr);
  }
  return true;
}

void SVAppDelegate::addLoggers() {
  static std::once_flag once;
  // Replacing the default logger again would add nothing but new sinks, so the guard lets a
  // process that launches several delegates do it once.
  std::call_once(once, [] {
    sklog::configure();
    // sklog::configure runs first, because the new logger takes over the name and level of the
    // logger that is the default at this point.
    auto current = spdlog::default_logger();
    // The final true lets the syslog sink apply the logger's pattern; without it that sink would
    // send the bare message. The pattern is set on the logger and so reaches both sinks.
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::syslog_sink_mt>("skanvo", 0, LOG_USER, true),
                                        std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
    auto logger = std::make_shared<spdlog::logger>(current->name(), sinks.begin(), sinks.end());
    logger->set_level(current->level());
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %s:%# %!: %v");
    spdlog::set_default_logger(logger);
  });
}

void SVAppDelegate::configureAppearance() {
  using namespace UIColor_SVColors;
  NSTextAttributes title;
  title.foregroundColor = barButtonItemColor();
  // If the named font cannot be had, the system font in the same size takes its place, so the
  // title always has a font.
  title.font = UIFont::fontWithNameSize("OpenSans-Semibold", 18).value_or(UIFont::systemFontOfSize(18));
  auto& navigationBar = UINavigationBar::appearance();
  navigationBar.setBarStyle(UIBarStyleBlack);
  navigationBar.setBarTintColor(navigationBarColor());
  navigationBar.setTintColor(barButtonItemColor());
  navigationBar.setTitleTextAttributes(title);
  UISearchBar::appearance().setTintColor(searchBarColor());
  auto& toolbar = UIToolbar::appearance();
  toolbar.setBarStyle(UIBarStyleBlack);
  toolbar.setBarTintColor(navigationBarColor());
  toolbar.setTintColor(barButtonItemColor());
  UICollectionView::appearance().setBackgroundColor(collectionViewBackgroundColor());
  UITextField::appearance().setTintColor(textFieldCursorColor());
}

// Leaves the text fields' cursor colour as it is, as the app always has.
void SVAppDelegate::clearAppearance() {
  auto& navigationBar = UINavigationBar::appearance();
  navigationBar.setBarStyle(UIBarStyleDefault);
  // nullopt withdraws a value set by configureAppearance, so the platform's own default applies
  // again.
  navigationBar.setBarTintColor(std::nullopt);
  navigationBar.setTintColor(std::nullopt);
  navigationBar.setTitleTextAttributes(std::nullopt);
  UISearchBar::appearance().setTintColor(std::nullopt);
  auto& toolbar = UIToolbar::appearance();
  toolbar.setBarStyle(UIBarStyleDefault);
  toolbar.setBarTintColor(std::nullopt);
  toolbar.setTintColor(std::nullopt);
  UICollectionView::appearance().setBackgroundColor(std::nullopt);
}

std::vector<std::string> SVAppDelegate::missingCloudCredentials(HXCloudService service) {
  std::vector<const char*> keys;
  // A service added to the enum needs its keys here, or it will be reported as needing none.
  // oneDrive and oneNote share one application ID, so both name the same key.
  switch (service) {
    case HXCloudService::googleDrive: keys = {"googledrive.clientId"}; break;
    case HXCloudService::dropbox: keys = {"dropbox.appKey"}; break;
    case HXCloudService::oneDrive:
    case HXCloudService::oneNote: keys = {"onedrive.applicationId"}; break;
    case HXCloudService::box: keys = {"box.clientId", "box.clientSecret"}; break;
    case HXCloudService::evernote: keys = {"evernote.consumerKey", "evernote.consumerSecret"}; break;
    case HXCloudService::webDAV: break;
  }
  std::vector<std::string> missing;
  // The call is made for its effect on `missing`; the value it returns is dropped. With
  // box.clientId set and box.clientSecret not, the result is {"box.clientSecret"}.
  for (const char* key : keys) config(key, missing);
  return missing;
}

void SVAppDelegate::configureCloudStorage() {
  std::vector<std::string> missing;
  std::string googleClientId = config("googledrive.clientId", missing);
  HXCloudDropboxInfo dropbox(config("dropbox.appKey", missing));
  HXCloudGoogleDriveInfo googleDrive(googleClientId, googleRedirectURL(googleClientId), std::nullopt);
  HXCloudOneDriveInfo oneDrive(config("onedrive.applicationId", missing), std::nullopt);
  // The ID is read in a statement of its own because C++ does not fix the order in which arguments
  // of one call are evaluated; this way its name enters `missing` before the secret's. The
  // Evernote pair is read likewise.
  std::string boxId = config("box.clientId", missing);
  HXCloudBoxInfo box(boxId, config("box.clientSecret", missing));
  std::string evernoteKey = config("evernote.consumerKey", missing);
  HXCloudEvernoteInfo evernote(evernoteKey, config("evernote.consumerSecret", missing));
  // Credentials not configured are the normal case for a user who links no such account: they
  // are named where that service is linked (missingCloudCredentials), not at every start.
  if (!missing.empty()) SK_LOG_DEBUG("cloud services without credentials: {} configuration values not set", missing.size());
  // All five services are handed over even when values are missing; those then carry empty
  // strings.
  HXCloudAuthManager::sharedInstance().setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
      std::move(dropbox), std::move(googleDrive), std::move(oneDrive), std::move(box), std::move(evernote));
}

// --- Attribution.

void SVAppDelegate::requestAttributionIfNeeded() {
  auto client = ADClient::sharedClient();
  if (!client->offersAttributionDetails()) return;
  // Stored details end the asking for later runs too, while the attempt counter lives in the
  // delegate and starts at 0 again in each run.
  if (!NSUserDefaults::standardUserDefaults()->objectForKey(kSVAttributionDefaultsKey).isNull()) return;
  if (attributionAttempts_ >= kSVMaxAttributionAttempts) {
    SK_LOG_WARN("search ads attribution given up after {} attempts", attributionAttempts_);
    return;
  }
  // Counted when the request is scheduled, before its answer is known. If each answer is an error
  // worth retrying, the calls leave the counter at 1, 2, 3, 4 and 5, and the sixth call logs the
  // warning and stops.
  ++attributionAttempts_;
  std::weak_ptr<SVAppDelegate> weakSelf = weak_from_this();
  DispatchQueue::main()->asyncAfter(3, [weakSelf, client] {
    // The delegate may be gone after the delay, in which case no request is sent. The inner block
    // checks once more, since the answer also arrives later.
    if (!weakSelf.lock()) return;
    client->requestAttributionDetailsWithBlock(
        [weakSelf](const std::optional<PlistDictionary>& details, const std::optional<NSError>& error) {
          if (auto self = weakSelf.lock()) self->handleAttributionAnswer(details, error);
        });
  });
}

void SVAppDelegate::handleAttributionAnswer(const std::optional<PlistDictionary>& details,
                                            const std::optional<NSError>& error) {
  if (details) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey(*details, kSVAttributionDefaultsKey);
    // The outer keys are version names and the inner dictionaries hold the details. {"Version3.1":
    // {"iad-campaign-id": "123"}} sets searchads_api_version to "Version3.1" and iad_campaign_id
    // to "123". With several versions the last one visited decides searchads_api_version.
    for (const auto& [version, entry] : *details) {
      const PlistDictionary* inner = entry.asDictionary();
      if (!inner) continue;
      setAttributionUserProperty("searchads_api_version", version);
      for (const auto& [key, value] : *inner) setAttributionUserProperty(key, value);
    }
    return;
  }
  if (!error) {
    // An answer with neither details nor error is recorded but not asked for again; retries follow
    // real errors alone.
    SKAnalytics::sharedInstance().recordError(
        NSError(kSVSearchAdsErrorDomain, 0, "No attribution details and no error from search ads attribution api."));
    return;
  }
  // Limited ad tracking is the user's setting, not a fault, so it is neither recorded nor retried.
  if (error->code == ADClientErrorLimitAdTracking) return;
  SKAnalytics::sharedInstance().recordError(*error);
  requestAttributionIfNeeded();
}

void SVAppDelegate::setAttributionUserProperty(const PlistValue& key, const PlistValue& value) {
  const std::string* keyText = key.asString();
  const std::string* valueText = value.asString();
  // Numbers, dates and other values that are not text are skipped, not converted.
  if (!keyText || !valueText) return;
  std::string name = *keyText;
  std::replace(name.begin(), name.end(), '-', '_');
  SKAnalytics::sharedInstance().setUserPropertyForName(cut(*valueText, 36), cut(name, 24));
}

// --- App lock.

void SVAppDelegate::clearPasswordOnFreshInstallation() {
  // A fresh installation is told by the keychain, which goes and comes with the installation's
  // secrets, and never by the defaults file: deleting or damaging that file must not unlock
  // the app.
  auto& keychain = SKKeychain::sharedKeychain();
  auto marker = keychain.genericPassword(kSVInstallationService, kSVPasscodeAccount);
  if (!marker) {
    SK_LOG_ERROR("the keychain cannot be read; the app lock is left as it is: {}", marker.error().message);
    return;
  }
  if (*marker) return;
  // The passcode is deleted before the marker is written. If the deletion fails, the early return
  // leaves the installation unmarked, so the next call tries again; with the marker written first,
  // the old passcode would stay for good.
  if (auto removed = keychain.deleteGenericPassword(kSVPasscodeService, kSVPasscodeAccount); !removed) {
    SK_LOG_ERROR("the passcode of an earlier installation could not be removed: {}", removed.error().message);
    return;
  }
  if (auto stored = keychain.setGenericPassword(kSVInstallationService, kSVPasscodeAccount, NSUUID::UUIDString());
      !stored) {
    SK_LOG_ERROR("the installation could not be marked in the keychain: {}", stored.error().message);
  }
  NSUserDefaults::standardUserDefaults()->setBoolForKey(false, "ClearPassword");
}

namespace {
// Process-wide and not a member, so that a delegate built later in the same run finds the app
// still unlocked. It is atomic because it is read and written without the lock-state mutex.
std::atomic<bool> gUnlockedForThisRun{false};
}  // namespace

bool SVAppDelegate::isUnlockedForThisRun() { return gUnlockedForThisRun; }
void SVAppDelegate::setUnlockedForThisRun(bool unlocked) { gUnlockedForThisRun = unlocked; }

void SVAppDelegate::showUnlockIfNeeded() {
  // Runs before the passcode is read, so a code left by an earlier installation is gone by then
  // and raises no lock.
  clearPasswordOnFreshInstallation();
  if (gUnlockedForThisRun) return;
  std::optional<std::string> passcode;
  if (auto stored = SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount)) {
    passcode = *stored;
  } else {
    SK_LOG_ERROR("the passcode cannot be read: {}", stored.error().message);
  }
  bool simpleStyle = NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle");

  // The keychain and the defaults are read before the mutex is taken. From here on the check of
  // isShowingLock_ and its setting at the end form one step, so two calls in close succession
  // cannot both queue a passcode screen.
  std::lock_guard lock(lockStateMutex_);
  if (!passcode || passcode->empty() || isShowingLock_.value_or(false)) return;
  // The controller gets everything it needs to verify, including the passcode and the attempt
  // limiter, before it is wrapped and queued. It has no cancel button, so the user cannot dismiss
  // it that way.
  auto passwordController = std::make_shared<HXShortPasswordController>();
  passwordController->setGPassword(*passcode);
  passwordController->setStyle(simpleStyle ? HXShortPasswordStyleDigits : HXShortPasswordStyleText);
  passwordController->setAttemptLimiter(std::make_shared<HXPasscodeAttemptLimiter>());
  passwordController->setState(HXShortPasswordStateVerify);
  passwordController->setTitle(NSLocalizedString("Enter Password", ""));
  passwordController->setNoCancelButton(true);
  passwordController->setDelegate(weak_from_this());
  auto navigation = std::make_shared<UINavigationController>(passwordController);
  navigation->setModalPresentationStyle(UIModalPresentationFullScreen);
  std::weak_ptr<SVAppDelegate> weakSelf = weak_from_this();
  // Presentation waits for the main queue, by when a launch in progress can have finished. The
  // block owns the navigation controller, which nothing else keeps alive until it is presented.
  DispatchQueue::main()->async([weakSelf, navigation] {
    auto self = weakSelf.lock();
    if (!self || !self->window_) return;
    auto root = self->window_->rootViewController();
    UIViewControllerPtr visible = root;
    if (auto rootNavigation = std::dynamic_pointer_cast<UINavigationController>(root)) {
      // A controller that already presents another cannot present a second one, so the lock goes
      // on top of the one the user sees, and on the root only when there is none.
      if (auto shown = rootNavigation->visibleViewController()) visible = shown;
    }
    if (visible) visible->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
  });
  // Set while the presentation is still queued; the flag therefore means "showing or about to
  // show".
  isShowingLock_ = true;
}

std::optional<bool> SVAppDelegate::isShowingLock() const {
  std::lock_guard lock(lockStateMutex_);
  return isShowingLock_;
}

std::string SVAppDelegate::shortcutItemType() const {
  std::lock_guard lock(lockStateMutex_);
  return shortcutItemType_;
}

void SVAppDelegate::passwordControllerDidVerify(HXShortPasswordController& controller) {
  // Set at once, before the dismissal runs, so a showUnlockIfNeeded call in between does not ask
  // again.
  gUnlockedForThisRun = true;
  std::weak_ptr<SVAppDelegate> weakSelf = weak_from_this();
  // The owning pointer keeps the passcode screen alive until the queued dismissal has begun; a
  // plain reference could dangle by then.
  auto held = controller.sharedAs<HXShortPasswordController>();
  DispatchQueue::main()->async([weakSelf, held] {
    if (!held) return;
    held->dismissViewControllerAnimatedCompletion(true, [weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      std::lock_guard lock(self->lockStateMutex_);
      // The lock counts as off only after the screen has gone. The scanner would otherwise be
      // presented over a controller that is still being dismissed.
      self->isShowingLock_ = false;
      if (self->shortcutItemType_.empty()) return;
      // The mutex is still held here, and for an unknown type or an absent browser the completion
      // runs before this call returns. It then locks the same mutex on the same thread, which is
      // why the mutex is recursive.
      self->performShortcutCompletion(self->shortcutItemType_, [weakSelf](bool) {
        if (auto again = weakSelf.lock()) {
          std::lock_guard relock(again->lockStateMutex_);
          again->shortcutItemType_.clear();
        }
      });
    });
  });
}

// --- Quick actions and opened files.

void SVAppDelegate::applicationPerformActionForShortcutItemCompletionHandler(UIApplication&,
                                                                             const UIApplicationShortcutItem& item,
                                                                             std::function<void(bool)> completion) {
  shortcutWrapperCompletion(item.type(), std::move(completion));
}

void SVAppDelegate::shortcutWrapperCompletion(const std::string& type, std::function<void(bool)> completion) {
  std::lock_guard lock(lockStateMutex_);
  if (isShowingLock_.value_or(false)) {
    // Only the latest action is kept: a second one arriving while locked replaces the first. The
    // completion's true means that the action was accepted, not that the scanner is open.
    shortcutItemType_ = type;
    if (completion) completion(true);
    return;
  }
  // An action that runs directly makes an older parked one obsolete, so that one cannot open
  // later.
  shortcutItemType_.clear();
  performShortcutCompletion(type, [completion = std::move(completion)](bool succeeded) {
    if (completion) completion(succeeded);
  });
}

void SVAppDelegate::performShortcutCompletion(const std::string& type, std::function<void(bool)> completion) {
  int sourceType;
  if (type == kSVShortcutOpenAlbum) sourceType = 2;
  else if (type == kSVShortcutOpenCamera) sourceType = 0;
  else {
    if (completion) completion(false);
    return;
  }
  auto navigation = rootNavigationController();
  auto browser = rootDocumentController();
  if (!navigation || !browser) {
    if (completion) completion(false);
    return;
  }
  std::weak_ptr<SVRootDocumentController> weakBrowser = browser;
  // The scanner is presented from the pop's completion, because before that another screen may
  // still lie over the browser. The browser is held weakly, and if it has gone by then the answer
  // is false.
  navigation->popToRootViewControllerAnimatedCompletion(false, [weakBrowser, sourceType, completion] {
    auto held = weakBrowser.lock();
    bool presenting = held && held->presentScannerControllerAnimatedCompletion(sourceType, false, [completion] {
      if (completion) completion(true);
    });
    // Answers only when no presentation started. When one did, the block passed to the browser
    // reports true once the scanner is up, so the two answers exclude each other.
    if (!presenting && completion) completion(false);
  });
}

bool SVAppDelegate::applicationOpenURLOptions(UIApplication&, const URL& url, const UIApplicationOpenURLOptions&) {
  // The sign-in is offered each URL and its result is not looked at. A redirect URL is no document
  // or backup, so the type check below then returns false for it.
  HXCloudAuthManager::sharedInstance().handleDropboxRedirectWithUrl(url);
  auto& uti = SVUTIHelper::sharedHelper();
  if (!uti.urlConformsToSkvUTI(url) && !uti.urlConformsToBackupOfSkvsUTI(url)) return false;
  auto browser = rootDocumentController();
  if (!browser) {
    lastOpenError_ = NSError(kSKCocoaErrorDomain, NSFileReadUnknownError,
                             "The file " + url.lastPathComponent() + " cannot be opened before the documents are shown.");
    return false;
  }
  // What can be told at once is answered at once; the archive itself is checked by the import,
  // which runs on in the background and records its refusal here when it ends.
  std::error_code error;
  // The overload with an error code reports an unreadable path as false, where the other one would
  // throw.
  if (!url.isFileURL() || !std::filesystem::is_regular_file(url.path(), error)) {
    lastOpenError_ = NSError(kSKCocoaErrorDomain, NSFileNoSuchFileError,
                             "The file " + url.lastPathComponent() + " does not exist or is not a regular file.");
    return false;
  }
  // Both results are cleared before the import starts; clearing them afterwards could wipe what a
  // quickly finished import had recorded.
  lastOpenError_.reset();
  lastOpenImports_.clear();
  std::weak_ptr<SVAppDelegate> weak = weak_from_this();
  browser->importFiles({url}, [weak](SVImportOutcome outcome) {
    auto self = weak.lock();
    if (!self) return;
    // Just the first failure is kept. A backup that partly fails can leave both an error and a
    // list of imported packages.
    if (!outcome.failures.empty()) self->lastOpenError_ = outcome.failures.front();
    self->lastOpenImports_ = std::move(outcome.imported);
  });
  return true;
}

void SVAppDelegate::applicationDidEnterBackground(UIApplication&) {
  // Dropping the flag here is what makes applicationWillEnterForeground ask for the passcode
  // again.
  gUnlockedForThisRun = false;
  SVDocumentHelper::sharedHelper()->saveUploadStatusToFile();
}

void SVAppDelegate::applicationWillEnterForeground(UIApplication&) { showUnlockIfNeeded(); }

// The order matters: the first drain finishes what termination queued while the screens still
// exist, then removing the root releases them, and the second drain runs what their closing
// queued.
void SVEndApplication(UIApplication& app, const SVAppDelegatePtr& delegate) {
  app.terminate();
  MainRunLoop::drainUntilIdle(5);
  if (delegate && delegate->window()) delegate->window()->setRootViewController(nullptr);
  MainRunLoop::drainUntilIdle(5);
  // A delegate that was set in the meantime is left in place; just the one whose run ends here is
  // taken off.
  if (app.delegate() == delegate) app.setDelegate(nullptr);
}
