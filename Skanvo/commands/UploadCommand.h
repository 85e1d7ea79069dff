// Skanvo/commands/UploadCommand.h — `skanvo upload [--json] [DOCUMENT...]`: automatic upload of
// documents to the accounts that have it on, through the browser.
#pragma once

#include <string>
#include <vector>

#include "Skanvo/browser/SVRootDocumentController.h"

// Exit statuses.
enum : int {
  SVUploadExitOK = 0,          // every document is uploaded to every account
  SVUploadExitFailed = 1,      // an upload failed, is still pending or could not start
  SVUploadExitUsage = 2,       // bad arguments or a DOCUMENT that names no document
  SVUploadExitNoAccount = 3,   // no linked account uploads automatically
};

// Runs with the arguments after "upload", on the main thread; returns the exit status.
int SVUploadCommandMain(const std::vector<std::string>& args);

// For a command that changed or made `documents` with `browser` on screen: when automatic upload
// is on, waits until the uploads the browser started have their answers (each bounded by the
// upload's own time limit) and writes the upload records. Each account a document could not be
// uploaded to is named on standard error ("skanvo COMMAND: ..."); the command's own outcome is
// left to it, since the document is saved either way.
void SVFinishUploads(const std::string& command, SVRootDocumentController& browser, const std::vector<URL>& documents);
