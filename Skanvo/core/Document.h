// Skanvo/core/Document.h — a document of the older store (entity "Document"): where its page
// images lie on disk, and deleting it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/coredata/NSManagedObject.h"

// Names of an older page's image files.
inline constexpr const char* kSVLegacyFullImageName = "full.jpg";
inline constexpr const char* kSVLegacyDisplayImageName = "display.jpg";

inline constexpr const char* kSVLegacyErrorDomain = "com.halvorix.Skanvo.SVLegacy";
enum : long {
  SVLegacyInvalidFolderError = 1,  // a folder name read from the store cannot name a folder
  SVLegacyMissingImageError = 2,   // the page has no image object of that kind
  SVLegacyNoContextError = 3,      // the document's context no longer exists
};

class Document;
using DocumentPtr = std::shared_ptr<Document>;

// Every folder and file name read from the store goes through AppHome::checkedJoin before a
// path is built, so a name such as ".." or "a/b" fails with SVLegacyInvalidFolderError.
class Document : public NSManagedObject {
 public:
  // Makes the store's "Document" objects of this class (call before fetching; idempotent).
  static void registerClass();

  // The bundle identifier that decides where older versions kept their images.
  static std::string bundleIdentifier();
  // The folder that holds the originals folders of all documents: <Library>/"Originals" for
  // "com.halvorix.SkanvoIPhone", else <Library>/"Store".
  static std::filesystem::path originalsBaseForBundleIdentifier(const std::string& bundleIdentifier);
  // The folder that holds the enhanced folders: <Caches>/"Store" for "com.halvorix.SkanvoIPhone",
  // else <Library>/"Store".
  static std::filesystem::path enhancedBaseForBundleIdentifier(const std::string& bundleIdentifier);

  // The document's originals / enhanced folder: the base above plus the document's "directory".
  Result<std::filesystem::path> originalsPath() const;
  Result<std::filesystem::path> enhancedPath() const;
  // The file `name` ("full.jpg", "display.jpg") of the page's original / enhanced image:
  // <document folder>/<page "directory">/<image "directory">/<name>. Fails with
  // SVLegacyMissingImageError when the page has no such image object, and with the read error.
  Result<std::filesystem::path> originalImagePathForPageOfType(const NSManagedObject& page, const std::string& name) const;
  Result<std::filesystem::path> enhancedImagePathForPageOfType(const NSManagedObject& page, const std::string& name) const;

  // Deletes the document with its pages and their original and enhanced image objects, in one
  // transaction of its context, and then removes the pages' "full.jpg" and "display.jpg" files
  // of both kinds (failures to remove files are ignored). When the store cannot be changed
  // nothing is deleted, no file is removed, and the error is returned.
  Result<void> deleteDocument();
};
