/*
 * Finds the framework's resource folder, images and texts, and answers questions about the app's
 * identity. Lookups go through the main bundle and report a missing item as nullptr, so callers
 * can carry on without it. Texts are passed on to HXCommonLocalizedString, and format then fills
 * in their single placeholder.
 */
#include "HXCommon/HXCommonResources.h"

#include "HXCommon/HXCommonHelper.h"
#include "platform/base/Log.h"
#include "platform/imageio/ImageIO.h"

#ifndef SKANVO_APP_BUILD
// Used only when the build defines no number; it must be a string literal, as mainBundleInfoString
// returns it as a string.
#define SKANVO_APP_BUILD "1"
#endif

namespace HXCommonResources {

std::shared_ptr<NSBundle> frameworkResourceBundle() { return resourceBundleInDirectory("."); }

std::shared_ptr<NSBundle> resourceBundleInDirectory(const std::string& directory) {
  auto main = NSBundle::mainBundle();
  if (!main) return nullptr;
  // Normalizing drops the dot parts, so the directories "." and "./" lead to the same path.
  auto folder = (main->bundlePath() / directory / (std::string(kResourceBundleName) + ".bundle")).lexically_normal();
  return NSBundle::bundleWithPath(folder);
}

std::string localizedString(const std::string& key) { return HXCommonLocalizedString(key); }

UIImagePtr imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle) {
  auto source = bundle ? bundle : NSBundle::mainBundle();
  if (!source) return nullptr;
  auto path = source->pathForResource(name, "png");
  if (!path) return nullptr;
  auto image = UIImageWithContentsOfFile(path->string());
  if (!image) {
    // Only an unreadable file is logged; a missing one returns nullptr silently above.
    SK_LOG_WARN("Image {} could not be read: {}", name, image.error().message);
    return nullptr;
  }
  return image.value();
}

std::string mainBundleInfoString(const std::string& key) {
  // The version is the project's (set by the build); the build may set the build number; the
  // app's display name is fixed.
  if (key == "CFBundleDisplayName") return "Skanvo";
  if (key == "CFBundleShortVersionString") return SKANVO_APP_VERSION;
  if (key == "CFBundleVersion") return SKANVO_APP_BUILD;
  return "";
}

std::string format(const std::string& format, const std::string& argument) {
  std::string out = format;
  // Only the first placeholder is replaced and the argument is not searched again: "Find %@
  // valuable?" with "Skanvo" gives "Find Skanvo valuable?". Without a placeholder the text comes
  // back unchanged.
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

}  // namespace HXCommonResources
