// HXCloud/core/HXCloudString.h — the cloud framework's user-visible texts, and its resource
// bundle (texts and images).
//
// Each text is looked up once, at its first reading, in the strings table "Localizable" of
// HXCLOUD_BUNDLE() with the English text as key; a key the table lacks (or a bundle that cannot be
// opened) gives the key itself. Every later reading returns the stored text, so the language in
// force at the first reading stays for the life of the process. Any thread may read a text; the
// first readings are made safe by one-time initialisation.
#pragma once

#include <memory>
#include <string>

class NSBundle;

// The framework's resource folder: the resource directory of the framework's code bundle (the
// app's resources on this platform) with "/HXCloud.bundle" appended. Computed once.
const std::string& BUNDLE_PATH();
// The bundle at BUNDLE_PATH(); nullptr when no folder is there. Computed once.
std::shared_ptr<NSBundle> HXCLOUD_BUNDLE();

class HXCloudString {
 public:
#define HXCLOUD_STRING(name, key) static const std::string& name();
#include "HXCloud/core/HXCloudStringTable.inc"
#undef HXCLOUD_STRING
};
