// HXCommon/HXCommonResources.h — where the framework's texts and images come from: its strings
// table in the resource folder "com.halvorix.HXCommon.bundle", images of the app's resources, and
// the app's identity from its bundle information.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/locale/NSBundle.h"

namespace HXCommonResources {

// The name of the framework's resource folder (without ".bundle").
inline constexpr const char* kResourceBundleName = "com.halvorix.HXCommon";

// The framework's resource folder inside the resource path of its code bundle (the app's
// resources on this platform); nullptr when it is missing.
std::shared_ptr<NSBundle> frameworkResourceBundle();

// The resource folder "com.halvorix.HXCommon.bundle" in `directory` (relative to the app's main
// bundle, "./" or "." for its top); nullptr when it is missing.
std::shared_ptr<NSBundle> resourceBundleInDirectory(const std::string& directory);

// The framework text for the English `key` (HXCommonLocalizedString).
std::string localizedString(const std::string& key);

// The image "<name>.png" of `bundle` (the app's main bundle when null); nullptr when it is
// missing or unreadable.
UIImagePtr imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle = nullptr);

// The value of `key` ("CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleVersion") of
// the app's bundle information; empty for any other key.
std::string mainBundleInfoString(const std::string& key);

// Replaces the first "%@" of `format` with `argument` (the framework's one-argument texts).
std::string format(const std::string& format, const std::string& argument);

}  // namespace HXCommonResources
