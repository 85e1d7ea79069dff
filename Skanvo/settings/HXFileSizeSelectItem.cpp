/*
 * Keeps the chosen scan preset across runs by archiving it whole and checking it when it is read
 * back. Writing goes through encodeWithCoder; reading goes through the factory that registerClass
 * gives the unarchiver, which rebuilds an item or returns null. The field names must match on both
 * sides. currentItem falls through to defaultItem whenever a step yields nothing.
 */
#include "Skanvo/settings/HXFileSizeSelectItem.h"

#include <cmath>
#include <mutex>

#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"

HXFileSizeSelectItem::HXFileSizeSelectItem(std::string name, std::int64_t ppi, double jpegQuality)
    : name_(std::move(name)), ppi_(ppi), jpegQuality_(jpegQuality) {}

void HXFileSizeSelectItem::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    NSCoding::registerClass("HXFileSizeSelectItem", [](const PlistDictionary& fields) -> std::shared_ptr<NSCoding> {
      auto get = [&](const char* key) -> const PlistValue& {
        auto it = fields.find(key);
        return it == fields.end() ? PlistValue::null() : it->second;
      };
      const PlistValue& ppiValue = get("ppi");
      const PlistValue& qualityValue = get("jpegQuality");
      // Booleans are turned away by kind first, so that true cannot pass for a quality of 1.
      if (ppiValue.kind() == PlistValue::Kind::Bool || qualityValue.kind() == PlistValue::Kind::Bool) return nullptr;
      // An archive written as a real number of pixels is taken when the number is whole.
      auto ppi = ppiValue.asReal();
      auto quality = qualityValue.asReal();
      // 180.0 passes and 180.5 does not; infinity equals its own floor, so it needs the separate
      // finite check.
      if (!ppi || !quality || !std::isfinite(*ppi) || std::floor(*ppi) != *ppi) return nullptr;
      // The range is checked before the cast to an integer, which is undefined for a double that
      // does not fit. The negated form of the quality test also refuses NaN, for which both
      // comparisons are false.
      if (*ppi < kHXFileSizeMinPpi || *ppi > kHXFileSizeMaxPpi || !(*quality >= 0 && *quality <= 1)) return nullptr;
      const std::string* name = get("name").asString();
      return std::make_shared<HXFileSizeSelectItem>(name ? *name : std::string(), static_cast<std::int64_t>(*ppi),
                                                    *quality);
    });
  });
}

void HXFileSizeSelectItem::encodeWithCoder(PlistDictionary& coder) const {
  coder["name"] = name_;
  coder["ppi"] = ppi_;
  coder["jpegQuality"] = jpegQuality_;
}

HXFileSizeSelectItemPtr HXFileSizeSelectItem::defaultItem() {
  registerClass();
  // These values repeat the Medium entry in presets and have to be changed together with it.
  return std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Medium"), 180, 0.6);
}

std::vector<HXFileSizeSelectItemPtr> HXFileSizeSelectItem::presets() {
  registerClass();
  return {std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Smallest"), 100, 0.2),
          std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Small"), 150, 0.3),
          std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Medium"), 180, 0.6),
          std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Large"), 200, 0.8)};
}

HXFileSizeSelectItemPtr HXFileSizeSelectItem::currentItem() {
  // The unarchiver can only rebuild the item once its factory is registered, so this comes before
  // the archive is read.
  registerClass();
  if (auto data = NSUserDefaults::standardUserDefaults()->dataForKey(kHXFileSizeDefaultsKey)) {
    if (auto object = NSKeyedUnarchiver::unarchiveObjectWithData(*data)) {
      if (auto item = std::dynamic_pointer_cast<HXFileSizeSelectItem>(*object)) return item;
    }
  }
  return defaultItem();
}

void HXFileSizeSelectItem::storeCurrentItem(const HXFileSizeSelectItem& item) {
  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSKeyedArchiver::archivedDataWithRootObject(item),
                                                          kHXFileSizeDefaultsKey);
}
