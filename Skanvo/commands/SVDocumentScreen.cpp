/*
 * Runs the app's document screen on behalf of a command: options are taken out of the arguments,
 * the document is resolved, locked if it will be changed, shown in a window and unlocked, and the
 * caller receives a screen whose pages are loaded. The screen's reports pass through an events
 * object that records them and forwards them to the browser owned by the same struct. Work
 * advances only while the main run loop is run, so opening, unlocking and closing each wait on it
 * before the next step. Failures travel as errors whose code is the exit status, which
 * SVCommandFail prints and returns.
 */
#include "Skanvo/commands/SVDocumentScreen.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Skanvo/commands/SVDocumentArgument.h"
#include "Skanvo/commands/UploadCommand.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVTerminalText.h"
#include "Skanvo/sharing/HXSharingFormatViewController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UINavigationController.h"

namespace {
// In seconds, for each wait on its own: a locked document gets this long to show its prompt and
// the same again after its password is taken.
constexpr double kOpenTimeout = 60;
// In bytes. For a password file it bounds the whole file, not just the first line that is used.
constexpr size_t kMaxPasswordFile = 4096;

// Passes the unlock prompt's answers on to the document screen and notes whether the password
// was taken. The prompt answers Done at once: a password it did not take in that call was
// refused, and the prompt stays up for another try that a command will not make.
class PasswordAnswer : public HXDocumentPasswordControllerDelegate {
 public:
  // The screen is held weakly, so answering a prompt never prolongs its life; a report that
  // arrives after it is gone is still noted in `taken` but goes no further.
  explicit PasswordAnswer(std::weak_ptr<HXDocumentPasswordControllerDelegate> screen) : screen_(std::move(screen)) {}
  bool taken = false;
  void passwordControllerDidFinishWithPassword(HXDocumentPasswordController& c, const std::string& password) override {
    taken = true;
    if (auto s = screen_.lock()) s->passwordControllerDidFinishWithPassword(c, password);
  }
  void passwordControllerDidFail(HXDocumentPasswordController& c) override {
    if (auto s = screen_.lock()) s->passwordControllerDidFail(c);
  }
  // The delegate the prompt had before, handed back to it once the check is over.
  const std::weak_ptr<HXDocumentPasswordControllerDelegate>& screen() const { return screen_; }

 private:
  std::weak_ptr<HXDocumentPasswordControllerDelegate> screen_;
};
}  // namespace

void SVDocumentScreenEvents::documentViewControllerWithChange(SVDocumentViewController& c, bool changed) {
  left = true;
  if (auto b = browser.lock()) b->documentViewControllerWithChange(c, changed);
}
void SVDocumentScreenEvents::documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController& c) {
  emptied = true;
  if (auto b = browser.lock()) b->documentViewControllerDidFinishByDeletingAllPages(c);
}
// The one report that needs an answer: with the browser gone the rename is refused.
bool SVDocumentScreenEvents::documentViewcontrollerShouldRenameDocument(SVDocumentViewController& c, const std::string& name) {
  auto b = browser.lock();
  return b && b->documentViewcontrollerShouldRenameDocument(c, name);
}
void SVDocumentScreenEvents::documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController& c,
                                                                               const URL& oldURL, const URL& newURL) {
  if (auto b = browser.lock()) b->documentViewControllerDidRenameFileWithURLToNewURL(c, oldURL, newURL);
}
void SVDocumentScreenEvents::documentViewControllerUploadPDFToAccounts(SVDocumentViewController& c,
                                                                      const std::vector<HXCloudAccountPtr>& accounts) {
  // Counts requests, not accounts: one call with three accounts adds 1.
  ++uploads;
  if (auto b = browser.lock()) b->documentViewControllerUploadPDFToAccounts(c, accounts);
}
void SVDocumentScreenEvents::documentViewControllerDidShareDocuments(SVDocumentViewController& c,
                                                                    const std::vector<URL>& documents) {
  if (auto b = browser.lock()) b->documentViewControllerDidShareDocuments(c, documents);
}
void SVDocumentScreenEvents::documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController& c,
                                                                                        const URL& u) {
  newDocuments.push_back(u);
  if (auto b = browser.lock()) b->documentViewControllerDidCreateDocumentFromExistingToNewURL(c, u);
}

// Also runs for a screen that SVOpenDocumentScreen gave up on halfway, hence the test of each
// pointer. Uploads come first because they need the browser and the document's URL, which are out
// of reach once the controller is released.
SVDocumentScreen::~SVDocumentScreen() {
  // A change's upload goes out before the command ends, and its outcome is kept.
  if (browser && controller && controller->doc()) SVFinishUploads(command, *browser, {controller->doc()->fileURL()});
  // The screen goes away as when the browser dismisses it: the document is closed after it.
  if (window) window->setRootViewController(nullptr);
  // Released before the loop is drained, so work queued by the closing still runs here. The
  // members, the lock among them, are destroyed only after this body, so that work is done while
  // the document is still locked.
  controller.reset();
  MainRunLoop::drainUntilIdle(5);
}

int SVCommandFail(const std::string& command, int status, const std::string& message) {
  // Messages name documents, pages and tags as stored: printed safe, like every stored text.
  std::fprintf(stderr, "skanvo %s: %s\n", command.c_str(), SVTerminalText(message).c_str());
  return status;
}

int SVExitStatusForError(const NSError& error) {
  // The domain is compared because other errors number their codes independently: a file system
  // error with code 2 must not end as SVExitUsage. Code 0 is left out too, so an error can't end a
  // command with the status of success.
  if (error.domain == kSVDocumentCommandErrorDomain && error.code > SVExitOK && error.code <= SVExitLocked)
    return static_cast<int>(error.code);
  return SVExitFailed;
}

int SVCommandFail(const std::string& command, const NSError& error) {
  return SVCommandFail(command, SVExitStatusForError(error), error.message);
}

std::optional<std::string> SVReadPasswordFromTerminal(const std::string& prompt) {
  // The terminal is opened directly instead of using stdin and stdout, so the prompt works while
  // those are piped or redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The untouched copy is what restores the terminal afterwards. Only echo is switched off; line
  // editing stays as the user had it. TCSAFLUSH discards unread input at both switches, so keys
  // typed before the prompt don't become part of the password.
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  (void)!::write(fd, prompt.data(), prompt.size());
  ::tcsetattr(fd, TCSAFLUSH, &silent);
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n' && line.size() < kMaxPasswordFile) line.push_back(c);
  ::tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  // An empty line gives an empty string, which is tried as a password; nullopt is kept for having
  // no terminal, which the caller reports differently.
  return line;
}

Result<std::string> SVReadPasswordFile(const std::string& path) {
  auto bytes = NSFileManager::contentsAtPath(path);
  if (!bytes || bytes->size() > kMaxPasswordFile)
    return SVCommandError(SVExitUsage, "cannot read the password file '" + path + "'");
  std::string password(bytes->begin(), bytes->end());
  // Handles both line ends: "secret\r\nnote" is cut to "secret\r", then to "secret". Spaces are
  // kept, as they may belong to the password.
  if (auto nl = password.find('\n'); nl != std::string::npos) password.resize(nl);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

Result<SVDocumentCommandOptions> SVTakeDocumentOptions(std::vector<std::string>& args, bool acceptsJSON) {
  SVDocumentCommandOptions options;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password-file") {
      if (i + 1 >= args.size()) return SVCommandError(SVExitUsage, "--password-file needs a file");
      // The next word is taken whatever it looks like, so "--password-file --json" names a file
      // called "--json". When the option is repeated, the last file counts.
      options.passwordFile = args[++i];
    } else if (a == "--json" && acceptsJSON) {
      options.json = true;
    } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
      // "--json" lands here for commands that don't accept it. A lone "-" and words such as "-3"
      // are not options: they stay in `args`, where the page parser refuses "-3" with a message of
      // its own.
      return SVCommandError(SVExitUsage, "unknown option '" + a + "'");
    } else {
      rest.push_back(a);
    }
  }
  // Reached only when every word was accepted; after an error `args` is as the caller passed it.
  args = std::move(rest);
  return options;
}

std::optional<long> SVShareFormatRow(const std::string& word) {
  // The comparison is exact, so "PDF" gives nullopt.
  if (word == "skv") return SVShareFormatPackage;
  if (word == "pdf") return SVShareFormatPDF;
  if (word == "jpeg" || word == "jpg") return SVShareFormatJPEG;
  return std::nullopt;
}

Result<std::vector<std::string>> SVExpandPageRanges(const std::string& list) {
  std::vector<std::string> words;
  std::string item;
  // Turns the item collected so far into words and empties it. An empty item is no error, so
  // "1,,3" and "1, 3" both give 1 and 3.
  auto flush = [&]() -> Result<void> {
    if (item.empty()) return {};
    // Splitting at the first dash leaves "1-2-3" with the end "2-3" and "-3" with an empty start;
    // both fail the digit test.
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      // Not checked here: a word like "abc" is refused later by SVParsePageNumbers, which also
      // knows the page count.
      words.push_back(item);
    } else {
      const std::string from = item.substr(0, dash), to = item.substr(dash + 1);
      // At most six digits, so std::stol can't overflow and throw, and a range can't expand to
      // more than a million words.
      auto digits = [](const std::string& s) { return !s.empty() && s.size() < 7 && s.find_first_not_of("0123456789") == std::string::npos; };
      if (!digits(from) || !digits(to)) return SVCommandError(SVExitUsage, "'" + item + "' is not a page or a range of pages");
      const long a = std::stol(from), b = std::stol(to);
      // Steps towards `b` and tests for the end after adding, so both ends are included: "4-2"
      // gives 4, 3, 2 and "3-3" gives just 3.
      for (long p = a;; p += a <= b ? 1 : -1) {
        words.push_back(std::to_string(p));
        if (p == b) break;
      }
    }
    item.clear();
    return {};
  };
  for (char c : list) {
    if (c == ',' || c == ' ') {
      if (auto done = flush(); !done) return done.error();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no separator behind it to trigger this.
  if (auto done = flush(); !done) return done.error();
  if (words.empty()) return SVCommandError(SVExitUsage, "--pages needs page numbers");
  return words;
}

Result<std::vector<long>> SVParsePageNumbers(const std::vector<std::string>& words, long pageCount) {
  std::vector<long> pages;
  auto bad = [](const std::string& m) { return SVCommandError(SVExitUsage, m); };
  for (const std::string& word : words) {
    std::stringstream stream(word);
    std::string part;
    while (std::getline(stream, part, ',')) {
      if (part.empty()) continue;
      char* end = nullptr;
      // A number too large for long comes back as LONG_MAX, which the range test below turns away.
      const long n = std::strtol(part.c_str(), &end, 10);
      // strtol would read "3x" as 3 and "+2" as 2; the leftover text and the sign are what give
      // them away.
      if (*end != '\0' || part[0] == '-' || part[0] == '+') return bad("'" + part + "' is not a page number");
      if (n < 1 || n > pageCount)
        return bad("there is no page " + part + " (the document has " + std::to_string(pageCount) + " page" +
                   (pageCount == 1 ? "" : "s") + ")");
      // Compares values, not spelling, so "2,02" is a repeat. With five pages "5,2" gives the
      // indexes 4 and 1, in that order.
      if (std::find(pages.begin(), pages.end(), n - 1) != pages.end()) return bad("page " + part + " is given twice");
      pages.push_back(n - 1);
    }
  }
  if (pages.empty()) return bad("no page given");
  return pages;
}

// Needs a screen that SVOpenDocumentScreen returned, since the controller is used unchecked.
bool SVWaitForDocumentScreen(SVDocumentScreen& screen, double timeout) {
  return MainRunLoop::runUntil([&] { return screen.controller->pendingOperations() == 0; }, timeout);
}

Result<std::unique_ptr<SVDocumentScreen>> SVOpenDocumentScreen(const std::string& command, const std::string& nameOrPath,
                                                               const SVDocumentCommandOptions& options) {
  // The settings a page operation reads (the "FileSize" preset of rotation) are registered as at
  // the app's start; the temporary folder is kept, since it holds the pages copied for a paste.
  SVAppDelegate::configureUserDefaults();
  auto url = SVResolveDocumentArgument(nameOrPath);
  // Rewrapped because the resolver's errors have a domain of their own, which SVExitStatusForError
  // would turn into SVExitFailed instead of a usage error.
  if (!url) return SVCommandError(SVExitUsage, url.error().message);
  auto screen = std::make_unique<SVDocumentScreen>();
  if (options.changesDocument) {
    auto lock = SVDocumentLock::lockPackageAtURL(*url);
    if (!lock) {
      return SVCommandError(lock.error().code == SVDocumentLockGoneError ? SVExitUsage : SVExitFailed,
                            lock.error().message);
    }
    // From here the screen owns the lock, so each early return below also releases it.
    screen->lock = std::move(*lock);
  }
  screen->command = command;
  screen->events = std::make_shared<SVDocumentScreenEvents>();
  screen->browser = std::make_shared<SVRootDocumentController>();
  screen->browser->loadViewIfNeeded();
  // The events object holds the browser weakly; the screen struct is what keeps it alive.
  screen->events->browser = std::static_pointer_cast<SVDocumentViewControllerDelegate>(screen->browser);
  screen->controller = std::make_shared<SVDocumentViewController>();
  screen->controller->setDoc(std::make_shared<SVDocument>(*url));
  screen->controller->setDelegate(screen->events);
  screen->window = std::make_shared<UIWindow>();
  screen->window->setRootViewController(UINavigationController::initWithRootViewController(screen->controller));
  screen->window->makeKeyAndVisible();
  auto& vc = *screen->controller;
  // Ends at the first of three outcomes or when time runs out. The result is not needed: the tests
  // below tell the cases apart, and a timeout is what remains at the end.
  MainRunLoop::runUntil([&] { return vc.isShowingPages() || vc.openError() || vc.passwordPrompt(); }, kOpenTimeout);
  if (vc.passwordPrompt()) {
    std::optional<std::string> password;
    if (options.passwordFile) {
      auto read = SVReadPasswordFile(*options.passwordFile);
      if (!read) return SVCommandError(SVExitUsage, read.error().message);
      password = std::move(*read);
    } else {
      password = SVReadPasswordFromTerminal("Password for \"" + vc.defaultTitle() + "\": ");
    }
    // Only the terminal path can leave this unset; an unreadable file has already returned.
    if (!password) {
      return SVCommandError(SVExitLocked,
                            "the document is password-protected: run in a terminal or give --password-file FILE");
    }
    MainRunLoop::drainUntilIdle(1);  // the prompt's presentation ends before it is answered
    auto prompt = vc.passwordPrompt();
    prompt->password()->setText(*password);
    // Stands between prompt and screen for one check. checkPassword() reports through the delegate
    // before it returns, so `taken` can be read right after it.
    auto answer = std::make_shared<PasswordAnswer>(prompt->delegate());
    prompt->setDelegate(answer);
    prompt->checkPassword();
    // Put back before the result is looked at, so the prompt doesn't depend on `answer`, which is
    // local to this block.
    prompt->setDelegate(answer->screen());
    if (!answer->taken) return SVCommandError(SVExitLocked, "wrong password: the document stays locked");
    // Also ends when the prompt goes away without pages, so a failed opening need not use up the
    // whole time.
    MainRunLoop::runUntil([&] { return vc.isShowingPages() || !vc.passwordPrompt(); }, kOpenTimeout);
    if (!vc.isShowingPages()) return SVCommandError(SVExitFailed, "the document did not open after its password was taken");
    // Kept only once the pages show, so a stored password is one that opened the document.
    screen->unlockPassword = std::move(*password);
  }
  if (vc.openError()) {
    // The status hangs on the wording of the message: if "no longer exists" changes where the
    // error is made, a vanished document ends with SVExitFailed instead of SVExitUsage.
    return SVCommandError(vc.openError()->find("no longer exists") != std::string::npos ? SVExitUsage : SVExitFailed,
                          *vc.openError());
  }
  if (!vc.isShowingPages()) return SVCommandError(SVExitFailed, "the document did not open in time");
  MainRunLoop::drainUntilIdle(1);
  return screen;
}

Result<std::unique_ptr<SVDocumentScreen>> SVOpenOneDocumentScreen(const std::string& command, std::vector<std::string>& args,
                                                                  bool acceptsJSON, SVDocumentCommandOptions& options,
                                                                  const SVDocumentWords& after) {
  auto taken = SVTakeDocumentOptions(args, acceptsJSON);
  if (!taken) return SVCommandError(SVExitUsage, taken.error().message);
  // Carried over first, because the next line replaces all of the caller's options with the parsed
  // ones, where this flag is false.
  taken->changesDocument = options.changesDocument;
  options = *taken;
  // The first test catches empty `args`, so the subtraction can't wrap around. Writing it as size
  // - 1 > most, rather than adding 1 to `most`, keeps SIZE_MAX usable as no limit. With least =
  // most = 1, exactly two words pass.
  if (args.size() < 1 + after.least || args.size() - 1 > after.most) return SVCommandError(SVExitUsage, after.usage);
  return SVOpenDocumentScreen(command, args[0], options);
}
