/*
 * Puts the app's lock between the start of the program and its commands, using the real lock
 * screen with the terminal or a file in place of the keyboard. The option parser records the
 * passcode file for the whole run, and the answering code reads it later, so options have to be
 * taken before the lock is answered. The unlock step builds a temporary window, lets the app
 * delegate present the lock over it, has it answered, and takes the window down again whatever the
 * outcome. Screen work is queued on the main loop, which is why the loop is run between steps.
 */
#include "Skanvo/commands/SVAppLockPrompt.h"

#include <cstdio>

#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/localauthentication/FprintdBiometricBackend.h"
#include "platform/security/SKKeychain.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Shared by the whole process: set while options are parsed and read when a lock is answered.
// Empty means that the terminal is asked.
std::optional<std::string> gPasscodeFile;
// In bytes, and inclusive: a file of 4096 bytes is read, one of 4097 is refused.
constexpr size_t kMaxPasscodeFile = 4096;
// Typed tries per start at the terminal; each one is also counted by the lock's attempt limit.
constexpr int kTerminalTries = 3;

// Returns the status as well as printing, so that a caller can report and leave in one statement.
int locked(const std::string& message) {
  std::fprintf(stderr, "skanvo: %s\n", message.c_str());
  return SVExitLocked;
}

}  // namespace

const std::optional<std::string>& SVPasscodeFile() { return gPasscodeFile; }

// Moves the strings it keeps into a new list and swaps that in only at the end. After false,
// `args` must not be used any more, because the strings before the failing option have already
// been moved out of it.
bool SVTakePasscodeFileOption(std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> kept;
  bool afterDashes = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // The "--" itself is kept, so that later parsers also see where the options end. From there
    // on, even "--passcode-file" is an ordinary argument.
    if (args[i] == "--") afterDashes = true;
    if (!afterDashes && args[i] == "--passcode-file") {
      if (i + 1 >= args.size()) {
        error = "--passcode-file needs a file";
        return false;
      }
      // Whatever follows is taken as the file, also when it begins with a dash. When the option is
      // repeated, the last file counts.
      gPasscodeFile = args[++i];
      continue;
    }
    kept.push_back(std::move(args[i]));
  }
  args = std::move(kept);
  return true;
}

// Splits by hand so that blank lines keep their place, since callers pick lines by position.
// "1234\r\n5678" gives "1234" and "5678", "\n1234" gives an empty first line, and an empty file
// gives no lines at all.
Result<std::vector<std::string>> SVReadPasscodeFileLines(const std::string& path) {
  auto bytes = NSFileManager::contentsAtPath(path);
  if (!bytes || bytes->size() > kMaxPasscodeFile)
    return NSError("SVCommand", SVExitUsage, "cannot read the passcode file '" + path + "'");
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : *bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      // A string that was moved from has an unspecified value, so it is cleared before the next
      // line is collected.
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Keeps a last line that has no line end. After a closing "\n" the buffer is empty, so no extra
  // blank line is added.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Tries the fingerprint first when no file was given, then passcodes. Success is judged by
// `unlocked()`, not just by the screen accepting the text, because the unlocking itself finishes
// on the main loop.
int SVAnswerLockScreen(HXShortPasswordController& lock, const std::function<bool()>& unlocked) {
  const auto& file = SVPasscodeFile();
  if (!file && lock.isEvaluatingBiometrics()) {
    std::fprintf(stderr, "skanvo: Skanvo is locked: touch the fingerprint reader (or wait to type the passcode)\n");
    // Ends when the check is over, when the app is unlocked, or at the latest five seconds after
    // the reader's own limit. The drain that follows lets a result that was just delivered take
    // effect before it is tested.
    MainRunLoop::runUntil([&] { return !lock.isEvaluatingBiometrics() || unlocked(); }, kFprintdVerifySeconds + 5);
    MainRunLoop::drainUntilIdle(1);
    if (unlocked()) return SVExitOK;
  }
  // A file would give the same passcode each time, so repeating it could only use up the lock's
  // attempts.
  const int tries = file ? 1 : kTerminalTries;
  for (int attempt = 0; attempt < tries; ++attempt) {
    std::string passcode;
    if (file) {
      auto lines = SVReadPasscodeFileLines(*file);
      if (!lines) return locked(lines.error().message);
      // Only the first line answers the lock. It is checked here so that an empty passcode is not
      // spent as a counted try.
      if (lines->empty() || lines->front().empty()) return locked("the passcode file '" + *file + "' is empty");
      passcode = lines->front();
    } else {
      auto typed = SVReadPasswordFromTerminal("Skanvo is locked. Passcode: ");
      // No text could be read from the terminal, so asking again would not help and the loop is
      // left at once.
      if (!typed) return locked("Skanvo is locked: run in a terminal or give --passcode-file FILE");
      passcode = std::move(*typed);
    }
    const bool taken = lock.enterPassword(passcode);
    // Gives the accepted passcode up to ten seconds to take the lock away. If that time passes,
    // the code below treats the try as failed.
    if (taken) MainRunLoop::runUntil(unlocked, 10);
    if (taken && unlocked()) return SVExitOK;
    std::string note = lock.noteLabel() ? lock.noteLabel()->text() : "";
    // Supplies a reason when the digits style turns down an entry without saying why. It must come
    // before the note is printed.
    if (lock.style() == HXShortPasswordStyleDigits && !taken && note.empty()) note = "the passcode is four digits";
    // With three tries, attempts 0 and 1 print the note and may go round again, while attempt 2
    // returns it as the final reason.
    if (attempt + 1 < tries) std::fprintf(stderr, "skanvo: %s\n", note.c_str());
    else return locked(note.empty() ? "wrong passcode" : note);
    // While attempts must wait there is no point in asking again now.
    if (note.rfind("Too many", 0) == 0) return locked(note);
  }
  return locked("wrong passcode");
}

// Reads the keychain before building any screen, then keeps the outcome in `status` instead of
// returning early, so that the window is taken down on each path after it was shown.
int SVUnlockBeforeCommand() {
  // Without a usable keychain the lock could not be told, so nothing runs.
  auto stored = SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount);
  if (!stored) {
    std::fprintf(stderr, "skanvo: the keychain cannot be opened: %s\n", stored.error().message.c_str());
    return SVExitFailed;
  }
  // Also without a passcode the launch's lock step runs: it is what marks a fresh installation,
  // after which a passcode set by this run is kept.
  auto delegate = std::make_shared<SVAppDelegate>();
  auto window = std::make_shared<UIWindow>();
  auto root = std::make_shared<UIViewController>();
  // The lock is presented over this empty controller, so it must be in a visible window before the
  // delegate is asked to show the lock.
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  delegate->setWindow(window);
  delegate->showUnlockIfNeeded();
  // Lets the queued presentation happen. Asking about the lock before this could find it not yet
  // on screen.
  MainRunLoop::drainUntilIdle(2);
  int status = SVExitOK;
  if (delegate->isShowingLock().value_or(false)) {
    std::shared_ptr<HXShortPasswordController> lock;
    // The lock screen sits inside a navigation controller, so it is reached in two steps. If
    // either cast fails, `lock` stays null and the command is refused instead of being let
    // through.
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root->presentedViewController()))
      lock = std::dynamic_pointer_cast<HXShortPasswordController>(navigation->topViewController());
    if (!lock) {
      status = locked("the lock screen did not open");
    } else {
      status = SVAnswerLockScreen(*lock, [&] { return !delegate->isShowingLock().value_or(false); });
    }
  }
  // Lets the lock's dismissal finish before the root controller is removed. The second drain runs
  // what the removal queued, while window and delegate still exist.
  MainRunLoop::drainUntilIdle(2);
  window->setRootViewController(nullptr);
  MainRunLoop::drainUntilIdle(2);
  return status;
}
