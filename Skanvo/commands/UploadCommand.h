// Skanvo/commands/UploadCommand.h — `skanvo upload [--json] [DOCUMENT...]`: automatic upload of
// documents to the accounts that have it on, through the browser.
#pragma once

#include <string>
#include <vector>

// Exit statuses.
enum : int {
  SVUploadExitOK = 0,          // every document is uploaded to every account
  SVUploadExitFailed = 1,      // an upload failed, is still pending or could not start
  SVUploadExitUsage = 2,       // bad arguments or a DOCUMENT that names no document
  SVUploadExitNoAccount = 3,   // no linked account uploads automatically
};

// Runs with the arguments after "upload", on the main thread; returns the exit status.
int SVUploadCommandMain(const std::vector<std::string>& args);
