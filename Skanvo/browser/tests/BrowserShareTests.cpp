// The browser's Action, fax and Wi-Fi items: what reaches the share engine, how documents of the
// older store are left out (and the user told), the backup screen, and a finished upload of
// several documents marking them shared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVLegacyStore.h"
#include "Skanvo/sharing/HXShareSelectController.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

namespace fs = std::filesystem;
using namespace browser_fixture;
using legacy_fixture::LegacyStoreBuilder;

// Drives a real browser controller by simulated taps and reads the outcome from the screens it
// presents, the sharing manager and the download server. A test that needs documents writes them
// before show() builds the browser and its window; share() then selects tiles by name and taps the
// Action item, and screen() and alert() find what was presented. The sharing manager is one object
// for the whole process, so its state carries over from one share to the next and TearDown starts
// a fresh share on it. Taps take effect through the main run loop, which is why the checks follow
// a drain.
class BrowserShare : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate = std::make_shared<SVAppDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
  }
  // The first drain lets running transitions end, so that the dismissal finds a settled screen.
  // The null checks cover a test that stopped before show(), and the dismissal covers one that
  // stopped with a screen still up.
  void TearDown() override {
    MainRunLoop::drainUntilIdle(2);
    if (browser && browser->presentedViewController()) browser->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(2);
    if (window) window->setRootViewController(nullptr);
    SVSharingManager::sharedManager()->beginShare();
  }
  // Two documents of the older store, "Old letter" and "Old bill", shown in the list.
  void olderDocuments() {
    LegacyStoreBuilder store(SVLegacyStore::storePath());
    // The image files and the store's records must agree: each document has its own folder, with
    // page "p1" and image "e" below it, and the records added afterwards use the same three names
    // and the same 40 by 60 size.
    const fs::path folder = AppHome::libraryDirectory() / "Store";
    for (const char* doc : {"d1", "d2"}) {
      legacy_fixture::writeFile(folder / doc / "p1" / "e" / "full.jpg", legacy_fixture::jpegBytes(40, 60, 200));
      legacy_fixture::writeFile(folder / doc / "p1" / "e" / "display.jpg", legacy_fixture::jpegBytes(10, 15));
    }
    auto first = store.document("Old letter", "d1", NSDate{1'600'000'000});
    store.page(first, 1, "p1", std::nullopt, legacy_fixture::img("e", 40, 60));
    auto second = store.document("Old bill", "d2", NSDate{1'500'000'000});
    store.page(second, 1, "p1", std::nullopt, legacy_fixture::img("e", 40, 60));
    // Set before show() builds the browser, so that the older documents are in the list that
    // share() searches by name.
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, kSVShowsLegacyFilesKey);
  }
  void show() {
    browser = makeBrowser(CGRectMake(0, 0, 375, 2000));
    window = std::make_shared<UIWindow>();
    window->setRootViewController(browser);
    window->makeKeyAndVisible();
  }
  // The position in fileList() doubles as the item number in section 1 of the collection view. An
  // unknown name gives -1, which share() does not check, so names passed to it must be in the
  // list.
  long rowOf(const std::string& name) const {
    for (size_t i = 0; i < browser->fileList().size(); ++i)
      if (browser->fileList()[i]->fileName() == name) return static_cast<long>(i);
    return -1;
  }
  // Edit mode, the named tiles selected, the Action item tapped.
  void share(const std::vector<std::string>& names) {
    browser->userClickedEdit();
    for (const auto& name : names) {
      const auto path = NSIndexPath::indexPathForItemInSection(rowOf(name), 1);
      browser->collectionView()->selectItemAtIndexPathAnimatedScrollPosition(path, false, UICollectionViewScrollPositionNone);
      // As in UIKit, selecting an item from code does not notify the delegate, so the call a real
      // tap would cause is made by hand.
      browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(), path);
    }
    // A failed ASSERT here leaves share() only, not the test, so callers check screen() or alert()
    // for null themselves.
    ASSERT_TRUE(browser->actionItem()->simulateTap());
    MainRunLoop::drainUntilIdle(2);
    // A tap while the last screen's dismissal still runs presents nothing, as on the phone; the
    // user taps again.
    if (!browser->presentedViewController()) {
      // An alert counts as a presented controller too, so a share that ends in a prompt does not
      // get this second tap.
      MainRunLoop::drainUntilIdle(2);
      ASSERT_TRUE(browser->actionItem()->simulateTap());
      MainRunLoop::drainUntilIdle(2);
    }
  }
  // Null when nothing is presented and also when the browser presents an alert directly, which is
  // how a test tells a prompt from the share screen.
  HXShareSelectControllerPtr screen() const {
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(browser->presentedViewController());
    return navigation ? std::dynamic_pointer_cast<HXShareSelectController>(navigation->viewControllers().front()) : nullptr;
  }
  // Follows the chain of presented controllers to the topmost one, so it finds an alert above the
  // share screen as well as one directly above the browser. Null if the topmost controller is
  // something else.
  UIAlertControllerPtr alert() const {
    UIViewControllerPtr c = browser;
    while (c->presentedViewController()) c = c->presentedViewController();
    return std::dynamic_pointer_cast<UIAlertController>(c);
  }

  // Declared first, so it is built before the other members and destroyed after them: the
  // temporary home outlasts the browser and the window.
  TempHome home;
  std::shared_ptr<SVAppDelegate> delegate;
  SVRootDocumentControllerPtr browser;
  std::shared_ptr<UIWindow> window;
  SVSharingManagerPtr engine = SVSharingManager::sharedManager();
};

// Runs four shares on one browser. share() begins by entering edit mode, so userClickedDone() has
// to leave it between the rounds.
TEST_F(BrowserShare, TheSelectionReachesTheEngineWithoutOlderDocuments) {
  olderDocuments();
  const URL a = makePackage({"Alpha"}, home.scratch());
  const URL b = makePackage({"Beta"}, home.scratch());
  show();

  share({"Alpha"});
  ASSERT_NE(screen(), nullptr);
  // A single package travels as fileURL() with files() empty; the round with two packages below
  // has it the other way round.
  EXPECT_EQ(engine->fileURL(), a);
  EXPECT_FALSE(engine->files());
  EXPECT_EQ(engine->activeController(), browser);
  EXPECT_EQ(engine->buttonItem(), browser->actionItem());
  EXPECT_TRUE(screen()->showFax());
  EXPECT_EQ(screen()->delegate().lock(), engine);
  ASSERT_TRUE(browser->actionItem()->simulateTap()) << "a second tap closes the screen";
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(browser->presentedViewController(), nullptr);
  browser->userClickedDone();

  // Three entries, one older: the two packages, then the user is told of the one left out.
  share({"Alpha", "Old letter", "Beta"});
  ASSERT_NE(screen(), nullptr);
  EXPECT_FALSE(engine->fileURL()) << "nothing of the share before";
  ASSERT_TRUE(engine->files());
  // Compared as a set, because the order of the packages is not part of what is checked.
  std::set<std::string> shared;
  for (const auto& url : *engine->files()) shared.insert(url.path());
  EXPECT_EQ(shared, (std::set<std::string>{a.path(), b.path()}));
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), std::optional<std::string>("Legacy Format Found"));
  // Three tiles were selected and two are packages, so the count of those left out is 3 - 2 = 1.
  EXPECT_EQ(alert()->message(), std::optional<std::string>(
                                    "1 of 3 files will not be shared because they are in a legacy format.  Please update them to share."));
  // The alert lies above the share screen, so it is closed first and the share screen after it.
  alert()->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);
  browser->dismissViewControllerAnimatedCompletion(false, nullptr);
  MainRunLoop::drainUntilIdle(1);
  browser->userClickedDone();

  // Only older entries: the update prompt, no share screen.
  share({"Old letter", "Old bill"});
  EXPECT_EQ(screen(), nullptr);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->message(),
            std::optional<std::string>("The selected files were created with a previous version of Skanvo.  Update format to share."));
  EXPECT_EQ(alert()->actions().size(), 1u) << "only OK";
  alert()->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);
  browser->userClickedDone();
  // One older document is offered an update on the spot, while two together got only OK.
  share({"Old letter"});
  EXPECT_EQ(screen(), nullptr);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->actions().size(), 2u) << "Later and Update now";
  alert()->pressActionWithTitle("Later");
}

TEST_F(BrowserShare, BackupScreenAndFinishedUploads) {
  const URL a = makePackage({"Alpha"}, home.scratch());
  const URL b = makePackage({"Beta"}, home.scratch());
  show();
  // No tile is selected, yet both packages reach the engine: the backup takes its files from the
  // list. The rectangle's x of 1 is looked for again in openInSourceFrame().
  browser->settingsControllerWantsToExportBackupWithSourceRectAndSourceView(browser, CGRectMake(1, 2, 3, 4), nullptr);
  MainRunLoop::drainUntilIdle(2);
  ASSERT_NE(screen(), nullptr);
  EXPECT_EQ(screen()->title(), std::optional<std::string>("Backup Options"));
  ASSERT_EQ(screen()->sections().size(), 1u);
  EXPECT_EQ(screen()->sections()[0]->items().size(), 2u);
  EXPECT_TRUE(engine->isBackupExport());
  EXPECT_EQ(engine->files()->size(), 2u);
  EXPECT_EQ(engine->openInSourceFrame().origin.x, 1);

  // A finished upload of several documents marks each shared; of one, nothing.
  browser->sharingManagerUploadDidFinish(*engine);
  MainRunLoop::drainUntilIdle(2);
  for (const auto& entry : browser->fileList()) EXPECT_TRUE(entry->isShared()) << entry->fileName();
}

TEST_F(BrowserShare, FaxAndWifiItemsSayWhatIsThere) {
  show();
  ASSERT_TRUE(browser->faxItem()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  auto info = std::dynamic_pointer_cast<SVFaxInfoViewController>(browser->presentedViewController());
  ASSERT_NE(info, nullptr) << "without the fax app its information screen shows";
  EXPECT_EQ(info->modalPresentationStyle(), UIModalPresentationFullScreen);
  info->loadViewIfNeeded();
  EXPECT_EQ(info->info3Label()->text(), "Faxing scans from Skanvo Scanner will open Skanvo Fax automatically.");
  info->userClickedInstallFax();  // no store on this machine: said so
  MainRunLoop::drainUntilIdle(2);
  info->userClickedDismiss();
  MainRunLoop::drainUntilIdle(1);
  // Compared with info and not with null, so another controller may be up as long as this one is
  // gone.
  EXPECT_EQ(browser->presentedViewController() == info, false);

  // The Wi-Fi item starts the download server and tells where to browse to; Done stops it.
  const auto& server = browser->httpServer();
  server->setListenAddress("127.0.0.1");
  // Port 0 lets the system choose a free port, so the test cannot collide with a port in use;
  // port() must then report the real number. Both settings are made before the tap that starts the
  // server.
  server->setListenPort(0);
  // Listed as the app becomes active, long before a user's tap.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return server->addresses().has_value(); }, 5));
  ASSERT_TRUE(browser->wifiItem()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(server->isRunning());
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(alert()->title(), std::optional<std::string>(server->title_info()));
  EXPECT_TRUE(browser->enableWifi());
  alert()->pressActionAtIndex(0);
  MainRunLoop::drainUntilIdle(1);
  EXPECT_FALSE(server->isRunning());
  EXPECT_FALSE(browser->enableWifi());

  // A port another program holds: the item says why nothing serves.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind() picks a free port. getsockname() then tells which one, and
  // listen() keeps it occupied while the server tries to start on it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // sin_port is in network byte order, while the server takes a plain number.
  server->setListenPort(ntohs(address.sin_port));
  ASSERT_TRUE(browser->wifiItem()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  ASSERT_NE(alert(), nullptr);
  EXPECT_NE(alert()->message().value_or("").find("is in use by another program"), std::string::npos);
  // A failed start leaves the same state as a stopped server, with the Wi-Fi switch back off.
  EXPECT_FALSE(server->isRunning());
  EXPECT_FALSE(browser->enableWifi());
  alert()->pressActionAtIndex(0);
  ::close(holder);
}

}  // namespace
