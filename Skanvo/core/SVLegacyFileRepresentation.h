// Skanvo/core/SVLegacyFileRepresentation.h — the list entry of a document of the older store
// that has not been converted yet, named by its hexadecimal identity.
#pragma once

#include "Skanvo/core/Document.h"
#include "Skanvo/core/SVFileRepresentation.h"

class SVLegacyFileRepresentation;
using SVLegacyFileRepresentationPtr = std::shared_ptr<SVLegacyFileRepresentation>;

// Keyed-archivable under "SVLegacyFileRepresentation": the keys of SVFileRepresentation plus
// "hexID".
class SVLegacyFileRepresentation : public SVFileRepresentation {
 public:
  // An entry with the document's "name" and no URL: its tag names sorted and joined with " "
  // (nullopt without tags), the password flag, the page count, "modified", and its preview:
  // the stored thumbnail of page number 1 (else of any page; its enhanced image, else its
  // original one) written atomically to "Preview"/<hexID> in the temporary folder (failures
  // ignored); previewName is the hexID.
  explicit SVLegacyFileRepresentation(const Document& document);
  SVLegacyFileRepresentation(std::string fileName, std::string hexID);

  const std::string& hexID() const { return hexID_; }

  // Fills the cell with the cached preview, else the older-format placeholder, then the shared
  // and cloud-icon flags, and lays it out; only while the cell still shows this entry.
  void configureCellShouldShowCloudIcon(const SVDocumentItemCellPtr& cell, bool showCloudIcon) override;

  // A 300 × 300 picture of "Legacy Skanvo Format" (localized) in orange, system font 40,
  // centred and word-wrapped, on a clear background; made once. nullptr if it cannot be drawn.
  static UIImagePtr legacyPlaceholder();

  std::string className() const override { return "SVLegacyFileRepresentation"; }
  void encodeWithCoder(PlistDictionary& coder) const override;
  // nullptr when "filename" or "hexID" is missing.
  static SVLegacyFileRepresentationPtr initWithCoder(const PlistDictionary& coder);

 private:
  std::string hexID_;
};
