// Skanvo/core/SVDocument.h — the document package: a folder "<name>.skanvo" holding "index.json"
// (settings and the ordered pages) and one JPEG per page and image kind under
// "Images/<Kind>/<page id>.jpg". The only reader and writer of that format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HXScanner/HXScannerPageResult.h"
#include "platform/base/NSDate.h"
#include "platform/base/PlistValue.h"
#include "platform/document/UIDocument.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

inline constexpr const char* kSVDocumentErrorDomain = "com.halvorix.Skanvo.SVDocument";
enum : long {
  SVDocumentPageOutOfRangeError = 0,  // "Tried to access page %lu, but the document has pages between 1 and %lu."
  SVDocumentInvalidPageError = 1,     // a page whose id or image kind cannot name a file
  SVDocumentCorruptIndexError = 2,    // "index.json" missing or not a valid index
  SVDocumentNotLoadedError = 3,       // saving a document whose package could not be read
  SVDocumentMissingImageError = 4,    // a page operation that needs an image the page does not have
};

// The four image kinds: the folder names under "Images" and the type argument of every image
// operation.
inline constexpr const char* kSVImageTypeOriginal = "Original";
inline constexpr const char* kSVImageTypeEnhanced = "Enhanced";
inline constexpr const char* kSVImageTypeDisplay = "Display";
inline constexpr const char* kSVImageTypePreview = "Preview";

// The package's index file and the folder of its images.
inline constexpr const char* kSVDocumentIndexFileName = "index.json";
inline constexpr const char* kSVDocumentImagesFolderName = "Images";
// The files of the package format at the package's top, beside the "Images" folder. The check
// of an imported package refuses every other item, so a file the format gains is added here.
inline constexpr const char* kSVDocumentPackageFileNames[] = {kSVDocumentIndexFileName};

// What an imported package may hold at most; the import takes them from the configuration values
// "import.maxPages" and "import.maxIndexBytes". The defaults lie far above any real document: ten
// thousand scanned pages make an index of about 5 MB.
struct SVDocumentPackageLimits {
  std::uint64_t maxPages = 10000;
  std::uint64_t maxIndexBytes = 16u << 20;
};

class SVDocument;
using SVDocumentPtr = std::shared_ptr<SVDocument>;

class SVDocumentDelegate {
 public:
  virtual ~SVDocumentDelegate() = default;
  // Called on the main queue after the document's contents were loaded.
  virtual void skanvoDocumentContentsUpdated(SVDocument& /*document*/) {}
};

// Use on the main queue only (open, save and close complete there; the rotation moves itself
// there). Make objects with std::make_shared<SVDocument>(url) (initWithFileURL).
//
// Saving an existing package costs what changed: new and changed image files are written first
// (a file that the saved index already names is written under a hidden staged name), then
// "index.json" is replaced atomically — the commit point — then staged files are renamed into
// place and files no page refers to are removed. A save killed at any point leaves a package
// that opens with the old or the new content: a staged replacement committed by the index but
// not yet renamed is recorded in the index under "pendingImages" and read from its staged file.
//
// Outside input: page ids are used for paths only when they are UUID texts and image kinds only
// when they are one of the four; an orientation outside 0–7, and "corners" or "paperSize" arrays
// of the wrong length, read as missing. The package tree never follows symbolic links. An
// "index.json" that is missing or does not parse as an index makes the open fail, and such a
// package is never saved over.
class SVDocument : public UIDocument {
 public:
  explicit SVDocument(URL url);

  // ---- properties ----
  std::shared_ptr<SVDocumentDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SVDocumentDelegate>& delegate) { delegate_ = delegate; }
  // The parsed index (a null value when none is loaded).
  const PlistValue& index() const { return index_; }
  // The serialised text of the index as it was last written into the index wrapper.
  std::string indexString();
  // The root folder wrapper of the package tree (nullptr before load or creation).
  const NSFileWrapperPtr& fileWrapper() const { return fileWrapper_; }

  // ---- document model ----
  // The root wrapper; builds an empty document first when there is none. Fails with
  // SVDocumentNotLoadedError when the package on disk could not be read (it is never saved over).
  Result<NSFileWrapperPtr> contentsForType(const std::string& typeName) override;
  // Keeps the tree and parses its "index.json". A null tree gives an empty document. Fails with
  // SVDocumentCorruptIndexError when "index.json" is missing, unreadable, not JSON, not an object,
  // or its "pages" is not an array of objects. Calls the delegate after a successful load.
  Result<void> loadFromContentsOfType(const NSFileWrapperPtr& contents, const std::string& typeName) override;
  // The crash-safe incremental save described above; a new package is written whole. A document
  // that was never opened refuses (SVDocumentNotLoadedError) to write over an existing item
  // unless `operation` is ForCreating (which itself refuses existing items). Page images whose
  // source file can no longer be read are left out (logged) instead of failing the save.
  Result<void> writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                  UIDocumentSaveOperation operation) override;

  // Checks the package folder at `path` the way opening it would, and to the letter of the
  // package format, before a package from outside (an import) is taken into the documents:
  // a real folder (not a link) named "<name>.skanvo" whose name is neither empty nor hidden;
  // "index.json" a regular file of at most `limits.maxIndexBytes` that parses (UTF-8, bounded
  // nesting) into an object whose keys have the format's types ("pages" a list of at most
  // `limits.maxPages` page objects, "tags" texts, "togedyanzi" text, "isShared" a boolean, ...)
  // and that records no unfinished save ("pendingImages": opening would take its staged files
  // for page images unchecked); every page's "id" a UUID used by no other page, its
  // "paperSize"/"corners" lists of 2/8 texts and its other values texts; every image file a page
  // names a regular file that decodes as an image; and nothing else in the tree: besides
  // kSVDocumentPackageFileNames only the "Images" folder, its four kind folders and in them the
  // pages' "<id>.jpg" files (no links, no leftovers of a killed save, no foreign files, which no
  // save would ever remove). Reads the package only. Fails with SVDocumentCorruptIndexError, the
  // message naming the package and the first reason found.
  static Result<void> validatePackageAtPath(const std::filesystem::path& path, const SVDocumentPackageLimits& limits = {});

  // True when `relative` (components joined by "/", none empty) can name an item of a package by
  // the format's layout: one of kSVDocumentPackageFileNames, "Images", "Images/<kind>" or
  // "Images/<kind>/<UUID>.jpg". Whether the index names that page is not looked at; an import
  // uses this to refuse an archive before writing any of it.
  static bool isPackageItemPath(const std::string& relative);

  // A new empty tree and index ("pages" [], "version" 1, "paperSize" 1, "tags" [],
  // "togedyanzi" ""), its "index.json" child, the document marked changed.
  void setupEmptyDocument();
  // Puts the index into the "index.json" wrapper and marks the document changed ("done"). The
  // text itself is made when it is next needed (indexString, a save).
  void updateIndexWrapper();
  // The pretty-printed JSON text of the index; nullopt when there is no index.
  std::optional<std::string> indexToJSON() const;

  // ---- page access (index = 0-based page position) ----
  long numberOfPages() const;
  // The "pages" array itself (empty when there is no index).
  const PlistArray& pages() const;
  // The page's "id"; nullopt for an index outside the pages or an id that is not text.
  std::optional<std::string> nameForPageAtIndex(long index) const;
  // "Images/<type>/<id>.jpg". Fails with SVDocumentPageOutOfRangeError ("Tried to access page
  // %lu, but the document has pages between 1 and %lu.", 1-based page asked for and the count),
  // or SVDocumentInvalidPageError for an unknown type or an id that is not a UUID.
  Result<std::string> imagePathOfTypeForPage(const std::string& type, long index) const;
  // The file URL of that path inside the package. Failures as above.
  Result<URL> imageURLOfTypeForPage(const std::string& type, long index) const;
  // The image's file wrapper, or nullptr.
  NSFileWrapperPtr pageWrapperOfTypeForPage(const std::string& type, long index) const;
  // The image file's bytes (saved or not yet saved), or nullopt.
  std::optional<PlistData> dataOfTypeForPage(const std::string& type, long index) const;
  // The decoded image, or nullptr (missing, empty or undecodable file).
  UIImagePtr imageOfTypeForPage(const std::string& type, long index) const;
  // "Preview", else "Enhanced", else "Original", else the missing-image placeholder.
  UIImagePtr previewPageAtIndex(long index) const;
  // previewPageAtIndex(0).
  UIImagePtr preview() const;
  // "Display", else "Enhanced", else "Original", else the placeholder.
  UIImagePtr displayPageAtIndex(long index) const;
  // True when the page's "Original" file exists in the saved package (unsaved changes unseen).
  bool originalsExistForPage(long index) const;
  // The page's "paperSize"; 0 × 0 when missing or malformed.
  CGSize getPaperSizeForPage(long index) const;
  // The page's "units"; "inches" when missing.
  std::string paperSizeUnitsForPage(long index) const;
  // The four corners (TL, TR, BR, BL; unit square, origin top-left), each coordinate clamped
  // into 0…1; nullopt when the page has no well-formed "corners".
  std::optional<std::vector<CGPoint>> getCornersForPage(long index) const;
  // The "<type>Orientation" code 0–7; 0 when missing or out of range.
  int orientationForTypeForPage(const std::string& type, long index) const;

  // ---- page changes ----
  // Appends a page with a new UUID id and four empty image wrappers. Returns its index. Fails
  // (nothing is changed then) with SVDocumentNotLoadedError when the package could not be read
  // or when this document was never opened or created but an item exists at its URL, and with
  // the file layer's error when the page's wrappers cannot be made.
  Result<long> addPage();
  // addPage, then moves the page to `index` (clamped into the pages). Returns the new index;
  // fails as addPage.
  Result<long> addPageAtIndex(long index);
  // Moves a page. Fails with SVDocumentPageOutOfRangeError (nothing changed) unless both indexes
  // lie in 0…count−1.
  Result<void> movePageAtIndexToNewIndex(long from, long to);
  // Empties the page's four image wrappers and removes its entry. Fails with
  // SVDocumentPageOutOfRangeError for an invalid index.
  Result<void> deletePageAtIndex(long index);
  // The file at `url` becomes the page's image of `type` at the next save (the caller keeps the
  // file until the save has finished). Marks the document changed. Fails (nothing changed) as
  // imagePathOfTypeForPage for a bad page/type, with SVDocumentNotLoadedError without contents,
  // or with the file layer's error when the image's wrapper cannot be made. A file gone by the
  // time of the save is left out of it (logged); the page keeps its previous image, if any.
  Result<void> setImageURLOfTypeForPage(const URL& url, const std::string& type, long index);
  // The image (as JPEG) becomes the content of the page's existing wrapper of `type`. Marks the
  // document changed. Fails (nothing changed) with SVDocumentMissingImageError when there is no
  // such wrapper, or with the encoder's error.
  Result<void> setImageOfTypeForPage(const UIImage& image, const std::string& type, long index);
  // Creates the page's "Original" wrapper when missing; marks the document changed. Fails as
  // setImageURLOfTypeForPage for a bad page or when the wrapper cannot be made.
  Result<void> addOriginalWrapperAtPage(long index);
  // Writes "paperSize" ("%f" width and height) and "units".
  void setPaperSizeOfUnitsForPage(CGSize size, const std::string& units, long index);
  // Writes "latitude" and "longitude" ("%f").
  void setLatitudeAndLongitudeForPage(double latitude, double longitude, long index);
  // Writes "corners": "%f" of x then of y for each point in order.
  void setCornersForPage(const std::vector<CGPoint>& corners, long index);
  // Writes "<type>Orientation" as "%d".
  void setOrientationForTypeForPage(int orientation, const std::string& type, long index);
  // Appends a copy of page `index` of `source`: its "Enhanced", "Display" and "Preview" files, its
  // "Original" file and orientation when it exists on disk, paper size, units and
  // "EnhancedOrientation". Only files that exist are taken. The source package must stay in
  // place until this document is saved. Returns the new page's index. Fails with
  // SVDocumentInvalidPageError for a bad source page, or as addPage and
  // setImageURLOfTypeForPage (the page added so far is taken out again then).
  Result<long> copyPageFromDocument(long index, const SVDocument& source);
  // Fills page `index` (made by addPage) from a scanner page result; the original image and its
  // orientation only when `saveOriginal`. The result's files must stay until the save.
  // Fails with the first image that could not be set (the values set before it stay).
  Result<void> addDataToPageSaveOriginal(const HXScannerPageResult& result, long index, bool saveOriginal);
  // Turns the page's finished images ("Enhanced", "Display", "Preview") a quarter clockwise at the
  // JPEG quality of the "FileSize" preset, sets isShared NO and saves. `completion` runs once, on
  // the main queue, with the save's result: success only when the turned page reached the
  // package. When the page cannot be read or turned nothing changes and it gets that error
  // instead (SVDocumentPageOutOfRangeError, SVDocumentMissingImageError, the image layer's).
  void rotatePageAtIndexCompletion(long index, std::function<void(Result<void>)> completion);
  // saveWithCompletionHandler whose completion (on the main queue) receives the save's result:
  // the error the save stopped at (lastError) when it failed.
  void saveWithResultHandler(std::function<void(Result<void>)> completion);

  // ---- document settings (each setter rewrites the index) ----
  std::vector<std::string> tags() const;
  void setTags(const std::vector<std::string>& tags);
  // The document password (kept as plain text in "togedyanzi"; never logged); nullopt when none.
  std::optional<std::string> password() const;
  // The empty string turns protection off.
  void setPassword(const std::string& password);
  bool isShared() const;
  void setIsShared(bool shared);
  // The recorded modification date of the imported or converted file (minute precision, in the
  // current locale and time zone); nullopt when missing or unparsable.
  std::optional<NSDate> modifiedDateAtImport() const;
  void setModifiedDateAtImport(const NSDate& date);
  void deleteModifiedDateAtImport();

  // The 300 × 300 yellow placeholder with "Missing Image" (localized) in black.
  static UIImagePtr missingImagePlaceholder();
  // The size within which rotated pages' display copies are fitted on this device.
  static CGSize displayFitSize();

 private:
  PlistDictionary* mutablePage(long index);
  const PlistValue* pageAt(long index) const;
  std::optional<std::string> validIdAt(long index) const;
  std::string serializedIndex(const PlistValue& index) const;
  Result<void> writeChangesSafely(const NSFileWrapperPtr& root, const URL& url);
  void collectCommittedIds();

  std::weak_ptr<SVDocumentDelegate> delegate_;
  PlistValue index_;
  NSFileWrapperPtr fileWrapper_;
  std::string indexString_;
  bool indexTextStale_ = false;  // index_ changed since indexString_ was made
  bool loadFailed_ = false;      // the package on disk could not be read: never save over it
  bool needsSweep_ = false;      // the loaded package holds items no page names
  // The contents were made empty here, neither read from nor written to disk: such a document
  // never replaces an item it has not read.
  bool neverLoaded_ = false;
  std::set<std::string> committedIds_;  // page ids of the index last read from or written to disk
};
