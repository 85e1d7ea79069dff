// The FAQ screen against a loopback help server answering as the help server does (a JSON array
// of {"title", "url"}), and the web page screen it opens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HXCommon/HXCommonHelper.h"
#include "Skanvo/settings/HXFAQViewController.h"
#include "Skanvo/settings/SVWebViewController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

SKLoopbackHTTPServer::Response reply(int status, std::string body) {
  SKLoopbackHTTPServer::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// Four elements but three rows: the bare string is skipped and the extra "rank" is ignored. The
// http entry is still listed, as it is refused only when tapped.
constexpr const char* kThreeEntries = R"([
  {"title": "How do I scan?", "url": "https://help.example.com/scan", "rank": 1},
  {"title": "How do I fax?", "url": "https://help.example.com/fax"},
  "not an entry",
  {"title": "Old page", "url": "http://help.example.com/old"}
])";

class FAQScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // No browser starts from a test: the opener answers yes and does nothing.
    ::setenv("SKANVO_URL_OPENER", "/bin/true", 1);
    // The application object is shared, so its log could still hold entries of an earlier test.
    UIApplication::sharedApplication()->clearOpenURLLog();
    // The handler reads answer at each request, not now, so a test can change the reply while the
    // server is running.
    server.on("GET", "/faq", [this](const SKLoopbackHTTPServer::Request&) { return answer; });
    ASSERT_TRUE(server.start());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // Takes the screens out of the window and runs the queued main-queue work while the server and
    // the home still exist; the members are destroyed only after TearDown.
    window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(1);
    ::unsetenv("SKANVO_URL_OPENER");
  }
  // The FAQ pushed from the settings screen, its list read.
  void open(const std::optional<std::string>& address = std::nullopt) {
    faq = std::make_shared<HXFAQViewController>(UITableViewStyleGrouped);
    // No argument means the loopback server. An empty string is a value of its own and is passed
    // on, which the case without a configured address relies on.
    faq->setFaqURLString(address.value_or(server.URLForPath("/faq").absoluteString()));
    navigation->pushViewControllerAnimated(faq, false);
    waitForList();
  }
  void waitForList() {
    // Lets the appearance start the download first; otherwise isDownloading could still be false
    // and the wait below would end before anything was read.
    MainRunLoop::drainUntilIdle(1);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !faq->isDownloading(); }, 40));
    // Runs what the end of the download has put on the main queue, so that callers see the final
    // rows and alert.
    MainRunLoop::drainUntilIdle(1);
  }
  // Gives nullptr when the topmost screen is not an alert, so tests also use it to show that none
  // came up.
  std::shared_ptr<UIAlertController> alert() {
    return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
  }
  std::vector<std::string> rowTexts() {
    std::vector<std::string> texts;
    for (const auto& row : faq->faqs()) texts.push_back(row->text());
    return texts;
  }

  TempHome home;
  SKLoopbackHTTPServer server;
  SKLoopbackHTTPServer::Response answer = reply(200, kThreeEntries);
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  UIViewControllerPtr settings = std::make_shared<UIViewController>();
  UINavigationControllerPtr navigation = UINavigationController::initWithRootViewController(settings);
  HXFAQViewControllerPtr faq;
};

TEST_F(FAQScreen, ShowsOneRowPerEntryInOrderAndOpensTheTappedPage) {
  open();
  EXPECT_EQ(faq->title(), "FAQ");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"How do I scan?", "How do I fax?", "Old page"}));
  EXPECT_EQ(faq->tableView()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(faq->progressOverlay(), nullptr);
  EXPECT_EQ(alert(), nullptr);

  // Row 1 is the fax entry; a row other than the first shows that the tapped index chooses the
  // page.
  faq->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
  MainRunLoop::drainUntilIdle(1);
  auto page = std::dynamic_pointer_cast<SVWebViewController>(navigation->topViewController());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "How do I fax?");
  ASSERT_NE(page->webView(), nullptr);
  ASSERT_TRUE(page->webView()->url());
  EXPECT_EQ(page->webView()->url()->absoluteString(), "https://help.example.com/fax");
  // opened() has no value until the opener has answered, so the test waits for one before it
  // dereferences it below.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return page->webView()->opened().has_value(); }, 10));
  EXPECT_TRUE(*page->webView()->opened());
  EXPECT_EQ(faq->tableView()->indexPathForSelectedRow(), std::nullopt);

  // Back from the page: the filled list is kept, not read again.
  navigation->popViewControllerAnimated(false);
  MainRunLoop::drainUntilIdle(1);
  // Still the single request made by open(), although the list has appeared twice.
  EXPECT_EQ(server.requestCountForPath("/faq"), 1u);
  EXPECT_EQ(faq->faqs().size(), 3u);
}

TEST_F(FAQScreen, AnEntryThatIsNotHttpsIsRefused) {
  open();
  // Taken before the tap, so that only what the tap itself opens can change the count.
  const size_t opened = UIApplication::sharedApplication()->openURLLog().size();
  // Row 2 is "Old page", the entry whose address starts with http.
  faq->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(2, 0));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(navigation->topViewController(), faq);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), "Unable to Open Page");
  EXPECT_EQ(UIApplication::sharedApplication()->openURLLog().size(), opened);
}

TEST_F(FAQScreen, AnEmptyOrUnreadableListShowsNoAlertAndIsReadAgainAtTheNextAppearance) {
  for (const char* body : {"[]", "{\"title\": \"not a list\"}", "<html>maintenance</html>"}) {
    SCOPED_TRACE(body);
    answer = reply(200, body);
    // The server counts over the whole test, so the check uses the difference. Each body adds two
    // reads, one from open() and one from the return, so before is 0, then 2, then 4.
    const size_t before = server.requestCountForPath("/faq");
    open();
    EXPECT_TRUE(faq->faqs().empty());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(faq->progressOverlay(), nullptr);
    // Another screen over it and back again: read again.
    navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
    MainRunLoop::drainUntilIdle(1);
    navigation->popViewControllerAnimated(false);
    waitForList();
    EXPECT_EQ(server.requestCountForPath("/faq"), before + 2);
    // Drops this FAQ screen, so that the next body starts from the settings with a new one.
    navigation->popToRootViewControllerAnimated(false);
    MainRunLoop::drainUntilIdle(1);
  }
}

TEST_F(FAQScreen, AFailedReadAlertsAndOKGoesBackToSettings) {
  struct Case {
    const char* what;
    // A function and not a plain string, because its side effects, such as setting the 500 reply,
    // must happen in its own case just before the screen opens.
    std::function<std::optional<std::string>()> address;
  } cases[] = {
      {"server error", [&] {
         answer = reply(500, "oops");
         return std::optional<std::string>();
       }},
      {"nobody listening", [&] {
         // Starting a server yields a real loopback address; stopping it before the address is
         // used leaves nobody to accept the connection.
         SKLoopbackHTTPServer closed;
         EXPECT_TRUE(closed.start());
         std::string address = closed.URLForPath("/faq").absoluteString();
         closed.stop();
         return std::optional<std::string>(address);
       }},
      {"no address configured", [] { return std::optional<std::string>(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.address());
    // Held in a variable because alert() looks at the topmost screen anew each time and finds this
    // one no longer once OK has closed it.
    auto shown = alert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Download Error");
    EXPECT_EQ(shown->message(),
              "Unable to fetch tutorials from Skanvo servers.  Please check your internet connection and try again.");
    EXPECT_TRUE(faq->faqs().empty());
    EXPECT_EQ(faq->progressOverlay(), nullptr);
    ASSERT_TRUE(shown->pressActionWithTitle("OK"));
    MainRunLoop::drainUntilIdle(1);
    // Going back also puts the settings on top for the next case, which pushes its own FAQ screen.
    EXPECT_EQ(navigation->topViewController(), settings);
  }
}

TEST_F(FAQScreen, WithoutAnAddressTheConfiguredHelpServerIsRead) {
  // No address is set on the screen this time, so the configured one is its only way to the
  // loopback server.
  SKConfig::setValueForKey(kHXFAQServerConfigKey, server.URLForPath("/faq").absoluteString());
  faq = std::make_shared<HXFAQViewController>(UITableViewStyleGrouped);
  navigation->pushViewControllerAnimated(faq, false);
  waitForList();
  // Cleared before the checks, so the value is not left behind for later tests; the screen must
  // still report the address it read from.
  SKConfig::setValueForKey(kHXFAQServerConfigKey, std::nullopt);
  EXPECT_EQ(faq->faqURLString(), server.URLForPath("/faq").absoluteString());
  EXPECT_EQ(faq->faqs().size(), 3u);
}

TEST(WebPageScreen, ItsCancelItemClosesAModalPage) {
  TempHome home;
  ::setenv("SKANVO_URL_OPENER", "/bin/true", 1);
  auto window = std::make_shared<UIWindow>();
  auto root = std::make_shared<UIViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto page = std::make_shared<SVWebViewController>();
  page->setUrl(*URL::URLWithString("https://forms.example.com/suggest?key=abc"));
  page->setShowCancelButton(true);
  // The page sits inside a presented navigation controller, so its Cancel has to reach the root
  // that presented the container.
  auto navigation = UINavigationController::initWithRootViewController(page);
  root->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
  MainRunLoop::drainUntilIdle(1);
  ASSERT_EQ(page->webView()->url()->absoluteString(), "https://forms.example.com/suggest?key=abc");
  auto cancel = page->navigationItem().leftBarButtonItem();
  ASSERT_NE(cancel, nullptr);
  ASSERT_TRUE(cancel->simulateTap());
  // The dismissal is animated, so the presented screen need not be gone right after the tap.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !root->presentedViewController(); }, 5));
  MainRunLoop::drainUntilIdle(1);
  window->setRootViewController(nullptr);
  ::unsetenv("SKANVO_URL_OPENER");
}

}  // namespace
