// The passcode screen (states, styles, panels, biometrics, the attempt limit) and the Password
// Lock settings screen that drives it for the app passcode.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <mutex>

#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "Skanvo/settings/HXPasscodeAttemptLimiter.h"
#include "Skanvo/settings/HXPasswordOnOffController.h"
#include "Skanvo/settings/HXShortPasswordController.h"
#include "Skanvo/settings/tests/PasscodeFixture.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/AudioServices.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

// The fingerprint reader as a test scripts it.
struct ScriptedBiometrics : LABiometricBackend {
  // Held by both overrides while they read the script and count. Tests write the script before
  // they present a screen.
  std::mutex mutex;
  // Wins over type: while it is set, availability reports this error and the kind of reader does
  // not matter.
  std::optional<NSError> unavailable;  // set: availability fails with it
  LABiometryType type = LABiometryTypeTouchID;
  std::optional<NSError> failure;  // set: verify fails with it
  int verifications = 0;
  Result<LABiometryType> availability() override {
    std::lock_guard lock(mutex);
    if (unavailable) return *unavailable;
    return type;
  }
  // Counts the call before looking at the failure, so refused and cancelled checks are counted
  // too. The prompt text and the callback are ignored, and the answer comes at once.
  Result<void> verify(const std::string&, const std::function<bool()>&) override {
    std::lock_guard lock(mutex);
    ++verifications;
    if (failure) return *failure;
    return {};
  }
};

// What the delegate heard, in order.
struct Recorder : HXShortPasswordControllerDelegate {
  // Entries are "new:" followed by the passcode, "verify", "cancel" and "disappear", so one
  // comparison checks what was reported, how often and in which order.
  std::vector<std::string> calls;
  HXShortPasswordController* screen = nullptr;
  // The screen's state as it was inside the verify callback, which cannot be told from the state
  // seen afterwards.
  int stateAtVerify = 0;
  bool dismissOnVerify = false;
  void passwordControllerDidEnterNewPassword(HXShortPasswordController&, const std::string& p) override {
    calls.push_back("new:" + p);
  }
  void passwordControllerDidVerify(HXShortPasswordController& c) override {
    calls.push_back("verify");
    // Read before the optional dismissal, so that dismissing cannot influence it.
    stateAtVerify = c.state();
    if (dismissOnVerify) c.dismissViewControllerAnimatedCompletion(false, nullptr);
  }
  void passwordControllerDidCancel(HXShortPasswordController&) override { calls.push_back("cancel"); }
  void passwordControllerDidDisappear(HXShortPasswordController&) override { calls.push_back("disappear"); }
};

// The code decides how the screen reacts to a failure; the text is filler.
NSError laError(long code) { return NSError(kLAErrorDomain, code, "scripted"); }

// Starts each test with a fresh home, cleared logs and no usable fingerprint reader. Tests drive
// the screen either through checkPassword and enterPassword or by typing into its field, then let
// the main loop finish panel changes before looking at the new panel.
class PasscodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared keychain outlives a test, so it is read again to drop whatever an earlier one
    // left in memory.
    SKKeychain::sharedKeychain().reload();
    SVAppDelegate::configureUserDefaults();
    biometrics_ = std::make_shared<ScriptedBiometrics>();
    // With no reader available, a screen that asks for the passcode starts no fingerprint check on
    // appearing. Tests that want one reset this before presenting.
    biometrics_->unavailable = laError(LAErrorBiometryNotAvailable);
    LAContext::installBackend(biometrics_);
    // The sound and animation logs are global, so they are emptied before a test counts their
    // entries.
    AudioServicesClearPlayedSystemSounds();
    UIView::clearAnimationLog();
    // The layout test switches to a tablet and leaves it so; setting the idiom here gives each
    // test a phone to begin with.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
  }
  void TearDown() override {
    // Lets queued work finish while the scripted reader is still installed.
    MainRunLoop::drainUntilIdle(1);
    LAContext::installBackend(nullptr);
    SKKeychain::sharedKeychain().reload();
  }

  // A screen in `state` and `style` comparing with `password`, presented and appeared.
  HXShortPasswordControllerPtr show(int state, int style, std::optional<std::string> password = std::nullopt) {
    auto screen = std::make_shared<HXShortPasswordController>();
    // State, style and stored passcode are set before presenting, so the screen's first panel is
    // already built from them.
    screen->setState(state);
    screen->setStyle(style);
    screen->setGPassword(std::move(password));
    screen->setDelegate(recorder_);
    window_.present(screen);
    return screen;
  }
  // Any played system sound counts, so the log must be cleared before the entry being tested.
  static bool vibrated() { return !AudioServicesPlayedSystemSounds().empty(); }
  static void finishPanelChange() { MainRunLoop::drainUntilIdle(1); }

  TempHome home_;
  std::shared_ptr<ScriptedBiometrics> biometrics_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // Declared last in this class, so it is destroyed before the recorder, the reader and the home.
  // Its destructor still runs the main loop, and work finishing there may need them.
  PresentingWindow window_;
};

// ---- the state machine -----------------------------------------------------------------------

TEST_F(PasscodeTest, EachStateAnswersAnEntryAsItsTableSays) {
  struct Case {
    // As the other tests show by name, 1 enters a new passcode, 2 confirms it, 3 verifies, 4
    // verifies the old one before a change and 5 is verified.
    int state;
    // What the entry is compared with. In state 2 this is the first of the two new entries, so
    // "tiger" followed by "lion" is a mismatch and leads back to state 1.
    std::optional<std::string> stored;
    // No entry at all counts as a wrong one when verifying, with the same warning and vibration as
    // a wrong word.
    std::optional<std::string> entry;
    int nextState;
    const char* title;   // of the panel that follows ("" = none)
    const char* detail;
    // A warning is recognised by the bold font of its detail text. A mismatch while confirming
    // also has detail text but in the regular font, since it is not a failed attempt.
    bool warning;
    bool vibrates;
    std::vector<std::string> calls;
  } cases[] = {
      {1, std::nullopt, "tiger", 2, "Re-enter your password", "", false, false, {}},
      {2, "tiger", "tiger", 2, "", "", false, false, {"new:tiger"}},
      {2, "tiger", "lion", 1, "Enter a password", "Passwords did not match. Try again.", false, false, {}},
      {3, "tiger", "tiger", 5, "", "", false, false, {"verify"}},
      {3, "tiger", "lion", 3, "Enter your password", "Failed password attempt", true, true, {}},
      {3, "tiger", std::nullopt, 3, "Enter your password", "Failed password attempt", true, true, {}},
      // No passcode matches nothing.
      {3, std::nullopt, "", 3, "Enter your password", "Failed password attempt", true, true, {}},
      {3, "", "", 3, "Enter your password", "Failed password attempt", true, true, {}},
      {4, "tiger", "tiger", 1, "Enter your new password", "", false, false, {}},
      {4, "tiger", "lion", 4, "Enter your old password", "Failed password attempt", true, true, {}},
      {5, "tiger", "tiger", 5, "", "", false, false, {}},
      // An empty passcode is never taken as a new one.
      {1, std::nullopt, "", 1, "", "", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.entry.value_or("(nil)"));
    AudioServicesClearPlayedSystemSounds();
    recorder_->calls.clear();
    auto screen = show(c.state, HXShortPasswordStyleText, c.stored);
    // Kept to show later that the panel was replaced by another one, not refilled in place.
    auto before = screen->currentPanel();
    // Passes the entry straight to the state machine, past the field and its typing rules, which
    // is how a missing entry can be tried.
    screen->checkPassword(c.entry);
    EXPECT_EQ(screen->state(), c.nextState);
    EXPECT_EQ(recorder_->calls, c.calls);
    EXPECT_EQ(vibrated(), c.vibrates);
    // No title means that no new panel is on its way, whether the entry was accepted for good, as
    // in 3 to 5, or ignored, as with an empty new passcode.
    if (std::string(c.title).empty()) {
      EXPECT_EQ(screen->incomingPanel(), nullptr);
    } else {
      // The incoming panel can be examined only between the entry and the end of the slide, so its
      // texts are checked before the main loop runs.
      ASSERT_NE(screen->incomingPanel(), nullptr);
      EXPECT_EQ(screen->incomingPanel()->titleLabel->text(), c.title);
      EXPECT_EQ(screen->incomingPanel()->detailLabel->text(), c.detail);
      EXPECT_EQ(screen->incomingPanel()->detailLabel->font(),
                c.warning ? UIFont::boldSystemFontOfSize(13) : UIFont::systemFontOfSize(13));
      finishPanelChange();
      EXPECT_NE(screen->currentPanel(), before);
      EXPECT_EQ(before->superview(), nullptr) << "the old panel is removed";
    }
    // The first entry is kept as the passcode that the confirming entry must match.
    if (c.state == 1 && c.entry && !c.entry->empty()) {
      EXPECT_EQ(screen->gPassword(), c.entry);
    }
    // The stored passcode is dropped after a confirmation, matching or not, and once the old one
    // has been verified. A leftover value would otherwise be compared with the next entry.
    if (c.state == 2 || (c.state == 4 && c.nextState == 1)) {
      EXPECT_EQ(screen->gPassword(), std::nullopt);
    }
    // The window's root can present the next case's screen only after this one is gone.
    screen->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

TEST_F(PasscodeTest, AChangeVerifiesTheOldPasscodeThenTakesTheNewOneTwice) {
  auto screen = show(HXShortPasswordStateVerifyOld, HXShortPasswordStyleDigits, "1234");
  EXPECT_EQ(screen->promptLabel()->text(), "Enter your old password");
  // The result tells whether the entry was accepted; a wrong one leaves the screen in the same
  // state, ready for another try.
  EXPECT_FALSE(screen->enterPassword("4321"));
  EXPECT_EQ(screen->state(), HXShortPasswordStateVerifyOld);
  EXPECT_TRUE(screen->enterPassword("1234"));
  EXPECT_EQ(screen->promptLabel()->text(), "Enter your new password");
  EXPECT_TRUE(screen->enterPassword("5678"));
  EXPECT_EQ(screen->promptLabel()->text(), "Re-enter your password");
  EXPECT_TRUE(screen->enterPassword("5678"));
  // Verifying the old passcode is not reported: the delegate hears of the whole change once, with
  // the new passcode.
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"new:5678"}));
}

TEST_F(PasscodeTest, VerifiedIsSetBeforeTheDelegateHearsAndDisappearingIsToldOnlyThen) {
  // Makes the delegate dismiss the screen from inside the callback, so disappearing follows a
  // verification directly.
  recorder_->dismissOnVerify = true;
  auto screen = show(HXShortPasswordStateVerify, HXShortPasswordStyleDigits, "2468");
  EXPECT_TRUE(screen->enterPassword("2468"));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(recorder_->stateAtVerify, HXShortPasswordStateVerified);
  // The order shows that the disappearance is reported after the verification, not during it.
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"verify", "disappear"}));

  recorder_->calls.clear();
  auto cancelled = show(HXShortPasswordStateVerify, HXShortPasswordStyleDigits, "2468");
  // Cancelling reports to the delegate and lowers the keyboard but does not close the screen, so
  // the test dismisses it itself.
  ASSERT_TRUE(cancelled->cancel());
  EXPECT_FALSE(cancelled->activeField()->isFirstResponder()) << "the keyboard goes down";
  cancelled->dismissViewControllerAnimatedCompletion(false, nullptr);
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"cancel"})) << "no disappear report without a verification";
}

TEST_F(PasscodeTest, TheCancelItemIsThereUnlessAskedAway) {
  for (bool hidden : {false, true}) {
    auto screen = std::make_shared<HXShortPasswordController>();
    screen->setNoCancelButton(hidden);
    screen->setState(HXShortPasswordStateVerify);
    window_.present(screen);
    auto item = screen->navigationItem().rightBarButtonItem();
    EXPECT_EQ(item == nullptr, hidden);
    if (item) {
      EXPECT_EQ(item->systemItem(), UIBarButtonSystemItemCancel);
    }
    // Without the item, cancel() refuses too, so a screen that must be answered cannot be
    // cancelled from code either.
    EXPECT_EQ(screen->cancel(), !hidden);
    screen->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

// ---- the two styles --------------------------------------------------------------------------

TEST_F(PasscodeTest, FourDigitEntryFillsOneBoxPerDigitAndChecksTheFourth) {
  auto screen = show(HXShortPasswordStateEnterNew, HXShortPasswordStyleDigits);
  // In this style one hidden field holds the keyboard and receives the typing, and the four boxes
  // merely display what it contains.
  auto field = screen->hiddenField();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isFirstResponder()) << "the keyboard is up from the start";
  EXPECT_EQ(field->keyboardType(), UIKeyboardTypeNumberPad);
  // These are the boxes of the first panel; the panel that follows has its own, so they are
  // fetched again at the end.
  auto boxes = screen->currentPanel()->digitBoxes;
  // A disabled box cannot take the keyboard away from the hidden field.
  EXPECT_FALSE(boxes[0]->isEnabled());

  EXPECT_FALSE(field->simulateTyping("a")) << "digits only";
  // Refused although both characters are digits: more than one at a time would skip the box-by-box
  // filling.
  EXPECT_FALSE(field->simulateTyping("12")) << "one digit per box";
  EXPECT_TRUE(field->simulateTyping("1"));
  EXPECT_TRUE(field->simulateTyping("2"));
  EXPECT_EQ(boxes[1]->text(), "2");
  // Deleting the second digit empties its box.
  EXPECT_TRUE(field->simulateReplaceCharactersInRangeWithString(NSRange{1, 1}, ""));
  // Just the box of the deleted digit is emptied; the 1 before it stays, so the digits typed next
  // continue from there.
  EXPECT_EQ(boxes[1]->text(), "");
  EXPECT_EQ(boxes[0]->text(), "1");
  // The field now holds 1, and these two make it 123, one short of a check.
  for (const char* d : {"2", "3"}) EXPECT_TRUE(field->simulateTyping(d));
  // The field reports the change as refused because it has been emptied for the next panel. The
  // digit is not lost: it completes 1234, which is checked at once without a return key.
  EXPECT_FALSE(field->simulateTyping("4")) << "the fourth digit is checked, not kept";
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(screen->state(), HXShortPasswordStateConfirm);
  EXPECT_EQ(screen->gPassword(), "1234");
  finishPanelChange();
  // The next digit goes into box 1 of the new panel.
  EXPECT_TRUE(field->simulateTyping("9"));
  // This works because the field was emptied after the check. With 1234 left in it, the 9 would
  // not have been the first digit.
  EXPECT_EQ(screen->currentPanel()->digitBoxes[0]->text(), "9");
  EXPECT_EQ(screen->activeField(), field) << "the hidden field keeps the keyboard";
}

TEST_F(PasscodeTest, FreeTextTakesAnyLengthAndReturnIsOffOnAnEmptyNewPasscode) {
  auto screen = show(HXShortPasswordStateEnterNew, HXShortPasswordStyleText);
  // Free text needs no hidden field, because the visible one takes the keyboard itself.
  EXPECT_EQ(screen->hiddenField(), nullptr);
  auto field = screen->activeField();
  EXPECT_EQ(field, screen->currentPanel()->longField);
  EXPECT_TRUE(field->isFirstResponder());
  // The return key's result is false here and also for the accepted entry below, so the state is
  // what tells the two apart.
  EXPECT_FALSE(field->simulateReturnKey()) << "an empty passcode cannot be set";
  EXPECT_EQ(screen->state(), HXShortPasswordStateEnterNew);
  EXPECT_TRUE(field->simulateTyping("a long passphrase, 29 chars!"));
  EXPECT_FALSE(field->simulateReturnKey());
  EXPECT_EQ(screen->state(), HXShortPasswordStateConfirm);
  finishPanelChange();
  // Unlike the four-digit style, where one field serves every panel, so the keyboard has to move
  // to the new field during the change.
  EXPECT_NE(screen->activeField(), field) << "the new panel brings a new field";
  EXPECT_TRUE(screen->activeField()->isFirstResponder());
  EXPECT_EQ(screen->activeField()->text(), "");
}

// ---- layout and the panel change ---------------------------------------------------------------

TEST_F(PasscodeTest, PanelsAreLaidOutAsDrawn) {
  auto digits = show(HXShortPasswordStateVerify, HXShortPasswordStyleDigits, "1234");
  // Positions are worked out from the actual width, so the checks hold for any window size.
  const CGFloat width = digits->view()->bounds().size.width;
  auto panel = digits->currentPanel();
  EXPECT_EQ(panel->frame(), CGRectMake(0, 0, width, 200));
  // Four boxes of 56 with gaps of 12 make 4 × 56 + 3 × 12 = 260, centred in the width, and each
  // box starts 68 after the last. In a view 320 wide they would start at 30, 98, 166 and 234, and
  // end at 290.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(panel->digitBoxes[i]->frame(), CGRectMake((width - 260) / 2 + i * 68, 72, 56, 56)) << i;
  // The title ends 18 above the boxes, which start at 72, so its bottom edge is at 54 whatever its
  // height.
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(panel->titleLabel->frame()), 72 - 18);
  EXPECT_DOUBLE_EQ(panel->titleLabel->center().x, width / 2);
  EXPECT_EQ(panel->titleLabel->font(), UIFont::boldSystemFontOfSize(15));
  EXPECT_EQ(digits->view()->backgroundColor(), UIColor_SVColors::infoControllerBackgroundColor());

  // A wrong entry: the warning panel comes in from the right and slides over 0.2 seconds.
  UIView::clearAnimationLog();
  digits->checkPassword("0000");
  auto warning = digits->incomingPanel();
  ASSERT_NE(warning, nullptr);
  // The boxes end at 72 + 56 = 128, and the detail text starts 24 below them, at 152.
  EXPECT_DOUBLE_EQ(warning->detailLabel->frame().origin.y, 128 + 24);
  EXPECT_EQ(warning->detailLabel->textColor(), UIColor_System::systemRedColor());
  EXPECT_EQ(warning->titleLabel->textColor(), UIColor_System::secondaryLabelColor());
  // The log was cleared just before the wrong entry, so this one animation is the slide.
  ASSERT_EQ(UIView::animationLog().size(), 1u);
  EXPECT_DOUBLE_EQ(UIView::animationLog()[0].duration, 0.2);
  // Frames take their final values as soon as the animation is set up, so the end positions can be
  // checked without waiting for it.
  EXPECT_DOUBLE_EQ(warning->frame().origin.x, 0) << "moved in to the current panel's place";
  // The old panel leaves to the left by its width and 10 more; in a view 320 wide it would end at
  // -330, fully out of sight.
  EXPECT_DOUBLE_EQ(panel->frame().origin.x, -width - 10);
  digits->dismissViewControllerAnimatedCompletion(false, nullptr);
  MainRunLoop::drainUntilIdle(1);

  auto text = show(HXShortPasswordStateEnterNew, HXShortPasswordStyleText);
  auto field = text->currentPanel()->longField;
  // The field takes 80 percent of the width with 10 percent free on each side; in a view 320 wide
  // that is 32 to 288.
  EXPECT_EQ(field->frame(), CGRectMake(width * 0.1, 85, width * 0.8, 30));
  EXPECT_DOUBLE_EQ(field->layer()->cornerRadius(), 5);
  EXPECT_EQ(field->leftViewMode(), UITextFieldViewModeAlways);
  text->dismissViewControllerAnimatedCompletion(false, nullptr);
  MainRunLoop::drainUntilIdle(1);

  // Set before the screen is made, so that it is laid out for a tablet from the start.
  UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
  auto pad = show(HXShortPasswordStateVerify, HXShortPasswordStyleDigits, "1234");
  EXPECT_EQ(pad->currentPanel()->frame(), pad->view()->bounds()) << "on a tablet the panel fills the view";
}

// ---- biometrics ------------------------------------------------------------------------------

TEST_F(PasscodeTest, TheFingerprintUnlocksOnlyWhereAllowedAndOnlyWhenItMatches) {
  // SetUp made the reader unavailable; from here on every zero in the table comes from the
  // screen's own conditions.
  biometrics_->unavailable.reset();
  struct Case {
    const char* name;
    bool showTouchID;
    bool useTouchID;
    int state;
    // Of these errors, only a fingerprint that did not match is treated like a wrong passcode. A
    // cancel or a lockout leaves the panel for typing, without vibration.
    std::optional<NSError> failure;
    // Zero means that the reader was not asked at all, which is stricter than asking it and
    // ignoring the answer.
    int verifications;
    int nextState;
    bool vibrates;
  } cases[] = {
      {"match", true, true, 3, std::nullopt, 1, 5, false},
      {"no match counts as a wrong entry", true, true, 3, laError(LAErrorAuthenticationFailed), 1, 3, true},
      {"cancel leaves the panel", true, true, 3, laError(LAErrorUserCancel), 1, 3, false},
      {"lockout leaves the panel", true, true, 3, laError(LAErrorBiometryLockout), 1, 3, false},
      {"document passwords", false, true, 3, std::nullopt, 0, 3, false},
      {"switched off", true, false, 3, std::nullopt, 0, 3, false},
      {"changing", true, true, 4, std::nullopt, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioServicesClearPlayedSystemSounds();
    biometrics_->verifications = 0;
    // The script and the setting must be in place before presenting, because the check starts when
    // the screen appears.
    biometrics_->failure = c.failure;
    NSUserDefaults::standardUserDefaults()->setBoolForKey(c.useTouchID, "UseTouchID");
    auto screen = std::make_shared<HXShortPasswordController>();
    screen->setState(c.state);
    screen->setGPassword("1234");
    screen->setShowTouchID(c.showTouchID);
    window_.present(screen);
    // Returns at once in the cases where no check was started; the drain after it lets the
    // answer's effects on the screen finish.
    MainRunLoop::runUntil([&] { return !screen->isEvaluatingBiometrics(); }, 5);
    MainRunLoop::drainUntilIdle(1);
    EXPECT_EQ(biometrics_->verifications, c.verifications);
    EXPECT_EQ(screen->state(), c.nextState);
    EXPECT_EQ(vibrated(), c.vibrates);
    screen->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

// A match stands for the stored passcode being entered, so with none stored there is nothing it
// could unlock.
TEST_F(PasscodeTest, AFingerprintMatchWithoutAStoredPasscodeUnlocksNothing) {
  biometrics_->unavailable.reset();
  auto screen = show(HXShortPasswordStateVerify, HXShortPasswordStyleDigits, std::nullopt);
  MainRunLoop::runUntil([&] { return !screen->isEvaluatingBiometrics(); }, 5);
  MainRunLoop::drainUntilIdle(1);
  // One check shows that the reader was really asked and did match, so the unchanged state is the
  // screen's decision. The test sets no preference itself and relies on the defaults configured in
  // SetUp.
  EXPECT_EQ(biometrics_->verifications, 1);
  EXPECT_EQ(screen->state(), HXShortPasswordStateVerify);
  EXPECT_TRUE(recorder_->calls.empty());
}

// ---- the attempt limit -------------------------------------------------------------------------

TEST_F(PasscodeTest, FailedAttemptsWaitLongerAndLongerAcrossRuns) {
  // Seconds on a clock that moves only when the test moves it; the limiters read it by reference,
  // so no real waiting is needed.
  double now = 1'000'000;
  auto clock = [&now] { return now; };
  {
    HXPasscodeAttemptLimiter limiter(SKKeychain::sharedKeychain(), clock);
    // An attempt is counted as failed when it begins, and only attemptSucceeded clears the count.
    // Ending the app in the middle of an attempt therefore saves nothing. The five free ones bring
    // the count to 5 without a wait.
    for (int i = 0; i < kHXFreePasscodeAttempts; ++i) EXPECT_EQ(limiter.beginAttempt().value(), 0) << i;
  }
  // Another run (a new limiter, the keychain read again) finds the count.
  SKKeychain::sharedKeychain().reload();
  HXPasscodeAttemptLimiter limiter(SKKeychain::sharedKeychain(), clock);
  EXPECT_EQ(limiter.failures().value(), 5);
  // With 5 failures the wait is 30: asked at 0 it answers 30, 29 seconds later 1, and 1 second
  // later the attempt is allowed and counted. The sixth failure makes the wait 60, the seventh 120
  // and the eighth 240, so the last step, 239 seconds on, leaves 1. A refused attempt neither adds
  // to the count nor restarts the wait.
  struct Step {
    double after;  // seconds after the previous step
    double wait;   // what beginAttempt answers
  } steps[] = {{0, 30}, {29, 1}, {1, 0}, {59, 1}, {1, 0}, {120, 0}, {239, 1}};
  for (const auto& s : steps) {
    now += s.after;
    EXPECT_DOUBLE_EQ(limiter.beginAttempt().value(), s.wait) << "at +" << s.after;
  }
  // The doubling stops at a fixed maximum, so a high count such as 40 cannot lock the passcode out
  // for good.
  EXPECT_EQ(HXPasscodeAttemptLimiter::delayAfterFailures(40), kHXLongestPasscodeDelay);

  // A clock set back far cannot lengthen the wait beyond what the count allows.
  now -= 100'000;
  // The steps above end with 8 failures, so the limit is 240 seconds. Measured naively against the
  // earlier time, the wait would be longer by the 100,000 seconds the clock went back.
  EXPECT_LE(limiter.secondsToWait().value(), HXPasscodeAttemptLimiter::delayAfterFailures(limiter.failures().value()));
  // Undoes the step back and adds an hour, more than the 240 seconds due.
  now += 100'000 + 3600;
  ASSERT_EQ(limiter.beginAttempt().value(), 0);
  // Reported after the attempt was begun and counted; success sets the whole count to zero, not
  // just this attempt.
  ASSERT_TRUE(limiter.attemptSucceeded());
  EXPECT_EQ(limiter.failures().value(), 0);
}

TEST_F(PasscodeTest, WhileAttemptsWaitEvenTheRightPasscodeIsNotCompared) {
  double now = 5'000;
  // The test keeps its own reference so that it can read the count after the screen has used the
  // limiter.
  auto limiter = std::make_shared<HXPasscodeAttemptLimiter>(SKKeychain::sharedKeychain(), [&now] { return now; });
  auto screen = std::make_shared<HXShortPasswordController>();
  screen->setState(HXShortPasswordStateVerify);
  screen->setGPassword("1234");
  screen->setAttemptLimiter(limiter);
  screen->setDelegate(recorder_);
  window_.present(screen);
  // These use up the free attempts, so the next one must wait 30 seconds.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(screen->enterPassword("0000"));
  // Refused before any comparison, so the answer does not give away that this passcode would have
  // been right.
  EXPECT_FALSE(screen->enterPassword("1234"));
  EXPECT_EQ(screen->noteLabel()->text(), "Too many failed attempts. Try again in 30 seconds.");
  EXPECT_TRUE(recorder_->calls.empty());
  // Exactly the announced wait. It is enough only because the refused attempt was not counted; a
  // sixth failure would have made it 60.
  now += 30;
  EXPECT_TRUE(screen->enterPassword("1234"));
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"verify"}));
  EXPECT_EQ(limiter->failures().value(), 0) << "a right passcode starts the count over";
}

// ---- the Password Lock screen ------------------------------------------------------------------

struct LockDelegate : HXPasswordOnOffControllerDelegate {
  // One entry per report, so a repeated or missing report shows as well as a wrong value.
  std::vector<bool> changes;
  void passwordOnOffControllerSettingDidChange(HXPasswordOnOffController&, bool on) override { changes.push_back(on); }
};

// Runs the settings screen with the real passcode screen and keychain. A test taps a row, enters
// passcodes in the screen this returns, lets the main loop finish and then compares the keychain,
// the rows and the reports.
class PasswordLockTest : public PasscodeTest {
 protected:
  HXPasswordOnOffControllerPtr open() {
    auto screen = std::make_shared<HXPasswordOnOffController>();
    screen->setDelegate(lockDelegate_);
    window_.root->presentViewControllerAnimatedCompletion(std::make_shared<UINavigationController>(screen), false,
                                                          nullptr);
    MainRunLoop::drainUntilIdle(1);
    return screen;
  }
  // One inner list per section, holding the titles of its rows, so a section that should be gone
  // changes the outer length.
  static std::vector<std::vector<std::string>> rows(HXPasswordOnOffController& screen) {
    std::vector<std::vector<std::string>> all;
    auto* table = screen.tableView();
    for (long s = 0; s < table->numberOfSections(); ++s) {
      all.emplace_back();
      for (long r = 0; r < table->numberOfRowsInSection(s); ++r)
        all.back().push_back(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(r, s))->textLabel()->text());
    }
    return all;
  }
  // Taps in the first section, where row 0 turns the passcode on or off and row 1 changes it. The
  // result is null when the tap opened no passcode screen.
  static HXShortPasswordControllerPtr tap(HXPasswordOnOffController& screen, long row) {
    screen.tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
    MainRunLoop::drainUntilIdle(1);
    return screen.presentedPasswordController();
  }
  // Reads the keychain itself, not the screen's idea of it; nullopt means that no passcode is
  // stored.
  static std::optional<std::string> stored() {
    return SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount).value();
  }
  std::shared_ptr<LockDelegate> lockDelegate_ = std::make_shared<LockDelegate>();
};

TEST_F(PasswordLockTest, RowsFollowThePasscodeAndTheReader) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::optional<std::string> passcode;
    std::optional<LABiometryType> reader;  // nullopt: none can be used
    // The style row is there only while the passcode is off, and the reader's row only when one
    // can be used. With neither, the second section disappears instead of staying empty.
    Rows rows;
  } cases[] = {
      {"off, no reader", std::nullopt, std::nullopt, {{"Turn Password On", "Change Password"}, {"Simple Password"}}},
      {"off, fingerprint", std::nullopt, LABiometryTypeTouchID,
       {{"Turn Password On", "Change Password"}, {"Use Touch ID", "Simple Password"}}},
      {"on, face", "1234", LABiometryTypeFaceID, {{"Turn Password Off", "Change Password"}, {"Use Face ID"}}},
      {"on, no reader", "1234", std::nullopt, {{"Turn Password Off", "Change Password"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keychain is set up before the screen opens, because the rows are built from what is
    // stored.
    if (c.passcode) ASSERT_TRUE(SKKeychain::sharedKeychain().setGenericPassword(kSVPasscodeService, kSVPasscodeAccount, *c.passcode));
    else ASSERT_TRUE(SKKeychain::sharedKeychain().deleteGenericPassword(kSVPasscodeService, kSVPasscodeAccount));
    if (c.reader) {
      biometrics_->unavailable.reset();
      biometrics_->type = *c.reader;
    } else {
      // A reader without enrolled fingers counts as none, just like the missing reader that SetUp
      // scripts.
      biometrics_->unavailable = laError(LAErrorBiometryNotEnrolled);
    }
    auto screen = open();
    EXPECT_EQ(screen->title(), "Password Lock");
    EXPECT_EQ(rows(*screen), c.rows);
    // "Change Password" can be chosen only with a passcode, and is dimmed without one.
    auto* table = screen->tableView();
    EXPECT_EQ(screen->tableViewShouldHighlightRowAtIndexPath(*table, NSIndexPath::indexPathForRowInSection(1, 0)),
              c.passcode.has_value());
    auto change = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
    EXPECT_EQ(change->textLabel()->textColor(), c.passcode ? UIColor_SVColors::documentTitleColor()
                                                           : UIColor_SVColors::documentDateColor());
    // Both the screen and the root are told to dismiss, so the next case presents from an empty
    // root.
    screen->dismissViewControllerAnimatedCompletion(false, nullptr);
    window_.root->dismissViewControllerAnimatedCompletion(false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

TEST_F(PasswordLockTest, OnChangeAndOffGoThroughThePasscodeScreenAndTheKeychain) {
  auto screen = open();
  // The style switch: off gives free text.
  auto style = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 1));
  ASSERT_EQ(style->accessoryView(), screen->passwordType());
  EXPECT_TRUE(screen->passwordType()->isOn());
  // Tapping the switch writes the preference at once; the passcode screen opened below takes its
  // style from it.
  screen->passwordType()->simulateTap();
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle"));

  EXPECT_EQ(tap(*screen, 1), nullptr) << "no change without a passcode";
  auto set = tap(*screen, 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->title(), "Set Password");
  EXPECT_EQ(set->state(), HXShortPasswordStateEnterNew);
  EXPECT_EQ(set->style(), HXShortPasswordStyleText);
  ASSERT_TRUE(set->enterPassword("open sesame"));
  ASSERT_TRUE(set->enterPassword("open sesame"));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(stored(), "open sesame");
  // One report for the whole exchange, although the passcode was entered twice.
  EXPECT_EQ(lockDelegate_->changes, (std::vector<bool>{true}));
  EXPECT_EQ(screen->presentedPasswordController(), nullptr);
  EXPECT_EQ(rows(*screen).front().front(), "Turn Password Off");

  // Cancel changes nothing.
  auto cancelled = tap(*screen, 1);
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->title(), "Change Password");
  EXPECT_EQ(cancelled->state(), HXShortPasswordStateVerifyOld);
  // Here, unlike in the bare passcode tests, nobody dismisses the screen by hand: the settings
  // screen is its delegate and reacts to the cancel.
  ASSERT_TRUE(cancelled->cancel());
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(stored(), "open sesame");

  auto change = tap(*screen, 1);
  // Three entries: the old passcode once, then the new one twice.
  ASSERT_TRUE(change->enterPassword("open sesame"));
  ASSERT_TRUE(change->enterPassword("new words"));
  ASSERT_TRUE(change->enterPassword("new words"));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(stored(), "new words");

  auto off = tap(*screen, 0);
  EXPECT_EQ(off->title(), "Turn off Password");
  EXPECT_EQ(off->state(), HXShortPasswordStateVerify);
  // The replaced passcode no longer opens anything, so the change reached the comparison as well
  // as the keychain.
  EXPECT_FALSE(off->enterPassword("open sesame"));
  ASSERT_TRUE(off->enterPassword("new words"));
  // The second true comes from the change: a new passcode is reported as "on" again, even though
  // it was on before.
  EXPECT_EQ(lockDelegate_->changes, (std::vector<bool>{true, true})) << "the off report is queued";
  MainRunLoop::drainUntilIdle(1);
  // Checked after the main loop has run, which also delivers the queued report.
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(lockDelegate_->changes, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(rows(*screen).front().front(), "Turn Password On");
}

TEST_F(PasswordLockTest, AKeychainWriteThatFailsIsShownAndChangesNothing) {
  auto screen = open();
  auto set = tap(*screen, 0);
  ASSERT_NE(set, nullptr);
  // The first entry is made before the limit is set because it writes nothing; the confirming one
  // triggers the keychain write.
  ASSERT_TRUE(set->enterPassword("1357"));
  // The keychain file cannot grow past a few bytes while the new passcode is written.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tiny = saved;
  // Only the soft limit is lowered. The hard one stays as it was, so the saved value can be
  // restored without special rights.
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The limit holds for every file the process writes, test output included, so it covers this
  // single call and is lifted before anything is checked.
  const bool taken = set->enterPassword("1357");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(taken) << "the screen took it; the keychain did not";
  MainRunLoop::drainUntilIdle(1);
  ASSERT_TRUE(screen->lastKeychainError().has_value());
  EXPECT_EQ(stored(), std::nullopt);
  // No report goes out, because the passcode is still off.
  EXPECT_TRUE(lockDelegate_->changes.empty());
  EXPECT_EQ(rows(*screen).front().front(), "Turn Password On");
  // The alert is presented by the settings screen itself, so by now the passcode screen has made
  // way for it.
  auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "The password was not changed");
}

}  // namespace
