/*
 * Checks the newsletter sign-up form on three levels: the static functions that sort a reply into
 * success or error and word the failure text, the full exchange with a loopback HTTP server, and
 * the loaded views, both inline and modal. The service fixture points the client at the local
 * server before it makes the form; a test then sets the canned answer, taps, and waits until the
 * delegate has been called and an alert is up. Outcomes are read from the recorder, the alerts,
 * the server's request list and captured log lines.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "HXCommon/HXNewsletterSignupController.h"
#include "HXScreenFixture.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SKLoopbackHTTPServer.h"

namespace {

// The log test searches for the first 16 characters of this key, so a change here needs the same
// change there.
constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef-us4";

// The class hands the key to the shared client once, when first used: the key is in place before
// any test makes a form.
class MailingListKeyEnvironment : public ::testing::Environment {
 public:
  // The final 1 replaces a value already in the environment, so the comparison of the sent key
  // holds whatever the shell had set.
  void SetUp() override { ::setenv("SKANVO_MAILINGLIST_APIKEY", kApiKey, 1); }
};
// Registration runs during static initialisation, ahead of the tests. GoogleTest owns and deletes
// the environment; the pointer exists only so that there is an initialiser to run.
[[maybe_unused]] auto* const keyEnvironment = ::testing::AddGlobalTestEnvironment(new MailingListKeyEnvironment);

PlistData bytes(const std::string& text) { return PlistData(text.begin(), text.end()); }

// Counts instead of flags let a test tell a second callback from the first.
struct Recorder : HXNewsletterSignupControllerDelegate {
  int completions = 0;
  int cancels = 0;
  std::optional<NSError> error;
  void newsletterSignupControllerDidCompleteSignupWithError(HXNewsletterSignupController&,
                                                            const std::optional<NSError>& e) override {
    ++completions;
    // A later success overwrites an earlier error with nullopt, so this describes the latest
    // completion only.
    error = e;
  }
  void newsletterSignupControllerDidCancelSignup(HXNewsletterSignupController&) override { ++cancels; }
};

// Captures log lines (debug and up) for the life of the object.
class LogCapture {
 public:
  // The ring holds 500 lines. Beyond that the oldest drop out, and a check that some text is
  // absent would no longer cover them.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(500)), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // A new spdlog logger starts at info and would drop debug lines before they reached the sink.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string text() const {
    std::string all;
    // Each formatted line already carries its line ending, so plain joining is enough.
    for (const auto& line : sink_->last_formatted()) all += line;
    return all;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

// Success needs an object whose email is a string. Otherwise the code is 1000, whatever code the
// service gave (214 in the second case), and the message is the reply's error when that is a
// string, else the fallback: {"email":7,"error":"E2"} gives "E2", {"error":12} the fallback.
TEST(NewsletterSignup, AnswerClassification) {
  const std::string fallback = "Could not sign up this email address.  Please try another.";
  struct Case {
    std::string reply;
    bool success;
    long code;
    std::string message;
  } cases[] = {
      {R"({"email":"a@b.c","euid":"1","leid":"2"})", true, 0, ""},
      {R"({"status":"error","code":214,"error":"E"})", false, 1000, "E"},
      {R"({"email":7})", false, 1000, fallback},
      {R"({"email":7,"error":"E2"})", false, 1000, "E2"},
      {R"({"error":12})", false, 1000, fallback},
      {R"([{"email":"a@b.c"}])", false, 1000, fallback},
      {R"({})", false, 1000, fallback},
  };
  for (const auto& c : cases) {
    auto error = HXNewsletterSignupController::signupErrorForAnswer(bytes(c.reply), std::nullopt);
    EXPECT_EQ(!error, c.success) << c.reply;
    if (!error) continue;
    EXPECT_EQ(error->domain, HXCommonErrorDomain) << c.reply;
    EXPECT_EQ(error->code, c.code) << c.reply;
    EXPECT_EQ(error->message, c.message) << c.reply;
  }
  // A reply that cannot be parsed keeps the parser's own error domain and is not turned into code
  // 1000.
  auto notJSON = HXNewsletterSignupController::signupErrorForAnswer(bytes("<html>busy</html>"), std::nullopt);
  ASSERT_TRUE(notJSON);
  EXPECT_EQ(notJSON->domain, "NSCocoaErrorDomain");
  // A transport error wins over the body, even one that would count as success, and comes back
  // unchanged.
  NSError transport(NSURLErrorDomain, NSURLErrorNotConnectedToInternet, "offline");
  EXPECT_EQ(HXNewsletterSignupController::signupErrorForAnswer(bytes(R"({"email":"x"})"), transport), transport);
}

// An error with an empty message is treated like no error at all: both get the general advice as
// the second sentence.
TEST(NewsletterSignup, FailureMessage) {
  EXPECT_EQ(HXNewsletterSignupController::subscribeErrorMessage(NSError(HXCommonErrorDomain, 1000, "E")),
            "We were unable to add this email to the newsletter.  E");
  EXPECT_EQ(HXNewsletterSignupController::subscribeErrorMessage(std::nullopt),
            "We were unable to add this email to the newsletter.  Please check the email address and try again.");
  EXPECT_EQ(HXNewsletterSignupController::subscribeErrorMessage(NSError("d", 1, "")),
            "We were unable to add this email to the newsletter.  Please check the email address and try again.");
}

class NewsletterService : public ::testing::Test {
 protected:
  // The settings must be in place before the form is made. A fatal failure here makes GoogleTest
  // skip the test body, so no test goes on without a form.
  void SetUp() override {
    ASSERT_TRUE(server.start().ok());
    screen.configure("SKANVO_MAILINGLIST_APIURL", server.URLForPath("/2.0/").absoluteString());
    screen.configure("SKANVO_MAILINGLIST_LISTID", "a1b2c3d4e5");
    form = HXNewsletterSignupController::addSignupViewToViewControllerWithParentViewAndFrameAndDelegateShouldShowRemoveAds(
        *screen.root, *screen.root->view(), CGRectMake(0, 0, 320, 200), recorder, false);
  }

  // A delay holds the reply back so that a test can act while the request is under way.
  void answer(int status, const std::string& body, double delay = 0) {
    server.onReturn("POST", "/2.0/lists/subscribe.json", {status, body, "application/json", {}, delay});
  }

  // Waits for both signs, so the tests do not depend on whether the delegate or the alert comes
  // first.
  bool waitForOutcome() {
    return HXScreenFixture::runUntil([&] { return recorder->completions > 0 && !screen.alerts().empty(); });
  }

  // Members are destroyed in reverse order: the test's hold on the form goes first and the server
  // last.
  SKLoopbackHTTPServer server;
  HXScreenFixture screen;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  HXNewsletterSignupControllerPtr form;
};

TEST_F(NewsletterService, SuccessSendsTheSubscriptionOnceAndLogsNoAddress) {
  LogCapture log;
  // The delay keeps the first request open during the second tap. Both taps report success, so it
  // is the single request and the single alert that show the second one had no effect.
  answer(200, R"({"email":"reader@example.org","euid":"e1","leid":"l1"})", 0.3);
  form->emailTextField()->setText("reader@example.org");
  ASSERT_TRUE(form->joinButton()->simulateTap());
  ASSERT_TRUE(form->joinButton()->simulateTap());  // a second tap while the first is under way
  ASSERT_TRUE(waitForOutcome());
  EXPECT_FALSE(recorder->error);
  auto alerts = screen.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Signup Succeeded");
  EXPECT_EQ(alerts[0]->message(), "OK");
  EXPECT_EQ(server.requestCountForPath("/2.0/lists/subscribe.json"), 1u);

  // The two options travel as the strings "true" and "false", not as JSON booleans.
  auto sent = PlistValue::fromJSONString(server.receivedRequests().at(0).body, false);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*(*sent)["id"].asString(), "a1b2c3d4e5");
  EXPECT_EQ(*(*sent)["email"]["email"].asString(), "reader@example.org");
  EXPECT_EQ(*(*sent)["double_optin"].asString(), "true");
  EXPECT_EQ(*(*sent)["update_existing"].asString(), "false");
  EXPECT_EQ(*(*sent)["apikey"].asString(), kApiKey);

  std::string logged = log.text();
  // Finding this line proves that the capture works and the reply was logged; without it the two
  // absence checks below could pass on an empty log.
  EXPECT_NE(logged.find("Response String"), std::string::npos);
  EXPECT_EQ(logged.find("reader@example.org"), std::string::npos);
  EXPECT_EQ(logged.find("0123456789abcdef"), std::string::npos);

  // The answer is in: a new tap sends a new request.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return !alerts[0]->isBeingPresented(); }));
  // The press waits for the presentation to end, and the wait after it lets the alert go, so the
  // next round starts with none up.
  ASSERT_TRUE(alerts[0]->pressActionAtIndex(0));
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return screen.alerts().empty(); }));
  form->userDidTapJoin();
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return recorder->completions == 2; }));
  EXPECT_EQ(server.requestCountForPath("/2.0/lists/subscribe.json"), 2u);
}

TEST_F(NewsletterService, RefusalShowsTheServiceText) {
  // The JSON text is used even though the HTTP status is 500.
  answer(500, R"({"status":"error","code":214,"error":"This address is already subscribed"})");
  form->userDidTapJoin();  // an empty field is sent as it is
  ASSERT_TRUE(waitForOutcome());
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain, HXCommonErrorDomain);
  EXPECT_EQ(recorder->error->code, 1000);
  auto alert = screen.alerts().at(0);
  EXPECT_EQ(alert->title(), "Sign-up Failed");
  EXPECT_EQ(alert->message(), "We were unable to add this email to the newsletter.  This address is already subscribed");
  auto sent = PlistValue::fromJSONString(server.receivedRequests().at(0).body, false);
  EXPECT_EQ(*(*sent)["email"]["email"].asString(), "");
}

TEST_F(NewsletterService, TransportFailureShowsItsDescription) {
  // The form was already set up with this server's address, so the request now meets a closed
  // port.
  server.stop();
  form->userDidTapJoin();
  ASSERT_TRUE(waitForOutcome());
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->code, NSURLErrorCannotConnectToHost);
  EXPECT_EQ(screen.alerts().at(0)->message(),
            "We were unable to add this email to the newsletter.  Could not connect to the server.");
  // A failure must clear the busy state too, or later taps would be ignored.
  EXPECT_FALSE(form->isSigningUp());
}

TEST_F(NewsletterService, CancelGoesToTheDelegateOnly) {
  // There is no wait here: the delegate has to be called within the tap itself.
  form->cancelButton()->simulateTap();
  EXPECT_EQ(recorder->cancels, 1);
  EXPECT_EQ(recorder->completions, 0);
  EXPECT_TRUE(server.receivedRequests().empty());
}

TEST(NewsletterSignup, BenefitLinesFollowTheRemoveAdsFlag) {
  HXScreenFixture screen;
  auto without = std::make_shared<HXNewsletterSignupController>();
  without->loadViewIfNeeded();
  EXPECT_EQ(without->benefitsTextField1()->text(), "Learn about promotions");
  EXPECT_EQ(without->benefitsTextField3()->text(), "Learn about upcoming apps");
  auto with = std::make_shared<HXNewsletterSignupController>();
  // The flag is set before the view loads, since the benefit texts are checked straight after
  // loading.
  with->setShouldShowRemoveAds(true);
  with->loadViewIfNeeded();
  EXPECT_NE(with->benefitsTextField1()->text(), "Learn about promotions");
  EXPECT_EQ(with->benefitsTextField2()->text(), without->benefitsTextField2()->text());
  EXPECT_TRUE(with->cancelButton());
  EXPECT_FALSE(with->logoView());
}

TEST(NewsletterSignup, ModalCardIsCentredRoundedAndPresentedOverTheScreen) {
  HXScreenFixture screen;
  HXNewsletterSignupController::presentSignupModallyFromControllerWithDelegateShouldShowRemoveAds(*screen.root, {}, true);
  // The result is not checked here; after a timeout the ASSERT on the container fails instead.
  HXScreenFixture::runUntil([&] { return screen.root->presentedViewController() != nullptr; });
  auto container = screen.root->presentedViewController();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->modalPresentationStyle(), UIModalPresentationOverCurrentContext);
  EXPECT_EQ(container->modalTransitionStyle(), UIModalTransitionStyleCrossDissolve);
  EXPECT_FALSE(container->view()->isOpaque());
  ASSERT_EQ(container->childViewControllers().size(), 1u);
  auto card = std::dynamic_pointer_cast<HXNewsletterSignupController>(container->childViewControllers()[0]);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->isModal());
  EXPECT_TRUE(card->logoView());
  EXPECT_EQ(card->view()->layer()->cornerRadius(), 10);
  CGRect frame = card->view()->frame();
  EXPECT_EQ(frame.size.width, 260);
  EXPECT_EQ(frame.size.height, 230);
  // 130 is half the card's width of 260, so this compares the two horizontal centres.
  EXPECT_DOUBLE_EQ(frame.origin.x + 130, container->view()->bounds().size.width / 2);
  // Exactly two matches means that width and height are each fixed by a constraint, not just by
  // the current frame, and that neither is added twice.
  int sizeConstraints = 0;
  for (const auto& constraint : container->view()->constraintsInSubtreeReferring(card->view())) {
    if (constraint->firstAttribute() == NSLayoutAttributeWidth && constraint->constant() == 260) ++sizeConstraints;
    if (constraint->firstAttribute() == NSLayoutAttributeHeight && constraint->constant() == 230) ++sizeConstraints;
  }
  EXPECT_EQ(sizeConstraints, 2);
}

}  // namespace
