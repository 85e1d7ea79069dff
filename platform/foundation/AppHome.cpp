#include "platform/foundation/AppHome.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/base/Log.h"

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

fs::path AppHome::temporaryDirectory() {
  fs::path tmp = homeRoot() / "tmp";
  ensureDirectory(homeRoot());
  if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) {
    SK_LOG_ERROR("Cannot create the temporary folder {}: {}", tmp.string(), std::strerror(errno));
    return tmp;
  }
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) != 0) {
    SK_LOG_ERROR("Cannot inspect the temporary folder {}: {}", tmp.string(), std::strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    SK_LOG_ERROR("The temporary folder {} is not a folder", tmp.string());
  } else if ((st.st_mode & 077) != 0 && ::chmod(tmp.c_str(), 0700) != 0) {
    SK_LOG_ERROR("Cannot make the temporary folder {} private: {}", tmp.string(), std::strerror(errno));
  }
  return tmp;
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
