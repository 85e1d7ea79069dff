// Skanvo/commands/LockCommand.h — `skanvo lock`: the settings' Password Lock screen.
#pragma once

#include <string>
#include <vector>

int SVLockCommandMain(const std::vector<std::string>& args);
