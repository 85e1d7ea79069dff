/*
 * Tests the list of other apps against an HTTP server on the local machine, so requests, delays
 * and failures are real but under the test's control. A fetch first asks /apps for ids and then
 * /lookup once for each remaining id, and rows appear as those answers come in. One busy flag for
 * the whole process lets a single list request run at a time, so a test must not leave one behind.
 * To show that nothing more happens, the tests run the loop for a fixed time with a condition that
 * stays false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "HXCommon/HXMoreAppsController.h"
#include "HXScreenFixture.h"
#include "platform/locale/NSLocale.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIRefreshControl.h"

namespace {

using Request = SKLoopbackHTTPServer::Request;
using Response = SKLoopbackHTTPServer::Response;

// The name holds both a bar and a plus, so the shortened title can be checked: id B gives "App B |
// Scanner+PDF". The id is pasted into the JSON unescaped and must not contain quotes or
// backslashes.
std::string record(const std::string& id) {
  return R"({"trackName":"App )" + id + R"( | Scanner+PDF","description":"About )" + id +
         R"(","artworkUrl100":"http://127.0.0.1:1/none.png","trackViewUrl":"https://apps.example/)" + id + R"("})";
}

class MoreApps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running before its address is read, and the addresses have to be
    // configured before the controller uses them.
    ASSERT_TRUE(server.start().ok());
    std::string base = server.URLForPath("").absoluteString();
    screen.configure("SKANVO_MOREAPPS_APPRELAYBASEURL", base);
    screen.configure("SKANVO_MOREAPPS_LOOKUPBASEURL", base);
    screen.configure("SKANVO_URL_OPENER", "/bin/true");
    NSLocale::setCurrentLocaleIdentifierForTesting("en_US");
    // The controller's own id, which the list must leave out.
    controller->setAppID("A");
    controller->loadViewIfNeeded();
  }
  void TearDown() override {
    // Leave no fetch running for the next test (the busy flag is process-wide).
    HXScreenFixture::runUntil([] { return false; }, 0.3);
    // The locale override is shared by the process too; an empty value removes it.
    NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
  }

  // Calling this again replaces the earlier answer, which lets a test turn a working list into a
  // failing one.
  void listReturns(const std::string& body, int status = 200) {
    server.onReturn("GET", "/apps", {status, body, "application/json", {}, 0});
  }
  // Lookups answer the record of the asked id, after `delay`; ids in `empty` find nothing.
  void lookupsAnswer(double delay = 0, std::set<std::string> empty = {}, int status = 200) {
    // Captured by copy because the handler runs long after this function has returned and its
    // parameters are gone.
    server.on("GET", "/lookup", [=](const Request& request) {
      std::string id = request.parameter("id").value_or("");
      Response response;
      response.status = status;
      response.delaySeconds = delay;
      response.body = empty.count(id) ? R"({"resultCount":0,"results":[]})"
                                      : R"({"resultCount":1,"results":[)" + record(id) + "]}";
      return response;
    });
  }
  // Asks the data source directly, so the count does not depend on when the table last reloaded.
  long rows() { return controller->tableViewNumberOfRowsInSection(*controller->tableView(), 0); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // The list can be absent altogether, for instance after a memory warning; that reads as no
    // names.
    if (controller->apps()) {
      for (const auto& app : *controller->apps()) out.push_back(*app["trackName"].asString());
    }
    return out;
  }

  // Members are destroyed in reverse order, so the controller goes before the screen and the
  // server it talks to.
  SKLoopbackHTTPServer server;
  HXScreenFixture screen;
  HXMoreAppsControllerPtr controller = std::make_shared<HXMoreAppsController>();
};

TEST_F(MoreApps, ListLeavesOutTheAppItselfAndLooksUpEachOtherAppOnce) {
  // "A" is the app itself, the second "B" is a repeat and 42 is a number used as the id "42". That
  // leaves three lookups, and as "C" finds nothing, two rows.
  listReturns(R"({"apps":["A","B","B",42,"C"]})");
  lookupsAnswer(0, {"C"});
  EXPECT_EQ(controller->title(), "More Apps");
  // The spinner is there as soon as the view has loaded, before a fetch begins.
  auto& subviews = controller->view()->subviews();
  EXPECT_TRUE(std::any_of(subviews.begin(), subviews.end(),
                          [](const UIViewPtr& v) { return std::dynamic_pointer_cast<UIActivityIndicatorView>(v) != nullptr; }));
  controller->fetchApps();
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return server.requestCountForPath("/lookup") == 3 && rows() == 2; }));
  // Extra time in which a surplus lookup or row would show itself.
  HXScreenFixture::runUntil([] { return false; }, 0.2);
  EXPECT_EQ(rows(), 2);
  // A multiset keeps repeats, so asking for "B" twice would not go unnoticed.
  std::multiset<std::string> asked;
  for (const auto& request : server.receivedRequests()) {
    if (request.path != "/lookup") continue;
    asked.insert(request.parameter("id").value_or(""));
    // Country and language come from the en_US locale set up by the fixture.
    EXPECT_EQ(request.parameter("country"), "US");
    EXPECT_EQ(request.parameter("lang"), "en");
  }
  EXPECT_EQ(asked, (std::multiset<std::string>{"42", "B", "C"}));
  EXPECT_TRUE(screen.alerts().empty());
  for (const auto& v : controller->view()->subviews()) {
    EXPECT_FALSE(std::dynamic_pointer_cast<UIActivityIndicatorView>(v)) << "spinner still shown";
  }

  auto cell = controller->tableViewCellForRowAtIndexPath(*controller->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  EXPECT_EQ(cell->reuseIdentifier(), "SVMoreAppsCell");
  // Lookups may finish in any order, so row 0 can be either app and only the common start of the
  // name is checked.
  EXPECT_EQ(cell->textLabel()->text().rfind("App ", 0), 0u);
  EXPECT_EQ(cell->textLabel()->text().find('|'), std::string::npos);
  EXPECT_EQ(cell->detailTextLabel()->numberOfLines(), 5);
  EXPECT_EQ(cell->detailTextLabel()->font().pointSize(), 9);
  EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDisclosureIndicator);
  EXPECT_EQ(cell->imageView()->layer()->cornerRadius(), 10);
  EXPECT_EQ(controller->tableViewHeightForRowAtIndexPath(*controller->tableView(), {0, 0}), 80);
}

TEST_F(MoreApps, ListFailureShowsStatusErrorNotTheServerText) {
  // Status 200 with an error code in the body still counts as a failure, and the alert shows a
  // fixed text instead of the code.
  listReturns(R"({"error_code":17})");
  controller->fetchApps();
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return !screen.alerts().empty(); }));
  EXPECT_EQ(screen.alerts()[0]->title(), "Status Error");
  EXPECT_EQ(screen.alerts()[0]->message(), "Unable to get other apps at this time.");
  EXPECT_EQ(rows(), 0);
  // The fetch is over: the next one asks again.
  controller->fetchApps();
  // A second request can only go out if the failure cleared the busy flag.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return server.requestCountForPath("/apps") == 2; }));
}

TEST_F(MoreApps, FailedLookupsOfOneBatchShowOneAlert) {
  listReturns(R"({"apps":["B","C","D"]})");
  lookupsAnswer(0, {}, 500);
  controller->fetchApps();
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return server.requestCountForPath("/lookup") == 3 && !screen.alerts().empty(); }));
  // The three lookups fail at different moments. The wait gives the later failures time to raise
  // alerts of their own before the alerts are counted.
  HXScreenFixture::runUntil([] { return false; }, 0.3);
  auto alerts = screen.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "App Lookup Failed");
  EXPECT_EQ(alerts[0]->message(), "Request failed: HTTP status 500");
  EXPECT_EQ(rows(), 0);
}

TEST_F(MoreApps, RefreshWhileLookupsArePendingShowsNoDuplicateOrStaleRows) {
  listReturns(R"({"apps":["B","C"]})");
  // The delay keeps the first list's lookups unanswered while the refresh starts.
  lookupsAnswer(0.3);
  controller->fetchApps();
  // As soon as the first list has answered (its lookups still pending), refresh.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] {
    // Called again on each poll. While the first list request is running the busy flag turns the
    // call away, so the second request goes out soon after the first has finished.
    controller->fetchApps();
    return server.requestCountForPath("/apps") == 2;
  }));
  // Two ids from each of the two lists make four lookups.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return server.requestCountForPath("/lookup") == 4; }));
  // The answers come 0.3 s after the lookups arrived, later on a loaded machine: wait for the
  // rows, then give a stale answer of the first list time to add rows of its own.
  EXPECT_TRUE(HXScreenFixture::runUntil([&] { return names().size() >= 2; }));
  HXScreenFixture::runUntil([] { return false; }, 0.8);
  auto shown = names();
  EXPECT_EQ(shown.size(), 2u);
  // A set drops repeats, so equal sizes mean that no name is shown twice.
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
}

TEST_F(MoreApps, TwoQuickFetchesSendOneListRequest) {
  listReturns(R"({"apps":[]})");
  controller->fetchApps();
  // The second controller is separate but shares the busy flag, so its fetch is dropped as well.
  auto other = std::make_shared<HXMoreAppsController>();
  other->loadViewIfNeeded();
  other->fetchApps();
  controller->fetchApps();
  // The one request may arrive late on a loaded machine; a second one would follow it closely.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return server.requestCountForPath("/apps") >= 1; }));
  HXScreenFixture::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(server.requestCountForPath("/apps"), 1u);
}

TEST_F(MoreApps, GetURLOutcomes) {
  server.onReturn("GET", "/error", {200, R"({"error_code":17})", "application/json", {}, 0});
  server.onReturn("GET", "/array", {200, R"([1,2])", "application/json", {}, 0});
  server.onReturn("GET", "/garbage", {200, "<html>", "text/html", {}, 0});
  server.onReturn("GET", "/down", {503, R"({"apps":[]})", "application/json", {}, 0});
  server.onReturn("GET", "/ok", {200, R"({"x":1})", "application/json", {}, 0});
  // An empty domain marks the case that must succeed, and an empty message means that the text is
  // not compared.
  struct Case {
    std::string path;
    std::string domain;
    long code;
    std::string message;
  } cases[] = {
      {"/error", HXMoreAppsErrorDomain, 1, "The following server error occured: 17"},
      {"/array", HXMoreAppsErrorDomain, 0, "Skanvo received unexpected JSON"},
      {"/garbage", "NSCocoaErrorDomain", 3840, ""},
      {"/down", NSURLErrorDomain, NSURLErrorBadServerResponse, "Request failed: HTTP status 503"},
      {"/ok", "", 0, ""},
  };
  for (const auto& c : cases) {
    bool done = false;
    std::optional<NSError> failed;
    HXMoreAppsController::getURLWithParametersSuccessFailure(
        server.URLForPath(c.path).absoluteString(), PlistDictionary{{"id", 7}},
        [&](const PlistDictionary&) { done = true; }, [&](const NSError& e) { failed = e, done = true; });
    // The callbacks refer to locals of this round of the loop, so the request must have ended
    // before the round does.
    ASSERT_TRUE(HXScreenFixture::runUntil([&] { return done; })) << c.path;
    EXPECT_EQ(failed.has_value(), !c.domain.empty()) << c.path;
    if (!failed) continue;
    EXPECT_EQ(failed->domain, c.domain) << c.path;
    EXPECT_EQ(failed->code, c.code) << c.path;
    if (!c.message.empty()) {
      EXPECT_EQ(failed->message, c.message) << c.path;
    }
  }
  // The last case is /ok, and its number 7 reaches the server as the text "7" in the query.
  EXPECT_EQ(server.receivedRequests().back().parameter("id"), "7");

  std::optional<NSError> missing;
  HXMoreAppsController::getURLWithParametersSuccessFailure("", std::nullopt, nullptr,
                                                           [&](const NSError& e) { missing = e; });
  // No run loop is needed before this check: the failure handler is called before the function
  // returns, and the success handler may be null because it is not reached.
  ASSERT_TRUE(missing);  // at once, without a request
  EXPECT_EQ(missing->code, HXMoreAppsErrorMissingURL);
  EXPECT_EQ(missing->message, "Missing url for request.");
}

TEST_F(MoreApps, OnlyHttpsStoreLinksAreOpened) {
  UIApplication::sharedApplication()->clearOpenURLLog();
  // Setting the list directly avoids the server. The links differ in scheme, and only the https
  // one in the last row may reach the log.
  controller->setApps(PlistArray{
      PlistDictionary{{"trackName", "X"}, {"trackViewUrl", "itms-apps://apps.example/x"}},
      PlistDictionary{{"trackName", "Y"}, {"trackViewUrl", "http://apps.example/y"}},
      PlistDictionary{{"trackName", "Z"}, {"trackViewUrl", "https://apps.example/z"}},
  });
  for (long row = 0; row < 3; ++row) {
    controller->tableViewDidSelectRowAtIndexPath(*controller->tableView(), NSIndexPath::indexPathForRowInSection(row, 0));
  }
  auto log = UIApplication::sharedApplication()->openURLLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].url.absoluteString(), "https://apps.example/z");
}

TEST_F(MoreApps, MemoryWarningReleasesTheList) {
  controller->setApps(PlistArray{PlistDictionary{{"trackName", "X"}}});
  controller->didReceiveMemoryWarning();
  // The list is gone, not merely empty, and the row count has to cope with that.
  EXPECT_FALSE(controller->apps());
  EXPECT_EQ(rows(), 0);
}

TEST(MoreAppsNames, TitleIsTheNameBeforeTheFirstBarOrPlus) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Fax | Send from phone", "Fax "}, {"Scan+PDF", "Scan"}, {"Plain", "Plain"}, {"|x", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(HXMoreAppsController::displayNameForTrackName(c.in), c.out);
}

}  // namespace

TEST_F(MoreApps, PullToRefreshFetchesAgainAndStopsRefreshingAtTheEnd) {
  auto refresh = std::make_shared<UIRefreshControl>();
  // Set before the first fetch, because the control is connected when the loading spinner is
  // hidden.
  controller->setRefreshControl(refresh);
  listReturns(R"({"apps":["B"]})");
  lookupsAnswer();
  controller->fetchApps();
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return rows() == 1; }));
  // The spinner went away, which connected the control once.
  EXPECT_EQ(refresh->actionCountForControlEvents(UIControlEventValueChanged), 1u);
  // Hiding the spinner again must not connect the control a second time, or a pull would call the
  // action twice.
  controller->showLoadingSpinner(false);
  EXPECT_EQ(refresh->actionCountForControlEvents(UIControlEventValueChanged), 1u);

  ASSERT_TRUE(refresh->simulatePullToRefresh());
  EXPECT_TRUE(refresh->isRefreshing());
  EXPECT_FALSE(refresh->simulatePullToRefresh());  // a pull while refreshing does nothing
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return !refresh->isRefreshing(); }));
  // One request from the first fetch and one from the pull; the ignored pull added none.
  EXPECT_EQ(server.requestCountForPath("/apps"), 2);

  // A failed list request stops the refreshing too.
  listReturns("{}", 500);
  ASSERT_TRUE(refresh->simulatePullToRefresh());
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return !screen.alerts().empty(); }));
  // By the time the alert is up the control must already have stopped, so there is no further wait
  // here.
  EXPECT_FALSE(refresh->isRefreshing());
  EXPECT_EQ(screen.alerts()[0]->title(), "Status Error");
}
