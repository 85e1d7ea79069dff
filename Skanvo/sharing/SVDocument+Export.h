// Skanvo/sharing/SVDocument+Export.h — the files a document leaves the app as: a PDF of all its
// pages, of one page or of pages chosen in a given order; one page's JPEG; a zip of page JPEGs;
// the single-document archive (".skv", a zip of the package's contents); and a document made
// back from such an archive.
//
//   file                       made by
//   NAME.pdf                   createPDFWithError, createPDFForPages with no pages
//   NAME-page-n.pdf            createPDFForPage(n), createPDFForPages with the one index n-1
//   NAME-pages.pdf             createPDFForPages with two or more indexes
//   NAME-page-n.jpg            createJPEGForPage(n) (the enhanced image, byte for byte)
//   NAME-jpegs.zip             createZipWithJpegs, createZipWithJpegsForPages (one NAME-page-n.jpg
//                              entry per page, in the order given, read straight from the package:
//                              no loose copy of each JPEG is made on the way)
//   NAME.skv                   createZip ("index.json" and "Images/<kind>/<id>.jpg" at the top)
//
// NAME is the package's name without its extension. Every file goes into this run's temporary
// folder unless a folder is given, and is written under a hidden name of its own first and then
// renamed over NAME..., so two exports of one document at once never cut each other's file
// short; whoever renames last leaves a whole file. Every page comes from its enhanced image.
//
// Reads the document's index as it is in memory and the page images on disk. Synchronous, on
// the caller's thread; safe from several threads for different documents, and for one document
// as long as nobody changes it meanwhile. Every function fails rather than return the path of a
// missing or short file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HXScanner/PDFCreator.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/base/Error.h"

inline constexpr const char* kSVExportErrorDomain = "com.halvorix.skanvo.pdf";
// The userInfo entry of SVExportMissingPageError: the page's number (from 1), as text.
inline constexpr const char* kSVExportPageKey = "page";
enum : long {
  SVExportMissingPageError = 1,  // a page's enhanced image file is missing (the message names the page, from 1)
  SVExportNoPagesError = 2,      // nothing to write: the document or the choice has no page
  SVExportWriteError = 3,        // a copy, a zip or a rename failed (the message says which file)
};

namespace SVDocument_Export {

// The name the exports are named after: the package's last path component without extension.
std::string exportName(const SVDocument& document);

// The tags joined by ", "; one blank when the document has none.
std::string getTagsString(const SVDocument& document);

// One page dictionary per page, in page order: "path" (the page's enhanced JPEG inside the
// package), "orientation" (its stored orientation), "width" and "height" (the stored paper size,
// in that order), "units". A value the page lacks is left out of its dictionary; a page whose id
// cannot name a file gets no "path".
std::vector<HXPDFPageDictionary> pageDictionariesPDFCreator(const SVDocument& document);
// The dictionary of page `page` (from 1) alone; empty for a page the document does not have.
std::vector<HXPDFPageDictionary> pageDictionaryForPage(const SVDocument& document, long page);
// The dictionaries of the 0-based `indexes` in their order: an index outside the pages is left
// out, a repeated one gives the page again.
std::vector<HXPDFPageDictionary> pageDictionariesPDFCreatorForPages(const SVDocument& document,
                                                                    const std::vector<long>& indexes);

// NAME.pdf of every page, with the document's password and tags; its path. Fails with
// SVExportMissingPageError naming the first page (from 1) whose enhanced image is missing, with
// SVExportNoPagesError for a document without pages (no file is written in either case, and an
// older NAME.pdf is gone), or with the PDF writer's error.
Result<std::string> createPDFWithError(const SVDocument& document);
// The same, written as NAME.pdf into `folder` (which must exist).
Result<std::string> createPDFInFolder(const SVDocument& document, const std::string& folder);
// NAME-page-n.pdf of page `page` (from 1). Fails as createPDFWithError does, and with
// SVExportNoPagesError for a page the document does not have.
Result<std::string> createPDFForPage(const SVDocument& document, long page);
// The PDF of the 0-based `indexes` in their order (names in the table above); no indexes or an
// empty list: createPDFWithError. Indexes outside the pages are left out; when none is left the
// export fails with SVExportNoPagesError. Every chosen page's image is checked first.
Result<std::string> createPDFForPages(const SVDocument& document, const std::optional<std::vector<long>>& indexes);

// NAME-page-n.jpg: the enhanced image of page `page` (from 1) copied byte for byte. Fails with
// SVExportMissingPageError for a page without its image, SVExportNoPagesError for a page the
// document does not have, SVExportWriteError when the copy fails.
Result<std::string> createJPEGForPage(const SVDocument& document, long page);
// NAME-jpegs.zip holding NAME-page-n.jpg of every page (or of the 0-based `indexes`, in their
// order, those outside the pages left out), the JPEGs stored as they are. Fails as
// createJPEGForPage does for any of them, with SVExportNoPagesError when no page is left, and
// with SVExportWriteError when the zip cannot be written.
Result<std::string> createZipWithJpegs(const SVDocument& document);
Result<std::string> createZipWithJpegsForPages(const SVDocument& document, const std::vector<long>& indexes);

// NAME.skv: every file and folder of the saved package, relative to it (hidden working files
// left out), so that unpacking it into an empty folder gives the package back. The document
// must be saved: the archive holds what is on disk. Fails with SVExportWriteError.
Result<std::string> createZip(const SVDocument& document);
// The same, written as NAME.skv into `folder` (which must exist).
Result<std::string> createZipInFolder(const SVDocument& document, const std::string& folder);

// documentFromZip: the single-document archive at `archive` unpacked through the import's checks
// (entry names, links, sizes, the package check) into "<archive's name>.skanvo" of the temporary
// folder, made unique there ("Invoice (2).skanvo"; a generated name when the archive's name has
// none); the new document on it, not opened. Fails with the import's error; nothing is left then.
Result<SVDocumentPtr> documentFromZip(const std::string& archive);
// The same unpacked into `destination` (which must not exist yet).
Result<SVDocumentPtr> documentFromZipToDestinationDirectory(const std::string& archive, const std::string& destination);

// A zip at `target` (a path that must not exist) holding each of `files` under its file name,
// compressed; written under a hidden name first. Fails with SVExportWriteError.
Result<std::string> createZipOfFiles(const std::vector<std::string>& files, const std::string& target);

// Copies the file `source` to `target` as a whole: written under a hidden name beside `target`,
// flushed, renamed over it, the folder flushed. On failure `target` is as it was.
Result<void> copyFileIntoPlace(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace SVDocument_Export
