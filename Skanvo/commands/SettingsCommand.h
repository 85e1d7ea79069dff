// Skanvo/commands/SettingsCommand.h — `skanvo settings LEAF …`: the small screens the settings
// screen opens (tag list, file size, FAQ, more apps, tell a friend), each pushed onto the
// settings navigation controller and tapped as a user would.
#pragma once

#include <string>
#include <vector>

// Runs `settings` with its arguments (without the word "settings"). Exit statuses: 0 done, 1 the
// screen's action failed (a network read, an address refused, the opener failed), 2 bad arguments.
int SVSettingsCommandMain(const std::vector<std::string>& args);
