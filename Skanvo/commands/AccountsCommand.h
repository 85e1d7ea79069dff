// Skanvo/commands/AccountsCommand.h — `skanvo accounts`: the linked cloud accounts, driven through
// the "Cloud Services" screen and an account's settings screen as a user would tap them.
#pragma once

#include <string>
#include <vector>

// [list] [--json] | link SERVICE [--replace] | unlink SERVICE EMAIL |
// set SERVICE EMAIL [--auto-upload on|off] [--wifi-only on|off]. Returns the exit status.
int SVAccountsCommandMain(const std::vector<std::string>& args);
