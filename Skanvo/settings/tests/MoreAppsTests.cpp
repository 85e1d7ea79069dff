// The more-apps screen against loopback fakes of the maker's app-list service ("/apps":
// {"apps": [store identifiers]}, or {"error_code": …}) and the store lookup service ("/lookup?id=
// &country=&lang=": {"resultCount": n, "results": [record]}).
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "HXCommon/HXCommonHelper.h"
#include "Skanvo/settings/HXURLImageView.h"
#include "Skanvo/settings/SVMoreAppsController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"
#include "platform/locale/NSLocale.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Fields not set here, such as the delay, keep their defaults; a caller that wants a slow answer
// sets delaySeconds on the result.
SKLoopbackHTTPServer::Response reply(int status, std::string body) {
  SKLoopbackHTTPServer::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// Both arguments go into the JSON unescaped, so they must hold no quotes or backslashes. The \n
// inside the raw string reaches the client as a JSON escape and becomes a real line break only
// when parsed, which is what the description check expects.
std::string record(const std::string& name, const std::string& link) {
  return R"({"resultCount":1,"results":[{"trackName":")" + name + R"(","description":"Line one\nLine two",)"
         R"("artworkUrl100":"http://127.0.0.1:1/icon.png","trackViewUrl":")" + link + R"("}]})";
}

// Each test changes the fake's answers, pushes a screen and waits for it to settle before it looks
// at rows, alerts or the requests the server received. The handlers read list, lookups and
// lookupDelay at the time of the request, so a change made between two appearances shows in the
// second one.
class SVMoreApps : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SKANVO_URL_OPENER", "/bin/true", 1);
    // The log belongs to the shared application, so addresses opened by an earlier test would
    // otherwise count in the size checks.
    UIApplication::sharedApplication()->clearOpenURLLog();
    // Language and region differ here, so the lookup's lang=de and country=AT cannot be mixed up
    // unnoticed.
    NSLocale::setCurrentLocaleIdentifierForTesting("de_AT.UTF-8");
    // The answer is copied while the lock is held, so a test that changes the list under the same
    // lock cannot disturb an answer being built.
    server.on("GET", "/apps", [this](const SKLoopbackHTTPServer::Request&) {
      std::lock_guard lock(mutex);
      return list;
    });
    server.on("GET", "/lookup", [this](const SKLoopbackHTTPServer::Request& request) {
      std::lock_guard lock(mutex);
      auto found = lookups.find(request.parameter("id").value_or(""));
      // An identifier without an entry in lookups gets a valid answer with zero results, not an
      // HTTP error; an entry replaces just the body.
      auto response = reply(200, R"({"resultCount":0,"results":[]})");
      if (found != lookups.end()) response.body = found->second;
      response.delaySeconds = lookupDelay;
      return response;
    });
    ASSERT_TRUE(server.start());
    // Both services are served by the one fake and differ by path alone, so requests for lists and
    // lookups land in the same record of received requests.
    SKConfig::setValueForKey("moreApps.appRelayBaseURL", server.URLForPath("/").absoluteString());
    SKConfig::setValueForKey("moreApps.lookupBaseURL", server.URLForPath("/").absoluteString());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window->setRootViewController(nullptr);
    // The fetch flag is shared by all instances of the screen. If it were still up when the next
    // test began, that test's screen would start no fetch on appearing.
    MainRunLoop::runUntil([] { return !SVMoreAppsController::isFetchRunning(); }, 30);
    MainRunLoop::drainUntilIdle(1);
    // The settings outlive the fixture, so they are cleared before the server they point to is
    // destroyed.
    SKConfig::setValueForKey("moreApps.appRelayBaseURL", std::nullopt);
    SKConfig::setValueForKey("moreApps.lookupBaseURL", std::nullopt);
    NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    ::unsetenv("SKANVO_URL_OPENER");
  }
  // The screen's own identifier, 100, is also in the default list, so a screen that failed to
  // leave itself out would show up in the lookups.
  SVMoreAppsControllerPtr make() {
    auto screen = std::make_shared<SVMoreAppsController>(UITableViewStylePlain);
    screen->setAppID("100");
    return screen;
  }
  // Pushed as the settings screen's row pushes it; waits for the list and all its lookups.
  void open() {
    apps = make();
    navigation->pushViewControllerAnimated(apps, false);
    settle();
  }
  // Needs apps to be set. A timeout here ends settle alone: the failure is recorded, but the
  // calling test goes on.
  void settle() {
    // Both conditions are needed: the fetch flag drops once the list has arrived, while the
    // lookups it started may still be pending on the instance.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return !SVMoreAppsController::isFetchRunning() && apps->pendingLookups() == 0; }, 30));
    MainRunLoop::drainUntilIdle(1);
  }
  // Asks the screen's own cell method for each row, so the result does not depend on which cells
  // the table is displaying.
  std::vector<std::string> rowNames() {
    std::vector<std::string> names;
    for (long row = 0; row < apps->tableView()->numberOfRowsInSection(0); ++row)
      names.push_back(apps->tableViewCellForRowAtIndexPath(*apps->tableView(), NSIndexPath::indexPathForRowInSection(row, 0))
                          ->textLabel()->text());
    return names;
  }
  // Sorted because the order in which lookups reach the server is not part of what is tested.
  // Repeats are kept, so an identifier looked up twice would fail the comparison, and a request
  // without an id appears as "?".
  std::vector<std::string> lookedUp() {
    std::vector<std::string> ids;
    for (const auto& r : server.receivedRequests())
      if (r.path == "/lookup") ids.push_back(r.parameter("id").value_or("?"));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Null when the topmost screen is something other than an alert, so the tests use it both to
  // find an alert and to show that there is none.
  std::shared_ptr<UIAlertController> alert() {
    return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
  }

  TempHome home;
  std::mutex mutex;  // guards what the fake answers
  SKLoopbackHTTPServer::Response list = reply(200, R"({"apps":["200","100","300"]})");
  // The names exercise the cut at the first | or +: "Scanner | Fax+" becomes "Scanner " with its
  // trailing space, and "Fax+Plus" becomes "Fax". App 300 has a plain http link for the test of
  // refused pages, and 100 has a record so that looking it up by mistake would add a row.
  std::map<std::string, std::string> lookups{{"200", record("Scanner | Fax+", "https://apps.example.com/app/200")},
                                             {"300", record("Fax+Plus", "http://apps.example.com/app/300")},
                                             {"100", record("Skanvo", "https://apps.example.com/app/100")}};
  // In seconds, applied to every lookup answer but not to the list.
  double lookupDelay = 0;
  // Declared after the mutex and the answers its handlers use, so it is destroyed before them.
  SKLoopbackHTTPServer server;
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  UINavigationControllerPtr navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
  SVMoreAppsControllerPtr apps;
};

TEST_F(SVMoreApps, LooksUpEveryOtherAppAndShowsItsRecord) {
  open();
  EXPECT_EQ(apps->title(), "More Apps");
  EXPECT_EQ(lookedUp(), (std::vector<std::string>{"200", "300"})) << "the app's own identifier is not looked up";
  for (const auto& r : server.receivedRequests()) {
    if (r.path != "/lookup") continue;
    EXPECT_EQ(r.parameter("country"), "AT");
    EXPECT_EQ(r.parameter("lang"), "de");
  }
  // Rows are compared as a sorted set, since lookups may be answered in any order.
  auto names = rowNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Fax", "Scanner "})) << "names end before the first | or +";
  auto cell = apps->tableViewCellForRowAtIndexPath(*apps->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  // The records share one description, so it does not matter which app landed in row 0.
  EXPECT_EQ(cell->detailTextLabel()->text(), "Line one\nLine two");
  EXPECT_EQ(cell->detailTextLabel()->numberOfLines(), 5);
  EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDisclosureIndicator);
  EXPECT_EQ(apps->tableViewHeightForRowAtIndexPath(*apps->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)), 80);
  // The label is reached through the class, not the instance, so it is checked by whether it still
  // sits in a view.
  EXPECT_EQ(SVMoreAppsController::loadingLabel()->superview(), nullptr) << "the loading label is gone";
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(SVMoreApps, OnlyHttpsStorePagesAreOpened) {
  open();
  // Finds the row by name because its position depends on which lookup was answered first. An
  // unknown name gives the row count, one past the last row.
  auto rowOf = [&](const std::string& name) {
    auto names = rowNames();
    return static_cast<long>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  auto application = UIApplication::sharedApplication();
  apps->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(rowOf("Scanner "), 0));
  MainRunLoop::drainUntilIdle(1);
  // Must stop the test on failure, because the next line reads the first entry.
  ASSERT_EQ(application->openURLLog().size(), 1u);
  EXPECT_EQ(application->openURLLog()[0].url.absoluteString(), "https://apps.example.com/app/200");
  EXPECT_EQ(apps->tableView()->indexPathForSelectedRow(), std::nullopt);

  // App 300's link is http, so the log stays at the one entry from the first tap and an alert
  // appears instead.
  apps->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(rowOf("Fax"), 0));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(application->openURLLog().size(), 1u);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->title(), "Unable to Open Page");
}

TEST_F(SVMoreApps, AppearingAgainWhileTheListIsAwaitedStartsNothing) {
  {
    std::lock_guard lock(mutex);
    // Longer than the 0.1 seconds drained below, so the list is still awaited when the screen
    // appears a second time.
    list.delaySeconds = 0.5;
  }
  apps = make();
  navigation->pushViewControllerAnimated(apps, false);
  MainRunLoop::drainUntilIdle(0.1);
  ASSERT_TRUE(SVMoreAppsController::isFetchRunning());
  apps->viewWillAppear(false);
  // This instance has fetched nothing itself; it is held back by the flag the first one raised.
  make()->fetchApps();  // another instance shares the flag
  settle();
  EXPECT_EQ(server.requestCountForPath("/apps"), 1u);
  // The running fetch still delivers to the screen that began it: two rows, for 200 and 300.
  EXPECT_EQ(apps->apps().size(), 2u);
}

TEST_F(SVMoreApps, LookupsOfAnEarlierFetchAddNoRows) {
  // Keeps the first fetch's lookups on their way while the second one starts. Two fetches with two
  // lookups each make at most four answers, hence the final wait of 4 × 0.4 + 0.5 = 2.1 seconds.
  lookupDelay = 0.4;
  apps = make();
  navigation->pushViewControllerAnimated(apps, false);
  // The list has come and its lookups are on their way: a new appearance fetches again.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !SVMoreAppsController::isFetchRunning(); }, 10));
  // Without lookups still pending there would be no late answers, and the test would prove
  // nothing.
  ASSERT_GT(apps->pendingLookups(), 0);
  apps->viewWillAppear(false);
  settle();
  // Long enough for the first fetch's answers, arriving late, even when the server answers one
  // request at a time.
  MainRunLoop::runUntil([] { return false; }, 4 * lookupDelay + 0.5);
  EXPECT_EQ(server.requestCountForPath("/apps"), 2u);
  // Four rows here would mean that the late answers of the first fetch had been added to those of
  // the second.
  EXPECT_EQ(apps->apps().size(), 2u);
}

TEST_F(SVMoreApps, AListWithoutAppsIsAnEmptyScreenWithoutAlert) {
  // A missing key, an empty array and a value of the wrong type are all read as "no apps", unlike
  // the answers in the failed-list test below, which raise an alert.
  for (const char* body : {R"({})", R"({"apps":[]})", R"({"apps":"none"})"}) {
    SCOPED_TRACE(body);
    list = reply(200, body);
    open();
    EXPECT_TRUE(apps->apps().empty());
    EXPECT_EQ(alert(), nullptr);
    // Takes the screen off the stack so that the next body is fetched by a new one.
    navigation->popToRootViewControllerAnimated(false);
  }
}

TEST_F(SVMoreApps, ALookupWithoutResultsGivesNoRow) {
  lookups["200"] = R"({"resultCount":0,"results":[]})";
  // Here the results key is missing altogether, not just empty.
  lookups["300"] = R"({"resultCount":0})";
  open();
  EXPECT_TRUE(apps->apps().empty());
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(SVMoreApps, AFailedListShowsTheStatusErrorAndKeepsTheRows) {
  struct Case {
    const char* what;
    SKLoopbackHTTPServer::Response response;
  } cases[] = {{"server error code", reply(200, R"({"error_code":"E42"})")},
               {"not an object", reply(200, R"(["200"])")},
               {"not JSON", reply(200, "<html/>")},
               {"HTTP error", reply(503, "busy")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case first loads one good row, so there is something to keep when the second fetch
    // fails.
    list = reply(200, R"({"apps":["200"]})");
    open();
    ASSERT_EQ(apps->apps().size(), 1u);
    list = c.response;
    // Stands for the screen coming back into view, which fetches the list again on the same
    // instance.
    apps->viewWillAppear(false);
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Status Error");
    EXPECT_EQ(alert()->message(), "Unable to get other apps at this time.");
    EXPECT_EQ(apps->apps().size(), 1u) << "the rows stay as they were";
    // The alert has to go before the next case, which looks for an alert of its own on top.
    ASSERT_TRUE(alert()->pressActionWithTitle("OK"));
    MainRunLoop::drainUntilIdle(1);
    navigation->popToRootViewControllerAnimated(false);
  }
}

TEST_F(SVMoreApps, RequestErrorsCarryTheScreensCodesAndTheAnswer) {
  struct Case {
    const char* what;
    std::optional<std::string> path;  // nullopt: no address
    std::string body;
    std::string domain;
    long code;
    // The number 7 is turned into text for the message; the failed-list test above covers an error
    // code that is already a string.
    std::string description;
    std::string response;
  } cases[] = {
      {"server error", "/e", R"({"error_code":7})", SVMoreAppsErrorDomain, SVMoreAppsErrorServer,
       "The following server error occured: 7", R"({"error_code":7})"},
      {"not an object", "/e", R"([1,2])", SVMoreAppsErrorDomain, SVMoreAppsErrorUnexpectedJSON,
       "Skanvo received unexpected JSON", "[1,2]"},
      {"no address", std::nullopt, "", SVMoreAppsErrorDomain, SVMoreAppsErrorMissingURL, "Missing url for request.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case; the case without an address registers it too but does not request
    // it.
    server.onReturn("GET", "/e", reply(200, c.body));
    std::optional<NSError> error;
    bool succeeded = false;
    SVMoreAppsController::getURLWithParametersSuccessFailure(
        c.path ? std::optional(server.URLForPath(*c.path).absoluteString()) : std::nullopt, std::nullopt,
        [&](const PlistDictionary&) { succeeded = true; }, [&](const NSError& e) { error = e; });
    // Waits for either callback, so a wrong success fails at once on the next line instead of
    // after ten seconds. It also keeps the locals that the callbacks write to alive until one of
    // them has run.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return error || succeeded; }, 10));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, c.domain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
    auto response = error->userInfo.find(kSVMoreAppsJSONResponseKey);
    // A missing response entry is read as empty text, so the case without an address passes with
    // the key absent or empty.
    EXPECT_EQ(response == error->userInfo.end() ? std::string() : response->second, c.response);
  }
}

}  // namespace

namespace {

TEST(URLImageView, ShowsThePictureAtItsAddressAndTellsTheDelegate) {
  SKLoopbackHTTPServer server;
  // Width and height differ, and the width of 3 is what the loaded picture is recognised by below.
  auto bitmap = *Bitmap::create(3, 2);
  auto png = *SKEncodePNG(*bitmap);
  server.onReturn("GET", "/icon.png", reply(200, std::string(png.begin(), png.end())));
  server.onReturn("GET", "/text", reply(200, "not a picture"));
  ASSERT_TRUE(server.start());
  struct Delegate : HXURLImageViewDelegate {
    int calls = 0;
    void hxURLImageViewDidReceiveImage(HXURLImageView&) override { ++calls; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto view = std::make_shared<HXURLImageView>(CGRectZero);
  view->setDelegate(delegate);
  // The order matters: the picture loads first, so each failing address after it also shows that
  // the old picture does not remain in the view.
  struct Case {
    std::string address;
    bool picture;
  } cases[] = {{server.URLForPath("/icon.png").absoluteString(), true},
               {server.URLForPath("/text").absoluteString(), false},
               {server.URLForPath("/missing").absoluteString(), false},
               {"not an address", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const int before = delegate->calls;
    view->setImageURL(c.address);
    EXPECT_EQ(view->imageURL(), c.address);
    // The delegate is told about failed loads as well, in spite of the callback's name. Waiting
    // for the count to rise by one is what marks the end of a load, with or without a picture.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return delegate->calls == before + 1; }, 10));
    EXPECT_EQ(view->image() != nullptr, c.picture);
    if (c.picture) {
      EXPECT_EQ(view->image()->size().width, 3);
    }
  }
}

}  // namespace
