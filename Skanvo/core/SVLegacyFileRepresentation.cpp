/*
 * Builds a list entry from an older document, copying out what the list shows so that drawing a
 * cell needs no access to the store. The document constructor reads the fields and writes the
 * first page's thumbnail to a cache file named by the hexID. configureCellShouldShowCloudIcon
 * later loads the file that previewURL names, or falls back on one shared placeholder.
 * encodeWithCoder and initWithCoder carry the entry through an archive with the hexID beside the
 * base fields.
 */
#include "Skanvo/core/SVLegacyFileRepresentation.h"

#include <algorithm>

#include "Skanvo/core/NSManagedObject+HXBase.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/imageio/ImageIO.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UILabel.h"

namespace {

// The stored thumbnail of the page numbered 1 (else of the first page there is): its enhanced
// image's, else its original image's.
std::optional<PlistData> firstPageThumbnail(const Document& document) {
  auto pages = document.objectsForKey("Pages");
  if (!pages || pages->empty()) return std::nullopt;
  // Pages are not sorted here: without a number 1 the store's first listed page is used, so for
  // numbers 3 and 2 in that order it is page 3.
  auto first = std::find_if(pages->begin(), pages->end(),
                            [](const NSManagedObjectPtr& page) { return page->valueForKey("number").asInteger() == 1; });
  const NSManagedObjectPtr& page = first != pages->end() ? *first : pages->front();
  auto image = page->objectForKey("Enhanced");
  // The choice goes by image object, not by thumbnail: an enhanced image without thumbnail data
  // gives nullopt and the original is not asked.
  if (!image || !*image) image = page->objectForKey("Original");
  if (!image || !*image) return std::nullopt;
  const PlistData* data = (*image)->valueForKey("thumbnailData").asData();
  // The bytes are copied so that the result does not depend on the managed object.
  return data ? std::optional<PlistData>(*data) : std::nullopt;
}

}  // namespace

// The document constructor and initWithCoder both go through here; nothing is read from the store
// or cached.
SVLegacyFileRepresentation::SVLegacyFileRepresentation(std::string fileName, std::string hexID)
    : SVFileRepresentation(std::move(fileName), std::nullopt), hexID_(std::move(hexID)) {}

SVLegacyFileRepresentation::SVLegacyFileRepresentation(const Document& document)
    : SVLegacyFileRepresentation([&] {
        // A document without a name gives an empty file name. Delegating also means that hexID_ is
        // already set when the body below uses it.
        const std::string* name = document.valueForKey("name").asString();
        return name ? *name : std::string();
      }(), NSManagedObject_HXBase::hexID(document)) {
  std::vector<std::string> tagNames;
  // Tags that cannot be read are treated as no tags, and the entry is still made.
  if (auto tags = document.objectsForKey("Tags")) {
    for (const auto& tag : *tags)
      if (const std::string* name = tag->valueForKey("name").asString()) tagNames.push_back(*name);
  }
  if (tagNames.empty()) {
    setTags(std::nullopt);
  } else {
    // Sorting makes the text independent of the store's order. The comparison is by character
    // code, capitals first: "work" and "Bills" become "Bills work".
    std::sort(tagNames.begin(), tagNames.end());
    std::string joined;
    for (const auto& name : tagNames) joined += (joined.empty() ? "" : " ") + name;
    setTags(joined);
  }
  const std::string* password = document.valueForKey("password").asString();
  // Only the fact that there is a password is kept, not the password.
  setPasswordProtected(password && !password->empty());
  auto pages = document.objectsForKey("Pages");
  // Pages that cannot be read show as a count of 0.
  setPageCnt(pages ? static_cast<long>(pages->size()) : 0);
  setModificationDate(document.valueForKey("modified").asDate());

  if (auto target = AppHome::checkedJoin(SVListCacheFolder(kSVFileRepresentationPreviewFolderName), hexID_)) {
    // The old file goes first, so a document that no longer has a thumbnail does not keep showing
    // an outdated one.
    if (NSFileManager::fileExistsAtPath(*target)) (void)NSFileManager::removeItemAtPath(*target);
    if (auto thumbnail = firstPageThumbnail(document)) {
      if (auto written = NSFileManager::writeDataAtomically(*target, *thumbnail); !written)
        SK_LOG_DEBUG("older preview not cached: {}", written.error().message);
    }
  }
  // Set even when no file was written; the cell checks that the file exists before it reads it.
  setPreviewName(hexID_);
}

UIImagePtr SVLegacyFileRepresentation::legacyPlaceholder() {
  // The static is initialised once, even with several threads calling. A nullptr from a failed
  // drawing is kept too, so it is not tried again.
  static const UIImagePtr placeholder = [] () -> UIImagePtr {
    UILabel label(CGRectMake(0, 0, 300, 300));
    label.setText(NSLocalizedString("Legacy Skanvo Format", ""));
    label.setTextColor(UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1));
    label.setBackgroundColor(UIColor::clearColor());
    label.setFont(UIFont::systemFontOfSize(40));
    label.setTextAlignment(NSTextAlignment::Center);
    label.setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    // Zero lifts the line limit; without it the label would stay on one line and the text would
    // not wrap.
    label.setNumberOfLines(0);
    // False asks for a context with transparency, which the clear background needs, and scale 0
    // means the screen's own scale.
    if (auto begun = UIGraphicsBeginImageContextWithOptions(label.bounds().size, false, 0); !begun) {
      SK_LOG_ERROR("older-format placeholder not drawn: {}", begun.error().message);
      return nullptr;
    }
    label.drawRect(label.bounds());
    // The image must be taken before the context ends, as there is no current context to read
    // afterwards.
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
  }();
  return placeholder;
}

void SVLegacyFileRepresentation::configureCellShouldShowCloudIcon(const SVDocumentItemCellPtr& cell, bool showCloudIcon) {
  if (!cell) return;
  claimCell(*cell);
  UIImagePtr image;
  // The file lies in a temporary folder and may be gone; a missing or unreadable one leaves the
  // image null, which selects the placeholder.
  if (auto preview = previewURL(); preview && NSFileManager::fileExistsAtPath(preview->path())) {
    if (auto read = UIImageWithContentsOfFile(preview->path())) image = *read;
  }
  cell->setPreview(image ? image : legacyPlaceholder());
  cell->setIsShared(isShared());
  cell->setShowCloudIcon(showCloudIcon);
  // Marking the layout as needed first makes the next call lay the cell out at once.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
}

void SVLegacyFileRepresentation::encodeWithCoder(PlistDictionary& coder) const {
  SVFileRepresentation::encodeWithCoder(coder);
  coder["hexID"] = hexID_;
}

SVLegacyFileRepresentationPtr SVLegacyFileRepresentation::initWithCoder(const PlistDictionary& coder) {
  auto filename = coder.find("filename");
  auto hex = coder.find("hexID");
  // Both values must be present and be strings before an entry is made.
  if (filename == coder.end() || !filename->second.asString() || hex == coder.end() || !hex->second.asString()) return nullptr;
  // The empty name is only a start value; decodeFields then restores the base fields from the same
  // dictionary. The thumbnail file is not written again here.
  auto entry = std::make_shared<SVLegacyFileRepresentation>(std::string(), *hex->second.asString());
  entry->decodeFields(coder);
  return entry;
}
