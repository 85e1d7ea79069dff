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
  // This run's temporary folder, home/tmp/<run id> (see runIdentifier): the app's temporary
  // folder; nothing of the app goes to /tmp. Made private (0700) like home/tmp itself; wider
  // permissions are narrowed on each call. Other runs sharing the home have folders of their own.
  static std::filesystem::path temporaryDirectory();

  // ---- runs sharing one home ----
  // Several processes may use one app home at once. Each keeps its scratch work (temporary
  // files, scanner results, import staging) in folders named after its run identifier and holds
  // an advisory lock (flock) on home/tmp/<run id>.lock for as long as it lives; the kernel drops
  // the lock when the process ends in any way, so a start can tell ended runs' leftovers from
  // live runs' work. A run that ends normally (exit or a return from main) removes its own
  // folders and lock file; a killed run's are removed by the next start.
  //
  // This process's run identifier in the current home (UUID text), made with its lock on first
  // use. Thread-safe.
  static std::string runIdentifier();
  // True when `identifier` names this run or another live run of the current home.
  static bool isRunAlive(const std::string& identifier);
  // parent/<run id>: this run's own folder under `parent`, created private (0700) when missing.
  static std::filesystem::path runDirectoryIn(const std::filesystem::path& parent);
  // Removes every entry of `parent` that is not the folder of a live run (ended runs' folders and
  // anything an earlier version left there). Links are removed, never followed. Each ended run's
  // lock is held while its folders go, so a run starting meanwhile cannot lose a fresh folder.
  static void removeEndedRunsIn(const std::filesystem::path& parent);
  // Removes the hidden leftovers of document creations and copies killed midway in `folder`,
  // ".<name>.creating-<run id>…" and ".<name>.copy-<run id>…", whose run has ended; live runs'
  // creations and copies are left alone. Copies named by earlier versions, ".<name>.copy-<random>",
  // name no run and go too.
  static void removeEndedCreationLeftoversIn(const std::filesystem::path& folder);
  // The infixes of those leftovers' names; the run identifier follows each.
  static constexpr const char* kCreatingInfix = ".creating-";
  static constexpr const char* kCopyingInfix = ".copy-";

  // Keeps the app's storage private to the user: takes group and other permissions off the
  // process's file-creation mask, and narrows every folder (0700) and file (0600) of the home
  // that an earlier version or a wider mask left open. Links are not followed. Returns the
  // number of items narrowed.
  static std::size_t makePrivate();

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
