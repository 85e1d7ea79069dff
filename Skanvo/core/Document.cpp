/*
 * Builds the image paths of a stored document and deletes the document with its pages, image
 * objects and files. A path grows in steps: a base folder chosen by bundle identifier, the
 * document's folder, then page folder, image folder and file name. Names read from the store are
 * checked on the way, and an error is passed on in place of a path. Deletion uses the same path
 * methods and needs the document's context to be still there.
 */
#include "Skanvo/core/Document.h"

#include <mutex>
#include <vector>

#include "platform/base/Log.h"
#include "platform/coredata/NSManagedObjectContext.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

constexpr const char* kPhoneBundleIdentifier = "com.halvorix.SkanvoIPhone";

// The text of a folder-name attribute; a missing one is refused by checkedJoin as empty.
std::string folderName(const NSManagedObject& object) {
  const std::string* name = object.valueForKey("directory").asString();
  return name ? *name : std::string();
}

// Turns a refused name into this class's own error domain and keeps the message, so callers see
// SVLegacyInvalidFolderError.
Result<std::filesystem::path> join(const std::filesystem::path& base, std::initializer_list<std::string> names) {
  auto path = AppHome::checkedJoin(base, names);
  if (!path) return NSError(kSVLegacyErrorDomain, SVLegacyInvalidFolderError, path.error().message);
  return path;
}

}  // namespace

void Document::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    NSManagedObject::registerSubclass("Document", [] { return std::make_shared<Document>(); });
  });
}

std::string Document::bundleIdentifier() { return NSUserDefaults::kBundleIdentifier; }

std::filesystem::path Document::originalsBaseForBundleIdentifier(const std::string& bundleIdentifier) {
  return AppHome::libraryDirectory() / (bundleIdentifier == kPhoneBundleIdentifier ? "Originals" : "Store");
}

// With the phone identifier, originals lie in Library/Originals and enhanced images in
// Caches/Store. With another identifier both bases are Library/Store, and only the folder names
// below can tell the two kinds apart.
std::filesystem::path Document::enhancedBaseForBundleIdentifier(const std::string& bundleIdentifier) {
  return (bundleIdentifier == kPhoneBundleIdentifier ? AppHome::cachesDirectory() : AppHome::libraryDirectory()) / "Store";
}

Result<std::filesystem::path> Document::originalsPath() const {
  return join(originalsBaseForBundleIdentifier(bundleIdentifier()), {folderName(*this)});
}

Result<std::filesystem::path> Document::enhancedPath() const {
  return join(enhancedBaseForBundleIdentifier(bundleIdentifier()), {folderName(*this)});
}

// For example, document folder "d1", page "p2" and image "i3" give d1/p2/i3/full.jpg under the
// base. A failed read is returned as it came, while an absent image becomes
// SVLegacyMissingImageError.
static Result<std::filesystem::path> imagePath(const Result<std::filesystem::path>& folder, const NSManagedObject& page,
                                               const char* kind, const std::string& name) {
  if (!folder) return folder.error();
  auto image = page.objectForKey(kind);
  if (!image) return image.error();
  if (!*image)
    return NSError(kSVLegacyErrorDomain, SVLegacyMissingImageError,
                   "The page " + page.objectID().URIString() + " has no " + std::string(kind) + " image");
  return join(*folder, {folderName(page), folderName(**image), name});
}

Result<std::filesystem::path> Document::originalImagePathForPageOfType(const NSManagedObject& page, const std::string& name) const {
  return imagePath(originalsPath(), page, "Original", name);
}

Result<std::filesystem::path> Document::enhancedImagePathForPageOfType(const NSManagedObject& page, const std::string& name) const {
  return imagePath(enhancedPath(), page, "Enhanced", name);
}

Result<void> Document::deleteDocument() {
  auto context = managedObjectContext();
  if (!context) return NSError(kSVLegacyErrorDomain, SVLegacyNoContextError, "The document's store is no longer open");
  auto pages = objectsForKey("Pages");
  if (!pages) return pages.error();

  // Collect the files first (their names are read from objects about to be deleted), then
  // delete in the store, and only then remove the files: a store that refuses the delete keeps
  // a document whose images are all still there.
  std::vector<std::filesystem::path> files;
  std::vector<NSManagedObjectPtr> doomed;
  for (const auto& page : *pages) {
    for (const char* name : {kSVLegacyFullImageName, kSVLegacyDisplayImageName}) {
      // A path that cannot be built is skipped, so a page without one kind of image does not stop
      // the deletion.
      if (auto path = originalImagePathForPageOfType(*page, name)) files.push_back(*path);
      if (auto path = enhancedImagePathForPageOfType(*page, name)) files.push_back(*path);
    }
    for (const char* kind : {"Enhanced", "Original"}) {
      auto image = page->objectForKey(kind);
      // Returning here leaves the store unchanged, since no object has been marked deleted yet.
      if (!image) return image.error();
      if (*image) doomed.push_back(*image);
    }
    doomed.push_back(page);
  }
  for (const auto& object : doomed) context->deleteObject(object);
  // The context hands back this very object (it is registered there while in use).
  auto self = context->existingObjectWithID(objectID());
  if (!self) return self.error();
  context->deleteObject(*self);
  if (auto saved = context->save(); !saved) {
    // Without the rollback the deletions would stay pending in the context and could go out with a
    // later save.
    context->rollback();
    return saved;
  }
  for (const auto& file : files) {
    if (auto removed = NSFileManager::removeItemAtPath(file); !removed)
      SK_LOG_DEBUG("older page image not removed: {}", removed.error().message);
  }
  return {};
}
