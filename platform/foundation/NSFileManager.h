// platform/foundation/NSFileManager.h — file helpers used everywhere: existence, folders,
// removal, move and copy, listing, attributes, and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/base/PlistValue.h"

enum class NSFileType { Regular, Directory, SymbolicLink, Other };

// What attributesOfItemAtPath reports about one item (the item itself, never a link's target).
struct NSFileAttributes {
  NSFileType type = NSFileType::Other;
  std::uintmax_t size = 0;  // bytes; for a symbolic link the length of its target text
  NSDate modificationDate;
};

// How copyItemAtPathToPath copies.
struct NSFileCopyOptions {
  // Names of items directly inside a copied folder that are not copied (a lock file).
  std::vector<std::string> leaveOut;
  // The hidden copy made before the rename into place, ".<name>.copy-<run id>-<random>", carries
  // this run's identifier (AppHome::runIdentifier, the infix AppHome::kCopyingInfix), so that a later start can tell the half copy
  // of a killed run from the work of a live one. Without it the name is ".<name>.copy-<random>".
  bool namedForThisRun = false;
};

// Errors: NSCocoaErrorDomain with NSFileNoSuchFileError (4) for a missing item,
// NSFileWriteFileExistsError (516) for an existing destination; any other failure is
// NSPOSIXErrorDomain with errno as the code. Every message names the file.
class NSFileManager {
 public:
  // True when something exists at `path` (a symbolic link is followed; a dangling one is false).
  // `isDirectory`, when given, receives whether it is a folder.
  static bool fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory = nullptr);

  // Creates the folder at `path`; with `withIntermediateDirectories` also its missing parents, and
  // an existing folder is success. Without it, the parent must exist and the folder must not.
  static Result<void> createDirectoryAtPath(const std::filesystem::path& path,
                                            bool withIntermediateDirectories);

  // Removes the file, link or folder (with its contents) at `path`. A symbolic link is removed
  // itself; nothing it points to is touched. A missing item is an error (NSFileNoSuchFileError).
  static Result<void> removeItemAtPath(const std::filesystem::path& path);

  // Moves `source` to `destination` (renames; copies then removes across file systems). Fails with
  // NSFileWriteFileExistsError when `destination` exists.
  static Result<void> moveItemAtPathToPath(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

  // Copies the file or folder tree at `source` to `destination`; links are copied as links. The
  // copy is made under a hidden name beside `destination` and renamed into place only when
  // nothing stands there by then, so no one sees a part of it. Fails with
  // NSFileWriteFileExistsError when `destination` exists (also when it appeared meanwhile).
  static Result<void> copyItemAtPathToPath(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           const NSFileCopyOptions& options = {});

  // The names of the items in the folder at `path` (hidden ones included, "." and ".." not), in
  // the order the directory gives them.
  static Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::filesystem::path& path);

  // Type, size and modification date of the item at `path` (links not followed).
  static Result<NSFileAttributes> attributesOfItemAtPath(const std::filesystem::path& path);

  // Replaces the file at `path` with `bytes` in one atomic step: writes a uniquely named temporary
  // file in the same folder, flushes it to disk, renames it over `path` and flushes the folder.
  // On failure the old file is untouched and no temporary file is left. A new file gets
  // `newFileMode` less the umask; a replaced file keeps its mode.
  static Result<void> writeDataAtomically(const std::filesystem::path& path, const PlistData& bytes,
                                          unsigned newFileMode = 0666);
  static Result<void> writeDataAtomically(const std::filesystem::path& path, std::string_view bytes,
                                          unsigned newFileMode = 0666);
  // The same replacement for scratch files and caches (removed or made again when missing or
  // unreadable), without the two flushes: a reader sees the old or the new file, never a part of
  // one, but after a power loss the file may be empty or missing.
  static Result<void> writeScratchDataAtomically(const std::filesystem::path& path, std::string_view bytes);
  static Result<void> writeScratchDataAtomically(const std::filesystem::path& path, const PlistData& bytes);

  // The whole contents of the regular file at `path`.
  static Result<PlistData> contentsAtPath(const std::filesystem::path& path);

  // Keeps a file that cannot be used (corrupt, undecryptable) by renaming it beside itself to
  // "<name>.<label>-<UTC time>" (with "-<n>" added while that name is taken); never replaces a
  // file. Returns the new path.
  static Result<std::filesystem::path> moveItemAsideAtPath(const std::filesystem::path& path,
                                                           const std::string& label);
};
