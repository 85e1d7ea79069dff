/*
 * Launches the application delegate in-process against a temporary home and checks what the launch
 * leaves behind: defaults, passcode, lock, presented screen, imported documents and analytics. The
 * fixture resets process-wide state before each of its tests and puts a stub scanner in place;
 * individual tests add a scripted ad client or a fake clock before launching, because the launch
 * itself uses them. Work is queued on the main run loop, so a test drains the loop, or runs it
 * until an import ends, before it looks at the result. Launching twice in one test stands for a
 * restart, since keychain and defaults outlive the delegate. The last two tests do without the
 * fixture: one runs the built program, the other checks the delegate's cached object model.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXScanner/HXScannerFolder.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "Skanvo/core/SVKeyboardManager.h"
#include "Skanvo/core/SVNavigationController.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/analytics/ADClient.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UINavigationBar.h"

namespace fs = std::filesystem;

namespace {

// The scanner screen as the browser presents it.
class TestScanner : public UIViewController {
 public:
  // Keeps the settings it is given, so that a test can read which source the browser asked for.
  explicit TestScanner(SVScannerSettings settings) : settings(settings) {}
  SVScannerSettings settings;
};

// An ad client answering from a script; it notes what the launch had done when it was asked.
class ScriptedADClient : public ADClient {
 public:
  // Must be set before a launch reaches the client: calling an empty std::function throws
  // std::bad_function_call.
  std::function<void(Completion&)> answer;
  int requests = 0;
  // Mutable, like the next member, because the const query below is where the launch state gets
  // sampled.
  mutable bool askedAfterAnalytics = false;
  // Stays empty until the client is asked while a delegate is attached, so "never asked" differs
  // from "asked, no lock showing".
  mutable std::optional<bool> lockShowingWhenAsked;
  // Weak, so that the shared client does not keep a delegate alive. Tests that leave it unset get
  // no lock sample.
  std::weak_ptr<SVAppDelegate> delegate;
  // Samples the state at the moment of the question; a later question overwrites the earlier
  // sample. A delegate that has no answer about its lock counts as not showing one.
  bool offersAttributionDetails() const override {
    askedAfterAnalytics = SKAnalytics::sharedInstance().isStarted();
    if (auto held = delegate.lock()) lockShowingWhenAsked = held->isShowingLock().value_or(false);
    return true;
  }
  // The count goes up before the answer, and the script may complete before this call returns, so
  // callers see a synchronous reply.
  void requestAttributionDetailsWithBlock(Completion completion) override {
    ++requests;
    answer(completion);
  }
};


// Gives each test a home of its own and puts back the process-wide singletons that a launch
// changes.
class AppShell : public ::testing::Test {
 protected:
  // The home member is already constructed when this runs, so the reloads happen with the new
  // temporary home in place. The class initializer comes after them, as it registers defaults and
  // empties folders.
  void SetUp() override {
    SKConfig::reload();
    SKKeychain::sharedKeychain().reload();
    SKAnalytics::sharedInstance().reset();
    ADClient::setSharedClient(nullptr);
    // The stub ignores the browser passed as second argument; the settings are all that the tests
    // compare.
    SVRootDocumentController::setScannerControllerFactory(
        [](const SVScannerSettings& settings, const std::shared_ptr<SVRootDocumentController>&) {
          return std::make_shared<TestScanner>(settings);
        });
    SVAppDelegate::runClassInitializer();
    // This flag is set through the class, not on a delegate, so an unlock in one test would
    // otherwise carry over and keep the next test's lock from being tested.
    SVAppDelegate::setUnlockedForThisRun(false);
  }
  // Drains first, so that queued work still runs with the test's factory, client and clock
  // installed; they are removed only afterwards. The home is destroyed later still, with the
  // fixture.
  void TearDown() override {
    MainRunLoop::drainUntilIdle();
    SVRootDocumentController::setScannerControllerFactory(nullptr);
    ADClient::setSharedClient(nullptr);
    DispatchClock::setShared(nullptr);
    UIApplication::sharedApplication()->setDelegate(nullptr);
    SKKeychain::sharedKeychain().reload();
  }

  // Makes a new delegate, launches through the shared application and drains the loop, so
  // presentations queued by the launch are done on return. A second call replaces the delegate but
  // keeps keychain and defaults.
  SVAppDelegatePtr launch(const UIApplicationLaunchOptions& options = {}) {
    auto delegate = std::make_shared<SVAppDelegate>();
    auto app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    EXPECT_TRUE(app->launchWithOptions(options));
    MainRunLoop::drainUntilIdle();
    return delegate;
  }

  // A failed ASSERT here leaves only this helper; the calling test carries on with the failure
  // recorded.
  static void setPasscode(const std::string& passcode) {
    ASSERT_TRUE(SKKeychain::sharedKeychain().setGenericPassword(kSVPasscodeService, kSVPasscodeAccount, passcode).ok());
  }
  // Marks this installation as already known. Without the item a launch treats a stored passcode
  // as a leftover and clears it.
  static void markInstallation() {
    ASSERT_TRUE(SKKeychain::sharedKeychain().setGenericPassword(kSVInstallationService, kSVPasscodeAccount, "x").ok());
  }
  // A failed read and a missing item both come back as nullopt, so callers cannot tell them apart.
  static std::optional<std::string> storedPasscode() {
    auto stored = SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount);
    return stored ? *stored : std::nullopt;
  }
  // The lock is presented inside a navigation controller, hence two casts. With nothing presented,
  // the top is the window's own navigation controller: the first cast succeeds and the second
  // gives null, as its top screen is no lock.
  static std::shared_ptr<HXShortPasswordController> lockScreen(const SVAppDelegate& delegate) {
    auto top = delegate.window()->topPresentedViewController();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(top);
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<HXShortPasswordController>(navigation->topViewController());
  }
  // The scanner is presented without a navigation controller around it, so one cast is enough.
  // Null also when another screen, such as the lock, is on top.
  static std::shared_ptr<TestScanner> presentedScanner(const SVAppDelegate& delegate) {
    return std::dynamic_pointer_cast<TestScanner>(delegate.window()->topPresentedViewController());
  }

  TempHome home;
};

}  // namespace

// SetUp has already run the initializer once; the files are made after that and it runs again, so
// emptying is tested on folders that have content.
TEST_F(AppShell, ClassInitializerEmptiesFoldersAndRegistersDefaults) {
  std::ofstream(AppHome::temporaryDirectory() / "skanvo_img_1.jpeg") << "x";
  // A folder beside the file shows that directories are removed too, not just plain files.
  fs::create_directories(AppHome::temporaryDirectory() / "folder");
  std::ofstream(fs::path(HXDocumentScannerController::cachesDirectory()) / "page.jpg") << "x";
  SVAppDelegate::runClassInitializer();
  EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(AppHome::temporaryDirectory())->empty());
  EXPECT_FALSE(fs::exists(fs::path(HXDocumentScannerController::cachesDirectory()) / "page.jpg"));

  auto defaults = NSUserDefaults::standardUserDefaults();
  struct Case {
    const char* key;
    PlistValue value;
  } registered[] = {{"ClearPassword", true},       {"PasswordStyle", true},       {"UseTouchID", true},
                    {"SavesOriginalImages", true}, {"ShowGridLayout", true},      {"EnableImageStabilization", true},
                    {"SVDefaultProcessingOption", 0}, {"EnableTimestamp", false}, {"SharingFormat", 1}};
  for (const auto& c : registered) EXPECT_EQ(defaults->objectForKey(c.key), c.value) << c.key;
  // The file size preset is stored as an archived object, so it has to be unarchived before its
  // value can be compared.
  auto preset = NSKeyedUnarchiver::unarchiveObjectWithData(*defaults->dataForKey("FileSize"));
  ASSERT_TRUE(preset.ok());
  EXPECT_EQ(std::dynamic_pointer_cast<HXFileSizeSelectItem>(*preset)->ppi(), 180);
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 0);
  EXPECT_FALSE(defaults->boolForKey("ShouldResetPaperSize"));
}

// The reset flag is used up by the first call: it turns ShowsLegacyFiles off and clears itself. A
// choice made afterwards must survive the second call.
TEST_F(AppShell, MigrateStateResetRunsOnce) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setBoolForKey(true, "ShouldResetMigrateState");
  defaults->setBoolForKey(false, "MigrateDocumentsIfNeeded");
  SVAppDelegate::configureUserDefaults();
  EXPECT_FALSE(defaults->boolForKey("ShowsLegacyFiles"));
  EXPECT_FALSE(defaults->boolForKey("ShouldResetMigrateState"));
  defaults->setBoolForKey(true, "ShowsLegacyFiles");
  SVAppDelegate::configureUserDefaults();
  EXPECT_TRUE(defaults->boolForKey("ShowsLegacyFiles"));
}

// Asking also records the answer. The second question goes to a new delegate and still gets false,
// so the record lies in the defaults and not in the instance.
TEST_F(AppShell, FirstRunOfEachVersion) {
  EXPECT_TRUE(SVAppDelegate().isFirstRunForVersion());
  EXPECT_FALSE(SVAppDelegate().isFirstRunForVersion());
  // An update: only an older version's flag is stored.
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Clears the current version's flag without naming the version; rfind with position 0 matches
  // only keys that begin with the prefix.
  for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
    if (key.rfind("first_start_", 0) == 0) defaults->removeObjectForKey(key);
  }
  defaults->setBoolForKey(true, "first_start_0");
  EXPECT_TRUE(SVAppDelegate().isFirstRunForVersion());
}

TEST_F(AppShell, LaunchStepsRunInOrder) {
  ::setenv("SKANVO_DROPBOX_APPKEY", "abcdefghijklmno", 1);
  ::setenv("SKANVO_GOOGLEDRIVE_CLIENTID", "123456789012-abcdefabcdefabcdefabcdefabcdefabcd.apps.googleusercontent.com", 1);
  ::setenv("SKANVO_ADCONVERSION_CONVERSIONID", "123456789", 1);
  ::setenv("SKANVO_ADCONVERSION_LABEL", "label_label_label_1", 1);
  // Needed before the passcode matters: otherwise the launch would clear it and no lock would
  // appear at the end.
  markInstallation();
  setPasscode("2468");
  auto client = std::make_shared<ScriptedADClient>();
  client->answer = [](ADClient::Completion& done) { done(std::nullopt, NSError("x", ADClientErrorLimitAdTracking, "limited")); };
  ADClient::setSharedClient(client);

  // Built by hand instead of with launch(), because the client must know the delegate before the
  // launch asks it anything.
  auto delegate = std::make_shared<SVAppDelegate>();
  client->delegate = delegate;
  auto app = UIApplication::sharedApplication();
  app->setDelegate(delegate);
  ASSERT_TRUE(app->launchWithOptions({}));
  MainRunLoop::drainUntilIdle();
  ::unsetenv("SKANVO_DROPBOX_APPKEY");
  ::unsetenv("SKANVO_GOOGLEDRIVE_CLIENTID");
  ::unsetenv("SKANVO_ADCONVERSION_CONVERSIONID");
  ::unsetenv("SKANVO_ADCONVERSION_LABEL");

  // Appearance, cloud set-up, keyboard, analytics and the conversion come before attribution…
  EXPECT_EQ(UINavigationBar::appearance().barStyle(), UIBarStyleBlack);
  // The environment variables are already unset here, so these values must have been taken up
  // earlier.
  auto& cloud = HXCloudAuthManager::sharedInstance();
  ASSERT_TRUE(cloud.dropboxInfo());
  EXPECT_EQ(cloud.dropboxInfo()->appKey(), "abcdefghijklmno");
  // The redirect scheme is the client ID with its domain suffix moved to the front in reverse:
  // "123…abcd.apps.googleusercontent.com" gives "com.googleusercontent.apps.123…abcd".
  EXPECT_EQ(cloud.googleDriveInfo()->redirectURL().absoluteString(),
            "com.googleusercontent.apps.123456789012-abcdefabcdefabcdefabcdefabcdefabcd:/oauthredirect");
  EXPECT_TRUE(SVKeyboardManager::sharedManager().toolbarPreviousNextAllowedClasses().count("UIScrollView"));
  EXPECT_TRUE(client->askedAfterAnalytics);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey("SKAdConversionReported.123456789"));
  // …which comes before the lock.
  ASSERT_TRUE(client->lockShowingWhenAsked.has_value());
  // The sample taken during the attribution question says no lock, while the next line finds one
  // after the launch; together they prove the order.
  EXPECT_FALSE(*client->lockShowingWhenAsked);
  EXPECT_EQ(delegate->isShowingLock(), true);
  EXPECT_NE(lockScreen(*delegate), nullptr);
}

// The action is accepted while the app is locked, parked in the delegate, and carried out once the
// right passcode is entered.
TEST_F(AppShell, QuickActionWaitsForTheUnlock) {
  markInstallation();
  setPasscode("2468");
  auto item = std::make_shared<UIApplicationShortcutItem>(kSVShortcutOpenCamera, "Scan");
  auto delegate = launch({{UIApplicationLaunchOptionsShortcutItemKey, item}});
  auto lock = lockScreen(*delegate);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->state(), HXShortPasswordStateVerify);
  EXPECT_TRUE(lock->noCancelButton());

  std::optional<bool> answered;
  // The item is delivered a second time, apart from the launch options. The handler hears true at
  // once, although the scanner cannot open yet.
  UIApplication::sharedApplication()->handleShortcutItem(*item, [&](bool ok) { answered = ok; });
  EXPECT_EQ(answered, true);
  EXPECT_EQ(delegate->shortcutItemType(), kSVShortcutOpenCamera);

  EXPECT_FALSE(lock->enterPassword("1111"));
  EXPECT_EQ(lock->noteLabel()->text(), "Failed password attempt");
  MainRunLoop::drainUntilIdle();
  // The same lock object is still on top, so a wrong passcode neither dismisses it nor presents a
  // new one.
  EXPECT_EQ(lockScreen(*delegate), lock);

  EXPECT_TRUE(lock->enterPassword("2468"));
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(delegate->isShowingLock(), false);
  auto scanner = presentedScanner(*delegate);
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(scanner->settings.sourceType, 0);
  // The parked type is emptied once used, so a later unlock does not open the scanner again.
  EXPECT_EQ(delegate->shortcutItemType(), "");
}

TEST_F(AppShell, FreshInstallationClearsAnOldPasscodeButALostDefaultsFileDoesNot) {
  setPasscode("2468");  // left by an earlier installation: no installation item yet
  auto first = launch();
  EXPECT_EQ(storedPasscode(), std::nullopt);
  EXPECT_EQ(lockScreen(*first), nullptr);
  // The launch switches the flag off after clearing, but that record is lost with the defaults
  // file, which the second half relies on.
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("ClearPassword"));

  // The user sets a passcode; then the defaults file is deleted ("ClearPassword" reads YES again).
  setPasscode("1357");
  // Deleting the file is not enough, as the loaded defaults live in memory: they are dropped as
  // well, and the initializer then registers the initial values again.
  fs::remove(NSUserDefaults::standardUserDefaults()->filePath());
  NSUserDefaults::resetStandardUserDefaults();
  SVAppDelegate::runClassInitializer();
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey("ClearPassword"));
  auto second = launch();
  // The flag reads true before both launches, yet this passcode stays. What differs is the
  // installation item in the keychain, which this test never writes itself.
  EXPECT_EQ(storedPasscode(), "1357");
  EXPECT_NE(lockScreen(*second), nullptr);
}

// The setting opens the scanner when nothing else is asked for; a launch that brings a file must
// show the browser and import instead.
TEST_F(AppShell, OpenToCameraOnlyForAPlainLaunch) {
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "OpenToCamera");
  auto plain = launch();
  auto scanner = presentedScanner(*plain);
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(scanner->settings.sourceType, 0);

  auto file = home.scratch() / "Letter.skv";
  writeZip(file, {{"Letter.skanvo/index.json", "{\"pages\":[]}"}});
  URL url = URL::fileURLWithPath(file.string());
  auto forFile = launch({{UIApplicationLaunchOptionsURLKey, url}});
  EXPECT_EQ(presentedScanner(*forFile), nullptr);
  // The launch options only announce the URL; the file is handed over here. True means the import
  // was accepted, so the test waits for it to end before looking for the document.
  EXPECT_TRUE(UIApplication::sharedApplication()->handleOpenURLOptions(url, {}));
  auto importing = forFile->rootDocumentController();
  ASSERT_TRUE(importing);
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return !importing->isImporting(); }, 60)) << "the import runs in the background";
  EXPECT_TRUE(fs::exists(fs::path(CloudManager::sharedManager().documentsDirectoryURL().path()) / "Letter.skanvo" / "index.json"));
}

// Checks both stages of opening: the immediate answer for each URL, and the documents and the
// error that remain when the background imports are done.
TEST_F(AppShell, OpenURLRouting) {
  ::setenv("SKANVO_DROPBOX_APPKEY", "abcdefghijklmno", 1);
  auto delegate = launch();
  ::unsetenv("SKANVO_DROPBOX_APPKEY");
  auto scratch = home.scratch();
  writeZip(scratch / "One.skv", {{"One.skanvo/index.json", "{\"pages\":[]}"}, {"One.skanvo/Images/Enhanced/", ""}});
  // A backup holds single-document archives.
  writeZip(scratch / "A.skv", {{"A.skanvo/index.json", "{\"pages\":[]}"}});
  // This backup contains One again, which the first case has already imported, so the import has
  // to find a second name for it.
  writeZip(scratch / "All.bskv", {{"A.skv", fileBytes(scratch / "A.skv")}, {"One.skv", fileBytes(scratch / "One.skv")}});
  // The second entry climbs out of the target folder with "../../". It makes the whole archive
  // refused, including the harmless Fine.skanvo before it.
  writeZip(scratch / "Evil.skv", {{"Fine.skanvo/index.json", "{\"pages\":[]}"}, {"../../Evil.skanvo/index.json", "{\"pages\":[]}"}});
  std::ofstream(scratch / "report.pdf") << "%PDF";

  std::vector<PlistDictionary> auth;
  // Registered before the cases run, so any sign-in notification they cause is caught, whoever
  // sends it.
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                   [&](const NSNotification& n) { auth.push_back(n.userInfo); });
  struct Case {
    std::string url;
    bool answer;
  } cases[] = {
      {URL::fileURLWithPath((scratch / "One.skv").string()).absoluteString(), true},
      {URL::fileURLWithPath((scratch / "All.bskv").string()).absoluteString(), true},
      // A missing file is refused at once; a refused archive is found by the import, which
      // keeps nothing of it and leaves its reason for the caller (below).
      {URL::fileURLWithPath((scratch / "Missing.skv").string()).absoluteString(), false},
      {URL::fileURLWithPath((scratch / "Evil.skv").string()).absoluteString(), true},
      {URL::fileURLWithPath((scratch / "report.pdf").string()).absoluteString(), false},
      {"db-abcdefghijklmno://2/cancel", false},
  };
  // The order matters for the names checked below: One.skv comes before the backup that repeats
  // it.
  for (const auto& c : cases) {
    EXPECT_EQ(delegate->applicationOpenURLOptions(*UIApplication::sharedApplication(), *URL::URLWithString(c.url), {}),
              c.answer)
        << c.url;
  }
  auto browser = delegate->rootDocumentController();
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return !browser->isImporting(); }, 60)) << "the imports run in the background";
  // The refused archive was answered with true, so its failure can be seen only here, after the
  // import has ended.
  ASSERT_TRUE(delegate->lastOpenError());
  EXPECT_NE(delegate->lastOpenError()->message.find("Evil.skv"), std::string::npos) << delegate->lastOpenError()->message;
  std::vector<std::string> names;
  // Names are sorted before the comparison, so the browser's own order does not matter to this
  // test.
  for (const auto& url : browser->documentURLs()) names.push_back(url.lastPathComponent());
  std::sort(names.begin(), names.end());
  // A comes from the backup, One from the single file and "One (2)" from the backup's copy. Fine
  // is missing because its archive was refused as a whole.
  EXPECT_EQ(names, (std::vector<std::string>{"A.skanvo", "One (2).skanvo", "One.skanvo"}));
  // A file written outside the documents folder would not show up among the browser's documents,
  // so the disk is checked directly.
  EXPECT_FALSE(fs::exists(home.home() / "Evil.skanvo"));
  EXPECT_FALSE(fs::exists(home.home() / "Library" / "Evil.skanvo"));
  // A URL in the Dropbox app's old scheme is no redirect of a sign-in under way: ignored.
  EXPECT_TRUE(auth.empty());
}

// Runs the actions one after another on one delegate, so the second must bring up its own scanner
// although the first was already shown.
TEST_F(AppShell, QuickActions) {
  auto delegate = launch();
  struct Case {
    const char* type;
    bool ok;
    // Compared only when the action succeeds; the -1 of the unknown type is never looked at.
    int source;
  } cases[] = {{kSVShortcutOpenAlbum, true, 2}, {kSVShortcutOpenCamera, true, 0}, {"com.halvorix.other", false, -1}};
  for (const auto& c : cases) {
    std::optional<bool> answered;
    delegate->shortcutWrapperCompletion(c.type, [&](bool ok) { answered = ok; });
    MainRunLoop::drainUntilIdle();
    EXPECT_EQ(answered, c.ok) << c.type;
    auto scanner = presentedScanner(*delegate);
    if (c.ok) {
      ASSERT_NE(scanner, nullptr) << c.type;
      EXPECT_EQ(scanner->settings.sourceType, c.source);
    }
  }
  // Without a scanner screen the action fails instead of waiting forever.
  SVRootDocumentController::setScannerControllerFactory(nullptr);
  std::optional<bool> answered;
  delegate->shortcutWrapperCompletion(kSVShortcutOpenAlbum, [&](bool ok) { answered = ok; });
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(answered, false);
}

// Each request fails with a general error, which the delegate retries until the limit. Equality
// catches both a retry that never ends and one that gives up early.
TEST_F(AppShell, AttributionRetriesStopAfterAFixedNumber) {
  auto clock = std::make_shared<FakeDispatchClock>();
  // Installed before the launch, so that the delays it schedules wait for the fake clock and not
  // for real time.
  DispatchClock::setShared(clock);
  auto client = std::make_shared<ScriptedADClient>();
  client->answer = [](ADClient::Completion& done) { done(std::nullopt, NSError("x", ADClientErrorUnknown, "offline")); };
  ADClient::setSharedClient(client);
  auto delegate = launch();
  // Goes forward in small steps, 60 seconds in all, and drains after each, so a failed request can
  // schedule its next attempt before time moves on.
  for (int i = 0; i < 20; ++i) {
    clock->advance(3);
    MainRunLoop::drainUntilIdle();
  }
  EXPECT_EQ(client->requests, kSVMaxAttributionAttempts);
  // Each failed attempt is recorded once. SetUp resets analytics, so errors of other tests do not
  // count here.
  EXPECT_EQ(SKAnalytics::sharedInstance().recordedErrors().size(), size_t(kSVMaxAttributionAttempts));
}

// Traces a reply into analytics: the outer key becomes the version property, and the inner entries
// become properties with adapted names and shortened values.
TEST_F(AppShell, AttributionDetailsBecomeUserProperties) {
  auto clock = std::make_shared<FakeDispatchClock>();
  DispatchClock::setShared(clock);
  auto client = std::make_shared<ScriptedADClient>();
  std::string longValue(50, 'v');
  client->answer = [&](ADClient::Completion& done) {
    done(PlistDictionary{{"Version3.1", PlistDictionary{{"iad-campaign-name", longValue},
                                                       {"iad-a-key-that-is-thirty-chars", "x"},
                                                       {"iad-count", 3}}}},
         std::nullopt);
  };
  ADClient::setSharedClient(client);
  launch();
  clock->advance(3);
  MainRunLoop::drainUntilIdle();
  auto properties = SKAnalytics::sharedInstance().userProperties();
  EXPECT_EQ(properties["searchads_api_version"], PlistValue("Version3.1"));
  // Hyphens in the key turn into underscores, and the value of 50 characters is cut to 36.
  EXPECT_EQ(properties["iad_campaign_name"], PlistValue(std::string(36, 'v')));
  // The key has 30 characters and is cut to 24, which drops "-chars".
  EXPECT_EQ(properties["iad_a_key_that_is_thirty"], PlistValue("x"));
  // The value 3 is a number and not a string, so the entry is left out.
  EXPECT_TRUE(properties["iad_count"].isNull());
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(kSVAttributionDefaultsKey).isNull());
  // Stored details: no further request at the next start.
  launch();
  clock->advance(3);
  MainRunLoop::drainUntilIdle();
  // Still one request after a second launch and another three seconds: the stored details take the
  // place of asking again.
  EXPECT_EQ(client->requests, 1);
}

// Pushes one screen and presents another from it, so the pop has two things to undo: the
// presentation first, then the stack.
TEST_F(AppShell, NavigationPopsToRootAfterDismissingWhatTheTopPresents) {
  auto delegate = launch();
  auto navigation = delegate->rootNavigationController();
  navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
  MainRunLoop::drainUntilIdle();
  navigation->topViewController()->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false,
                                                                           nullptr);
  MainRunLoop::drainUntilIdle();
  bool done = false;
  navigation->popToRootViewControllerAnimatedCompletion(false, [&] { done = true; });
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  // With nothing left presented, the window's top controller is the navigation controller itself.
  EXPECT_EQ(delegate->window()->topPresentedViewController(), navigation);
}

// Runs the built program as a separate process, so no state of the test process reaches it except
// through the environment.
TEST(SkanvoProgram, StartsUpAndStopsCleanly) {
  fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  // The variables point the program at the temporary folders, and /bin/false as opener makes sure
  // no browser starts. Single quotes keep paths with spaces in one piece.
  std::string command = "SKANVO_HOME='" + home.home().string() + "' XDG_CONFIG_HOME='" +
                        (home.scratch() / "config").string() + "' SKANVO_URL_OPENER=/bin/false '" + program.string() +
                        "' 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // Called after the output has been read to its end; it waits for the program and returns a wait
  // status, from which WEXITSTATUS takes the exit code.
  int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("Skanvo started: 0 document(s)"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(home.home() / "Library" / "Preferences"));
}

// The model is built on first use and then handed out again; setting it to null makes the next
// call build a new one.
TEST(AppShellLegacyStore, TheDelegateHoldsOneStoreStackRebuiltAfterItIsDropped) {
  TempHome home;
  auto delegate = std::make_shared<SVAppDelegate>();
  auto model = delegate->managedObjectModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(delegate->managedObjectModel(), model);
  delegate->setManagedObjectModel(nullptr);
  EXPECT_TRUE(delegate->managedObjectModel());
  // The local variable still holds the old model, so its address cannot be reused and different
  // pointers really mean a new object.
  EXPECT_NE(delegate->managedObjectModel(), model);
}
