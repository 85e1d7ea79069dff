/*
 * Keeps a document as a folder package: a JSON index that lists the pages, and JPEG files named by
 * page id in one folder per image type. Edits change the index in memory and a tree of file
 * wrappers, then mark the document as changed; the index text itself is made when a save asks for
 * it. Loading checks the whole index before it replaces the one in memory, and after a failed load
 * neither saving nor adding pages is possible. A save of the document's own package writes the
 * images first, commits by replacing the index in one step, and only then moves replacement images
 * into place and removes leftovers. That order must stay: it lets a save that is cut short be
 * ignored or completed at the next load.
 */
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "Skanvo/core/SVDocumentName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "HXCommon/UIImage+HXBase.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/imageio/ImageIO.h"
#include "platform/locale/NSBundle.h"
#include "platform/locale/NSDateFormatter.h"

namespace fs = std::filesystem;

namespace {

// Each of these texts serves as a folder name under the images folder and as the prefix of a
// page's "Orientation" key, so changing one changes the stored format in both places.
constexpr const char* kImageTypes[] = {kSVImageTypeOriginal, kSVImageTypeEnhanced, kSVImageTypeDisplay,
                                       kSVImageTypePreview};
// Index key that exists on disk only from the commit of a save until its replacement images are in
// place. It maps an image's final relative path to the name of the staged file beside it.
constexpr const char* kPendingImagesKey = "pendingImages";
// The text holds hours and minutes but no seconds, so a date written and read back comes out at
// minute precision.
constexpr const char* kModifiedDateFormat = "LLLL d, yyyy HH mm";

// Types end up as path components, so callers test them here before they build a path from one.
bool isImageType(const std::string& type) {
  return std::any_of(std::begin(kImageTypes), std::end(kImageTypes), [&](const char* t) { return type == t; });
}

// Writes six decimals, so 8.5 is stored as "8.500000". A text longer than the buffer is cut off by
// snprintf, not written past its end.
std::string formatFloat(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return buffer;
}

// The number a stored value stands for, read as the platform's floatValue/integerValue do: a
// leading number in a text (0 when there is none), or the number itself.
double numberValue(const PlistValue& value) {
  // Infinity and NaN count as 0, so the size and corner code that calls this works with finite
  // numbers only.
  if (auto n = value.asReal()) return std::isfinite(*n) ? *n : 0.0;
  const std::string* text = value.asString();
  if (!text) return 0.0;
  const char* p = text->c_str();
  const char* end = p + text->size();
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  // from_chars takes a minus sign but neither leading spaces nor a plus sign, so both are skipped
  // by hand: "  +8.5 in" gives 8.5.
  if (p < end && *p == '+') ++p;
  double result = 0;
  auto [ptr, ec] = std::from_chars(p, end, result);
  // Text without a leading number and numbers too large for a double, such as "1e999", both end
  // here as 0.
  if (ec != std::errc() || ptr == p || !std::isfinite(result)) return 0.0;
  return result;
}

// Takes a zero-based index but reports pages counted from 1: index 5 in a document of three pages
// is reported as page 6, with pages between 1 and 3.
NSError outOfRange(long index, long count) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "Tried to access page %lu, but the document has pages between 1 and %lu.",
                static_cast<unsigned long>(index + 1), static_cast<unsigned long>(count));
  return NSError(kSVDocumentErrorDomain, SVDocumentPageOutOfRangeError, buffer);
}

NSError corrupt(const std::string& why) {
  return NSError(kSVDocumentErrorDomain, SVDocumentCorruptIndexError, "The document's index is damaged: " + why);
}

// The same text is used to look up a wrapper, to build the path on disk and as a key of the
// pending list. Loading compares it letter by letter with the stored keys, so the three uses must
// keep one form.
std::string imageRelativePath(const std::string& type, const std::string& id) {
  return std::string(kSVDocumentImagesFolderName) + "/" + type + "/" + id + ".jpg";
}

NSDateFormatter& modifiedDateFormatter() {
  // Built on first use and never deleted, so the reference stays valid until the process ends. All
  // callers share this one formatter.
  static NSDateFormatter* formatter = [] {
    auto* f = new NSDateFormatter();
    f->setDateFormat(kModifiedDateFormat);
    return f;
  }();
  return *formatter;
}

// The valid page id named by an image file name "<UUID>.jpg", or nullopt.
std::optional<std::string> idOfImageFileName(const std::string& name) {
  // A UUID text has 36 characters and ".jpg" has 4, which makes 40. The length is tested first, so
  // that the comparison at position 36 lies within the name.
  if (name.size() != 40 || name.compare(36, 4, ".jpg") != 0) return std::nullopt;
  std::string id = name.substr(0, 36);
  if (!NSUUID::isValidUUIDString(id)) return std::nullopt;
  return id;
}

// True when `path` names a regular file (not through a final link) that can be opened for reading.
bool isReadableRegularFile(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last component is a link. The kind is then asked of
  // the open descriptor, so the answer is about the very file that was opened and not one put at
  // that path in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

// Leaves out of the coming save every changed page image whose source file cannot be read.
void dropUnreadableImageSources(const NSFileWrapperPtr& root) {
  auto images = root ? root->childNamed(kSVDocumentImagesFolderName) : nullptr;
  if (!images || !images->isDirectory()) return;
  for (const char* type : kImageTypes) {
    auto folder = images->childNamed(type);
    if (!folder || !folder->isDirectory()) continue;
    for (const auto& [name, wrapper] : folder->fileWrappers()) {
      // Only contents that come from a file outside the wrapper can vanish before the save.
      // Contents held in memory and unchanged files need no test.
      if (!wrapper->needsWrite() || wrapper->contentSource() != NSFileWrapper::ContentSource::File) continue;
      const std::string source = wrapper->sourceURL()->path();
      if (isReadableRegularFile(source)) continue;
      // One vanished scan file must not block every later save (and lose later edits at close):
      // that image alone is left out, and the page keeps the image it had on disk, if any.
      SK_LOG_ERROR("page image \"{}/{}\" left out of the save: \"{}\" cannot be read", type, name, source);
      if (wrapper->diskPath() && isReadableRegularFile(*wrapper->diskPath())) {
        // Same call as after a real write: it ties the wrapper to the image already in the
        // package, so the save passes over it. With no such image the wrapper is emptied instead,
        // and the save then has nothing to write for it.
        wrapper->didSaveToPath(*wrapper->diskPath());
      } else {
        wrapper->removeRegularFileContents();
      }
    }
  }
}

// Scales a picture up or down to the largest size that fits the box with its proportions kept. A
// 1536 x 1024 picture in a 768 x 1024 box has the ratios 0.5 and 1, the smaller one wins, and the
// result is 768 x 512. Returns nullptr for a picture without area or when no drawing context can
// be made.
UIImagePtr fitWithin(const UIImage& image, CGSize box) {
  CGSize size = image.size();
  if (size.width <= 0 || size.height <= 0) return nullptr;
  double ratio = std::min(box.width / size.width, box.height / size.height);
  // Rounding down keeps the result within the box, and the minimum of 1 keeps a very long, thin
  // picture from getting a side of zero.
  CGSize target{std::max(1.0, std::floor(size.width * ratio)), std::max(1.0, std::floor(size.height * ratio))};
  // The context is opaque, as JPEG has no transparency, and has scale 1, so that a point of the
  // target size is one pixel.
  if (!UIGraphicsBeginImageContextWithOptions(target, true, 1)) return nullptr;
  image.drawInRect(CGRect{{0, 0}, target});
  UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

}  // namespace

SVDocument::SVDocument(URL url) : UIDocument(std::move(url)) {}

// ---------------------------------------------------------------------------------------------
// Index and contents

void SVDocument::setupEmptyDocument() {
  // Marks the index as made up here and not read from disk. addPage and
  // writeContentsToURLForSaveOperation test the flag to protect a package that already exists; a
  // successful load, or a full write by the base class, clears it.
  neverLoaded_ = true;
  fileWrapper_ = NSFileWrapper::directoryWrapper();
  index_ = PlistDictionary{
      {"pages", PlistArray{}}, {"version", 1.0}, {"paperSize", 1}, {"tags", PlistArray{}}, {"togedyanzi", ""}};
  (void)fileWrapper_->addRegularFileWithContentsPreferredFilename(PlistData{}, kSVDocumentIndexFileName);
  updateIndexWrapper();
}

// Both forms of the index, with and without the pending list, are written through this method, so
// they get the same text layout.
std::string SVDocument::serializedIndex(const PlistValue& index) const { return index.toJSONString(true); }

std::optional<std::string> SVDocument::indexToJSON() const {
  if (!index_.asDictionary()) return std::nullopt;
  return serializedIndex(index_);
}

// Edits of index_ finish with this call. Methods that change only image contents call
// updateChangeCount directly, since the index text stays as it was.
void SVDocument::updateIndexWrapper() {
  // The text is made once per save rather than once per change: a batch of page edits on a long
  // document would otherwise serialise the whole index again for every edit.
  indexTextStale_ = true;
  updateChangeCount(UIDocumentChangeKind::Done);
}

// Returns the cached text, rebuilding it first if an edit made it stale. Rebuilding also puts the
// text into the wrapper tree, because a save by the base class takes "index.json" from there and
// not from index_.
std::string SVDocument::indexString() {
  if (indexTextStale_) {
    // An index that is not an object gives no JSON and is cached as an empty text.
    indexString_ = indexToJSON().value_or("");
    if (fileWrapper_) (void)fileWrapper_->addRegularFileWithContentsPreferredFilename(
        PlistData(indexString_.begin(), indexString_.end()), kSVDocumentIndexFileName);
    indexTextStale_ = false;
  }
  return indexString_;
}

Result<NSFileWrapperPtr> SVDocument::contentsForType(const std::string&) {
  // After a failed load the memory does not hold what is in the package. Handing out contents here
  // would let a save replace the pages that are still on disk.
  if (loadFailed_) {
    return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError,
                   "The document could not be read, so it is not saved over.");
  }
  // Neither loaded nor edited yet: the document starts empty, so that a save has an index to
  // write.
  if (!fileWrapper_) setupEmptyDocument();
  (void)indexString();
  return fileWrapper_;
}

Result<void> SVDocument::loadFromContentsOfType(const NSFileWrapperPtr& contents, const std::string&) {
  if (!contents) {
    // No contents means a new document. setupEmptyDocument leaves neverLoaded_ set, so the result
    // still cannot be saved over an existing package.
    setupEmptyDocument();
    loadFailed_ = false;
  } else {
    // Set before the first check and cleared after the last, so that every early return below
    // leaves the document marked as failed.
    loadFailed_ = true;
    if (!contents->isDirectory()) return corrupt("the package is not a folder");
    auto indexWrapper = contents->childNamed(kSVDocumentIndexFileName);
    if (!indexWrapper) return corrupt("\"index.json\" is missing");
    auto text = indexWrapper->regularFileContentsAsString();
    if (!text) return corrupt("\"index.json\" cannot be read");
    // The text just read matches the index, so no new text is needed. This has to come before the
    // pending list is handled, which sets the flag again when it changes the index.
    indexTextStale_ = false;
    auto parsed = PlistValue::fromJSONString(*text);
    if (!parsed) return corrupt(parsed.error().message);
    PlistValue index = std::move(parsed).value();
    PlistDictionary* dict = index.mutableDictionary();
    if (!dict) return corrupt("the index is not an object");
    auto pages = dict->find("pages");
    if (pages == dict->end() || !pages->second.asArray()) return corrupt("\"pages\" is not a list");
    std::set<std::string> ids;
    for (const auto& page : *pages->second.asArray()) {
      if (!page.asDictionary()) return corrupt("a page is not an object");
      // Two pages with one id would share, and at a deletion lose, each other's image files.
      auto id = page.asDictionary()->find("id");
      // A page without a text id is let through here. validIdAt gives nothing for it, so it has no
      // image paths and shows the placeholder.
      const std::string* text = id == page.asDictionary()->end() ? nullptr : id->second.asString();
      if (text && !ids.insert(*text).second) return corrupt("two pages have the id " + *text);
    }
    // A save killed after its commit left replacements under staged names: read them from there.
    if (auto pending = dict->find(kPendingImagesKey); pending != dict->end()) {
      if (const PlistDictionary* entries = pending->second.asDictionary()) {
        for (const auto& [finalPath, stagedValue] : *entries) {
          const std::string* staged = stagedValue.asString();
          auto slash = finalPath.rfind('/');
          // The key is a full relative path and the value only a file name, so the folder for both
          // is cut from the key.
          if (!staged || slash == std::string::npos) continue;
          std::string folder = finalPath.substr(0, slash);
          std::string fileName = finalPath.substr(slash + 1);
          auto id = idOfImageFileName(fileName);
          // Rebuilding the path for each image type and comparing the whole text accepts nothing
          // but the exact place of a page image. A key with other folders or ".." in it matches
          // none of them and is skipped.
          bool known = id && std::any_of(std::begin(kImageTypes), std::end(kImageTypes), [&](const char* t) {
                         return imageRelativePath(t, *id) == finalPath;
                       });
          // The staged name must also belong to this very image: for "X.jpg" it has to begin with
          // ".X.jpg.staged-". rfind with position 0 is a test of the beginning only.
          if (!known || !SKFileIO::isStagedName(*staged) || staged->rfind("." + fileName + ".staged-", 0) != 0) continue;
          auto stagedWrapper = contents->fileWrapperAtPath(folder + "/" + *staged);
          // A staged file that is gone was already renamed before the save stopped. The final file
          // then holds the new image and is left as it is.
          if (!stagedWrapper || !stagedWrapper->isRegularFile() || !stagedWrapper->diskPath()) continue;
          auto finalWrapper = contents->fileWrapperCreatingAtPath(finalPath);
          // The final wrapper takes its contents from the staged file, so readers see the new
          // image at once and the next save writes it to its proper name.
          if (finalWrapper) (*finalWrapper)->setRegularFileContentsFromURL(URL::fileURLWithPath(*stagedWrapper->diskPath()));
        }
      }
      // The list is dropped from memory and the text marked as stale, so the next index written no
      // longer carries it. Until such a save the one on disk keeps it, and another load takes the
      // same path again.
      dict->erase(pending);
      indexTextStale_ = true;
    }
    // From here on nothing can fail, so the wrapper tree, the index, its text and the flags change
    // over together.
    fileWrapper_ = contents;
    index_ = std::move(index);
    indexString_ = *text;
    loadFailed_ = false;
    neverLoaded_ = false;
    // Reads the ids out of index_, so it has to follow the assignment above.
    collectCommittedIds();
    // Items no page names (leftovers of a killed save, links, foreign files) are swept away at
    // the first save; without them a save looks only at what changed.
    needsSweep_ = false;
    if (auto images = contents->childNamed(kSVDocumentImagesFolderName); images && images->isDirectory()) {
      for (const auto& [folderName, folder] : images->fileWrappers()) {
        if (!folder->isDirectory() || !isImageType(folderName)) continue;
        for (const auto& [name, wrapper] : folder->fileWrappers()) {
          auto id = idOfImageFileName(name);
          // Staged leftovers start with a dot and therefore give no id, which makes them count as
          // strays here along with images of unknown pages.
          if (!wrapper->isRegularFile() || !id || !committedIds_.count(*id)) needsSweep_ = true;
        }
      }
    }
  }
  // Reached for a loaded package and for a new empty document, but not after a failed load, since
  // those paths return earlier.
  if (auto d = delegate()) d->skanvoDocumentContentsUpdated(*this);
  return {};
}

namespace {

// The type a value of the package format must have.
enum class IndexType { Text, Number, Boolean, Texts, Object };

// `count` matters for Texts alone. Integers and reals both pass as a number, while a boolean does
// not.
bool hasType(const PlistValue& value, IndexType type, std::size_t count = 0) {
  switch (type) {
    case IndexType::Text: return value.asString() != nullptr;
    case IndexType::Number: return value.kind() == PlistValue::Kind::Integer || value.kind() == PlistValue::Kind::Real;
    case IndexType::Boolean: return value.kind() == PlistValue::Kind::Bool;
    case IndexType::Object: return value.asDictionary() != nullptr;
    case IndexType::Texts: {
      const PlistArray* list = value.asArray();
      if (!list || (count != 0 && list->size() != count)) return false;
      // all_of is true for an empty list, so an empty "tags" list is accepted.
      return std::all_of(list->begin(), list->end(), [](const PlistValue& v) { return v.asString() != nullptr; });
    }
  }
  return false;
}

struct KeyType {
  const char* key;
  IndexType type;
  std::size_t count;  // for lists: the exact length, 0 for any
};

// The document keys and page keys of the package format with their types.
constexpr KeyType kDocumentKeys[] = {{"version", IndexType::Number, 0},     {"paperSize", IndexType::Number, 0},
                                     {"tags", IndexType::Texts, 0},         {"togedyanzi", IndexType::Text, 0},
                                     {"isShared", IndexType::Boolean, 0},   {"modifiedDateAtImport", IndexType::Text, 0}};
// Sizes, places and corners are numbers kept as text, the way formatFloat writes them, so a bare
// JSON number fails here. The eight corner texts are four points of x and y. The id and the
// orientation keys are not listed because validatePackageAtPath tests them itself.
constexpr KeyType kPageKeys[] = {{"paperSize", IndexType::Texts, 2}, {"units", IndexType::Text, 0},
                                 {"latitude", IndexType::Text, 0},   {"longitude", IndexType::Text, 0},
                                 {"corners", IndexType::Texts, 8}};

bool isPackageFileName(const std::string& name) {
  return std::any_of(std::begin(kSVDocumentPackageFileNames), std::end(kSVDocumentPackageFileNames),
                     [&](const char* n) { return name == n; });
}

// The names in the folder at `path` (nullopt when it cannot be listed) and the kind of each item,
// links not followed.
std::optional<std::vector<std::pair<std::string, mode_t>>> folderItems(const fs::path& path) {
  auto names = NSFileManager::contentsOfDirectoryAtPath(path);
  if (!names) return std::nullopt;
  std::vector<std::pair<std::string, mode_t>> items;
  for (const auto& name : *names) {
    struct stat st {};
    // One item that cannot be examined fails the whole listing. A partial list would let strayItem
    // pass a folder with something unseen in it.
    if (::lstat((path / name).c_str(), &st) != 0) return std::nullopt;
    // Keeps the kind bits without the permission bits, so that callers can compare with S_IFREG
    // and S_IFDIR directly.
    items.emplace_back(name, st.st_mode & S_IFMT);
  }
  return items;
}

// Why the package at `path` holds more than the format has a place for (the first such item,
// named relative to the package), or nullopt when it holds nothing else. `ids` are the pages'
// ids: an image file of no page is a stray too.
std::optional<std::string> strayItem(const fs::path& path, const std::set<std::string>& ids) {
  auto stray = [](const std::string& item) { return "it holds \"" + item + "\", which is not part of a document"; };
  auto unreadable = [](const std::string& folder) { return "its folder \"" + folder + "\" cannot be read"; };
  auto top = folderItems(path);
  if (!top) return std::string("its folder cannot be read");
  for (const auto& [name, type] : *top) {
    if (isPackageFileName(name) && type == S_IFREG) continue;
    // A package in use holds its lock file; it holds no data and never travels in an archive.
    if (name == kSVDocumentLockFileName && type == S_IFREG) continue;
    // After the known files only the images folder may remain at the top level. Since lstat gave
    // the kind, a link with that name is a stray too.
    if (name != kSVDocumentImagesFolderName || type != S_IFDIR) return stray(name);
    auto kinds = folderItems(path / name);
    if (!kinds) return unreadable(name);
    for (const auto& [kind, kindType] : *kinds) {
      const std::string kindPath = name + "/" + kind;
      if (!isImageType(kind) || kindType != S_IFDIR) return stray(kindPath);
      auto images = folderItems(path / name / kind);
      if (!images) return unreadable(kindPath);
      for (const auto& [image, imageType] : *images) {
        auto id = idOfImageFileName(image);
        // The name must be a page id with ".jpg", the id must belong to a page, and the item must
        // be a plain file. "notes.jpg" fails the first test, and the image of a page missing from
        // the index the second.
        if (!id || !ids.count(*id) || imageType != S_IFREG) return stray(kindPath + "/" + image);
      }
    }
  }
  return std::nullopt;
}

// The first key of `keys` present in `object` with another type, or nullptr.
const char* mistypedKey(const PlistDictionary& object, const KeyType* begin, const KeyType* end) {
  for (const KeyType* k = begin; k != end; ++k) {
    auto found = object.find(k->key);
    // A missing key passes, as these keys are optional. Keys the table does not know are not
    // looked at.
    if (found != object.end() && !hasType(found->second, k->type, k->count)) return k->key;
  }
  return nullptr;
}

}  // namespace

// Judges by the name alone and does not look at the disk. It accepts the package's own files, the
// images folder, a type folder in it and a "<UUID>.jpg" inside a type folder.
bool SVDocument::isPackageItemPath(const std::string& relative) {
  if (isPackageFileName(relative) || relative == kSVDocumentImagesFolderName) return true;
  const std::string prefix = std::string(kSVDocumentImagesFolderName) + "/";
  if (relative.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = relative.substr(prefix.size());
  const auto slash = rest.find('/');
  // Without a slash, find gives npos and substr takes the whole rest, so "<type>" alone is tested
  // as a type folder. A deeper path fails below, because the part after the first slash then holds
  // another slash and is no UUID name.
  if (!isImageType(rest.substr(0, slash))) return false;
  return slash == std::string::npos || idOfImageFileName(rest.substr(slash + 1)).has_value();
}

// Decides whether a package may be imported, without changing it. It is stricter than loading: a
// page without a valid id, an unfinished save, a wrongly typed key or a foreign item is enough to
// refuse. Cheap tests come first, and images are decoded only after the name, the index size and
// the page count have passed.
Result<void> SVDocument::validatePackageAtPath(const fs::path& path, const SVDocumentPackageLimits& limits) {
  const std::string name = path.filename().string();
  auto refuse = [&](const std::string& why) -> Result<void> {
    return NSError(kSVDocumentErrorDomain, SVDocumentCorruptIndexError, "The document \"" + name + "\" cannot be used: " + why + ".");
  };
  const std::string extension = ".skanvo";
  // "Trip.skanvo" has 11 characters, so the last 7 are compared from position 4. A bare ".skanvo"
  // is no longer than the ending and is refused because no name is left.
  if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), std::string::npos, extension) != 0) {
    return refuse("its name does not end in \".skanvo\" after a name");
  }
  if (name.front() == '.') return refuse("its name starts with a dot, which would hide it");
  // The imported document keeps this name (or that name with a number): it must be one the
  // program could have given.
  if (auto named = SVCheckDocumentName(name.substr(0, name.size() - extension.size())); !named) {
    // The name check words its own message, so it is passed on without the "cannot be used"
    // sentence around it.
    return NSError(kSVDocumentErrorDomain, SVDocumentCorruptIndexError, named.error().message);
  }
  struct stat st {};
  // lstat does not follow links, so a link to a folder is refused as not being a folder. The same
  // holds for the index and the image files below.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse("it is not a folder");

  const fs::path indexPath = path / kSVDocumentIndexFileName;
  if (::lstat(indexPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("\"index.json\" is missing");
  // The size is tested before the file is read, so that an oversized index is not brought into
  // memory and parsed.
  if (static_cast<std::uint64_t>(st.st_size) > limits.maxIndexBytes) {
    return refuse("\"index.json\" holds " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(limits.maxIndexBytes) + " an import may take (import.maxIndexBytes)");
  }
  auto bytes = NSFileManager::contentsAtPath(indexPath);
  if (!bytes) return refuse("\"index.json\" cannot be read");
  auto parsed = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()), false);
  if (!parsed) return refuse("\"index.json\" is not valid JSON text (" + parsed.error().message + ")");
  const PlistDictionary* index = parsed->asDictionary();
  if (!index) return refuse("the index is not an object");
  auto pages = index->find("pages");
  if (pages == index->end() || !pages->second.asArray()) return refuse("\"pages\" is not a list");
  // Each page can bring several images to decode below, so the number of pages is limited before
  // that work starts.
  if (const std::size_t count = pages->second.asArray()->size(); count > limits.maxPages) {
    return refuse("it has " + std::to_string(count) + " pages, more than the " + std::to_string(limits.maxPages) +
                  " an import may take (import.maxPages)");
  }
  // Opening would take the staged files this names for page images, unchecked, and the first
  // save would make them the pages' files.
  if (index->count(kPendingImagesKey)) {
    return refuse("its index records an unfinished save (\"" + std::string(kPendingImagesKey) + "\")");
  }
  if (const char* key = mistypedKey(*index, std::begin(kDocumentKeys), std::end(kDocumentKeys))) {
    return refuse(std::string("\"") + key + "\" has the wrong type");
  }

  std::set<std::string> ids;
  // Counts from 1, since it is used only in messages that name a page.
  long number = 0;
  for (const PlistValue& entry : *pages->second.asArray()) {
    ++number;
    const std::string pageName = "page " + std::to_string(number);
    const PlistDictionary* page = entry.asDictionary();
    if (!page) return refuse(pageName + " is not an object");
    auto id = page->find("id");
    const std::string* idText = id == page->end() ? nullptr : id->second.asString();
    if (!idText || !NSUUID::isValidUUIDString(*idText)) return refuse(pageName + " has no valid id");
    if (!ids.insert(*idText).second) return refuse(pageName + " has the id of an earlier page");
    if (const char* key = mistypedKey(*page, std::begin(kPageKeys), std::end(kPageKeys))) {
      return refuse(pageName + ": \"" + key + "\" has the wrong type");
    }
    for (const char* type : kImageTypes) {
      auto orientation = page->find(std::string(type) + "Orientation");
      if (orientation != page->end() && !orientation->second.asString()) {
        return refuse(pageName + ": \"" + type + "Orientation\" has the wrong type");
      }
      const fs::path image = path / imageRelativePath(type, *idText);
      if (::lstat(image.c_str(), &st) != 0) {
        // An absent image is accepted, because a page need not have every type. Any other failure
        // means that the state of the file is unknown, and the package is refused.
        if (errno == ENOENT) continue;
        return refuse(pageName + ": its " + type + " image cannot be read");
      }
      if (!S_ISREG(st.st_mode)) return refuse(pageName + ": its " + type + " image is not a file");
      // The smallest scale still reads every byte of the picture, so a damaged file shows.
      auto source = CGImageSource::createWithPath(image.string());
      // A source that could not be opened is turned into a failed decode, so one test below
      // reports both cases with their own message.
      Result<BitmapPtr> decoded = source ? (*source)->createImageScaled(8) : Result<BitmapPtr>(source.error());
      if (!decoded) return refuse(pageName + ": its " + type + " image is not a readable image (" + decoded.error().message + ")");
    }
  }
  // Comes last because it needs the ids of all pages to tell a page's image from a leftover one.
  if (auto stray = strayItem(path, ids)) return refuse(*stray);
  return {};
}

// committedIds_ holds the ids that the index on disk names. It must be called only while index_
// equals the saved index, as after a load or a full write; ids of unsaved pages in it would make
// their new images be staged for no reason.
void SVDocument::collectCommittedIds() {
  committedIds_.clear();
  for (long i = 0, n = numberOfPages(); i < n; ++i) {
    if (auto id = validIdAt(i)) committedIds_.insert(*id);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

Result<void> SVDocument::writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                            UIDocumentSaveOperation operation) {
  struct stat st {};
  // lstat reports a link at the target as existing but not as a folder, so a link goes to the base
  // class below and is not written through.
  bool exists = ::lstat(url.path().c_str(), &st) == 0;
  // An empty document made here knows nothing of the pages in an existing package: writing it
  // there would replace their index and sweep their images away.
  if (neverLoaded_ && exists && operation != UIDocumentSaveOperation::ForCreating) {
    return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError,
                   "The document was not opened, so it is not saved over \"" + url.lastPathComponent() + "\".");
  }
  // Done ahead of both ways of saving, because either of them would stop at a source file that has
  // vanished.
  dropUnreadableImageSources(contents);
  bool existingFolder = exists && S_ISDIR(st.st_mode);
  // For a new package, a target that is not a folder, or another place than the document's own,
  // the base class does the write. Only the document's own existing package can be updated piece
  // by piece, since the wrappers' disk paths and committedIds_ describe that one.
  if (operation == UIDocumentSaveOperation::ForCreating || !existingFolder || !(url == fileURL())) {
    auto written = UIDocument::writeContentsToURLForSaveOperation(contents, url, operation);
    // The target now holds this index, so its ids become the committed ones and the document no
    // longer counts as never loaded. After a failure both stay as they were, and the next attempt
    // meets the same tests.
    if (written) {
      collectCommittedIds();
      neverLoaded_ = false;
    }
    return written;
  }
  return writeChangesSafely(contents, url);
}


// Updates the document's own package so that it can be opened whatever step the save stops at. Say
// page A gets a new image and page B is new: A's file is written under a staged name, B's under
// its own. If the save stops before the commit, the old index still finds A's old image, and B's
// file is a leftover. If it stops after the commit, the index names A's staged file and the next
// load reads it from there.
Result<void> SVDocument::writeChangesSafely(const NSFileWrapperPtr& root, const URL& url) {
  const fs::path package = url.path();
  // The ids of the pages as they are now, against committedIds_ for those on disk. Images of ids
  // in neither the index nor this set are not written.
  std::set<std::string> liveIds;
  for (long i = 0, n = numberOfPages(); i < n; ++i) {
    if (auto id = validIdAt(i)) liveIds.insert(*id);
  }

  // The wrapper travels with its paths because it may be marked as saved only once its file has
  // the final name.
  struct Staged {
    fs::path staged;
    fs::path final;
    std::string relative;
    NSFileWrapperPtr wrapper;
  };
  std::vector<Staged> pending;      // renamed into place after the commit
  std::vector<fs::path> dirtyFolders;
  std::vector<fs::path> unflushed;  // image files written in step 1, flushed together before the commit
  // Until the commit no index names the staged files: a save that stops before it takes them
  // away again. After it they are the pending replacements the next open completes.
  bool committed = false;
  // Holds references, so at the end it sees the files added later and the flag's last value. It
  // must be declared after both of them, as locals are destroyed in reverse order.
  struct StagedCleanup {
    const std::vector<Staged>& pending;
    const bool& committed;
    ~StagedCleanup() {
      if (committed) return;
      for (const auto& p : pending) (void)SKFileIO::unlinkIfPresent(p.staged);
    }
  } cleanup{pending, committed};

  // 1. New and changed image files. A file whose name the saved index knows is written under a
  //    staged name and replaced only after the commit; any other goes to its place now (no saved
  //    index refers to it).
  auto imagesFolder = root->childNamed(kSVDocumentImagesFolderName);
  if (imagesFolder && imagesFolder->isDirectory()) {
    fs::path imagesPath = package / kSVDocumentImagesFolderName;
    // True for a folder that is new or was last recorded at another place, for example under a
    // former name of the package.
    if (imagesFolder->needsWrite() || imagesFolder->diskPath() != imagesPath) {
      if (auto r = SKFileIO::ensureRealDirectory(imagesPath); !r) return r;
      imagesFolder->didSaveDirectoryToPath(imagesPath);
      // The entry of a new folder is stored in its parent, so it is the parent that has to be
      // flushed.
      dirtyFolders.push_back(package);
    }
    for (const char* type : kImageTypes) {
      auto folder = imagesFolder->childNamed(type);
      if (!folder || !folder->isDirectory()) continue;
      fs::path folderPath = imagesPath / type;
      if (folder->needsWrite() || folder->diskPath() != folderPath) {
        if (auto r = SKFileIO::ensureRealDirectory(folderPath); !r) return r;
        folder->didSaveDirectoryToPath(folderPath);
        dirtyFolders.push_back(imagesPath);
      }
      bool touched = false;
      for (const auto& [name, wrapper] : folder->fileWrappers()) {
        // Emptied wrappers also need a write but have nothing to write; step 4 removes their files
        // after the commit. Removing them here would take images from an index that is still in
        // force.
        if (!wrapper->needsWrite() || !wrapper->isRegularFile() || !wrapper->hasContents()) continue;
        auto id = idOfImageFileName(name);
        // A changed image whose page has been deleted is not written just to be removed again.
        if (!id || !liveIds.count(*id)) continue;
        fs::path finalPath = folderPath / name;
        // The staged file lies in the same folder as the final one, so the later rename stays
        // within one file system and replaces the old file in one step.
        fs::path staged = folderPath / SKFileIO::stagedNameFor(name);
        // Flushing is put off to the one shared call below, which spares a wait for the disk after
        // every image.
        if (auto r = wrapper->writeContentsToNewFile(staged, SKFileIO::Flush::Later); !r) return r;
        touched = true;
        if (committedIds_.count(*id)) {
          pending.push_back({staged, finalPath, imageRelativePath(type, *id), wrapper});
          unflushed.push_back(staged);
        } else {
          if (auto r = SKFileIO::renameReplacing(staged, finalPath); !r) {
            (void)SKFileIO::unlinkIfPresent(staged);
            return r;
          }
          wrapper->didSaveToPath(finalPath);
          // The rename took the staged name away, so the file has to be flushed under its final
          // name.
          unflushed.push_back(finalPath);
        }
      }
      if (touched) dirtyFolders.push_back(folderPath);
    }
  }
  // Several new type folders each add the images folder to the list. Sorting and removing repeats
  // leaves one flush for each folder.
  std::sort(dirtyFolders.begin(), dirtyFolders.end());
  dirtyFolders.erase(std::unique(dirtyFolders.begin(), dirtyFolders.end()), dirtyFolders.end());
  // Every image file, and the folder entries naming it, on disk before the index may name it.
  if (auto r = SKFileIO::flushTogether(unflushed, dirtyFolders); !r) return r;

  // 2. The commit point: "index.json" replaced in one atomic step.
  auto writeIndex = [&](bool withPending) -> Result<void> {
    std::string text;
    if (withPending) {
      // A copy gets the pending list. index_ and the cached text stay without it, so the second
      // index written below drops the list by itself.
      PlistValue committed = index_;
      PlistDictionary entries;
      // Only the file name is stored. Loading puts it together with the folder of the key, so the
      // package can be moved before the save is completed.
      for (const auto& p : pending) entries[p.relative] = p.staged.filename().string();
      (*committed.mutableDictionary())[kPendingImagesKey] = std::move(entries);
      text = serializedIndex(committed);
    } else {
      // Besides giving the text, this brings the index in the wrapper tree up to date, which has
      // to happen before that wrapper is marked as saved below.
      text = indexString();
    }
    return NSFileManager::writeDataAtomically(package / kSVDocumentIndexFileName, text);
  };
  if (auto r = writeIndex(!pending.empty()); !r) return r;
  committed = true;
  // Updated right at the commit and not at the end: if a later step fails, the next save must
  // already treat these images as known to the index and stage their replacements.
  committedIds_ = liveIds;

  // 3. Staged replacements into place; then the index without the pending list.
  if (!pending.empty()) {
    for (const auto& p : pending) {
      // A failure leaves the pending list in the index on disk for the next load. The wrappers not
      // reached yet are still unmarked, so another save of this open document stages their images
      // again.
      if (auto r = SKFileIO::renameReplacing(p.staged, p.final); !r) return r;
      p.wrapper->didSaveToPath(p.final);
    }
    // The renames are flushed before the list leaves the index. In the other order a power failure
    // could bring back an old image together with an index that no longer mentions the staged one.
    for (const auto& p : pending) (void)SKFileIO::syncDirectory(p.final.parent_path());
    if (auto r = writeIndex(false); !r) return r;
  }
  // Marking the index as saved keeps step 5 from writing the same text a second time.
  if (auto indexWrapper = root->childNamed(kSVDocumentIndexFileName)) {
    indexWrapper->didSaveToPath(package / kSVDocumentIndexFileName);
  }

  // 4. Files no page refers to any more (deleted pages, staged leftovers of killed saves, links
  //    and other items that do not belong), and emptied images of live pages.
  if (imagesFolder && imagesFolder->isDirectory()) {
    for (const char* type : kImageTypes) {
      auto folder = imagesFolder->childNamed(type);
      if (!folder || !folder->isDirectory()) continue;
      fs::path folderPath = package / kSVDocumentImagesFolderName / type;
      // Names are collected first and removed after the loop, so that the folder's children do not
      // change while they are being walked.
      std::vector<std::string> dropped;
      for (const auto& [name, wrapper] : folder->fileWrappers()) {
        // Without strays only emptied files can go; flags decide before any name is parsed.
        if (!needsSweep_ && !(wrapper->needsWrite() && !wrapper->hasContents())) continue;
        auto id = idOfImageFileName(name);
        // Three cases follow. A live page's image with contents stays. A live page's emptied image
        // loses its file but keeps its wrapper, which can take a new image later. Everything else
        // loses both file and wrapper.
        bool live = id && liveIds.count(*id) && wrapper->isRegularFile();
        if (live && wrapper->hasContents()) continue;
        // A wrapper without a disk path has no file recorded in the package, such as an image
        // added and deleted again between two saves.
        if (wrapper->diskPath()) {
          if (auto r = SKFileIO::unlinkIfPresent(folderPath / name); !r) return r;
        }
        if (live) {
          wrapper->didRemoveFromDisk();
        } else {
          dropped.push_back(name);
        }
      }
      for (const auto& name : dropped) folder->removeFileWrapperNamed(name);
      for (const auto& name : folder->removedChildNames()) {
        // Covers children taken out of the tree earlier. A name that was removed and then added
        // again is a present child, and its file must not be deleted.
        if (!folder->childNamed(name)) (void)SKFileIO::unlinkIfPresent(folderPath / name);
      }
      folder->didRemoveChildren();
      (void)SKFileIO::syncDirectory(folderPath);
    }
  }
  // Every type folder in the tree has been swept by now, so later saves look only at changed
  // wrappers until another load finds strays. An early return above leaves the flag set and the
  // sweep is tried again.
  needsSweep_ = false;
  // 5. Anything else that changed in the tree.
  return root->writeChangesToFolderAtURL(url);
}

// ---------------------------------------------------------------------------------------------
// Page access

long SVDocument::numberOfPages() const { return static_cast<long>(pages().size()); }

const PlistArray& SVDocument::pages() const {
  // Static, so that the returned reference stays valid when the index has no page list.
  static const PlistArray empty;
  const PlistArray* p = index_["pages"].asArray();
  return p ? *p : empty;
}

// The pointer leads into the page list and is good only until pages are added, moved or deleted.
// Any index outside the list, negative ones included, gives nullptr.
const PlistValue* SVDocument::pageAt(long index) const {
  const PlistArray& list = pages();
  if (index < 0 || index >= static_cast<long>(list.size())) return nullptr;
  return &list[static_cast<size_t>(index)];
}

PlistDictionary* SVDocument::mutablePage(long index) {
  // Checking through pageAt first makes sure that the list exists and is long enough, so the
  // lookup below neither creates a "pages" key nor throws.
  if (!pageAt(index)) return nullptr;
  return (*index_.mutableDictionary())["pages"].mutableArray()->at(static_cast<size_t>(index)).mutableDictionary();
}

// Returns whatever text the index holds as the id, valid or not. Use validIdAt wherever the id
// becomes part of a file name.
std::optional<std::string> SVDocument::nameForPageAtIndex(long index) const {
  const PlistValue* page = pageAt(index);
  if (!page) return std::nullopt;
  const std::string* id = (*page)["id"].asString();
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

std::optional<std::string> SVDocument::validIdAt(long index) const {
  auto id = nameForPageAtIndex(index);
  // The id turns into a file name, so only a true UUID passes. Other text could hold slashes or
  // collide with names that mean something else in the package.
  if (!id || !NSUUID::isValidUUIDString(*id)) return std::nullopt;
  return id;
}

// Separates two failures: an index outside the document, and a page that exists but has no usable
// id or was asked for an unknown type. It does not tell whether the image is there.
Result<std::string> SVDocument::imagePathOfTypeForPage(const std::string& type, long index) const {
  if (!pageAt(index)) return outOfRange(index, numberOfPages());
  auto id = validIdAt(index);
  if (!id || !isImageType(type)) {
    return NSError(kSVDocumentErrorDomain, SVDocumentInvalidPageError,
                   "Page " + std::to_string(index + 1) + " has no image of that kind.");
  }
  return imageRelativePath(type, *id);
}

// Gives the place in the package on disk. Until a save the file may be missing or older than the
// image in the wrapper tree, so use pageWrapperOfTypeForPage to see unsaved changes.
Result<URL> SVDocument::imageURLOfTypeForPage(const std::string& type, long index) const {
  auto path = imagePathOfTypeForPage(type, index);
  if (!path) return path.error();
  return URL::fileURLWithPath(fileURL().path() + "/" + *path);
}

NSFileWrapperPtr SVDocument::pageWrapperOfTypeForPage(const std::string& type, long index) const {
  auto path = imagePathOfTypeForPage(type, index);
  if (!path || !fileWrapper_) return nullptr;
  return fileWrapper_->fileWrapperAtPath(*path);
}

std::optional<PlistData> SVDocument::dataOfTypeForPage(const std::string& type, long index) const {
  auto wrapper = pageWrapperOfTypeForPage(type, index);
  if (!wrapper) return std::nullopt;
  auto data = wrapper->regularFileContents();
  // addPage creates wrappers without contents, so an empty one means that the page has no such
  // image yet.
  if (!data || data->empty()) return std::nullopt;
  return data;
}

UIImagePtr SVDocument::imageOfTypeForPage(const std::string& type, long index) const {
  auto data = dataOfTypeForPage(type, index);
  if (!data) return nullptr;
  auto image = UIImageWithData(*data);
  // An image that cannot be decoded looks like a missing one, which lets the callers below go on
  // to the next type.
  return image ? *image : nullptr;
}

// Tries the preview, then the enhanced and the original image, and takes the first that can be
// decoded. A page with a damaged preview therefore still shows its picture, and an index without a
// page shows the placeholder.
UIImagePtr SVDocument::previewPageAtIndex(long index) const {
  for (const char* type : {kSVImageTypePreview, kSVImageTypeEnhanced, kSVImageTypeOriginal}) {
    if (auto image = imageOfTypeForPage(type, index)) return image;
  }
  return missingImagePlaceholder();
}

UIImagePtr SVDocument::preview() const { return previewPageAtIndex(0); }

// Works like previewPageAtIndex but starts with the display image. The preview is not among the
// fallbacks.
UIImagePtr SVDocument::displayPageAtIndex(long index) const {
  for (const char* type : {kSVImageTypeDisplay, kSVImageTypeEnhanced, kSVImageTypeOriginal}) {
    if (auto image = imageOfTypeForPage(type, index)) return image;
  }
  return missingImagePlaceholder();
}

// Looks at the disk and not at the wrapper tree, so an original set since the last save does not
// count yet.
bool SVDocument::originalsExistForPage(long index) const {
  auto url = imageURLOfTypeForPage(kSVImageTypeOriginal, index);
  if (!url) return false;
  struct stat st {};
  return ::lstat(url->path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CGSize SVDocument::getPaperSizeForPage(long index) const {
  const PlistValue* page = pageAt(index);
  if (!page) return CGSizeZero;
  const PlistArray* size = (*page)["paperSize"].asArray();
  if (!size || size->size() != 2) return CGSizeZero;
  // The stored texts "8.500000" and "11.000000" give 8.5 x 11. A text without a number gives 0 for
  // that side.
  return CGSize{numberValue((*size)[0]), numberValue((*size)[1])};
}

std::string SVDocument::paperSizeUnitsForPage(long index) const {
  const PlistValue* page = pageAt(index);
  const std::string* units = page ? (*page)["units"].asString() : nullptr;
  // The default is returned for a page without units and for an index without a page alike.
  return units ? *units : "inches";
}

std::optional<std::vector<CGPoint>> SVDocument::getCornersForPage(long index) const {
  const PlistValue* page = pageAt(index);
  if (!page) return std::nullopt;
  const PlistArray* values = (*page)["corners"].asArray();
  // Eight texts are four points in the order x, y. Any other length is treated as no corners,
  // since a partial outline could not be used.
  if (!values || values->size() != 8) return std::nullopt;
  std::vector<CGPoint> corners;
  for (size_t i = 0; i < 8; i += 2) {
    // Coordinates are fractions from 0 to 1, so values slightly outside are pulled to the edge:
    // "1.020000" becomes 1.
    corners.push_back({std::clamp(numberValue((*values)[i]), 0.0, 1.0), std::clamp(numberValue((*values)[i + 1]), 0.0, 1.0)});
  }
  return corners;
}

// Answers 0, the upright orientation, whenever there is no usable value. "3" gives 3, while "2.5",
// "8" and "-1" give 0, because UIImageOrientation has only the whole values 0 to 7.
int SVDocument::orientationForTypeForPage(const std::string& type, long index) const {
  const PlistValue* page = pageAt(index);
  if (!page) return 0;
  const PlistValue& value = (*page)[type + "Orientation"];
  if (value.isNull()) return 0;
  double code = numberValue(value);
  if (code < 0 || code > 7 || code != std::floor(code)) return 0;
  return static_cast<int>(code);
}

// ---------------------------------------------------------------------------------------------
// Page changes

Result<long> SVDocument::addPage() {
  // contentsForType refuses to save after a failed load, so a page taken in here could never reach
  // the disk.
  if (loadFailed_) {
    return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError,
                   "The document could not be read, so no page is added to it.");
  }
  // A document whose path does not exist yet passes. neverLoaded_ stays set until its first save,
  // so the path is looked up again for each page added before then.
  if (!fileWrapper_ || neverLoaded_) {
    // A page added to an empty document standing in for an existing package could never be
    // saved there (see writeContentsToURLForSaveOperation).
    struct stat st {};
    if (::lstat(fileURL().path().c_str(), &st) == 0) {
      return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError,
                     "The document \"" + fileURL().lastPathComponent() + "\" was not opened, so no page is added to it.");
    }
  }
  if (!fileWrapper_) setupEmptyDocument();
  std::string id = NSUUID::UUIDString();
  // The empty wrappers are made before the page enters the index, so an error here leaves the list
  // of pages unchanged. They are not written to disk until an image gives them contents.
  for (const char* type : kImageTypes) {
    // A page in the index without its image entries would be saved as if it were whole.
    if (auto made = fileWrapper_->fileWrapperCreatingAtPath(imageRelativePath(type, id)); !made) return made.error();
  }
  (*index_.mutableDictionary())["pages"].mutableArray()->push_back(PlistDictionary{{"id", id}});
  updateIndexWrapper();
  return numberOfPages() - 1;
}

// Appends a page and then moves it, and returns where it ended up. With three pages the new one is
// at 3: for index 1 it is moved there, for 9 it stays at 3, and for -2 it goes to 0.
Result<long> SVDocument::addPageAtIndex(long index) {
  auto added = addPage();
  if (!added) return added;
  long target = std::clamp(index, 0L, *added);
  if (target != *added) {
    if (auto moved = movePageAtIndexToNewIndex(*added, target); !moved) return moved.error();
  }
  return target;
}

// `to` is the position the page has afterwards. Moving 0 to 2 in A B C D first leaves B C D and
// then gives B C A D. Image files stay untouched, as they are named by page id and not by
// position.
Result<void> SVDocument::movePageAtIndexToNewIndex(long from, long to) {
  long count = numberOfPages();
  if (from < 0 || from >= count) return outOfRange(from, count);
  if (to < 0 || to >= count) return outOfRange(to, count);
  PlistArray* list = (*index_.mutableDictionary())["pages"].mutableArray();
  PlistValue page = std::move((*list)[static_cast<size_t>(from)]);
  list->erase(list->begin() + from);
  // With the page taken out the list is one shorter, so the highest allowed `to` is exactly its
  // end, where inserting is valid.
  list->insert(list->begin() + to, std::move(page));
  updateIndexWrapper();
  return {};
}

Result<void> SVDocument::deletePageAtIndex(long index) {
  if (!pageAt(index)) return outOfRange(index, numberOfPages());
  // The wrappers are found through the page's id, so they must be emptied while the page is still
  // in the list. The files themselves go at the next save, after its commit.
  for (const char* type : kImageTypes) {
    if (auto wrapper = pageWrapperOfTypeForPage(type, index)) wrapper->removeRegularFileContents();
  }
  PlistArray* list = (*index_.mutableDictionary())["pages"].mutableArray();
  list->erase(list->begin() + index);
  updateIndexWrapper();
  return {};
}

// The wrapper records the URL as the source of its contents, so the file must stay where it is
// until the document has been saved. If it vanishes earlier, dropUnreadableImageSources leaves the
// image out of the save.
Result<void> SVDocument::setImageURLOfTypeForPage(const URL& url, const std::string& type, long index) {
  auto path = imagePathOfTypeForPage(type, index);
  if (!path) return path.error();
  if (!fileWrapper_) {
    return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The document has no contents to take the image.");
  }
  auto wrapper = fileWrapper_->fileWrapperCreatingAtPath(*path);
  if (!wrapper) return wrapper.error();
  (*wrapper)->setRegularFileContentsFromURL(url);
  updateChangeCount(UIDocumentChangeKind::Done);
  return {};
}

// Needs an existing wrapper, whereas setImageURLOfTypeForPage creates one. The picture is encoded
// here with the quality set at this moment, so no source file is needed later.
Result<void> SVDocument::setImageOfTypeForPage(const UIImage& image, const std::string& type, long index) {
  auto wrapper = pageWrapperOfTypeForPage(type, index);
  if (!wrapper) {
    return NSError(kSVDocumentErrorDomain, SVDocumentMissingImageError,
                   "Page " + std::to_string(index + 1) + " has no image of that kind.");
  }
  auto jpeg = UIImageJPEGRepresentation(image, HXFileSizeSelectItem::currentItem()->jpegQuality());
  if (!jpeg) return jpeg.error();
  wrapper->setRegularFileContents(std::move(jpeg).value());
  updateChangeCount(UIDocumentChangeKind::Done);
  return {};
}

Result<void> SVDocument::addOriginalWrapperAtPage(long index) {
  auto path = imagePathOfTypeForPage(kSVImageTypeOriginal, index);
  if (!path) return path.error();
  if (!fileWrapper_) {
    return NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The document has no contents to take the image.");
  }
  // An entry that exists keeps its contents. A missing one is created empty, so that
  // setImageOfTypeForPage finds something to fill.
  if (!fileWrapper_->fileWrapperAtPath(*path)) {
    if (auto made = fileWrapper_->fileWrapperCreatingAtPath(*path); !made) return made.error();
  }
  updateChangeCount(UIDocumentChangeKind::Done);
  return {};
}

void SVDocument::setPaperSizeOfUnitsForPage(CGSize size, const std::string& units, long index) {
  PlistDictionary* page = mutablePage(index);
  // Like the other page setters below, it does nothing for an index without a page and reports no
  // error. Callers that need to know must check the index themselves.
  if (!page) return;
  (*page)["paperSize"] = PlistArray{formatFloat(size.width), formatFloat(size.height)};
  (*page)["units"] = units;
  updateIndexWrapper();
}

void SVDocument::setLatitudeAndLongitudeForPage(double latitude, double longitude, long index) {
  PlistDictionary* page = mutablePage(index);
  if (!page) return;
  (*page)["latitude"] = formatFloat(latitude);
  (*page)["longitude"] = formatFloat(longitude);
  updateIndexWrapper();
}

void SVDocument::setCornersForPage(const std::vector<CGPoint>& corners, long index) {
  PlistDictionary* page = mutablePage(index);
  if (!page) return;
  PlistArray values;
  // Points are stored in the order given, and their number is not checked. getCornersForPage reads
  // back only four of them and limits each coordinate to the range 0 to 1.
  for (const auto& p : corners) {
    values.push_back(formatFloat(p.x));
    values.push_back(formatFloat(p.y));
  }
  (*page)["corners"] = std::move(values);
  updateIndexWrapper();
}

void SVDocument::setOrientationForTypeForPage(int orientation, const std::string& type, long index) {
  PlistDictionary* page = mutablePage(index);
  // An unknown type is ignored, as its key would be one that no image of the page uses. The number
  // itself is stored as given; orientationForTypeForPage turns values outside 0 to 7 into 0.
  if (!page || !isImageType(type)) return;
  (*page)[type + "Orientation"] = std::to_string(orientation);
  updateIndexWrapper();
}

// Appends a copy of a page under a new id. Images are taken by URL from the source's package, so
// changes not yet saved there are not copied, and the source files must remain until this document
// is saved.
Result<long> SVDocument::copyPageFromDocument(long index, const SVDocument& source) {
  // Tested before addPage, so that a bad index leaves this document unchanged.
  if (!source.validIdAt(index)) {
    return NSError(kSVDocumentErrorDomain, SVDocumentInvalidPageError,
                   "Page " + std::to_string(index + 1) + " cannot be copied: the document has no such page.");
  }
  auto added = addPage();
  if (!added) return added;
  const long page = *added;
  auto existingURL = [&](const char* type) -> std::optional<URL> {
    auto url = source.imageURLOfTypeForPage(type, index);
    if (!url) return std::nullopt;
    struct stat st {};
    if (::lstat(url->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return *url;
  };
  // A page that lost one of its images on the way is not kept: the copy is whole or absent.
  auto take = [&](const char* type) -> Result<void> {
    auto url = existingURL(type);
    // An image the source does not have is no error; the copy simply lacks it as well. Only a
    // failure to take an existing file removes the new page.
    if (!url) return {};
    auto set = setImageURLOfTypeForPage(*url, type, page);
    if (!set) (void)deletePageAtIndex(page);  // the page was added above, so it is there to delete
    return set;
  };
  if (auto r = take(kSVImageTypeEnhanced); !r) return r.error();
  setPaperSizeOfUnitsForPage(source.getPaperSizeForPage(index), source.paperSizeUnitsForPage(index), page);
  setOrientationForTypeForPage(source.orientationForTypeForPage(kSVImageTypeEnhanced, index), kSVImageTypeEnhanced, page);
  if (source.originalsExistForPage(index)) {
    if (auto r = take(kSVImageTypeOriginal); !r) return r.error();
    setOrientationForTypeForPage(source.orientationForTypeForPage(kSVImageTypeOriginal, index), kSVImageTypeOriginal, page);
  }
  if (auto r = take(kSVImageTypeDisplay); !r) return r.error();
  if (auto r = take(kSVImageTypePreview); !r) return r.error();
  return page;
}

// Stores one scan result on an existing page. Missing images leave the page's present ones alone,
// while a missing orientation or size is written as 0. An error stops the method, and what was
// stored before it stays.
Result<void> SVDocument::addDataToPageSaveOriginal(const HXScannerPageResult& result, long index, bool saveOriginal) {
  // A missing key reads as a null value, so the lookups below can go straight to the type they
  // want and get nothing.
  auto value = [&](const char* key) -> const PlistValue& {
    auto it = result.find(key);
    return it == result.end() ? PlistValue::null() : it->second;
  };
  auto setURL = [&](const char* key, const char* type) -> Result<void> {
    if (const URL* url = value(key).asURL()) return setImageURLOfTypeForPage(*url, type, index);
    return {};
  };
  if (saveOriginal) {
    if (auto r = setURL(HXDocumentScannerControllerOriginalImage, kSVImageTypeOriginal); !r) return r;
    setOrientationForTypeForPage(static_cast<int>(value(HXDocumentScannerControllerOriginalOrientation).asInteger().value_or(0)),
                                 kSVImageTypeOriginal, index);
  }
  if (auto r = setURL(HXDocumentScannerControllerEnhancedImage, kSVImageTypeEnhanced); !r) return r;
  const std::string* units = value(HXDocumentScannerControllerEnhancedUnits).asString();
  setPaperSizeOfUnitsForPage(HXPageResultSizeValue(value(HXDocumentScannerControllerEnhancedDimensions)).value_or(CGSizeZero),
                             units ? *units : "inches", index);
  setOrientationForTypeForPage(static_cast<int>(value(HXDocumentScannerControllerEnhancedOrientation).asInteger().value_or(0)),
                               kSVImageTypeEnhanced, index);
  if (const PlistArray* corners = value(HXDocumentScannerControllerCorners).asArray()) {
    std::vector<CGPoint> points;
    for (const auto& c : *corners) {
      if (auto p = HXPageResultPointValue(c)) points.push_back(*p);
    }
    // Entries that are no points were skipped above, so a damaged list comes out shorter than four
    // and is ignored. The page then keeps the corners it had.
    if (points.size() == 4) setCornersForPage(points, index);
  }
  if (auto r = setURL(HXDocumentScannerControllerDisplayImage, kSVImageTypeDisplay); !r) return r;
  return setURL(HXDocumentScannerControllerPreviewImage, kSVImageTypePreview);
}

// Turns the enhanced image a quarter turn, makes new display and preview images from it, and
// saves. The work runs later on the main queue, so a completion is never called before this method
// has returned.
void SVDocument::rotatePageAtIndexCompletion(long index, std::function<void(Result<void>)> completion) {
  // The strong reference keeps the document alive until the queued work has run.
  auto self = std::static_pointer_cast<SVDocument>(shared_from_this());
  auto done = [completion](Result<void> result) {
    if (completion) completion(std::move(result));
  };
  auto enhancedURL = imageURLOfTypeForPage(kSVImageTypeEnhanced, index);
  if (!enhancedURL) {
    DispatchQueue::main()->async([done, error = enhancedURL.error()] { done(error); });
    return;
  }
  URL url = *enhancedURL;
  DispatchQueue::main()->async([self, index, url, done] {
    std::vector<fs::path> written;
    // Begins as a failure and becomes a success only on the last line of the block, so any early
    // return leaves an error to report. Returning for missing data uses this first message.
    Result<void> turned = NSError(kSVDocumentErrorDomain, SVDocumentMissingImageError,
                                  "Page " + std::to_string(index + 1) + " has no enhanced image to turn.");
    NSFileCoordinator coordinator;
    // The coordinator runs the block before it returns, so the block may fill these local
    // variables by reference.
    auto coordinated = coordinator.coordinateReadingItemAtURL(url, [&](const URL&) {
      auto data = self->dataOfTypeForPage(kSVImageTypeEnhanced, index);
      if (!data) return;
      auto image = UIImageWithData(*data);
      if (!image) {
        turned = image.error();
        return;
      }
      // A quarter turn clockwise: the picture as it looks under the "right" orientation.
      auto rotated = UIImage_HXBase::rotate(*image, UIImageOrientationRight);
      if (!rotated) {
        turned = rotated.error();
        return;
      }
      UIImagePtr full = *rotated;
      double quality = HXFileSizeSelectItem::currentItem()->jpegQuality();
      // Both smaller images are scaled from the turned full picture, so the three sizes show the
      // same state of the page.
      UIImagePtr display = fitWithin(*full, displayFitSize());
      UIImagePtr previewImage = fitWithin(*full, CGSize{768, 1024});
      if (!display || !previewImage) {
        turned = NSError(kSVDocumentErrorDomain, SVDocumentMissingImageError,
                         "Page " + std::to_string(index + 1) + " could not be scaled after turning.");
        return;
      }
      fs::path tmp = AppHome::temporaryDirectory();
      // One UUID serves all three names, which keeps them together and apart from the files of
      // another rotation.
      std::string unique = NSUUID::UUIDString();
      std::vector<std::pair<const char*, UIImagePtr>> outputs = {
          {kSVImageTypeEnhanced, full}, {kSVImageTypeDisplay, display}, {kSVImageTypePreview, previewImage}};
      std::vector<std::pair<const char*, fs::path>> files;
      // All three files are made before the document takes the first of them, so a failure to
      // encode or store leaves the page's images as they were.
      for (const auto& [type, img] : outputs) {
        auto jpeg = UIImageJPEGRepresentation(*img, quality);
        if (!jpeg) {
          turned = jpeg.error();
          return;
        }
        fs::path path = tmp / (std::string(type == kSVImageTypeEnhanced ? "full" : type == kSVImageTypeDisplay ? "display" : "preview") +
                               "-" + unique + ".jpg");
        if (auto stored = NSFileManager::writeDataAtomically(path, *jpeg); !stored) {
          turned = stored.error();
          return;
        }
        // Noted as soon as it is stored, so that a failure with a later image still removes this
        // one.
        written.push_back(path);
        files.emplace_back(type, path);
      }
      for (const auto& [type, path] : files) {
        if (auto set = self->setImageURLOfTypeForPage(URL::fileURLWithPath(path), type, index); !set) {
          turned = set.error();
          return;
        }
      }
      turned = Result<void>();
    });
    if (!coordinated) turned = coordinated.error();
    if (!turned) {
      for (const auto& p : written) (void)SKFileIO::unlinkIfPresent(p);  // best effort: tmp is emptied at start
      return done(turned);
    }
    // Set before the save, so that the index written by it already carries the new value.
    self->setIsShared(false);
    self->saveWithResultHandler([written, done](Result<void> saved) {
      // Once saved the package holds its own copies; after a failed save the document still
      // names these files, so they stay (the temporary folder is emptied at the next start).
      if (saved) {
        for (const auto& p : written) (void)SKFileIO::unlinkIfPresent(p);
      }
      done(std::move(saved));
    });
  });
}

// Turns the yes or no of the base class into a result with a reason. The document is held weakly,
// so a waiting handler does not keep it alive; if it is gone or has no last error, a general
// message is reported.
void SVDocument::saveWithResultHandler(std::function<void(Result<void>)> completion) {
  std::weak_ptr<SVDocument> weak = std::static_pointer_cast<SVDocument>(shared_from_this());
  saveWithCompletionHandler([weak, completion](bool saved) {
    if (!completion) return;
    if (saved) return completion({});
    auto self = weak.lock();
    if (self && self->lastError()) return completion(*self->lastError());
    completion(NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The document could not be saved."));
  });
}

// ---------------------------------------------------------------------------------------------
// Settings

std::vector<std::string> SVDocument::tags() const {
  std::vector<std::string> result;
  if (const PlistArray* list = index_["tags"].asArray()) {
    for (const auto& t : *list) {
      // Entries that are not text are passed over, so the result may be shorter than the stored
      // list.
      if (const std::string* s = t.asString()) result.push_back(*s);
    }
  }
  return result;
}

void SVDocument::setTags(const std::vector<std::string>& tags) {
  // Without an index object there is nothing to store into, so the setters in this part return
  // without marking the document as changed.
  if (!index_.asDictionary()) return;
  PlistArray list(tags.begin(), tags.end());
  (*index_.mutableDictionary())["tags"] = std::move(list);
  updateIndexWrapper();
}

std::optional<std::string> SVDocument::password() const {
  const std::string* p = index_["togedyanzi"].asString();
  // An empty text counts as no password, so callers need to test only for a missing value.
  if (!p || p->empty()) return std::nullopt;
  return *p;
}

void SVDocument::setPassword(const std::string& password) {
  if (!index_.asDictionary()) return;
  (*index_.mutableDictionary())["togedyanzi"] = password;
  updateIndexWrapper();
}

// An index without the key, or with something other than a boolean there, counts as not shared.
bool SVDocument::isShared() const { return index_["isShared"].asBool().value_or(false); }

void SVDocument::setIsShared(bool shared) {
  if (!index_.asDictionary()) return;
  (*index_.mutableDictionary())["isShared"] = shared;
  updateIndexWrapper();
}

// Gives nothing when no date was stored; otherwise the stored text is read with the same format
// that wrote it.
std::optional<NSDate> SVDocument::modifiedDateAtImport() const {
  const std::string* text = index_["modifiedDateAtImport"].asString();
  if (!text) return std::nullopt;
  return modifiedDateFormatter().dateFromString(*text);
}

void SVDocument::setModifiedDateAtImport(const NSDate& date) {
  if (!index_.asDictionary()) return;
  (*index_.mutableDictionary())["modifiedDateAtImport"] = modifiedDateFormatter().stringFromDate(date);
  updateIndexWrapper();
}

void SVDocument::deleteModifiedDateAtImport() {
  if (!index_.asDictionary()) return;
  // Erasing a key that is not there does nothing, but the document is marked as changed all the
  // same.
  index_.mutableDictionary()->erase("modifiedDateAtImport");
  updateIndexWrapper();
}

// ---------------------------------------------------------------------------------------------
// Images

CGSize SVDocument::displayFitSize() {
  // The larger box is for tablets; this program runs on desktops and laptops, which get the
  // phone-sized box the page viewer is laid out for.
  return CGSize{768, 1024};
}

// Falls back in steps: a captioned yellow square, the plain square when the text cannot be drawn,
// and nullptr when not even the square can be made. Users of previewPageAtIndex and
// displayPageAtIndex must therefore still expect a null image.
UIImagePtr SVDocument::missingImagePlaceholder() {
  auto yellow = UIImage_HXBase::imageWithColorSize(UIColor(1, 1, 0, 1), CGSize{300, 300});
  if (!yellow) return nullptr;
  auto captioned = UIImage_HXBase::drawTextWithColor(**yellow, NSLocalizedString("Missing Image", ""), UIColor::blackColor());
  return captioned ? *captioned : *yellow;
}
