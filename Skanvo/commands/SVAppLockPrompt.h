// Skanvo/commands/SVAppLockPrompt.h — the app lock on the command line. With a passcode set,
// every start of the program meets the lock screen first (the app delegate's, as at launch), and
// the terminal answers it: the passcode typed without echo, or the first line of the file given
// with --passcode-file. Nothing runs before the lock screen has verified.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Skanvo/settings/HXShortPasswordController.h"

// The file --passcode-file named for this run, if any.
const std::optional<std::string>& SVPasscodeFile();
// Takes "--passcode-file FILE" out of `args` (wherever it stands before a "--") and keeps the
// file for SVPasscodeFile(). False (with `error` set) when FILE is missing.
bool SVTakePasscodeFileOption(std::vector<std::string>& args, std::string& error);

// The lines of a passcode file (at most 4 KiB; line ends "\n" or "\r\n" taken off), or why it
// cannot be read.
Result<std::vector<std::string>> SVReadPasscodeFileLines(const std::string& path);

// Answers the lock screen `lock` from the terminal or the passcode file until `unlocked()` holds.
// A fingerprint check the screen started is waited for first (terminal only). Returns 0 when
// unlocked, else prints why on standard error and returns 3 (no passcode given, wrong, or
// attempts must wait).
int SVAnswerLockScreen(HXShortPasswordController& lock, const std::function<bool()>& unlocked);

// Before a command runs: starts the app's lock as a launch does and answers it. 0 when the app is
// not locked or was unlocked; 1 when the keychain cannot be opened; 3 as SVAnswerLockScreen.
int SVUnlockBeforeCommand();
