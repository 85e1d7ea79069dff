// Skanvo/core/SVLegacyConversion.h — turning a document of the older store into a document
// package: its pages, images, corners, paper sizes, places, tags, date and password.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/core/Document.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/base/Error.h"
#include "platform/graphics/CGGeometry.h"

inline constexpr const char* kSVLegacyDocumentCacheFolderName = "Doc2Doc";
inline constexpr const char* kSVLegacySettingsFileName = "Skanvo-Settings.plist";
inline constexpr const char* kSVLegacyConversionErrorDomain = "com.halvorix.Skanvo.SVLegacyConversion";
enum : long {
  SVLegacyConversionCacheFolderError = 1,  // "Doc2Doc" could not be made
};

// Run a conversion on a background queue with a store stack of its own: the package's open,
// save and close run on the main queue and are waited for there, and every change to the
// package is made on the main queue too (the package belongs to it); only the image work runs
// on the calling thread. Called on the main thread outside any main-queue block it works as well
// (the waits then run the main run loop).
class SVLegacyConversion {
 public:
  // A new package made from `document` in the folder "Doc2Doc" of the temporary folder, saved
  // and closed; the caller moves it into the documents directory. Its name is the document's
  // "name" made safe for file names plus ".skanvo", made unique in that folder. Sets
  // `*missingEnhanced` (when given) to whether a page had to take its original image in place
  // of a missing enhanced one. Fails when the folder cannot be made, the package cannot be
  // created, saved or closed, or the document's pages cannot be read (then the half-made
  // package is removed).
  static Result<SVDocumentPtr> documentFromDocumentMissingEnhanced(Document& document, bool* missingEnhanced);

  // Adds one page per older page (in page-number order) to the open package: the enhanced
  // "full.jpg" (else the original one) as the "Enhanced" image with orientation 0, reduced
  // "Display" and "Preview" copies, corners, paper size in inches, place, the document's tags,
  // and with `saveOriginals` the original "full.jpg" as "Original" when it was not used already.
  // A page with neither image file stays without images. Returns whether any page used its
  // original image; fails when the pages cannot be read from the store.
  static Result<bool> addPagesFromDocumentSaveOriginals(SVDocument& package, Document& document, bool saveOriginals);

  // The document's pages sorted by "number", ascending.
  static Result<std::vector<NSManagedObjectPtr>> pagesForDocument(const Document& document);
  // The page's four corners divided by the original image's "width" and "height" (corner order
  // 1 to 4); nullopt when the page has no corners or the image no positive width and height.
  static std::optional<std::vector<CGPoint>> cornersForPage(const NSManagedObject& page);
  // The page's paper size in inches by the older paper-size codes (1 custom from points, 2
  // Letter, 3 Legal, 4 A4, 5 business card); a page without a code 1–5 takes the document's,
  // and a document without a code 1, 3, 4 or 5 gives Letter.
  static CGSize sizeForPageInDocument(const NSManagedObject& page, const Document& document);

  // The paths Document computes, reached from the page's owning document.
  static Result<std::filesystem::path> originalsPathForDocument(const Document& document);
  static Result<std::filesystem::path> enhancedPathForDocument(const Document& document);
  static Result<std::filesystem::path> originalImagePathForPageOfType(const NSManagedObject& page, const std::string& name);
  static Result<std::filesystem::path> enhancedImagePathForPageOfType(const NSManagedObject& page, const std::string& name);

  // The temporary folder's "Doc2Doc", where converted packages wait to be moved.
  static std::filesystem::path documentCachePath();
  // Removes "Doc2Doc" with whatever it holds.
  static void clearDocumentCache();
  // The older versions' settings file: "Skanvo-Settings.plist" in Library/Preferences.
  static std::filesystem::path getSettingsFilename();
};
