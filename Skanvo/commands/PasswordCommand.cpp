/*
 * Sets or removes a document's password through the passcode screen of its information screen. The
 * arguments are checked first, then the document is opened and its present state compared with the
 * action: set needs a document without a password, remove one that has it. The entries are typed
 * on the passcode screen, and success is reported only once the resulting save has finished.
 */
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/InfoScreenSteps.h"

namespace {

// Opens the passcode screen from the information screen's password button.
HXShortPasswordControllerPtr openPasscodeScreen(SVDocumentInfoController& info) {
  if (!info.addPassword()->simulateTap()) return nullptr;
  // The screen must be present and its view loaded before anything is typed on it. After a timeout
  // the value returned may be null, which callers report as a screen that did not open.
  MainRunLoop::runUntil([&] { return info.passcodeScreen() && info.passcodeScreen()->isViewLoaded(); }, 10);
  MainRunLoop::drainUntilIdle(1);
  return info.passcodeScreen();
}

}  // namespace

int SVPasswordCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "password";
  std::vector<std::string> args = arguments;
  // Takes the options out of args first, so the count below sees only the document and the action.
  auto options = SVTakeDocumentOptions(args, false);
  if (!options) return SVCommandFail(command, SVExitUsage, options.error().message);
  if (args.size() != 2 || (args[1] != "set" && args[1] != "remove"))
    return SVCommandFail(command, SVExitUsage, "give the document and set or remove");
  const bool setting = args[1] == "set";
  // Set before the document is opened, since opening takes these options.
  options->changesDocument = true;
  auto opened = SVOpenDocumentScreen(command, args[0], *options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto info = SVOpenInfoScreen(*screen->controller);
  if (!info) return SVCommandFail(command, SVExitFailed, "the information screen did not open");

  if (setting) {
    if (info->hasPassword())
      return SVCommandFail(command, SVExitUsage, "the document already has a password; remove it first");
    // Typed twice, as the passcode screen asks; a file gives the same line for both entries.
    std::string first, second;
    if (options->passwordFile) {
      auto read = SVReadPasswordFile(*options->passwordFile);
      if (!read) return SVCommandFail(command, SVExitUsage, read.error().message);
      first = second = std::move(*read);
    } else {
      const std::string name = screen->controller->defaultTitle();
      auto typed = SVReadPasswordFromTerminal("New password for \"" + name + "\": ");
      if (!typed) return SVCommandFail(command, SVExitUsage, "run in a terminal or give --password-file FILE");
      auto again = SVReadPasswordFromTerminal("Re-enter the password: ");
      if (!again) return SVCommandFail(command, SVExitUsage, "run in a terminal or give --password-file FILE");
      first = std::move(*typed);
      second = std::move(*again);
    }
    // Only the first entry is tested here; a second one that differs is left for the passcode
    // screen to refuse.
    if (first.empty()) return SVCommandFail(command, SVExitUsage, "a password cannot be empty");
    auto passcode = openPasscodeScreen(*info);
    if (!passcode) return SVCommandFail(command, SVExitFailed, "the password screen did not open");
    passcode->enterPassword(first);
    if (!passcode->enterPassword(second)) {
      passcode->cancel();
      return SVCommandFail(command, SVExitFailed, passcode->noteLabel()->text() + " The password was not set.");
    }
  } else {
    if (!info->hasPassword()) return SVCommandFail(command, SVExitUsage, "the document has no password");
    auto passcode = openPasscodeScreen(*info);
    if (!passcode) return SVCommandFail(command, SVExitFailed, "the password screen did not open");
    // The screen asks for the current password again; it is the one that unlocked the document.
    if (!passcode->enterPassword(screen->unlockPassword)) {
      passcode->cancel();
      return SVCommandFail(command, SVExitLocked, "wrong password");
    }
  }
  // Accepting the entries is not enough: the change holds only when the document has been saved,
  // so both actions wait here and a failed save is an error.
  if (auto saved = SVWaitForInfoSave(*screen); !saved)
    return SVCommandFail(command, SVExitFailed,
                         "the document could not be saved; its password is as it was: " + saved.error().message);
  std::fprintf(stderr, "skanvo %s: %s\n", command.c_str(),
               setting ? "the document now asks for its password when it is opened"
                       : "the document no longer has a password");
  return SVExitOK;
}
