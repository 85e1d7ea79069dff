// skanvo lock — the settings' Password Lock screen on the command line: shows whether the app
// lock is on, turns it on, changes the passcode and turns it off, each through the screen's rows
// and the passcode screen they open, as taps would.
#include <algorithm>
#include <cstdio>

#include "Skanvo/commands/LockCommand.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/SVAppLockPrompt.h"
#include "Skanvo/commands/SVOptionWords.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/settings/HXPasswordOnOffController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

const std::string kCommand = "lock";

int fail(int status, const std::string& message) { return SVCommandFail(kCommand, status, message); }

bool isFourDigits(const std::string& s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The Password Lock screen on a window of its own, as the settings push it.
class LockScreen {
 public:
  // Puts the screen inside a navigation controller on a key window, so that its rows can be tapped
  // and can present the passcode screen. The main queue is drained last, so work queued while the
  // view loads has run before a caller reads any state.
  LockScreen() {
    SVAppDelegate::runClassInitializer();
    screen_ = std::make_shared<HXPasswordOnOffController>();
    navigation_ = std::make_shared<UINavigationController>(screen_);
    window_ = std::make_shared<UIWindow>();
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    screen_->loadViewIfNeeded();
    MainRunLoop::drainUntilIdle(2);
  }
  // Drains once while the screen is still attached, so work left by the last taps finishes there,
  // and again after detaching it, before the members are released.
  ~LockScreen() {
    MainRunLoop::drainUntilIdle(2);
    window_->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(2);
  }
  HXPasswordOnOffController& screen() { return *screen_; }

  // Taps the row of the first section and returns the passcode screen it opened.
  HXShortPasswordControllerPtr tapPasscodeRow(long row) {
    if (!screen_->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0))) return nullptr;
    // The passcode screen may appear some time after the tap. If the wait times out the getter
    // below still gives null, so callers test one value for both a refused tap and a screen that
    // did not come.
    MainRunLoop::runUntil([&] { return screen_->presentedPasswordController() != nullptr; }, 5);
    MainRunLoop::drainUntilIdle(1);
    return screen_->presentedPasswordController();
  }
  // Waits until the passcode screen is gone.
  void settle() {
    // The outcome of the wait is ignored: after a timeout the caller carries on and reports from
    // what it reads next.
    MainRunLoop::runUntil([&] { return screen_->presentedPasswordController() == nullptr; }, 5);
    MainRunLoop::drainUntilIdle(1);
  }

 private:
  HXPasswordOnOffControllerPtr screen_;
  UINavigationControllerPtr navigation_;
  UIWindowPtr window_;
};

// With no arguments the defaults stand, so a bare `skanvo lock` reports the status.
struct Options {
  std::string action = "status";
  std::optional<std::string> style;  // "digits" or "text"
};

// Words may come in any order, but only one action is taken: in `on off` the second word falls
// through to the unexpected argument error. A repeated --style keeps the last value.
Result<Options> parse(const std::vector<std::string>& args) {
  Options options;
  bool actionGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--style") {
      if (i + 1 >= args.size()) return NSError("SVCommand", SVExitUsage, "--style takes digits or text");
      // The increment consumes the value; otherwise the next round would reject it as an
      // unexpected argument.
      auto style = SVParseOptionValue(*SVVocabularyForOption("--style"), args[++i]);
      if (!style) return NSError("SVCommand", SVExitUsage, style.error().message);
      options.style = *style == HXShortPasswordStyleDigits ? "digits" : "text";
    } else if (!actionGiven && (a == "status" || a == "on" || a == "change" || a == "off")) {
      options.action = a;
      actionGiven = true;
    } else {
      return NSError("SVCommand", SVExitUsage, "unexpected argument '" + a + "'");
    }
  }
  // Checked after the loop because --style may stand before its action, as in `--style text on`.
  if (options.style && options.action != "on")
    return NSError("SVCommand", SVExitUsage, "--style goes with on: the style is chosen while the lock is off");
  return options;
}

// The passcode line `index` of the passcode file, or typed at the terminal with `prompt`.
Result<std::string> passcodeFrom(size_t index, const std::string& prompt) {
  if (const auto& file = SVPasscodeFile()) {
    auto lines = SVReadPasscodeFileLines(*file);
    if (!lines) return lines.error();
    if (lines->size() <= index || (*lines)[index].empty())
      return NSError("SVCommand", SVExitUsage,
                     "the passcode file '" + *file + "' has no line " + std::to_string(index + 1));
    return (*lines)[index];
  }
  auto typed = SVReadPasswordFromTerminal(prompt);
  if (!typed) return NSError("SVCommand", SVExitUsage, "run in a terminal or give --passcode-file FILE");
  if (typed->empty()) return NSError("SVCommand", SVExitUsage, "a passcode cannot be empty");
  return *typed;
}

// The new passcode: once from the file (its line `index`), or typed twice at the terminal.
Result<std::pair<std::string, std::string>> newPasscode(size_t index, bool digits) {
  auto first = passcodeFrom(index, digits ? "New passcode (four digits): " : "New passcode: ");
  if (!first) return first.error();
  // With a file both entries are the same line, so they can differ only when typed. They are not
  // compared here; the passcode screen receives both and decides.
  std::string second = *first;
  if (!SVPasscodeFile()) {
    auto again = passcodeFrom(index, "Re-enter the passcode: ");
    if (!again) return again.error();
    second = *again;
  }
  // Both entries are checked before any passcode screen opens. With digits, "1234" passes and
  // "12a4" is a usage error; in text style nothing is checked here.
  for (const std::string* p : {&*first, &second})
    if (digits && !isFourDigits(*p))
      return NSError("SVCommand", SVExitUsage, "the passcode is four digits (or turn the lock on with --style text)");
  return std::make_pair(*first, second);
}

// Types the new passcode twice on `passcode`; the screen keeps it in the keychain.
int enterNew(LockScreen& lock, HXShortPasswordController& passcode, const std::pair<std::string, std::string>& entries) {
  // The second entry is typed only if the first was accepted. The note is read before cancel,
  // while the screen still shows why it refused.
  if (!passcode.enterPassword(entries.first) || !passcode.enterPassword(entries.second)) {
    const std::string note = passcode.noteLabel() ? passcode.noteLabel()->text() : "";
    passcode.cancel();
    lock.settle();
    return fail(SVExitFailed, (note.empty() ? std::string("the passcode was not taken.") : note) +
                                  " The app lock is as it was.");
  }
  lock.settle();
  // Read only after the passcode screen has gone. An accepted entry is not yet success, because
  // storing it can still fail.
  if (const auto& error = lock.screen().lastKeychainError())
    return fail(SVExitFailed, "the passcode could not be kept in the keychain: " + error->message);
  return SVExitOK;
}

// Types the current passcode on a verifying passcode screen.
int verify(LockScreen& lock, HXShortPasswordController& passcode, const std::string& current) {
  // On success the passcode screen is left open, since `change` goes on to type the new passcode
  // on it; `off` waits for it to close itself. On failure it is cancelled here, so callers just
  // return the status.
  if (passcode.enterPassword(current)) return SVExitOK;
  std::string note = passcode.noteLabel() ? passcode.noteLabel()->text() : "";
  if (note.empty()) note = passcode.style() == HXShortPasswordStyleDigits ? "the passcode is four digits" : "wrong passcode";
  passcode.cancel();
  lock.settle();
  return fail(SVExitLocked, note);
}

std::string styleName() {
  return NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle") ? "digits" : "text";
}

}  // namespace

int SVLockCommandMain(const std::vector<std::string>& args) {
  auto options = parse(args);
  if (!options) return fail(SVExitUsage, options.error().message);
  LockScreen lock;
  auto& screen = lock.screen();
  // Taken once, before any tap; the actions below branch on the state the command started with.
  const bool on = screen.password().has_value();

  if (options->action == "status") {
    // The status goes to standard output, whereas the confirmations of the other actions go to
    // standard error.
    std::printf("lock: %s\nstyle: %s\n", on ? "on" : "off", styleName().c_str());
    if (!screen.useBioMetrics()) std::printf("fingerprint: unavailable\n");
    else std::printf("fingerprint: %s\n", NSUserDefaults::standardUserDefaults()->boolForKey("UseTouchID") ? "on" : "off");
    return SVExitOK;
  }

  if (options->action == "on") {
    if (on) return fail(SVExitUsage, "the app lock is already on (change the passcode with `skanvo lock change`)");
    // Tapped only when the switch differs from the wish: `--style text` with the switch on gives
    // false != true and taps, while `--style digits` leaves it alone. Without --style the stored
    // style is kept.
    if (options->style && (*options->style == "digits") != screen.passwordType()->isOn()) {
      // The "Simple Password" switch of the screen's second section.
      screen.passwordType()->simulateTap();
    }
    // Read after the possible tap, so the prompt and the four-digit check follow the style now in
    // force.
    const bool digits = NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle");
    // Gathered before the row is tapped, so bad input ends the command with no passcode screen
    // open.
    auto entries = newPasscode(0, digits);
    if (!entries) return fail(static_cast<int>(entries.error().code), entries.error().message);
    // Row 0 turns the lock on when it is off, and off when it is on; row 1 changes the passcode.
    auto passcode = lock.tapPasscodeRow(0);
    if (!passcode) return fail(SVExitFailed, "the passcode screen did not open");
    if (int status = enterNew(lock, *passcode, *entries); status != SVExitOK) return status;
    std::fprintf(stderr, "skanvo lock: the app lock is on (%s); every start asks for the passcode\n",
                 digits ? "four digits" : "text");
    return SVExitOK;
  }

  if (!on) return fail(SVExitUsage, "the app lock is off");
  const bool digits = NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle");
  auto current = passcodeFrom(0, "Current passcode: ");
  if (!current) return fail(static_cast<int>(current.error().code), current.error().message);

  if (options->action == "change") {
    auto entries = newPasscode(1, digits);
    if (!entries) return fail(static_cast<int>(entries.error().code), entries.error().message);
    auto passcode = lock.tapPasscodeRow(1);
    if (!passcode) return fail(SVExitFailed, "the passcode screen did not open");
    // Both steps use the same passcode screen, in this order: the current passcode once, then the
    // new one twice.
    if (int status = verify(lock, *passcode, *current); status != SVExitOK) return status;
    if (int status = enterNew(lock, *passcode, *entries); status != SVExitOK) return status;
    std::fprintf(stderr, "skanvo lock: the passcode is changed\n");
    return SVExitOK;
  }

  auto passcode = lock.tapPasscodeRow(0);
  if (!passcode) return fail(SVExitFailed, "the passcode screen did not open");
  if (int status = verify(lock, *passcode, *current); status != SVExitOK) return status;
  // The screen has to close before the keychain error is read, as verify returns with it still
  // open.
  lock.settle();
  if (const auto& error = screen.lastKeychainError())
    return fail(SVExitFailed, "the passcode could not be removed from the keychain: " + error->message);
  std::fprintf(stderr, "skanvo lock: the app lock is off\n");
  return SVExitOK;
}
