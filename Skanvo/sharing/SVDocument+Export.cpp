/*
 * Writes a document out as files to share (a PDF, JPEGs, a zip of JPEGs or an archive of its whole
 * package) and turns such an archive back into a document. Page lists hold 0-based indexes, while
 * single page numbers, file names and error messages count from 1. Zips, single JPEGs and copied
 * files are first written under a private name beside their target and then renamed over it, so a
 * half-written file does not appear under the final name. PDFs go straight to their target, after
 * the older file is removed and each page's image is checked. A missing page image ends a PDF or
 * JPEG export with an error that carries the page number.
 */
#include "Skanvo/sharing/SVDocument+Export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "HXCommon/NSFileManager+HXBase.h"
#include "Skanvo/browser/SVDocumentArchive.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"

namespace fs = std::filesystem;

namespace SVDocument_Export {

namespace {

constexpr const char* kPackageExtension = "skanvo";

NSError writeError(const std::string& message) { return NSError(kSVExportErrorDomain, SVExportWriteError, message); }

// Takes the page number counted from 1, so callers that hold an index pass index + 1.
NSError missingPage(long number) {
  NSError error(kSVExportErrorDomain, SVExportMissingPageError, "The image of page " + std::to_string(number) + " is missing.");
  // The share's alert asks the user to reprocess this page.
  error.userInfo[kSVExportPageKey] = std::to_string(number);
  return error;
}

NSError noPages(const std::string& what) { return NSError(kSVExportErrorDomain, SVExportNoPagesError, what); }

// A hidden name beside `target` that no other export takes: ".NAME.export-<UUID>".
fs::path privateNameBeside(const fs::path& target) {
  // The name lies in the target's own folder because a rename replaces a file in one step only
  // within one file system. "/tmp/Scan.pdf" is written as "/tmp/.Scan.pdf.export-" plus a UUID.
  return target.parent_path() / ("." + target.filename().string() + ".export-" + NSUUID::UUIDString());
}

// Renames `written` over `target`; on failure `written` is removed.
Result<void> renameIntoPlace(const fs::path& written, const fs::path& target) {
  std::error_code ec;
  fs::rename(written, target, ec);
  if (ec) {
    fs::remove(written, ec);
    return writeError("The file " + target.filename().string() + " could not be put in place: " + ec.message());
  }
  return {};
}

// fsync needs only an open descriptor, so reading rights are enough. `flags` lets the same
// function flush a folder, with O_DIRECTORY. False means that the open or the flush failed.
bool flush(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The enhanced image of the 0-based page `index`, checked to be a regular file.
Result<fs::path> enhancedImage(const SVDocument& document, long index) {
  auto relative = document.imagePathOfTypeForPage(kSVImageTypeEnhanced, index);
  if (!relative) return missingPage(index + 1);
  fs::path path = fs::path(document.fileURL().path()) / *relative;
  std::error_code ec;
  // symlink_status does not follow links, so a link in the image's place counts as missing and no
  // file from elsewhere ends up in the export. A path with nothing there fails the same test.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return missingPage(index + 1);
  return path;
}

// The dictionaries of `indexes` with their page numbers; fails with the first missing image.
Result<std::vector<HXPDFPageDictionary>> checkedDictionaries(const SVDocument& document,
                                                             const std::vector<long>& indexes) {
  std::vector<HXPDFPageDictionary> pages;
  for (long index : indexes) {
    if (index < 0 || index >= document.numberOfPages()) continue;
    auto image = enhancedImage(document, index);
    if (!image) return image.error();
    // The index was checked against the page count above, so the list for it has exactly one
    // element and front() is valid.
    auto dictionary = pageDictionariesPDFCreatorForPages(document, {index});
    pages.push_back(std::move(dictionary.front()));
  }
  // Reached when the list was empty or held no index within the document, so that no PDF without
  // pages is written.
  if (pages.empty()) return noPages("There are no pages to write.");
  return pages;
}

Result<std::string> writePDF(const SVDocument& document, const fs::path& target, const std::vector<long>& indexes) {
  // Never an older file of this name: whatever happens next, no stale PDF stands for the pages.
  std::error_code ignored;
  fs::remove(target, ignored);
  // All images are checked before the PDF is begun. A missing one is thus reported with its page
  // number, which the creator's own error need not carry.
  auto pages = checkedDictionaries(document, indexes);
  if (!pages) return pages.error();
  auto written = PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
      target.string(), *pages, document.password(), getTagsString(document));
  if (!written) return written.error();
  return target.string();
}

std::vector<long> allIndexes(const SVDocument& document) {
  std::vector<long> indexes;
  for (long i = 0; i < document.numberOfPages(); ++i) indexes.push_back(i);
  return indexes;
}

// Drops an archive without writing it. Because ZipPtr uses it, every early return in writeZip
// gives up the open archive and leaves no file behind.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

// One file of a zip: its path on disk and its name inside (empty path: a folder entry).
struct ZipEntry {
  fs::path file;
  std::string name;
  // False leaves the entry to the library's default compression.
  bool store = true;  // JPEGs are compressed already
};

// Writes the zip `target` holding `entries`, under a private name first.
Result<std::string> writeZip(const fs::path& target, const std::vector<ZipEntry>& entries) {
  const fs::path temporary = privateNameBeside(target);
  int code = 0;
  // ZIP_EXCL makes the open fail if the name exists, so an archive already there is never added
  // to.
  ZipPtr zip(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!zip) {
    // There is no archive to ask for its error yet, so the text is made from the code that
    // zip_open returned. It is copied into `why` before zip_error_fini frees it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return writeError("The zip " + target.filename().string() + " could not be made: " + why);
  }
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.file.empty()) {
      index = zip_dir_add(zip.get(), entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // Start 0 and length -1 mean the whole file. The source only refers to the file, which must
      // stay in place until zip_close has read it.
      zip_source_t* source = zip_source_file(zip.get(), entry.file.c_str(), 0, -1);
      if (!source) {
        return writeError("The file " + entry.file.filename().string() + " could not be read for " +
                          target.filename().string() + ": " + zip_strerror(zip.get()));
      }
      index = zip_file_add(zip.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // A source belongs to the archive once it was added. If adding fails it is still ours and
      // has to be freed here; freeing it after a success would release it twice.
      if (index < 0) zip_source_free(source);
      else if (entry.store) zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (index < 0) {
      return writeError("The entry " + entry.name + " could not be added to " + target.filename().string() + ": " +
                        zip_strerror(zip.get()));
    }
  }
  // zip_close reads every file and writes the archive; only then is anything on disk.
  if (zip_close(zip.get()) != 0) {
    // After a failed zip_close the handle is still valid: its error can be read, and ZipPtr
    // discards it on return. A successful close has freed it already, which is why it is released
    // from ZipPtr afterwards and not discarded again.
    std::string why = zip_strerror(zip.get());
    std::error_code ec;
    fs::remove(temporary, ec);
    return writeError("The zip " + target.filename().string() + " could not be written: " + why);
  }
  (void)zip.release();
  if (auto placed = renameIntoPlace(temporary, target); !placed) return placed.error();
  return target.string();
}

// Entry names keep the page's place in the document, so index 4 alone becomes "Scan-page-5.jpg".
// Indexes outside the document are skipped, but one missing image fails the whole zip. An index
// must not be listed twice, because libzip refuses a second entry of the same name.
Result<std::string> zipOfJpegs(const SVDocument& document, const std::vector<long>& indexes) {
  std::vector<ZipEntry> entries;
  for (long index : indexes) {
    if (index < 0 || index >= document.numberOfPages()) continue;
    auto image = enhancedImage(document, index);
    if (!image) return image.error();
    entries.push_back({*image, exportName(document) + "-page-" + std::to_string(index + 1) + ".jpg"});
  }
  if (entries.empty()) return noPages("There are no pages to write.");
  return writeZip(AppHome::temporaryDirectory() / (exportName(document) + "-jpegs.zip"), entries);
}

// Moves the checked package at `unpacked` (in a staging folder of its own) to `destination`.
Result<SVDocumentPtr> placeUnpacked(const URL& unpacked, const fs::path& destination) {
  // The whole parent folder of `unpacked` is deleted below, so it must hold nothing but this
  // package.
  const fs::path package(unpacked.path());
  const fs::path staging = package.parent_path();
  auto moved = NSFileManager::moveItemAtPathToPath(package, destination);
  (void)NSFileManager::removeItemAtPath(staging);
  // Looked at only after the staging folder is gone, so a failed move leaves no unpacked copy
  // behind either.
  if (!moved) return moved.error();
  return std::make_shared<SVDocument>(URL::fileURLWithPath(destination.string(), true));
}

}  // namespace

// The package's name without its extension: "/docs/Scan.skanvo" gives "Scan". All exports build
// their file names from it.
std::string exportName(const SVDocument& document) { return fs::path(document.fileURL().path()).stem().string(); }

// Each tag is added with ", " after it and the last two characters are cut off again: "a" and "b"
// make "a, b, " and then "a, b". With no tags the result is a single space, not an empty string.
std::string getTagsString(const SVDocument& document) {
  std::string joined;
  for (const auto& tag : document.tags()) joined += tag + ", ";
  if (joined.size() > 2) joined.resize(joined.size() - 2);
  return joined.empty() ? std::string(" ") : joined;
}

// Describes pages without checking that their images exist; checkedDictionaries does that first
// for a PDF. Indexes outside the document are skipped, so the result can be shorter than
// `indexes`. Keys with no usable value are left out: the path when the document names no image,
// the units when empty.
std::vector<HXPDFPageDictionary> pageDictionariesPDFCreatorForPages(const SVDocument& document,
                                                                    const std::vector<long>& indexes) {
  std::vector<HXPDFPageDictionary> pages;
  const fs::path package = document.fileURL().path();
  for (long i : indexes) {
    if (i < 0 || i >= document.numberOfPages()) continue;
    HXPDFPageDictionary page;
    if (auto relative = document.imagePathOfTypeForPage(kSVImageTypeEnhanced, i)) page["path"] = (package / *relative).string();
    page["orientation"] = static_cast<long>(document.orientationForTypeForPage(kSVImageTypeEnhanced, i));
    const CGSize paper = document.getPaperSizeForPage(i);
    // Width and height go in together or not at all, so a page never has one without the other.
    if (paper.width > 0 && paper.height > 0) {
      page["width"] = static_cast<float>(paper.width);
      page["height"] = static_cast<float>(paper.height);
    }
    const std::string units = document.paperSizeUnitsForPage(i);
    if (!units.empty()) page["units"] = units;
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<HXPDFPageDictionary> pageDictionariesPDFCreator(const SVDocument& document) {
  return pageDictionariesPDFCreatorForPages(document, allIndexes(document));
}

// Takes a page number counted from 1. Page 0 becomes index -1, which is skipped, so an invalid
// number gives an empty list and no error.
std::vector<HXPDFPageDictionary> pageDictionaryForPage(const SVDocument& document, long page) {
  return pageDictionariesPDFCreatorForPages(document, {page - 1});
}

Result<std::string> createPDFWithError(const SVDocument& document) {
  return createPDFInFolder(document, AppHome::temporaryDirectory().string());
}

Result<std::string> createPDFInFolder(const SVDocument& document, const std::string& folder) {
  // An empty document returns before writePDF, which would otherwise remove the older PDF of this
  // name, so that is done here.
  if (document.numberOfPages() == 0) {
    std::error_code ignored;
    fs::remove(fs::path(folder) / (exportName(document) + ".pdf"), ignored);
    return noPages("The document has no pages.");
  }
  return writePDF(document, fs::path(folder) / (exportName(document) + ".pdf"), allIndexes(document));
}

Result<std::string> createPDFForPage(const SVDocument& document, long page) {
  if (page < 1 || page > document.numberOfPages()) return noPages("The document has no page " + std::to_string(page) + ".");
  return writePDF(document, AppHome::temporaryDirectory() / (exportName(document) + "-page-" + std::to_string(page) + ".pdf"),
                  {page - 1});
}

// No list and an empty list both mean the whole document, unlike createZipWithJpegsForPages, where
// an empty list is an error. A list of just index 4 is named "Scan-page-5.pdf". Longer lists share
// the name "Scan-pages.pdf", so a later selection replaces an earlier one in the temporary folder.
Result<std::string> createPDFForPages(const SVDocument& document, const std::optional<std::vector<long>>& indexes) {
  if (!indexes || indexes->empty()) return createPDFWithError(document);
  const std::string name = indexes->size() == 1 ? exportName(document) + "-page-" + std::to_string(indexes->front() + 1)
                                                 : exportName(document) + "-pages";
  return writePDF(document, AppHome::temporaryDirectory() / (name + ".pdf"), *indexes);
}

Result<std::string> createJPEGForPage(const SVDocument& document, long page) {
  if (page < 1 || page > document.numberOfPages()) return noPages("The document has no page " + std::to_string(page) + ".");
  auto image = enhancedImage(document, page - 1);
  if (!image) return image.error();
  const fs::path target = AppHome::temporaryDirectory() / (exportName(document) + "-page-" + std::to_string(page) + ".jpg");
  const fs::path temporary = privateNameBeside(target);
  std::error_code ec;
  // copy_options::none refuses to overwrite. The copy goes to the private name first, so an older
  // JPEG of this page stays whole until the rename.
  fs::copy_file(*image, temporary, fs::copy_options::none, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return writeError("The image of page " + std::to_string(page) + " could not be copied: " + ec.message());
  }
  if (auto placed = renameIntoPlace(temporary, target); !placed) return placed.error();
  return target.string();
}

Result<std::string> createZipWithJpegs(const SVDocument& document) { return zipOfJpegs(document, allIndexes(document)); }

Result<std::string> createZipWithJpegsForPages(const SVDocument& document, const std::vector<long>& indexes) {
  return zipOfJpegs(document, indexes);
}

Result<std::string> createZip(const SVDocument& document) {
  return createZipInFolder(document, AppHome::temporaryDirectory().string());
}

// Packs the package folder as it is on disk, so changes not yet saved are not in the archive.
Result<std::string> createZipInFolder(const SVDocument& document, const std::string& folder) {
  const fs::path package(document.fileURL().path());
  std::error_code ec;
  if (!fs::is_directory(package, ec)) return writeError("The document " + exportName(document) + " is not saved.");
  std::vector<ZipEntry> entries;
  fs::recursive_directory_iterator it(package, fs::directory_options::none, ec), end;
  if (ec) return writeError("The document " + exportName(document) + " could not be read: " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return writeError("The document " + exportName(document) + " could not be read: " + ec.message());
    const fs::path& path = it->path();
    // Working files (locks, staged images) are hidden and belong to no archive.
    if (path.filename().string().front() == '.') {
      // Skipping the entry alone would drop just the hidden folder itself; the iterator would
      // still go down into it and add its files.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Names are relative to the package and use "/" as zips require:
    // "/docs/Scan.skanvo/pages/1.jpg" becomes "pages/1.jpg". The package's own folder name is
    // therefore not in the archive.
    const std::string name = fs::relative(path, package).generic_string();
    // Links are not followed. One is neither a folder nor a regular file by this status, so it
    // matches neither case below and is left out.
    const fs::file_status status = it->symlink_status(ec);
    // The "/" at the end marks a folder entry. Folders get entries of their own so that an empty
    // one survives in the archive.
    if (fs::is_directory(status)) entries.push_back({{}, name + "/"});
    else if (fs::is_regular_file(status)) entries.push_back({path, name, path.extension() == ".jpg"});
  }
  return writeZip(fs::path(folder) / (exportName(document) + ".skv"), entries);
}

// "Scan.skv" is unpacked as "Scan.skanvo" in the temporary folder, under a name that
// HXUniqueFileName picks, because the function called at the end refuses a destination that
// exists. A path without a stem gets a generated name.
Result<SVDocumentPtr> documentFromZip(const std::string& archive) {
  std::string base = fs::path(archive).stem().string();
  std::string name = base.empty() ? NSFileManager_HXBase::generateFileNameWithExtension(kPackageExtension) : base + "." + kPackageExtension;
  auto unique = HXUniqueFileName(name, AppHome::temporaryDirectory().string());
  if (!unique) return unique.error();
  return documentFromZipToDestinationDirectory(archive, (AppHome::temporaryDirectory() / *unique).string());
}

Result<SVDocumentPtr> documentFromZipToDestinationDirectory(const std::string& archive, const std::string& destination) {
  std::error_code ec;
  // Tested before the unpacking, so that nothing is unpacked in vain. As links are not followed,
  // even a link that points nowhere counts as existing.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    return writeError("The folder " + fs::path(destination).filename().string() + " exists already.");
  }
  auto unpacked = SVDocumentFromZip(URL::fileURLWithPath(archive));
  if (!unpacked) return unpacked.error();
  return placeUnpacked(*unpacked, destination);
}

// Each file goes in under its bare name, so the names have to differ: "/a/x.txt" and "/b/x.txt"
// would both be "x.txt", the second would be refused and no zip written.
Result<std::string> createZipOfFiles(const std::vector<std::string>& files, const std::string& target) {
  std::vector<ZipEntry> entries;
  for (const auto& file : files) entries.push_back({file, fs::path(file).filename().string(), false});
  return writeZip(target, entries);
}

// Copies under a private name, sets the mode, flushes the data and only then renames. A reader of
// `target` sees the old file or the complete new one, and after a failure before the rename the
// old one is untouched.
Result<void> copyFileIntoPlace(const fs::path& source, const fs::path& target) {
  const fs::path temporary = privateNameBeside(target);
  std::error_code ec;
  // A file replaced keeps its mode; a new one gets what the user's umask leaves of 0666, as any
  // program's new file does (the export in the private folder was the owner's alone).
  struct stat existing {};
  mode_t mode;
  if (::stat(target.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666 &
    // ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  fs::copy_file(source, temporary, fs::copy_options::none, ec);
  if (!ec && ::chmod(temporary.c_str(), mode) != 0) ec = std::error_code(errno, std::generic_category());
  // The data must be on disk before the rename. Otherwise a crash could leave the final name on a
  // file whose contents were never written.
  if (ec || !flush(temporary, 0)) {
    // The reason is taken first, because the remove below overwrites `ec`.
    std::string why = ec ? ec.message() : std::string("it could not be flushed to disk");
    fs::remove(temporary, ec);
    return writeError("The file " + target.string() + " could not be written: " + why);
  }
  if (auto placed = renameIntoPlace(temporary, target); !placed) return placed.error();
  // The rename itself lasts through a crash only once the folder is flushed. By now the new file
  // is in place, so a failure here is logged and not returned as an error. A bare name such as
  // "x.pdf" has no parent path, and "." stands for its folder.
  if (!flush(target.parent_path().empty() ? fs::path(".") : target.parent_path(), O_DIRECTORY))
    SK_LOG_WARN("the folder of {} could not be flushed", target.string());
  return {};
}

}  // namespace SVDocument_Export
