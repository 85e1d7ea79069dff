#include "HXCloud/core/HXCloudString.h"

#include <mutex>

#include "platform/locale/NSBundle.h"

const std::string& BUNDLE_PATH() {
  // The framework's code bundle is the app's resource directory here: the framework ships its
  // folder beside the app's other bundles.
  static const std::string path = [] {
    auto main = NSBundle::mainBundle();
    return (main ? main->bundlePath().string() : std::string(".")) + "/HXCloud.bundle";
  }();
  return path;
}

std::shared_ptr<NSBundle> HXCLOUD_BUNDLE() {
  static const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(BUNDLE_PATH());
  return bundle;
}

namespace {

std::string lookUp(const char* key) {
  auto bundle = HXCLOUD_BUNDLE();
  if (!bundle) return key;
  return bundle->localizedStringForKey(key, "", "Localizable");
}

}  // namespace

#define HXCLOUD_STRING(name, key)                  \
  const std::string& HXCloudString::name() {       \
    static const std::string text = lookUp(key);   \
    return text;                                   \
  }
#include "HXCloud/core/HXCloudStringTable.inc"
#undef HXCLOUD_STRING
