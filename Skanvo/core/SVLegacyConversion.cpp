/*
 * Copies a document of the older store, page by page, into a new package in the cache folder.
 * documentFromDocumentMissingEnhanced settles the name, creates the package, has
 * addPagesFromDocumentSaveOriginals fill it, then adds date and password, saves and closes. Store
 * reads and image reduction stay on the calling thread, while page and field changes go through
 * onMain in blocks that are waited for. The corner, size and path helpers only read the older
 * store.
 */
#include "Skanvo/core/SVLegacyConversion.h"

#include <algorithm>
#include <cstdio>

#include "HXCommon/HXImageFunctions.h"
#include "HXCommon/UIImage+INResizeImageAllocator.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/NSString+HXBase.h"
#include "Skanvo/core/SVDocumentName.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIDevice.h"

namespace {

// On the encoder's scale of 0 to 1; it applies to the reduced copies, while the full image is
// passed on as its own file.
constexpr double kDisplayJPEGQuality = 0.83;

bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// A missing or non-numeric value reads as 0, so a caller that divides by the result has to rule
// out 0 first, as cornersForPage does.
double number(const NSManagedObject& object, const char* key) { return object.valueForKey(key).asReal().value_or(0); }

std::optional<long> paperSizeCode(const NSManagedObject& object) {
  auto code = object.valueForKey("paperSize").asInteger();
  return code ? std::optional<long>(static_cast<long>(*code)) : std::nullopt;
}

// A folder that happens to carry the image's name does not count as an image.
bool isRegularFile(const std::filesystem::path& path) {
  bool isDirectory = false;
  return NSFileManager::fileExistsAtPath(path, &isDirectory) && !isDirectory;
}

// Gives nullptr when the relation cannot be read, is empty or leads to an object of another class;
// the two image-path methods turn each of these into noOwner.
DocumentPtr owningDocument(const NSManagedObject& page) {
  auto owner = page.objectForKey("Document");
  return owner ? std::dynamic_pointer_cast<Document>(*owner) : nullptr;
}

NSError noOwner(const NSManagedObject& page) {
  return NSError(kSVLegacyErrorDomain, SVLegacyNoContextError, "The page " + page.objectID().URIString() + " has no document");
}

// Runs `block` on the main queue and waits (inline on the main thread): the package belongs to
// the main queue.
void onMain(const std::function<void()>& block) { DispatchQueue::main()->sync(block); }

// The source reduced into `box`, written as JPEG to the temporary folder under `fileName`.
std::optional<URL> writeReducedCopy(const UIImage& source, CGSize box, const std::string& fileName) {
  // Each nullopt from this function costs only the one reduced copy: the caller leaves that image
  // type unset and the conversion goes on.
  auto target = AppHome::checkedJoin(AppHome::temporaryDirectory(), fileName);
  if (!target) return std::nullopt;
  auto reduced = UIImage_INResizeImageAllocator::resizeImage(source, fitInSize(source.size(), box));
  if (!reduced) {
    SK_LOG_WARN("page copy {} not made: {}", fileName, reduced.error().message);
    return std::nullopt;
  }
  auto jpeg = UIImageJPEGRepresentation(**reduced, kDisplayJPEGQuality);
  if (!jpeg) {
    SK_LOG_WARN("page copy {} not encoded: {}", fileName, jpeg.error().message);
    return std::nullopt;
  }
  // The atomic write means a failure leaves no partly written JPEG under the target name.
  if (auto written = NSFileManager::writeDataAtomically(*target, PlistData(jpeg->begin(), jpeg->end())); !written) {
    SK_LOG_WARN("page copy not written: {}", written.error().message);
    return std::nullopt;
  }
  return URL::fileURLWithPath(target->string());
}

// For base "Trip", kind "preview" and index 2 this gives "Trip-preview-2.jpg"; the kind keeps a
// page's two copies apart, the index keeps the pages apart.
std::string numberedName(const std::string& base, const char* kind, long index) {
  return base + "-" + kind + "-" + std::to_string(index) + ".jpg";
}

}  // namespace

Result<std::vector<NSManagedObjectPtr>> SVLegacyConversion::pagesForDocument(const Document& document) {
  auto pages = document.objectsForKey("Pages");
  if (!pages) return pages.error();
  // A page without a number counts as 0 and comes first, and equal numbers keep the order the
  // store gave: 2, none, 1 becomes none, 1, 2.
  std::stable_sort(pages->begin(), pages->end(), [](const NSManagedObjectPtr& a, const NSManagedObjectPtr& b) {
    return a->valueForKey("number").asInteger().value_or(0) < b->valueForKey("number").asInteger().value_or(0);
  });
  return pages;
}

std::optional<std::vector<CGPoint>> SVLegacyConversion::cornersForPage(const NSManagedObject& page) {
  auto corners = page.objectForKey("Corners");
  auto original = page.objectForKey("Original");
  if (!corners || !*corners || !original || !*original) return std::nullopt;
  // The corners are stored in the original image's pixels, so its size is the divisor: with a
  // width of 2000 and a height of 3000, the point (500, 600) becomes (0.25, 0.2). The negated
  // comparisons below also turn away NaN.
  double width = number(**original, "width");
  double height = number(**original, "height");
  // Without a size the corners cannot be made relative; none is better than infinite ones.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  // Results are not clamped, so a corner outside the image gives a value outside 0 to 1; a missing
  // coordinate reads as 0.
  std::vector<CGPoint> points;
  for (int i = 1; i <= 4; ++i) {
    std::string n = std::to_string(i);
    points.push_back({number(**corners, ("pointX" + n).c_str()) / width, number(**corners, ("pointY" + n).c_str()) / height});
  }
  return points;
}

CGSize SVLegacyConversion::sizeForPageInDocument(const NSManagedObject& page, const Document& document) {
  // Custom sizes are stored in points, 72 to the inch: 612 by 792 gives 8.5 by 11.
  auto custom = [](const NSManagedObject& object) {
    return CGSize{number(object, "paperSizeWidth") / 72.0, number(object, "paperSizeHeight") / 72.0};
  };
  auto pageCode = paperSizeCode(page);
  // The code and the custom measurements must come from the same object, so the object is chosen
  // once here. A page code of 9 is out of range, so a document code of 4 then decides and gives
  // 8.3 by 11.7.
  const NSManagedObject& source = pageCode && *pageCode >= 1 && *pageCode <= 5 ? page : document;
  switch (paperSizeCode(source).value_or(0)) {
    case 1: return custom(source);
    case 3: return CGSize{8.5, 14};
    case 4: return CGSize{8.3, 11.7};
    case 5: return CGSize{3.5, 2};
    default: return CGSize{8.5, 11};
  }
}

Result<std::filesystem::path> SVLegacyConversion::originalsPathForDocument(const Document& document) {
  return document.originalsPath();
}

Result<std::filesystem::path> SVLegacyConversion::enhancedPathForDocument(const Document& document) {
  return document.enhancedPath();
}

Result<std::filesystem::path> SVLegacyConversion::originalImagePathForPageOfType(const NSManagedObject& page,
                                                                                 const std::string& name) {
  // The page alone does not know its folder; the owner does, and the shared pointer keeps it alive
  // during the call.
  auto document = owningDocument(page);
  if (!document) return noOwner(page);
  return document->originalImagePathForPageOfType(page, name);
}

Result<std::filesystem::path> SVLegacyConversion::enhancedImagePathForPageOfType(const NSManagedObject& page,
                                                                                 const std::string& name) {
  auto document = owningDocument(page);
  if (!document) return noOwner(page);
  return document->enhancedImagePathForPageOfType(page, name);
}

// Stops at the first error and leaves the pages added so far in the package, so the caller has to
// discard it. An unreadable image or a failed reduced copy is only logged.
Result<bool> SVLegacyConversion::addPagesFromDocumentSaveOriginals(SVDocument& package, Document& document,
                                                                   bool saveOriginals) {
  auto pages = pagesForDocument(document);
  if (!pages) return pages.error();
  // Tags are read before the first page is added, so a failure here leaves the package unchanged;
  // a tag without a name is skipped.
  std::vector<std::string> tags;
  if (auto tagObjects = document.objectsForKey("Tags")) {
    for (const auto& tag : *tagObjects)
      if (const std::string* name = tag->valueForKey("name").asString()) tags.push_back(*name);
  } else {
    return tagObjects.error();
  }
  // The temporary copies are named after the package, which is unique among conversions.
  const std::string baseName = package.fileURL().URLByDeletingPathExtension().lastPathComponent();
  // The boxes depend on the device, so the same document can get larger copies on an iPad than on
  // a phone.
  const CGSize displayBox = isPad() ? CGSize{960, 1280} : CGSize{768, 1024};
  const CGSize previewBox = isPad() ? CGSize{640, 640} : CGSize{512, 512};
  bool usedOriginals = false;

  for (const auto& page : *pages) {
    // The error is only a starting value; onMain waits, so addPage's result has replaced it before
    // the check.
    Result<long> added = NSError();
    onMain([&] { added = package.addPage(); });
    if (!added) return added.error();
    // The package's own index, not the loop's position, addresses the page in every later call and
    // names its temporary copies.
    const long index = *added;

    // A path that cannot be computed is treated like a missing file, not as a failure of the
    // conversion.
    auto enhancedFull = document.enhancedImagePathForPageOfType(*page, kSVLegacyFullImageName);
    auto originalFull = document.originalImagePathForPageOfType(*page, kSVLegacyFullImageName);
    bool hasEnhanced = enhancedFull && isRegularFile(*enhancedFull);
    bool hasOriginal = originalFull && isRegularFile(*originalFull);
    // The page added above stays and keeps its place in the order, but the jump also passes over
    // its corners, paper size, location and tags, and it does not count as having used an
    // original.
    if (!hasEnhanced && !hasOriginal) {
      SK_LOG_WARN("older page {} has no image file", page->objectID().URIString());
      continue;
    }
    bool usesOriginal = !hasEnhanced;
    // Once true the flag stays true, whatever later pages use.
    usedOriginals = usedOriginals || usesOriginal;
    // Reading the chosen path is valid because the check above left at least one file, and a file
    // is only reported present when its path exists.
    const std::filesystem::path& source = usesOriginal ? *originalFull : *enhancedFull;

    // The image is decoded once for both copies. If it cannot be read, both stay empty and the
    // source file is still handed to the package.
    std::optional<URL> display, preview;
    if (auto image = UIImageWithContentsOfFile(source.string())) {
      display = writeReducedCopy(**image, displayBox, numberedName(baseName, "display", index));
      preview = writeReducedCopy(**image, previewBox, numberedName(baseName, "preview", index));
    } else {
      SK_LOG_WARN("older page image unreadable: {}", image.error().message);
    }
    auto corners = cornersForPage(*page);
    CGSize size = sizeForPageInDocument(*page, document);
    // Both coordinates must be present, so a lone latitude is dropped; a stored 0 is a real value
    // and is kept.
    std::optional<std::pair<double, double>> place;
    if (auto original = page->objectForKey("Original"); original && *original) {
      auto latitude = (*original)->valueForKey("latitude").asReal();
      auto longitude = (*original)->valueForKey("longitude").asReal();
      if (latitude && longitude) place = std::make_pair(*latitude, *longitude);
    }

    // Starts as success, which lets the first image through. The block may capture locals by
    // reference because onMain returns only after it has run.
    Result<void> filled;
    onMain([&] {
      // After one failed image the remaining ones are skipped and the first error is kept; the
      // other setters in the block still run, and the error is returned after it.
      auto set = [&](const URL& url, const char* type) {
        if (filled) filled = package.setImageURLOfTypeForPage(url, type, index);
      };
      set(URL::fileURLWithPath(source.string()), kSVImageTypeEnhanced);
      package.setOrientationForTypeForPage(0, kSVImageTypeEnhanced, index);
      if (corners) package.setCornersForPage(*corners, index);
      if (display) set(*display, kSVImageTypeDisplay);
      if (preview) set(*preview, kSVImageTypePreview);
      package.setPaperSizeOfUnitsForPage(size, "inches", index);
      if (place) package.setLatitudeAndLongitudeForPage(place->first, place->second, index);
      // Tags belong to the whole package and take no page index, so each page that gets here sets
      // the same list again.
      if (!tags.empty()) package.setTags(tags);
      // When the original already serves as the enhanced image it is not stored a second time.
      if (saveOriginals && !usesOriginal && hasOriginal) {
        set(URL::fileURLWithPath(originalFull->string()), kSVImageTypeOriginal);
        package.setOrientationForTypeForPage(0, kSVImageTypeOriginal, index);
      }
    });
    if (!filled) return filled.error();
  }
  return usedOriginals;
}

std::filesystem::path SVLegacyConversion::documentCachePath() {
  return AppHome::temporaryDirectory() / kSVLegacyDocumentCacheFolderName;
}

// A folder that is not there is no error, and a failed removal is only logged, so callers cannot
// tell whether the folder is gone.
void SVLegacyConversion::clearDocumentCache() {
  auto path = documentCachePath();
  if (!NSFileManager::fileExistsAtPath(path)) return;
  if (auto removed = NSFileManager::removeItemAtPath(path); !removed)
    SK_LOG_WARN("converted documents not cleared: {}", removed.error().message);
}

std::filesystem::path SVLegacyConversion::getSettingsFilename() {
  return AppHome::preferencesDirectory() / kSVLegacySettingsFileName;
}

Result<SVDocumentPtr> SVLegacyConversion::documentFromDocumentMissingEnhanced(Document& document, bool* missingEnhanced) {
  const auto folder = documentCachePath();
  if (auto made = NSFileManager::createDirectoryAtPath(folder, true); !made)
    return NSError(kSVLegacyConversionErrorDomain, SVLegacyConversionCacheFolderError, made.error().message);
  // A document without a name gets an empty stem, which the naming rule refuses, so it ends up
  // with the settings' name.
  const std::string* name = document.valueForKey("name").asString();
  const std::string stem = NSString_HXBase::validFilename(name ? *name : "");
  // The older store's title is the user's own text, never checked as a file name: one the naming
  // rule refuses (empty, hidden, not UTF-8, one of the program's working names) gives way, as for
  // a new scan, to the settings' name rather than keep the document from converting.
  auto named = SVCheckDocumentName(stem);
  if (!named) SK_LOG_WARN("older document renamed on conversion: {}", named.error().message);
  // A title "Trip" asks for "Trip.skanvo", and HXUniqueFileName settles any clash with a package
  // already in the folder.
  auto packageName = named ? HXUniqueFileName(stem + ".skanvo", folder.string())
                           : SVNewDocumentFileNameInFolder(folder.string());
  if (!packageName) return packageName.error();
  auto packagePath = AppHome::checkedJoin(folder, *packageName);
  if (!packagePath) return packagePath.error();

  // The package has to be created on disk before pages are added to it; errors while filling or
  // saving it then go through discard.
  auto package = std::make_shared<SVDocument>(URL::fileURLWithPath(packagePath->string()));
  if (auto created = UIDocument_HXBase::saveForCreating(package); !created) return created.error();

  // Closes the package before deleting its file, so that nothing is removed under an open
  // document. The caller gets the error that led here; trouble during the cleanup does not replace
  // it.
  auto discard = [&](const NSError& error) -> Result<SVDocumentPtr> {
    (void)UIDocument_HXBase::close(package);
    if (auto removed = NSFileManager::removeItemAtPath(*packagePath); !removed)
      SK_LOG_WARN("half-converted document not removed: {}", removed.error().message);
    return error;
  };
  auto usedOriginals = addPagesFromDocumentSaveOriginals(*package, document, true);
  if (!usedOriginals) return discard(usedOriginals.error());
  // Written only after the pages went in, so an earlier failure leaves the caller's flag as it
  // was.
  if (missingEnhanced) *missingEnhanced = *usedOriginals;

  auto modified = document.valueForKey("modified").asDate();
  const std::string* password = document.valueForKey("password").asString();
  // A document without a date takes the time of the conversion, and an empty password counts as
  // none.
  onMain([&] {
    package->setModifiedDateAtImport(modified.value_or(NSDate::now()));
    if (password && !password->empty()) package->setPassword(*password);
  });
  if (auto saved = UIDocument_HXBase::save(package); !saved) return discard(saved.error());
  if (auto closed = UIDocument_HXBase::close(package); !closed) return closed.error();
  return package;
}
