#include "Skanvo/settings/HXFileSizeSelectItem.h"

#include <mutex>

#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"

HXFileSizeSelectItem::HXFileSizeSelectItem(std::string name, double ppi, double jpegQuality)
    : name_(std::move(name)), ppi_(ppi), jpegQuality_(jpegQuality) {}

void HXFileSizeSelectItem::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    NSCoding::registerClass("HXFileSizeSelectItem", [](const PlistDictionary& fields) -> std::shared_ptr<NSCoding> {
      auto get = [&](const char* key) -> const PlistValue& {
        auto it = fields.find(key);
        return it == fields.end() ? PlistValue::null() : it->second;
      };
      auto ppi = get("ppi").asReal();
      auto quality = get("jpegQuality").asReal();
      if (!ppi || !quality || *ppi <= 0 || *quality < 0 || *quality > 1) return nullptr;
      const std::string* name = get("name").asString();
      return std::make_shared<HXFileSizeSelectItem>(name ? *name : std::string(), *ppi, *quality);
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
  return std::make_shared<HXFileSizeSelectItem>(HXScannerLocalizedString("Medium"), 180, 0.6);
}

HXFileSizeSelectItemPtr HXFileSizeSelectItem::currentItem() {
  registerClass();
  if (auto data = NSUserDefaults::standardUserDefaults()->dataForKey(kHXFileSizeDefaultsKey)) {
    if (auto object = NSKeyedUnarchiver::unarchiveObjectWithData(*data)) {
      if (auto item = std::dynamic_pointer_cast<HXFileSizeSelectItem>(*object)) return item;
    }
  }
  return defaultItem();
}
