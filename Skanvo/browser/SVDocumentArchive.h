// Skanvo/browser/SVDocumentArchive.h — unpacking the app's two archive types from outside: a
// single document (".skv", a zip of one document package) and a backup (".bskv", a zip of
// single-document archives). Every entry is checked before anything is written.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"

inline constexpr const char* kSVDocumentArchiveErrorDomain = "com.halvorix.Skanvo.SVDocumentArchive";
enum : long {
  SVDocumentArchiveRefusedError = 1,  // unreadable, unsafe or past the limits; the message says which
  SVDocumentArchiveNoDocumentError = 2,  // the archive holds no document package
};

// Unpacks the zip at `archive` into the folder `into` (made; it must not exist yet). Checked
// first, for every entry, before anything is written: a relative path without "..", NUL or empty
// components; a regular file or folder (no links, devices, pipes); at most "import.maxEntries"
// (10000) entries and "import.maxUnpackedBytes" (2 GiB) declared bytes, and no more than the free
// space. While writing, the bytes actually unpacked (not those a size header claims) are counted
// against the limit and the free space again, and every write, flush and close is checked. On any
// failure `into` is removed with what was written and the error says why. Any thread.
Result<void> SVUnpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into);

// documentFromZip: the single-document archive at `url` unpacked into a new folder of the private
// temporary folder; the URL of the one document package (a "*.skanvo" folder at its top) in it.
// Unpacked as SVUnpackArchive does, and every entry must also be an item of a package by the
// format's layout (SVDocument::isPackageItemPath below "<name>.skanvo/"): an archive carrying
// anything else is refused before its first write. Fails when the archive is refused, holds no
// package or more than one, or its package fails SVDocument::validatePackageAtPath with the
// limits "import.maxPages" and "import.maxIndexBytes" (the message names the file and why);
// nothing is left behind then. Any thread.
Result<URL> SVDocumentFromZip(const URL& url);

// A backup unpacked into a new folder of the private temporary folder: the URLs of its direct
// entries, hidden ones left out, in name order (each to be imported as a single document). Any
// thread.
Result<std::vector<URL>> SVUnpackBackup(const URL& url);

// A backup's documents, each of its single-document archives through SVDocumentFromZip: the
// URLs of the checked packages, each in a folder of its own in the private temporary folder.
// The entry and byte limits and the free space hold for the whole import: the backup's own
// entries and everything its documents unpack are counted together. Entries that are not ".skv"
// files are left out (one log line each). All or nothing: when one document is refused, or
// there is none, the backup fails with why and nothing is left behind. Any thread.
Result<std::vector<URL>> SVDocumentsFromBackup(const URL& url);
