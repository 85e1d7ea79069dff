/*
 * Tests controllers, alerts and the application object by driving them through the main loop and
 * comparing what was recorded. Screen controllers write their lifecycle calls to the shared events
 * list, and OnScreen puts a root in a visible window and empties that list. The tests then act,
 * drain the loop so that queued calls and completions run, and compare the exact order. The last
 * two tests run the application's main function with a recording delegate and open a URL through a
 * command named in the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {
std::vector<std::string> events;

// Appends its name and the call to events, so calls to several controllers form one ordered list.
// A ".load" entry marks the moment the view was first needed.
class Screen : public UIViewController {
 public:
  explicit Screen(std::string name) : name_(std::move(name)) {}
  void viewDidLoad() override { events.push_back(name_ + ".load"); }
  void viewWillAppear(bool) override { events.push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { events.push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { events.push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { events.push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
};

// Must stay in scope for the test, since it holds the window. Draining before the clear matters:
// the root's didAppear is queued, and would otherwise turn up at the head of the test's own
// expected list.
struct OnScreen {
  UIWindowPtr window = std::make_shared<UIWindow>();
  explicit OnScreen(UIViewControllerPtr root) {
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    MainRunLoop::drainUntilIdle();
    events.clear();
  }
};
}  // namespace

TEST(UIViewControllerLifecycle, PresentAndDismissInThePlatformOrder) {
  auto a = std::make_shared<Screen>("A");
  OnScreen screen(a);
  auto b = std::make_shared<Screen>("B");
  // Full screen covers the presenter, which is why A gets disappearance calls here, while C
  // further down, presented with no style set, causes none.
  b->setModalPresentationStyle(UIModalPresentationFullScreen);
  bool presented = false;
  a->presentViewControllerAnimatedCompletion(b, true, [&] { presented = true; });
  // Both links are in place as soon as the call returns; the completion is checked only after the
  // loop has drained.
  EXPECT_EQ(a->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), a);
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(presented);
  EXPECT_EQ(events, (std::vector<std::string>{"B.load", "A.willDisappear", "B.willAppear", "B.didAppear",
                                              "A.didDisappear"}));
  EXPECT_EQ(a->viewIfLoaded()->window(), nullptr);  // covered and taken out

  events.clear();
  bool dismissed = false;
  // Dismissal is asked of the presented controller itself, and it clears the link held by its
  // presenter.
  b->dismissViewControllerAnimatedCompletion(true, [&] { dismissed = true; });
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(events, (std::vector<std::string>{"B.willDisappear", "A.willAppear", "A.didAppear", "B.didDisappear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_NE(a->viewIfLoaded()->window(), nullptr);

  // A sheet leaves its presenter on screen: no appearance calls for it.
  events.clear();
  auto c = std::make_shared<Screen>("C");
  a->presentViewControllerAnimatedCompletion(c, false, nullptr);
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"C.load", "C.willAppear", "C.didAppear"}));
}

TEST(UIViewControllerLifecycle, PresentingOffScreenOrTwiceIsRefused) {
  auto lonely = std::make_shared<Screen>("L");
  bool called = false;
  // L is in no window, so the request is dropped whole: no link is made and the completion does
  // not run.
  lonely->presentViewControllerAnimatedCompletion(std::make_shared<Screen>("X"), false, [&] { called = true; });
  MainRunLoop::drainUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(lonely->presentedViewController(), nullptr);

  auto a = std::make_shared<Screen>("A");
  OnScreen screen(a);
  a->presentViewControllerAnimatedCompletion(std::make_shared<Screen>("B"), false, nullptr);
  auto second = std::make_shared<Screen>("C");
  // The loop has not run since B was presented, yet A already counts as presenting, so C is turned
  // away.
  a->presentViewControllerAnimatedCompletion(second, false, nullptr);
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(second->presentingViewController(), nullptr);
}

TEST(UINavigationControllerLifecycle, PushAndPopInThePlatformOrder) {
  auto root = std::make_shared<Screen>("R");
  auto nav = UINavigationController::initWithRootViewController(root);
  OnScreen screen(nav);
  auto next = std::make_shared<Screen>("N");
  next->setTitle("Next");
  nav->pushViewControllerAnimated(next, true);
  EXPECT_EQ(nav->topViewController(), next);
  EXPECT_EQ(next->navigationController(), nav.get());
  // The bar shows the pushed controller's title right after the push, before the loop runs.
  EXPECT_EQ(nav->navigationBar()->topItem()->title(), "Next");
  MainRunLoop::drainUntilIdle();
  // Unlike the full screen presentation above, a push ends with the new controller: R.didDisappear
  // comes before N.didAppear. The pop below keeps the same pattern, with the leaving controller
  // finishing first.
  EXPECT_EQ(events, (std::vector<std::string>{"N.load", "R.willDisappear", "N.willAppear", "R.didDisappear",
                                              "N.didAppear"}));
  events.clear();
  EXPECT_TRUE(nav->simulateTapBackButton());
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"N.willDisappear", "R.willAppear", "N.didDisappear", "R.didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(next->parentViewController(), nullptr);
  EXPECT_FALSE(nav->simulateTapBackButton());  // nothing below the root
}

TEST(UIAlertControllerActions, PressingDismissesThenRunsTheHandler) {
  auto root = std::make_shared<Screen>("R");
  OnScreen screen(root);
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Title", "Message",
                                                                                UIAlertControllerStyleAlert);
  std::string seen;
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Cancel", UIAlertActionStyleCancel, nullptr));
  // The handler looks up the text field when it runs, so the field may be added after the action.
  // It captures locals by reference, which holds because the loop is drained before the test ends.
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleDefault, [&](UIAlertAction&) {
    seen = alert->textFields()[0]->text();
    EXPECT_EQ(root->presentedViewController(), nullptr);  // already dismissed
  }));
  // An alert takes one cancel action; this second one leaves the titles at "Cancel" and "OK".
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Other", UIAlertActionStyleCancel, nullptr));  // refused
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setPlaceholder("Email"); });
  EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Cancel", "OK"}));
  EXPECT_FALSE(alert->pressActionWithTitle("OK"));  // not on screen yet

  root->presentViewControllerAnimatedCompletion(alert, true, nullptr);
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{}));  // the presenter stays on screen
  alert->textFields()[0]->setText("me@example.com");
  // The press reports success at once, but the handler is still waiting, so seen stays empty until
  // the drain.
  ASSERT_TRUE(alert->pressActionWithTitle("OK"));
  EXPECT_TRUE(seen.empty());  // the handler waits for the dismissal
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(seen, "me@example.com");
  EXPECT_FALSE(alert->pressActionAtIndex(0));  // gone
}

namespace {
class AppDelegate : public UIApplicationDelegate {
 public:
  std::vector<std::string> calls;
  bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions&) override {
    calls.push_back("launch");
    // Terminating from a queued block lets launching finish first, so "active" is recorded before
    // "terminate". The 3 comes back as the result of UIApplicationMain.
    DispatchQueue::main()->async([&app] { app.terminateWithStatus(3); });
    return true;
  }
  void applicationDidBecomeActive(UIApplication&) override { calls.push_back("active"); }
  void applicationWillTerminate(UIApplication&) override { calls.push_back("terminate"); }
};
}  // namespace

TEST(UIApplicationMainLoop, LaunchesRunsAndTerminates) {
  std::shared_ptr<AppDelegate> delegate;
  char arg0[] = "skanvo", arg1[] = "scan";
  char* argv[] = {arg0, arg1, nullptr};
  // The first argv entry is the program name and is left out of the application's arguments: of
  // the two passed, only "scan" remains.
  int status = UIApplicationMain(2, argv, [&] {
    delegate = std::make_shared<AppDelegate>();
    return delegate;
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "active", "terminate"}));
  EXPECT_EQ(UIApplicationArguments(), std::vector<std::string>{"scan"});
  EXPECT_EQ(UIApplication::sharedApplication()->applicationState(), UIApplicationStateActive);
}

TEST(UIApplicationOpenURL, AnswersWhatTheOpenerDid) {
  auto app = UIApplication::sharedApplication();
  // The application object is shared by the whole process, so the log is emptied for the count of
  // 2 at the end to hold.
  app->clearOpenURLLog();
  auto url = *URL::URLWithString("https://example.com/help");
  // With no such file, canOpenURL says no, yet an open request still gets its answer, false,
  // through the loop.
  setenv("SKANVO_URL_OPENER", "/nonexistent/opener", 1);
  EXPECT_FALSE(app->canOpenURL(url));
  std::optional<bool> answer;
  app->openURLOptionsCompletionHandler(url, {}, [&](bool ok) { answer = ok; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return answer.has_value(); }, 5));
  EXPECT_FALSE(*answer);

  std::string dir = ::testing::TempDir() + "/uikit-opener";
  mkdir(dir.c_str(), 0700);
  std::string script = dir + "/opener";
  // The script writes its first argument to a file for the test to read back. The temporary stream
  // closes at the end of this statement, so the script is complete before it is run.
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" > " << dir << "/opened\n";
  chmod(script.c_str(), 0700);
  setenv("SKANVO_URL_OPENER", script.c_str(), 1);
  EXPECT_TRUE(app->canOpenURL(url));
  // A working opener is not enough for the settings address; it is refused while the web address
  // is accepted.
  EXPECT_FALSE(app->canOpenURL(*URL::URLWithString(UIApplicationOpenSettingsURLString)));
  // Without the reset, the wait below would end at once on the earlier false.
  answer.reset();
  app->openURLOptionsCompletionHandler(url, {}, [&](bool ok) { answer = ok; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return answer.has_value(); }, 10));
  EXPECT_TRUE(*answer);
  std::string opened;
  std::getline(std::ifstream(dir + "/opened"), opened);
  EXPECT_EQ(opened, "https://example.com/help");
  // Failed requests are logged too: one failed and one succeeded, giving 2.
  EXPECT_EQ(app->openURLLog().size(), 2u);
  // The variable belongs to the process and would carry over into later tests.
  unsetenv("SKANVO_URL_OPENER");
}
