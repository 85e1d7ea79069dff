// platform/foundation/AppHome.h — the one root of the app's storage, and the checked join that
// every path built from outside input goes through.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/Error.h"

// The app home: $SKANVO_HOME, else $XDG_DATA_HOME/skanvo, else ~/.local/share/skanvo. The
// environment is read on every call so that tests can point it at a fresh folder. Each accessor
// creates its folder (with parents) when missing; a folder that cannot be created is logged and
// its path still returned, so the first file operation inside it reports the error.
class AppHome {
 public:
  // The root folder.
  static std::filesystem::path homeDirectory();
  // False when none of $SKANVO_HOME, an absolute $XDG_DATA_HOME and $HOME is set, so the home
  // would fall back to a folder under "/": callers that delete refuse to act then.
  static bool isHomeKnown();
  // home/Library.
  static std::filesystem::path libraryDirectory();
  // home/Library/Caches.
  static std::filesystem::path cachesDirectory();
  // home/Library/Preferences.
  static std::filesystem::path preferencesDirectory();
  // home/Documents: the platform's user documents folder.
  static std::filesystem::path documentDirectory();
  // home/tmp, private to the user (mode 0700; wider permissions are narrowed on each call).
  // This is the app's temporary folder; nothing of the app goes to /tmp.
  static std::filesystem::path temporaryDirectory();

  // Joins one path component taken from outside input (a file name, a page id, an archive entry,
  // a URL path segment) to `base`. Refuses an empty component, ".", "..", an absolute component,
  // and any "/" or NUL inside it, with an NSError in NSCocoaErrorDomain whose message names the
  // refused component.
  static Result<std::filesystem::path> checkedJoin(const std::filesystem::path& base,
                                                   const std::string& component);
  // Joins several components in order, each checked as above; fails on the first bad one.
  static Result<std::filesystem::path> checkedJoin(const std::filesystem::path& base,
                                                   std::initializer_list<std::string> components);
  static Result<std::filesystem::path> checkedJoin(const std::filesystem::path& base,
                                                   const std::vector<std::string>& components);
};
