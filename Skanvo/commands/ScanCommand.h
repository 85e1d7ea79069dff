// Skanvo/commands/ScanCommand.h — `skanvo scan`.
#pragma once

#include <string>
#include <vector>

// Runs the app's class initialiser (scanner folder, temporary folder, default settings) as the
// app's start does, then the scan of Skanvo/core/SVScanCommand.h. Returns its exit status.
int SVScanCommandMain(const std::vector<std::string>& args);
