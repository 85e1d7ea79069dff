// Skanvo/sharing/SVDocument+Export.h — a document turned into the PDF that leaves the app: the
// page dictionaries the PDF writer reads, the keywords of the tags, and the whole document as
// NAME.pdf in this run's temporary folder (NAME: the package's name without its extension).
//
// Reads the document's index as it is in memory (an opened document, or one whose pages were
// loaded before it was closed) and the page images on disk; writes only into the temporary
// folder. Synchronous, on the caller's thread. Two exports of one document write the same path:
// callers serialise them (the browser holds one lock over every PDF it makes).
#pragma once

#include <string>
#include <vector>

#include "HXScanner/PDFCreator.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/base/Error.h"

inline constexpr const char* kSVExportErrorDomain = "com.halvorix.skanvo.pdf";
enum : long {
  SVExportMissingPageError = 1,  // a page's enhanced image file is missing (the message names the page)
  SVExportNoPagesError = 2,      // the document has no page, so there is nothing to write
};

namespace SVDocument_Export {

// The tags joined by ", "; one blank when the document has none.
std::string getTagsString(const SVDocument& document);

// One page dictionary per page, in page order: "path" (the page's enhanced JPEG inside the
// package), "orientation" (its stored orientation), "width" and "height" (the stored paper size,
// in that order), "units". A value the page lacks is left out of its dictionary; a page whose id
// cannot name a file gets no "path".
std::vector<HXPDFPageDictionary> pageDictionariesPDFCreator(const SVDocument& document);

// Writes the whole document as NAME.pdf into the temporary folder, always anew from the
// document's current pages (an older file of that name is removed first), with the document's
// password and tags; returns its path. Fails with SVExportMissingPageError naming the first page
// (from 1) whose enhanced image file is missing, with SVExportNoPagesError for a document
// without pages (no file is written in either case), or with the PDF writer's error.
Result<std::string> createPDFWithError(const SVDocument& document);
// The same, written as NAME.pdf into `folder` (which must exist).
Result<std::string> createPDFInFolder(const SVDocument& document, const std::string& folder);

}  // namespace SVDocument_Export
