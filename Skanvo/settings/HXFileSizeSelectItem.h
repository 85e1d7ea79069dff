// Skanvo/settings/HXFileSizeSelectItem.h — a scan file-size preset: the resolution at which the
// scanner renders a page and the JPEG quality of the saved page images. The chosen preset is
// stored whole, archived, in the user default "FileSize"; its name is the one localized when it
// was chosen and stays so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"

class HXFileSizeSelectItem;
using HXFileSizeSelectItemPtr = std::shared_ptr<HXFileSizeSelectItem>;

// The user default holding the archived preset.
inline constexpr const char* kHXFileSizeDefaultsKey = "FileSize";

// The resolutions a stored preset may have. Below the lower bound a page's text is no longer
// legible; above the upper one a page holds more pixels than any photo of it does, and a large
// paper size comes near the picture limit. A stored preset outside this range (or with a quality
// outside 0…1) is not used: readers get the default preset instead.
inline constexpr std::int64_t kHXFileSizeMinPpi = 10;
inline constexpr std::int64_t kHXFileSizeMaxPpi = 600;

class HXFileSizeSelectItem : public NSCoding {
 public:
  HXFileSizeSelectItem(std::string name, std::int64_t ppi, double jpegQuality);

  // The default preset: "Medium" (localized from the scanner's table), 180 pixels per inch,
  // JPEG quality 0.6.
  static HXFileSizeSelectItemPtr defaultItem();
  // The four presets in list order, names localized now from the scanner's table: "Smallest"
  // 100/0.2, "Small" 150/0.3, "Medium" 180/0.6, "Large" 200/0.8.
  static std::vector<HXFileSizeSelectItemPtr> presets();
  // The preset archived in the standard user default "FileSize" (used as stored, also when it is
  // none of the four); the default preset when the key is missing or its data is no usable
  // preset (see kHXFileSizeMinPpi).
  static HXFileSizeSelectItemPtr currentItem();
  // Stores the archive of `item` under "FileSize" (what the settings screen does with the
  // picker's choice).
  static void storeCurrentItem(const HXFileSizeSelectItem& item);

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  std::int64_t ppi() const { return ppi_; }
  void setPpi(std::int64_t ppi) { ppi_ = ppi; }
  // JPEG quality 0…1.
  double jpegQuality() const { return jpegQuality_; }
  void setJpegQuality(double quality) { jpegQuality_ = quality; }

  std::string className() const override { return "HXFileSizeSelectItem"; }
  // Writes "name" (text), "ppi" (integer) and "jpegQuality" (real); nothing else.
  void encodeWithCoder(PlistDictionary& coder) const override;
  // Registers the class with the unarchiver (done by defaultItem/currentItem; idempotent). The
  // factory refuses fields whose "ppi" is not a whole number in kHXFileSizeMinPpi…MaxPpi or whose
  // "jpegQuality" is not a number in 0…1.
  static void registerClass();

 private:
  std::string name_;
  std::int64_t ppi_;
  double jpegQuality_;
};
