#include "platform/foundation/AppHome.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/NSUUID.h"

namespace fs = std::filesystem;

namespace {

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Creates `path` with its parents; a failure is logged, not thrown, so that the caller's first
// file operation inside it reports the error against the file it concerns.
fs::path ensureDirectory(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) SK_LOG_ERROR("Cannot create the folder {}: {}", path.string(), ec.message());
  return path;
}

fs::path homeRoot() {
  std::string home = envOrEmpty("SKANVO_HOME");
  if (!home.empty()) return fs::path(home);
  std::string data = envOrEmpty("XDG_DATA_HOME");
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (!data.empty() && fs::path(data).is_absolute()) return fs::path(data) / "skanvo";
  std::string user = envOrEmpty("HOME");
  if (user.empty()) user = "/";
  return fs::path(user) / ".local" / "share" / "skanvo";
}

}  // namespace

bool AppHome::isHomeKnown() {
  std::string data = envOrEmpty("XDG_DATA_HOME");
  return !envOrEmpty("SKANVO_HOME").empty() || (!data.empty() && fs::path(data).is_absolute()) ||
         !envOrEmpty("HOME").empty();
}

fs::path AppHome::homeDirectory() { return ensureDirectory(homeRoot()); }

fs::path AppHome::libraryDirectory() { return ensureDirectory(homeRoot() / "Library"); }

fs::path AppHome::cachesDirectory() { return ensureDirectory(homeRoot() / "Library" / "Caches"); }

fs::path AppHome::preferencesDirectory() { return ensureDirectory(homeRoot() / "Library" / "Preferences"); }

fs::path AppHome::documentDirectory() { return ensureDirectory(homeRoot() / "Documents"); }

namespace {

// Creates `folder` (one level, mode 0700) and narrows wider permissions of an existing one.
// Failures are logged; the path is still returned so the first file operation reports them.
fs::path ensurePrivateDirectory(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SK_LOG_ERROR("Cannot create the folder {}: {}", folder.string(), std::strerror(errno));
    return folder;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    SK_LOG_ERROR("Cannot inspect the folder {}: {}", folder.string(), std::strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    SK_LOG_ERROR("{} is not a folder", folder.string());
  } else if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0) {
    SK_LOG_ERROR("Cannot make the folder {} private: {}", folder.string(), std::strerror(errno));
  }
  return folder;
}

// home/tmp: the parent of every run's temporary folder and of the runs' lock files.
fs::path sharedTemporaryRoot() {
  ensureDirectory(homeRoot());
  return ensurePrivateDirectory(homeRoot() / "tmp");
}

constexpr const char* kLockSuffix = ".lock";

// This process's run in one home: its identifier and the descriptor that holds its lock.
struct Run {
  std::string identifier;
  int lockFd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t process = 0;                // a forked child inherits the run but never ends it
  std::set<fs::path> scratchParents;  // where runDirectoryIn made this run's folders
};
std::mutex runsMutex;            // guards runs
std::map<std::string, Run> runs;  // by home root

fs::path lockPathFor(const fs::path& tmpRoot, const std::string& identifier) {
  return tmpRoot / (identifier + kLockSuffix);
}

// True while `run`'s lock file is still the one it locked (a test may delete the home).
bool stillHeld(const Run& run, const fs::path& tmpRoot) {
  struct stat st {};
  return ::lstat(lockPathFor(tmpRoot, run.identifier).c_str(), &st) == 0 && st.st_dev == run.device &&
         st.st_ino == run.inode;
}

// Makes a new run in the home whose tmp root is `tmpRoot`. The lock file is created, then
// locked, then checked to be still in place: a start sweeping ended runs may have taken it for
// a dead run's and removed it between the two steps, and then another identifier is tried.
Run startRun(const fs::path& tmpRoot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Run run;
    run.identifier = NSUUID::UUIDString();
    fs::path lockPath = lockPathFor(tmpRoot, run.identifier);
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      SK_LOG_ERROR("Cannot create the run lock {}: {}", lockPath.string(), std::strerror(errno));
      return run;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      ::close(fd);
      continue;
    }
    run.lockFd = fd;
    run.device = held.st_dev;
    run.inode = held.st_ino;
    run.process = ::getpid();
    if (stillHeld(run, tmpRoot)) return run;
    ::close(fd);
  }
  SK_LOG_ERROR("Cannot start a run in {}", tmpRoot.string());
  Run fallback;
  fallback.identifier = NSUUID::UUIDString();
  return fallback;
}

// Runs `body` while holding the lock of the ended run `identifier`; does nothing (returns false)
// when that run is alive. A run without a lock file has ended (or never was one).
template <typename Body>
bool whileEnded(const fs::path& tmpRoot, const std::string& identifier, Body body) {
  if (identifier == AppHome::runIdentifier()) return false;
  int fd = ::open(lockPathFor(tmpRoot, identifier).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    body(-1);
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  body(fd);
  ::close(fd);
  return true;
}

// The names in `folder`, listed before anything in it is removed; none when it cannot be read.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

void removeTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) SK_LOG_WARN("Cannot remove {}: {}", path.string(), ec.message());
}

// At a normal exit each run of this process takes its scratch folders and its lock file with it,
// so the scratch of a run does not wait for the next start to go. Nothing is logged: the logger
// may already be gone.
void endRunsAtExit() {
  std::lock_guard lock(runsMutex);
  for (auto& [home, run] : runs) {
    if (run.process != ::getpid() || run.lockFd < 0) continue;
    const fs::path tmpRoot = fs::path(home) / "tmp";
    if (stillHeld(run, tmpRoot)) {
      std::error_code ec;
      for (const auto& parent : run.scratchParents) fs::remove_all(parent / run.identifier, ec);
      ::unlink(lockPathFor(tmpRoot, run.identifier).c_str());
    }
    ::close(run.lockFd);
    run.lockFd = -1;
  }
}

}  // namespace

std::string AppHome::runIdentifier() {
  fs::path tmpRoot = sharedTemporaryRoot();
  std::lock_guard lock(runsMutex);
  auto found = runs.find(homeRoot().string());
  if (found != runs.end() && stillHeld(found->second, tmpRoot)) return found->second.identifier;
  if (found != runs.end()) {
    if (found->second.lockFd >= 0) ::close(found->second.lockFd);
    runs.erase(found);
  }
  // Homes removed meanwhile (tests make one per case) give their descriptors back.
  for (auto it = runs.begin(); it != runs.end();) {
    if (stillHeld(it->second, fs::path(it->first) / "tmp")) {
      ++it;
      continue;
    }
    if (it->second.lockFd >= 0) ::close(it->second.lockFd);
    it = runs.erase(it);
  }
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] { std::atexit(endRunsAtExit); });
  Run run = startRun(tmpRoot);
  std::string identifier = run.identifier;
  runs.emplace(homeRoot().string(), run);
  return identifier;
}

bool AppHome::isRunAlive(const std::string& identifier) {
  if (identifier == runIdentifier()) return true;
  return !whileEnded(sharedTemporaryRoot(), identifier, [](int) {});
}

fs::path AppHome::runDirectoryIn(const fs::path& parent) {
  std::string identifier = runIdentifier();
  {
    std::lock_guard lock(runsMutex);
    if (auto found = runs.find(homeRoot().string()); found != runs.end() && found->second.identifier == identifier)
      found->second.scratchParents.insert(parent);
  }
  ensurePrivateDirectory(parent);
  return ensurePrivateDirectory(parent / identifier);
}

fs::path AppHome::temporaryDirectory() { return runDirectoryIn(sharedTemporaryRoot()); }

void AppHome::removeEndedRunsIn(const fs::path& parent) {
  const fs::path tmpRoot = sharedTemporaryRoot();
  const std::vector<std::string> names = namesIn(parent);
  const bool isLockFolder = parent == tmpRoot;
  for (const auto& name : names) {
    std::string identifier = name;
    bool isLock = isLockFolder && name.size() > std::strlen(kLockSuffix) &&
                  name.compare(name.size() - std::strlen(kLockSuffix), std::string::npos, kLockSuffix) == 0;
    if (isLock) identifier = name.substr(0, name.size() - std::strlen(kLockSuffix));
    whileEnded(tmpRoot, identifier, [&](int) {
      removeTree(parent / identifier);
      // The lock goes last and while held, so a run that created this very file a moment ago
      // sees it replaced and picks another identifier.
      if (isLock) ::unlink((parent / name).c_str());
    });
  }
}

void AppHome::removeEndedCreationLeftoversIn(const fs::path& folder) {
  const fs::path tmpRoot = sharedTemporaryRoot();
  const std::vector<std::string> names = namesIn(folder);
  for (const auto& name : names) {
    if (name.empty() || name.front() != '.') continue;
    for (const char* infix : {kCreatingInfix, kCopyingInfix}) {
      auto at = name.rfind(infix);
      if (at == std::string::npos) continue;
      // Leftovers of earlier versions carry a bare UUID or a random text there, which names no
      // live run.
      std::string identifier = name.substr(at + std::strlen(infix), 36);
      whileEnded(tmpRoot, identifier, [&](int) { removeTree(folder / name); });
      break;
    }
  }
}

std::size_t AppHome::makePrivate() {
  mode_t previous = ::umask(077);
  ::umask(previous | 077);
  std::size_t narrowed = 0;
  auto narrow = [&narrowed](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return;
    mode_t wanted = st.st_mode & (S_ISDIR(st.st_mode) ? 0700 : 0600);
    if (::chmod(path.c_str(), wanted) == 0) ++narrowed;
    else SK_LOG_WARN("Cannot make {} private: {}", path.string(), std::strerror(errno));
  };
  // Walked by hand so that an item vanishing meanwhile (another run's scratch file) skips only
  // itself; links are narrowed never, followed never.
  std::vector<fs::path> folders{homeDirectory()};
  narrow(folders.front());
  while (!folders.empty()) {
    fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      narrow(it->path());
      std::error_code typeError;
      if (it->symlink_status(typeError).type() == fs::file_type::directory) folders.push_back(it->path());
    }
  }
  return narrowed;
}

Result<fs::path> AppHome::checkedJoin(const fs::path& base, const std::string& component) {
  auto refuse = [&](const char* why) -> Result<fs::path> {
    std::string shown = component;
    for (char& c : shown)
      if (c == '\0') c = '?';
    return NSError(kSKCocoaErrorDomain, NSFileReadUnknownError,
                   "The name \"" + shown + "\" cannot be used as a file name: " + why + ".");
  };
  if (component.empty()) return refuse("it is empty");
  if (component == "." || component == "..") return refuse("it names a folder above or itself");
  if (component.find('\0') != std::string::npos) return refuse("it contains a NUL character");
  if (component.front() == '/') return refuse("it is an absolute path");
  if (component.find('/') != std::string::npos) return refuse("it contains a path separator");
  return base / component;
}

namespace {
template <typename Range>
Result<fs::path> joinEach(const fs::path& base, const Range& components) {
  fs::path joined = base;
  for (const std::string& component : components) {
    auto next = AppHome::checkedJoin(joined, component);
    if (!next) return next.error();
    joined = std::move(next).value();
  }
  return joined;
}
}  // namespace

Result<fs::path> AppHome::checkedJoin(const fs::path& base, std::initializer_list<std::string> components) {
  return joinEach(base, components);
}

Result<fs::path> AppHome::checkedJoin(const fs::path& base, const std::vector<std::string>& components) {
  return joinEach(base, components);
}
