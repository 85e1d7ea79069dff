// platform/locale/NSBundle.h — bundles (resource folders) and their `.strings` tables.
//
// A bundle is a folder. A resource is looked for at the folder's top, then in
// "<language>.lproj" (the current locale's language, NSLocale), then "en.lproj", then
// "Base.lproj". A strings table "<table>.strings" is looked for in "<language>.lproj",
// "en.lproj", "Base.lproj", then the top (translations before untranslated text); a key is
// taken from the first table file that has it, else the caller's value, else the key itself.
//
// `.strings` format: entries `"key" = "value";` (keys and values may also be bare words of
// letters, digits and _ $ + / : . -), `"key";` meaning the key is its own value, comments
// /* ... */ and // to the end of the line, and the escapes \" \' \\ \n \t \r and \Uxxxx / \uxxxx
// (four hex digits; two for a surrogate pair); any other escaped character stands for itself.
// Encodings: UTF-8 (with or without BOM) and UTF-16 with a BOM (LE or BE). A later entry for
// the same key replaces an earlier one. A file that breaks these rules is logged (file and line)
// and ignored as a whole, so its keys fall back.
//
// Bundles are shared per path and their tables cached; all calls are thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"

class NSBundle {
 public:
  // The app's resources: $SKANVO_RESOURCES, else the installed place relative to the executable
  // (<prefix>/share/skanvo for <prefix>/bin/skanvo), else, for programs of the build tree only,
  // the source tree's resources/; the first that exists. An installed program that finds none
  // logs a warning and gets a bundle whose lookups fall back to the keys.
  static std::shared_ptr<NSBundle> mainBundle();

  // The bundle at the folder `path`; nullptr when it is not a folder. The same path gives the
  // same bundle.
  static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path);

  const std::filesystem::path& bundlePath() const { return path_; }

  // The file or folder "<name>.<ext>" (just `name` when `ext` is empty) in the places above;
  // nullopt when none has it.
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& ext) const;

  // The text for `key` in the strings table `table` (empty: "Localizable"); when no table has
  // it, `value` if not empty, else `key`.
  std::string localizedStringForKey(const std::string& key, const std::string& value,
                                    const std::string& table = "") const;

  // Parses the bytes of a `.strings` file. Fails with NSPropertyListReadCorruptError (domain
  // NSCocoaErrorDomain) naming the line of the first fault.
  static Result<std::map<std::string, std::string>> parseStringsData(const std::string& bytes);

  // Forgets every cached table and the main bundle's location (tests).
  static void resetCachesForTesting();

  explicit NSBundle(std::filesystem::path path);  // use bundleWithPath

 private:
  using Table = std::map<std::string, std::string>;
  std::vector<std::filesystem::path> localizationFolders() const;
  const Table* tableAtPath(const std::filesystem::path& file) const;

  std::filesystem::path path_;
  mutable std::mutex mutex_;  // guards tables_
  mutable std::map<std::filesystem::path, std::shared_ptr<const Table>> tables_;
};

// The text for `key` in the main bundle's "Localizable" table (key as fallback). `comment` is
// for translators only.
std::string NSLocalizedString(const std::string& key, const std::string& comment);

// The text for `key` in `table` of the main bundle (key as fallback).
std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table,
                                       const std::string& comment);

// The text for `key` in `table` of `bundle` (key as fallback; a null bundle gives the key).
std::string NSLocalizedStringFromTableInBundle(const std::string& key, const std::string& table,
                                               const std::shared_ptr<NSBundle>& bundle,
                                               const std::string& comment);
