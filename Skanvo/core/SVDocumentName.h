// Skanvo/core/SVDocumentName.h — the one check of a name a document is to get (a new name typed
// by the user, the name of an imported package or file, a copy's name).
#pragma once

#include <string>

#include "platform/base/Error.h"

inline constexpr const char* kSVDocumentNameErrorDomain = "com.halvorix.Skanvo.SVDocumentName";
enum : long {
  SVDocumentNameRefusedError = 1,
};

// Succeeds when `name` (without ".skanvo") may name a document. Refuses, with
// SVDocumentNameRefusedError and a sentence naming the name (printable, SVTerminalText) and the
// reason: an empty name; bytes that are not UTF-8 (such a name cannot be shown, compared or
// written to JSON); control characters; a leading dot (the package would be hidden); the infixes
// of the program's own unfinished work, AppHome::kCreatingInfix and AppHome::kCopyingInfix (a
// later start would take the document for a left-over and delete it). Pure; call from any thread.
Result<void> SVCheckDocumentName(const std::string& name);

// The file name ("<name>.skanvo", free in `folderPath`, HXUniqueFileName) a new document gets from
// the file name format of the settings (NSFileManager_HXBase::generateFileNameWithExtension).
// A format that makes a name SVCheckDocumentName refuses is that refusal, naming the setting:
// the user's prefix is outside input too.
Result<std::string> SVNewDocumentFileNameInFolder(const std::string& folderPath);
