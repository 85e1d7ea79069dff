// Skanvo/commands/SVDocumentArgument.h — how a command names a document: by the name the
// browser's list (`skanvo list`) shows, or by the path of its package.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"

inline constexpr const char* kSVDocumentArgumentErrorDomain = "com.halvorix.Skanvo.SVDocumentArgument";
enum : long {
  SVDocumentArgumentNoMatchError = 1,      // no document of that name, nothing at that path
  SVDocumentArgumentAmbiguousError = 2,    // several documents match the name (in another spelling or letter case)
  SVDocumentArgumentNotADocumentError = 3, // the path names something that is not a package
};

// The package URL (a directory URL, absolute) for `nameOrPath`:
// - A path: the argument contains "/" or ends in ".skanvo" and names an existing item. It must
//   be a folder whose name ends in exactly ".skanvo" (it may lie outside the documents folder),
//   else SVDocumentArgumentNotADocumentError. An argument with "/" naming nothing is
//   SVDocumentArgumentNoMatchError.
// - A name: the package "<name>.skanvo" in the documents folder (a trailing ".skanvo" in the
//   argument is accepted too). Names are compared in Unicode normal form C, so composed and
//   decomposed accents match alike. Without such a match, names equal ignoring letter case
//   count; more than one match is SVDocumentArgumentAmbiguousError naming them all, none is
//   SVDocumentArgumentNoMatchError.
// Every message is a sentence for the user. Reads the file system only; call from any thread.
Result<URL> SVResolveDocumentArgument(const std::string& nameOrPath);

// The same for each argument, in order; the first failure stops it.
Result<std::vector<URL>> SVResolveDocumentArguments(const std::vector<std::string>& namesOrPaths);
