// Skanvo/settings/HXFileSizeSelectItem.h — a scan file-size preset (name, resolution, JPEG
// quality), stored archived in the user default "FileSize".
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"

class HXFileSizeSelectItem;
using HXFileSizeSelectItemPtr = std::shared_ptr<HXFileSizeSelectItem>;

// The user default holding the archived preset.
inline constexpr const char* kHXFileSizeDefaultsKey = "FileSize";

class HXFileSizeSelectItem : public NSCoding {
 public:
  HXFileSizeSelectItem(std::string name, double ppi, double jpegQuality);

  // The default preset: "Medium" (localized from the scanner's table), 180 pixels per inch,
  // JPEG quality 0.6.
  static HXFileSizeSelectItemPtr defaultItem();
  // The preset archived in the standard user default "FileSize"; the default preset when the key
  // is missing or its data cannot be unarchived as a preset.
  static HXFileSizeSelectItemPtr currentItem();

  const std::string& name() const { return name_; }
  double ppi() const { return ppi_; }
  // JPEG quality 0…1.
  double jpegQuality() const { return jpegQuality_; }

  std::string className() const override { return "HXFileSizeSelectItem"; }
  void encodeWithCoder(PlistDictionary& coder) const override;
  // Registers the class with the unarchiver (done by defaultItem/currentItem; idempotent). The
  // factory refuses fields without a numeric "ppi" > 0 and "jpegQuality" in 0…1.
  static void registerClass();

 private:
  std::string name_;
  double ppi_;
  double jpegQuality_;
};
