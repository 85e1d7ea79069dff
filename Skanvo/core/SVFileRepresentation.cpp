/*
 * Keeps a light record of one document and fills its list cell, from a cached preview image when
 * that loads and otherwise by opening the package. The slow path updates the record from the open
 * document, copies the first page's preview into the cache, archives the record, fills the cell
 * and closes the document. A cell is claimed before loading starts, and the completion handler
 * tests that claim before touching the cell, which may show another entry by then.
 */
#include "Skanvo/core/SVFileRepresentation.h"

#include <filesystem>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVLegacyFileRepresentation.h"
#include "Skanvo/core/SVTerminalText.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"

namespace {

// Entries come back from the browser's cache through the class registry.
const bool kRegistered = [] {
  NSCoding::registerClass("SVFileRepresentation", [](const PlistDictionary& coder) -> std::shared_ptr<NSCoding> {
    return SVFileRepresentation::initWithCoder(coder);
  });
  NSCoding::registerClass("SVLegacyFileRepresentation", [](const PlistDictionary& coder) -> std::shared_ptr<NSCoding> {
    return SVLegacyFileRepresentation::initWithCoder(coder);
  });
  return true;
}();

// The space depends on the text gathered so far, not on the position: {"a", "b"} gives "a b", {"",
// "a"} gives "a", and an empty list gives "".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

// A missing key reads as the null value, so callers handle it with the same defaults as an
// unusable one. A found value is returned by reference and lives only as long as `coder`.
const PlistValue& field(const PlistDictionary& coder, const char* key) {
  auto it = coder.find(key);
  return it == coder.end() ? PlistValue::null() : it->second;
}

std::optional<std::string> optionalString(const PlistDictionary& coder, const char* key) {
  const std::string* text = field(coder, key).asString();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

SVFileRepresentation::SVFileRepresentation(std::string fileName, std::optional<URL> url)
    : fileName_(std::move(fileName)), url_(std::move(url)) {
  (void)kRegistered;
}

// Only the name and URL come from the document. Tags, page count and flags keep their defaults
// until a refresh or a setter changes them.
SVFileRepresentation::SVFileRepresentation(const SVDocument& document)
    : SVFileRepresentation(document.fileURL().URLByDeletingPathExtension().lastPathComponent(), document.fileURL()) {}

std::filesystem::path SVListCacheFolder(const std::string& name) { return AppHome::cachesDirectory() / name; }

// With "/old/Documents/Plan.skanvo" stored, only "Plan.skanvo" is used, joined to the current
// documents directory.
std::optional<URL> SVFileRepresentation::url() const {
  if (!url_) return std::nullopt;
  URL documents = CloudManager::sharedManager().documentsDirectoryURL();
  auto path = AppHome::checkedJoin(documents.path(), url_->lastPathComponent());
  if (!path) return std::nullopt;
  return URL::fileURLWithPath(path->string(), url_->hasDirectoryPath());
}

// Builds the path without testing that the file exists; the caller does that.
std::optional<URL> SVFileRepresentation::previewURL() const {
  if (!previewName_) return std::nullopt;
  auto path = AppHome::checkedJoin(SVListCacheFolder(kSVFileRepresentationPreviewFolderName), *previewName_);
  if (!path) return std::nullopt;
  return URL::fileURLWithPath(path->string());
}

Result<void> SVFileRepresentation::archive() const {
  if (!url_) return NSError(kSVFileRepresentationErrorDomain, SVFileRepresentationNoURLError, "The entry " + fileName_ + " has no document");
  auto path = AppHome::checkedJoin(SVListCacheFolder(kSVFileRepresentationArchiveFolderName), url_->lastPathComponent());
  if (!path) return path.error();
  // The archive is JSON, which cannot hold a name whose bytes are not UTF-8 (one an earlier
  // version let through): such an entry is read from its package each time instead of coming back
  // from the cache under a changed name.
  if (!SVIsValidUTF8(fileName_) || !SVIsValidUTF8(url_->path())) {
    // An archive from an earlier write must not outlive this decision, so it is removed. A failed
    // removal is ignored and the call still succeeds.
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    return {};
  }
  return NSFileManager::writeScratchDataAtomically(*path, NSKeyedArchiver::archivedDataWithRootObject(*this));
}

// Unset optionals write no key, so they decode as nullopt again, and empty tags stay distinct from
// absent ones.
void SVFileRepresentation::encodeWithCoder(PlistDictionary& coder) const {
  coder["filename"] = fileName_;
  if (url_) coder["url"] = *url_;
  if (tags_) coder["tags"] = *tags_;
  if (previewName_) coder["previewName"] = *previewName_;
  if (modificationDate_) coder["date"] = *modificationDate_;
  coder["pageCnt"] = pageCnt_;
  coder["password"] = passwordProtected_;
  coder["isShared"] = isShared_;
}

// Overwrites every archived field, so nothing from the constructor survives in them: a missing
// "pageCnt" gives 0, not the 1 of a new entry.
void SVFileRepresentation::decodeFields(const PlistDictionary& coder) {
  fileName_ = optionalString(coder, "filename").value_or("");
  const URL* url = field(coder, "url").asURL();
  url_ = url ? std::optional<URL>(*url) : std::nullopt;
  tags_ = optionalString(coder, "tags");
  previewName_ = optionalString(coder, "previewName");
  modificationDate_ = field(coder, "date").asDate();
  pageCnt_ = static_cast<long>(field(coder, "pageCnt").asInteger().value_or(0));
  passwordProtected_ = field(coder, "password").asBool().value_or(false);
  isShared_ = field(coder, "isShared").asBool().value_or(false);
  selected_ = false;
}

// The name is tested first because decodeFields would turn a missing one into an empty string.
SVFileRepresentationPtr SVFileRepresentation::initWithCoder(const PlistDictionary& coder) {
  if (!field(coder, "filename").asString()) return nullptr;
  auto entry = std::make_shared<SVFileRepresentation>(std::string(), std::nullopt);
  entry->decodeFields(coder);
  return entry;
}

// The weak pointer does not keep the entry alive. It is empty for an entry no shared_ptr owns, and
// showsThisEntry then finds no match.
void SVFileRepresentation::claimCell(SVDocumentItemCell& cell) { cell.setRepresentedObject(weak_from_this()); }

// Compares addresses, not names as isEqual does, so another entry with the same name does not
// count as this one.
bool SVFileRepresentation::showsThisEntry(const SVDocumentItemCell& cell) const {
  auto shown = cell.representedObject();
  return shown && shown.get() == static_cast<const void*>(this);
}

// Layout comes last so that it works with the flags just set. An unshared entry leaves the upload
// status image as it was.
void SVFileRepresentation::finishCell(SVDocumentItemCell& cell, bool isShared, bool showCloudIcon) {
  cell.setIsShared(isShared);
  cell.setShowCloudIcon(showCloudIcon);
  if (!showCloudIcon && isShared) cell.updateUploadStatusImage(0);
  cell.setNeedsLayout();
  cell.layoutIfNeeded();
}

void SVFileRepresentation::configureCellShouldShowCloudIcon(const SVDocumentItemCellPtr& cell, bool showCloudIcon) {
  if (!cell) return;
  claimCell(*cell);
  if (auto preview = previewURL(); preview && NSFileManager::fileExistsAtPath(preview->path())) {
    auto image = UIImageWithContentsOfFile(preview->path());
    if (image) {
      cell->setPreview(*image);
      finishCell(*cell, isShared_, showCloudIcon);
      return;
    }
    // An unreadable cached preview is made again from the package.
    SK_LOG_WARN("cached preview unreadable: {}", image.error().message);
  }
  refreshFromPackage(cell, showCloudIcon);
}

// Does nothing for an entry that no shared_ptr owns or that has no usable URL.
void SVFileRepresentation::refreshFromPackage(const SVDocumentItemCellPtr& cell, bool showCloudIcon) {
  auto self = weak_from_this().lock();
  auto packageURL = url();
  if (!self || !packageURL) return;
  // A stored path that no longer exists is replaced by the resolved one, so the archive written
  // below holds the current location.
  if (url_ && !NSFileManager::fileExistsAtPath(url_->path())) url_ = packageURL;
  auto document = std::make_shared<SVDocument>(*packageURL);
  std::weak_ptr<SVDocumentItemCell> weakCell = cell;
  // The handler holds the entry and the document, so both last until it has run. The cell is held
  // weakly, so a discarded one is not kept alive for this.
  document->openWithCompletionHandler([self, document, weakCell, showCloudIcon](bool opened) {
    if (!opened) {
      // This path returns before archiving, so the damage and the zero count stay in memory only.
      self->damage_ = document->lastError() ? document->lastError()->message : std::string("it could not be opened");
      // No page count stands for a package that cannot be read, not even the default one.
      self->pageCnt_ = 0;
      if (auto shownCell = weakCell.lock(); shownCell && self->showsThisEntry(*shownCell)) shownCell->setNumPages(0);
      return;
    }
    self->damage_.reset();
    self->pageCnt_ = document->numberOfPages();
    // Once the document is open, each way out of the handler has to call this.
    auto close = [&] { SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, nullptr); };
    // Without a first-page preview the new page count is kept, but the cell is not filled and
    // nothing is archived.
    auto packagePreview = document->imageURLOfTypeForPage(kSVImageTypePreview, 0);
    if (!packagePreview) {
      close();
      return;
    }
    const std::string name = packagePreview->lastPathComponent();
    if (auto target = AppHome::checkedJoin(SVListCacheFolder(kSVFileRepresentationPreviewFolderName), name)) {
      if (NSFileManager::fileExistsAtPath(*target)) (void)NSFileManager::removeItemAtPath(*target);
      if (auto copied = NSFileManager::copyItemAtPathToPath(packagePreview->path(), *target); !copied)
        SK_LOG_DEBUG("preview not cached: {}", copied.error().message);
    }
    // The name is set even when the copy failed. The next configureCellShouldShowCloudIcon then
    // finds no file and reads the package again.
    self->previewName_ = name;
    // An empty password counts as no protection.
    auto password = document->password();
    self->passwordProtected_ = password && !password->empty();
    self->tags_ = joined(document->tags());
    self->isShared_ = document->isShared();
    // Archiving waits until the fields above are set, so that they are all stored. A failure is
    // only logged, since the cell can still be filled.
    if (auto archived = self->archive(); !archived) SK_LOG_DEBUG("entry not archived: {}", archived.error().message);

    // The entry and its caches are up to date by now even if the cell has gone or shows something
    // else.
    auto shownCell = weakCell.lock();
    if (shownCell && self->showsThisEntry(*shownCell)) {
      shownCell->setPreview(document->preview());
      shownCell->setNumPages(self->pageCnt_);
      shownCell->setPasswordProtected(self->passwordProtected_);
      shownCell->setModified(self->modificationDate_);
      finishCell(*shownCell, self->isShared_, showCloudIcon);
    }
    // Closing comes after the cell is filled, because the preview is taken from the open document.
    close();
  });
}
