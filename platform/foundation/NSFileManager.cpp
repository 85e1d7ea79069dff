/*
 * Creates, copies, moves, reads and removes files and folders through POSIX calls, many of them
 * routed through SKFileSyscalls::current(), and turns each failed errno into an NSError. Writes
 * and copies share one pattern: the work is done under a hidden temporary name in the
 * destination's own folder and then renamed into place, so a half-finished result does not appear
 * under the real name. Moves try a rename that refuses to replace, and fall back to copying and
 * then removing the source when the two paths lie on different file systems. The public methods
 * keep no state between calls.
 */
#include "platform/foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/SKFileSyscalls.h"

namespace fs = std::filesystem;

namespace {

// The error for a failed `action` ("open", "remove", ...) on `path` with `err` (an errno value).
NSError fileError(const std::string& action, const fs::path& path, int err) {
  std::string message = "Cannot " + action + " \"" + path.string() + "\": " + std::strerror(err);
  // These two cases get Cocoa codes because callers branch on them: moveItemAsideAtPath tries
  // another name on NSFileWriteFileExistsError. Other failures keep their errno as the code, in
  // the POSIX domain.
  if (err == ENOENT) return NSError(kSKCocoaErrorDomain, NSFileNoSuchFileError, message);
  if (err == EEXIST) return NSError(kSKCocoaErrorDomain, NSFileWriteFileExistsError, message);
  return NSError(kSKPosixErrorDomain, err, message);
}

// Closes a descriptor on every path out; release() hands it back for a checked close.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) SKFileSyscalls::current().close(fd_);
  }
  void reset(int fd) {
    if (fd_ >= 0) SKFileSyscalls::current().close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  // Gives up ownership, so the destructor cannot close the same descriptor number a second time.
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

// Looks at a link itself and not at its target, so a dangling link still counts as an item.
bool lstatPath(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

std::string randomSuffix() {
  unsigned char bytes[8];
  ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    // The name only has to be unused; O_EXCL below makes a clash safe, so a weak fallback is fine.
    static std::uint64_t counter = 0;
    std::uint64_t v = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^ reinterpret_cast<std::uintptr_t>(&got);
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char text[17];
  // Each call writes two digits and a NUL that the next call overwrites; byte 0x0a gives "0a". The
  // last NUL lands at index 16, hence 17 characters for 16 digits.
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 16);
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
// remaining 6. An empty buffer succeeds without a write.
Result<void> writeAll(int fd, const std::uint8_t* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = SKFileSyscalls::current().write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Flushes the folder's own entries, since flushing a file does not by itself make a rename in its
// folder durable. EINVAL is accepted because some file systems cannot flush a folder.
Result<void> syncDirectory(const fs::path& dir) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  UniqueFd fd(sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.get() < 0) return fileError("open the folder", dir, errno);
  if (sys.fsync(fd.get()) != 0 && errno != EINVAL) return fileError("flush the folder", dir, errno);
  return {};
}

// Writes a temporary file beside the target and renames it over the target, so readers see either
// the old content or the new. The temporary file shares the folder because rename cannot cross
// file systems. Until the rename succeeds, a failure leaves the old file untouched.
Result<void> writeBytesAtomically(const fs::path& path, const std::uint8_t* data, size_t size, mode_t newFileMode,
                                  bool durable = true) {
  // A path ending in a slash has no file name to write to.
  if (path.filename().empty()) return fileError("write", path, EISDIR);
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const SKFileSyscalls& sys = SKFileSyscalls::current();

  fs::path temp;
  UniqueFd fd;
  // O_EXCL refuses a name already in use, and that leads to another suffix, up to 100 tries.
  // Another error ends the write at once, as a new name would not help.
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = dir / ("." + path.filename().string() + ".tmp-" + randomSuffix());
    fd.reset(sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode));
    if (fd.get() < 0 && errno != EEXIST) return fileError("write", path, errno);
  }
  if (fd.get() < 0) return fileError("write", path, EEXIST);

  // The error is built before this runs, so its errno is read before unlink can change it.
  auto fail = [&](NSError error) -> Result<void> {
    sys.unlink(temp.c_str());
    return error;
  };
  struct stat existing {};
  // A replaced regular file hands its permission bits to the new one: an existing 0600 file stays
  // 0600 even if newFileMode is 0666. fchmod ignores the process's mask, and it runs before the
  // data is written.
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail(fileError("write", path, errno));
  }
  if (auto r = writeAll(fd.get(), data, size, path); !r) return fail(r.error());
  // The data is flushed before the rename; otherwise a crash could leave the final name pointing
  // at incomplete content.
  if (durable && sys.fsync(fd.get()) != 0) return fail(fileError("flush", path, errno));
  // Closing can report a delayed write error, so it is checked while the old file is still in
  // place.
  if (sys.close(fd.release()) != 0) return fail(fileError("write", path, errno));
  if (sys.rename(temp.c_str(), path.c_str()) != 0) return fail(fileError("replace", path, errno));
  // The new content is already in place here, so a failed folder flush leaves its durability
  // uncertain but does not bring the old file back.
  return durable ? syncDirectory(dir) : Result<void>();
}

// Removes the folder `path` and everything in it, depth first. Links inside are unlinked, never
// followed.
Result<void> removeTree(const fs::path& path) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  // Names are gathered and the folder stream closed before anything is removed. Entries therefore
  // do not change under readdir, and deep recursion does not hold one open stream per level.
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return fileError("remove", path, errno);
    for (;;) {
      // readdir returns null both at the end and on failure; clearing errno first tells the two
      // apart.
      errno = 0;
      struct dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) return fileError("remove", path, errno);
        break;
      }
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
  }
  for (const auto& name : names) {
    const fs::path child = path / name;
    struct stat st {};
    if (!lstatPath(child, st)) {
      // An item that vanished after the listing is already in the wanted state. Other failures
      // stop the removal, leaving what has not been reached yet.
      if (errno == ENOENT) continue;
      return fileError("remove", child, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      if (auto r = removeTree(child); !r) return r;
    } else if (sys.unlink(child.c_str()) != 0 && errno != ENOENT) {
      return fileError("remove", child, errno);
    }
  }
  if (sys.rmdir(path.c_str()) != 0) return fileError("remove", path, errno);
  return {};
}

// The start of `name` a staging name is made from: a name as long as the file system allows
// leaves no room for the marks around it, and only the marks need to tell the staged item apart.
// Cut on a UTF-8 character boundary.
std::string stagingStem(const std::string& name) {
  // 255 less the dot, the mark, the run identifier (36) and the random part (16), with room.
  constexpr size_t kLongest = 180;
  // At the limit a copy's name takes 1 + 180 + 6 + 36 + 1 + 16 = 240 bytes: dot, stem, ".copy-",
  // run identifier, hyphen and random part.
  if (name.size() <= kLongest) return name;
  // If a three-byte character occupies bytes 179 to 181, byte 180 is a continuation byte, so the
  // end steps back to 179 and the whole character is dropped.
  size_t end = kLongest;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// Copies `source` to the new item `destination` without ever replacing or removing an item this
// copy did not make: the tree is copied under a fresh hidden name in the destination's folder and
// renamed into place only when nothing stands there by then.
Result<void> copyTree(const fs::path& source, const fs::path& destination, const NSFileCopyOptions& options = {}) {
  const std::string failure = "copy \"" + source.string() + "\" to";
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return fileError("copy", source, errno);
  const bool folder = S_ISDIR(st.st_mode);
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  fs::path temp;
  std::error_code ec;
  for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
    // With the run identifier in the name, AppHome::removeEndedCreationLeftoversIn can match a
    // leftover to the run that made it.
    const std::string owner = options.namedForThisRun ? AppHome::runIdentifier() + "-" : std::string();
    fs::path candidate = parent / ("." + stagingStem(destination.filename().string()) + AppHome::kCopyingInfix + owner +
                                   randomSuffix());
    if (folder) {
      // create_directory answers false for a folder that was already there: that one is not ours.
      if (fs::create_directory(candidate, source, ec)) temp = candidate;
      else if (ec) return fileError(failure, destination, ec.value());
    } else {
      // No overwrite option is given, so a taken name fails with file_exists and the loop picks
      // another. Links are copied as links.
      fs::copy(source, candidate, fs::copy_options::copy_symlinks, ec);
      if (!ec) {
        temp = candidate;
      } else if (ec != std::errc::file_exists) {
        std::error_code ignored;
        fs::remove(candidate, ignored);  // a partial copy; the name was free when the copy began
        return fileError(failure, destination, ec.value());
      }
    }
  }
  if (temp.empty()) return fileError(failure, destination, EEXIST);
  auto discard = [&](int err) -> Result<void> {
    std::error_code ignored;
    fs::remove_all(temp, ignored);  // our half copy only
    return fileError(failure, destination, err);
  };
  // The staging folder already exists, so this copies the source's contents into it, not the
  // source folder as a child.
  if (folder && options.leaveOut.empty()) {
    fs::copy(source, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return discard(ec.value());
  } else if (folder) {
    // leaveOut is compared with the names directly inside the source; an item of the same name
    // deeper down is still copied. A listing error also ends the loop, so ec is checked after it.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (std::find(options.leaveOut.begin(), options.leaveOut.end(), name) != options.leaveOut.end()) continue;
      std::error_code copyError;
      fs::copy(it->path(), temp / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
      if (copyError) return discard(copyError.value());
    }
    if (ec) return discard(ec.value());
  }
  // The existence check and the rename are one step here, so an item that appeared during the copy
  // is kept and the staged copy is discarded.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // The file system cannot refuse to replace in the same step; check first.
      if (::lstat(destination.c_str(), &st) == 0) return discard(EEXIST);
      if (::rename(temp.c_str(), destination.c_str()) == 0) return {};
      err = errno;
    }
    return discard(err);
  }
  return {};
}

}  // namespace

// Follows links, so a dangling link is reported as missing, unlike in the methods that use
// lstatPath.
bool NSFileManager::fileExistsAtPath(const fs::path& path, bool* isDirectory) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

Result<void> NSFileManager::createDirectoryAtPath(const fs::path& path, bool withIntermediateDirectories) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  if (!withIntermediateDirectories) {
    // Fails when the folder already exists or its parent is missing.
    if (sys.mkdir(path.c_str(), 0777) != 0) return fileError("create the folder", path, errno);
    return {};
  }
  // The missing folders from the outermost in, each made by its own call so that every one of
  // them is a step a flush can be ordered after.
  std::vector<fs::path> missing;
  // "a/b/" has an empty last component, and its parent path is "a/b", the folder meant.
  fs::path folder = path.filename().empty() ? path.parent_path() : path;
  // For "a/b/c" where just "a" exists, this collects "a/b/c" and then "a/b"; the loop below runs
  // in reverse, so each parent is made before its child.
  while (!folder.empty()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fileError("create the folder", path, folder == path ? EEXIST : ENOTDIR);
      break;
    }
    if (errno != ENOENT) return fileError("create the folder", path, errno);
    missing.push_back(folder);
    // The root is its own parent, so the walk would not end without this.
    if (folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Someone else may create the same folder in the meantime, so EEXIST is accepted; the check
    // below confirms that the path ends up as a folder.
    if (sys.mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return fileError("create the folder", path, errno);
  }
  bool isDirectory = false;
  if (!fileExistsAtPath(path, &isDirectory) || !isDirectory) return fileError("create the folder", path, EEXIST);
  return {};
}

Result<void> NSFileManager::removeItemAtPath(const fs::path& path) {
  struct stat st {};
  if (!lstatPath(path, st)) return fileError("remove", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    // Files and links alike: unlink removes a link itself, never its target.
    if (SKFileSyscalls::current().unlink(path.c_str()) != 0) return fileError("remove", path, errno);
    return {};
  }
  return removeTree(path);
}

// Tries the cheap rename first. Copying is used just for EXDEV, when source and destination are on
// different file systems.
Result<void> NSFileManager::moveItemAtPathToPath(const fs::path& source, const fs::path& destination) {
  struct stat st {};
  if (!lstatPath(source, st)) return fileError("move", source, errno);
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  if (sys.renameNoReplace(source.c_str(), destination.c_str()) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot refuse to replace in the same step; check first.
    if (lstatPath(destination, st)) return fileError("move \"" + source.string() + "\" to", destination, EEXIST);
    if (sys.rename(source.c_str(), destination.c_str()) == 0) return {};
    err = errno;
  }
  if (err != EXDEV) return fileError("move \"" + source.string() + "\" to", destination, err);
  // Checked before a possibly long copy; copyTree refuses again at its final rename.
  if (lstatPath(destination, st)) return fileError("move \"" + source.string() + "\" to", destination, EEXIST);
  if (auto r = copyTree(source, destination); !r) return r;
  // The source goes after the copy is complete. If its removal fails, the error is returned and
  // the copy stays at the destination.
  return removeItemAtPath(source);
}

Result<void> NSFileManager::copyItemAtPathToPath(const fs::path& source, const fs::path& destination,
                                                const NSFileCopyOptions& options) {
  struct stat st {};
  if (!lstatPath(source, st)) return fileError("copy", source, errno);
  // Spares the copying work when the destination is already taken, even by a dangling link.
  if (lstatPath(destination, st)) return fileError("copy \"" + source.string() + "\" to", destination, EEXIST);
  return copyTree(source, destination, options);
}

// Hidden entries are included, and names come in the order readdir gives them, unsorted.
Result<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const fs::path& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return fileError("list the folder", path, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fileError("list the folder", path, errno);
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  return names;
}

Result<NSFileAttributes> NSFileManager::attributesOfItemAtPath(const fs::path& path) {
  struct stat st {};
  if (!lstatPath(path, st)) return fileError("read the attributes of", path, errno);
  NSFileAttributes attributes;
  // Other kinds, such as sockets and pipes, match no branch and keep the default type.
  if (S_ISREG(st.st_mode)) attributes.type = NSFileType::Regular;
  else if (S_ISDIR(st.st_mode)) attributes.type = NSFileType::Directory;
  else if (S_ISLNK(st.st_mode)) attributes.type = NSFileType::SymbolicLink;
  attributes.size = static_cast<std::uintmax_t>(st.st_size);
  // Joins seconds and nanoseconds: 5 s and 500000000 ns give 5.5.
  attributes.modificationDate =
      NSDate{static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
  return attributes;
}

Result<void> NSFileManager::writeDataAtomically(const fs::path& path, const PlistData& bytes, unsigned newFileMode) {
  return writeBytesAtomically(path, bytes.data(), bytes.size(), newFileMode);
}

Result<void> NSFileManager::writeDataAtomically(const fs::path& path, std::string_view bytes, unsigned newFileMode) {
  return writeBytesAtomically(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), newFileMode);
}

Result<void> NSFileManager::writeScratchDataAtomically(const fs::path& path, std::string_view bytes) {
  // The final false skips both flushes: the replacement is still atomic for readers, but may not
  // survive a power loss.
  return writeBytesAtomically(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0666, false);
}

Result<void> NSFileManager::writeScratchDataAtomically(const fs::path& path, const PlistData& bytes) {
  return writeBytesAtomically(path, bytes.data(), bytes.size(), 0666, false);
}

Result<PlistData> NSFileManager::contentsAtPath(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fileError("read", path, errno);
  struct stat st {};
  // Asks about the opened descriptor, not the path, so the answer belongs to the very item being
  // read.
  if (::fstat(fd.get(), &st) != 0) return fileError("read", path, errno);
  // Opening a folder for reading succeeds, so it is refused here.
  if (S_ISDIR(st.st_mode)) return fileError("read", path, EISDIR);
  PlistData data;
  // The size is just a hint to save reallocations; the loop reads to the end even if the file has
  // grown.
  if (S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("read", path, errno);
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

// Renames the item within its folder to its name, the label and a UTC time stamp, and returns the
// new path. If that name is taken, "-1", "-2" and so on are appended, up to "-999".
Result<fs::path> NSFileManager::moveItemAsideAtPath(const fs::path& path, const std::string& label) {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  const std::string stem = path.filename().string() + "." + label + "-" + stamp;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path aside = path.parent_path() / (attempt == 0 ? stem : stem + "-" + std::to_string(attempt));
    auto moved = moveItemAtPathToPath(path, aside);
    if (moved) return aside;
    // Just a taken name is worth another try; other failures are returned at once.
    if (moved.error().code != NSFileWriteFileExistsError) return moved.error();
  }
  return NSError(kSKCocoaErrorDomain, NSFileWriteFileExistsError,
                 "No free name to keep \"" + path.filename().string() + "\" aside");
}
