#include "Skanvo/browser/SVDocumentArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "Skanvo/core/SVDocument.h"
#include "platform/base/Log.h"
#include "platform/document/NSFileWrapper.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/SKFileSyscalls.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageExtension = ".skanvo";

NSError importError(const std::string& message) {
  return NSError(kSVDocumentArchiveErrorDomain, SVDocumentArchiveRefusedError, message);
}

// Limits on what one import may unpack to; "import.maxEntries" and "import.maxUnpackedBytes" in
// the configuration override them.
constexpr std::uint64_t kDefaultMaxEntries = 10000;
constexpr std::uint64_t kDefaultMaxUnpackedBytes = 2ull << 30;

// What one import may still unpack. A backup's documents draw on the backup's allowance, so the
// limits and the free space hold for everything an import writes, not for each archive alone.
struct UnpackBudget {
  std::string importName;                  // the file the user imports, named in the refusals
  std::uint64_t maxEntries = 0;
  std::uint64_t maxBytes = 0;
  std::optional<std::uint64_t> freeBytes;  // the free space when the import began writing
  bool spaceMeasured = false;
  std::uint64_t entries = 0;  // taken so far
  std::uint64_t bytes = 0;    // written so far
};

// What an archive may hold: anything (a backup's archives and what else it carries, each checked
// later), or only the items of one document package.
enum class ArchiveContents { Any, Package };


struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Splits an archive entry name into path components, each checked by AppHome::checkedJoin.
Result<fs::path> entryPath(const fs::path& root, const std::string& name) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= name.size()) {
    auto slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(pos, slash - pos);
    if (!part.empty()) parts.push_back(part);
    pos = slash + 1;
  }
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) {
    return importError("The archive entry \"" + name + "\" is not a relative path.");
  }
  return AppHome::checkedJoin(root, parts);
}

// A whole-number configuration setting; the default when it is unset or not a positive number.
std::uint64_t limitSetting(const std::string& key, std::uint64_t defaultValue) {
  auto text = SKConfig::stringForKey(key);
  if (!text) return defaultValue;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value == 0) {
    SK_LOG_WARN("configuration value {} is not a positive whole number; using {}", key, defaultValue);
    return defaultValue;
  }
  return value;
}

UnpackBudget newBudget(const fs::path& archive) {
  UnpackBudget budget;
  budget.importName = archive.filename().string();
  budget.maxEntries = limitSetting("import.maxEntries", kDefaultMaxEntries);
  budget.maxBytes = limitSetting("import.maxUnpackedBytes", kDefaultMaxUnpackedBytes);
  return budget;
}

// The package limits of the configuration ("import.maxPages", "import.maxIndexBytes").
SVDocumentPackageLimits packageLimits() {
  const SVDocumentPackageLimits defaults;
  return {limitSetting("import.maxPages", defaults.maxPages),
          limitSetting("import.maxIndexBytes", defaults.maxIndexBytes)};
}

// True when the archive entry `name` can be an item of a document package: a path of the
// package layout, or "<name>.skanvo/" followed by nothing or such a path.
bool isPackageEntry(const std::string& name) {
  std::string path = name;
  if (!path.empty() && path.back() == '/') path.pop_back();
  const auto slash = path.find('/');
  const std::string top = path.substr(0, slash);
  // The package's own items at the top, or inside one "<name>.skanvo/" folder.
  if (SVDocument::isPackageItemPath(path)) return true;
  if (top.size() <= std::strlen(kPackageExtension) || fs::path(top).extension() != kPackageExtension) return false;
  return slash == std::string::npos || SVDocument::isPackageItemPath(path.substr(slash + 1));
}

// Writes one unpacked entry through a descriptor so that every write, the flush to disk and the
// close are checked: a full disk or a file-size limit fails the import instead of leaving a
// truncated file behind a reported success.
class CheckedFile {
 public:
  ~CheckedFile() {
    if (fd_ >= 0) SKFileSyscalls::current().close(fd_);
  }
  Result<void> open(const fs::path& path) {
    fd_ = SKFileSyscalls::current().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return failure("open", path);
    return {};
  }
  Result<void> write(const char* bytes, std::size_t length, const fs::path& path) {
    while (length > 0) {
      ssize_t written = SKFileSyscalls::current().write(fd_, bytes, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return failure("write", path);
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
    return {};
  }
  Result<void> finish(const fs::path& path) {
    if (SKFileSyscalls::current().fsync(fd_) != 0) return failure("flush", path);
    int fd = fd_;
    fd_ = -1;
    if (SKFileSyscalls::current().close(fd) != 0) return failure("close", path);
    return {};
  }

 private:
  static NSError failure(const char* step, const fs::path& path) {
    int error = errno == 0 ? EIO : errno;
    return importError("Could not " + std::string(step) + " " + path.filename().string() + ": " + std::strerror(error));
  }
  int fd_ = -1;
};

// Why an entry is not a plain file or folder (a link, device, pipe or socket, by the Unix mode
// an archive made on Unix records); nullopt for a file or folder.
std::optional<std::string> entryKindProblem(zip_t* archive, zip_uint64_t index, const std::string& name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return "the entry \"" + name + "\" cannot be read";
  }
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  const mode_t type = mode & S_IFMT;
  if (type == 0 || type == S_IFREG || type == S_IFDIR) return std::nullopt;
  if (type == S_IFLNK) return "the entry \"" + name + "\" is a symbolic link";
  return "the entry \"" + name + "\" is a device, pipe or socket";
}

Result<void> unpackChecked(const fs::path& archivePath, const fs::path& into, UnpackBudget& budget,
                           ArchiveContents contents) {
  const std::string archiveName = archivePath.filename().string();
  const std::uint64_t maxEntries = budget.maxEntries;
  const std::uint64_t maxBytes = budget.maxBytes;
  const std::string tooLarge = "The archive " + budget.importName + " unpacks to more than " + std::to_string(maxBytes) +
                               " bytes, the most an import may take.";
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
  if (!archive) return importError("The file " + archiveName + " is not a readable archive.");
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return importError("The archive " + archiveName + " is damaged.");
  if (static_cast<std::uint64_t>(count) > maxEntries - budget.entries) {
    if (budget.entries == 0) {
      return importError("The archive " + archiveName + " holds " + std::to_string(count) + " entries, more than the " +
                         std::to_string(maxEntries) + " an import may take.");
    }
    return importError("The archive " + budget.importName + " unpacks to more than " + std::to_string(maxEntries) +
                       " entries, the most an import may take.");
  }
  budget.entries += static_cast<std::uint64_t>(count);

  // The sizes the archive declares are checked before anything is written; what is written is
  // counted again below, since a crafted archive may declare less than it holds.
  // Names and kinds too: an archive with one unsafe entry is refused before its first write.
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
      return importError("The archive " + archiveName + " is damaged.");
    }
    const std::string name = stat.name;
    if (auto checked = entryPath(into, name); !checked) {
      return importError("The archive " + archiveName + " was refused: " + checked.error().message);
    }
    if (auto refused = entryKindProblem(archive.get(), static_cast<zip_uint64_t>(i), name)) {
      return importError("The archive " + archiveName + " was refused: " + *refused);
    }
    // Anything beside a package's own items would be kept with it, shown by nothing.
    if (contents == ArchiveContents::Package && !isPackageEntry(name)) {
      return importError("The archive " + archiveName + " was refused: the entry \"" + name +
                         "\" is not part of a document.");
    }
    if (stat.valid & ZIP_STAT_SIZE) {
      if (stat.size > maxBytes - budget.bytes - declared) return importError(tooLarge);
      declared += stat.size;
    }
  }
  // The free space is measured once per import: what earlier archives of it wrote is already
  // counted in budget.bytes.
  if (!budget.spaceMeasured) {
    budget.spaceMeasured = true;
    struct statvfs space {};
    if (::statvfs(into.parent_path().c_str(), &space) == 0) {
      budget.freeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    }
  }
  const std::uint64_t available = budget.freeBytes.value_or(UINT64_MAX);
  const std::string noSpace = "There is not enough free space to import " + budget.importName;
  if (declared > available - std::min(available, budget.bytes)) {
    return importError(noSpace + " (" + std::to_string(budget.bytes + declared) + " bytes needed, " +
                       std::to_string(available) + " available).");
  }

  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) return importError("The archive " + archiveName + " is damaged.");
    std::string name = raw;
    auto target = entryPath(into, name);
    if (!target) return target.error();
    if (name.back() == '/') {
      if (auto made = NSFileManager::createDirectoryAtPath(*target, true); !made) return made.error();
      continue;
    }
    if (auto made = NSFileManager::createDirectoryAtPath(target->parent_path(), true); !made) return made.error();
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) return importError("The archive " + archiveName + " is damaged.");
    CheckedFile out;
    if (auto opened = out.open(*target); !opened) return opened.error();
    char buffer[65536];
    zip_int64_t got;
    while ((got = zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
      // Counted as they come, not as declared: a lying size header gets no further than an
      // honest one.
      const auto length = static_cast<std::uint64_t>(got);
      if (length > maxBytes - budget.bytes) return importError(tooLarge);
      if (budget.bytes + length > available) {
        return importError(noSpace + " (it unpacks to more than the " + std::to_string(available) + " bytes available).");
      }
      budget.bytes += length;
      if (auto wrote = out.write(buffer, static_cast<std::size_t>(got), *target); !wrote) return wrote.error();
    }
    if (got < 0) return importError("The archive " + archiveName + " could not be unpacked.");
    if (auto closed = out.finish(*target); !closed) return closed.error();
  }
  // Each file was flushed as it was written; the folders naming them are flushed too, so that a
  // package moved out of here holds after a power loss every file it was unpacked with.
  std::vector<fs::path> folders{into};
  std::error_code listed;
  for (fs::recursive_directory_iterator it(into, listed), end; !listed && it != end; it.increment(listed)) {
    if (it->symlink_status(listed).type() == fs::file_type::directory) folders.push_back(it->path());
  }
  if (listed) return importError("The archive " + archiveName + " could not be unpacked: " + listed.message() + ".");
  return SKFileIO::flushTogether({}, folders);
}

// Unpacks `archive` into the new folder `into`, drawing on `budget`; on failure nothing of it
// stays.
Result<void> unpackInto(const fs::path& archive, const fs::path& into, UnpackBudget& budget, ArchiveContents contents) {
  if (NSFileManager::fileExistsAtPath(into)) return importError("The folder " + into.string() + " exists already.");
  if (auto made = NSFileManager::createDirectoryAtPath(into, true); !made) return made.error();
  auto unpacked = unpackChecked(archive, into, budget, contents);
  if (!unpacked) (void)NSFileManager::removeItemAtPath(into);
  return unpacked;
}

fs::path newStagingFolder() { return AppHome::temporaryDirectory() / ("import-" + NSUUID::UUIDString()); }

Result<URL> documentFromZip(const URL& url, UnpackBudget& budget) {
  const fs::path staging = newStagingFolder();
  const fs::path unpacked = staging / "archive";
  if (auto done = unpackInto(url.path(), unpacked, budget, ArchiveContents::Package); !done) {
    (void)NSFileManager::removeItemAtPath(staging);
    return done.error();
  }
  // Two layouts: the package's own contents at the top (what the app exports), or one package
  // folder at the top (what earlier builds wrote). Either way the package ends up directly in
  // the staging folder, under the archive's name in the first case.
  std::vector<fs::path> packages;
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(unpacked / kSVDocumentIndexFileName, ec))) {
    std::string stem = fs::path(url.path()).stem().string();
    if (stem.empty() || stem.front() == '.') stem = "Document";
    const fs::path package = staging / (stem + kPackageExtension);
    if (NSFileManager::moveItemAtPathToPath(unpacked, package)) packages.push_back(package);
  } else if (auto names = NSFileManager::contentsOfDirectoryAtPath(unpacked)) {
    for (const auto& name : *names) {
      const fs::path item = unpacked / name;
      bool isDirectory = false;
      if (item.extension() == kPackageExtension && !fs::is_symlink(item) &&
          NSFileManager::fileExistsAtPath(item, &isDirectory) && isDirectory) {
        packages.push_back(item);
      }
    }
    if (packages.size() == 1) {
      const fs::path package = staging / packages.front().filename();
      if (NSFileManager::moveItemAtPathToPath(packages.front(), package)) packages.front() = package;
      else packages.clear();
    }
  }
  if (packages.size() != 1) {
    (void)NSFileManager::removeItemAtPath(staging);
    return NSError(kSVDocumentArchiveErrorDomain, SVDocumentArchiveNoDocumentError,
                   "The file " + url.lastPathComponent() +
                       (packages.empty() ? " holds no document." : " holds more than one document."));
  }
  // The package is checked as opening it would be before it may be kept.
  if (auto checked = SVDocument::validatePackageAtPath(packages.front(), packageLimits()); !checked) {
    (void)NSFileManager::removeItemAtPath(staging);
    return importError("The file " + url.lastPathComponent() + " was not imported: " + checked.error().message);
  }
  return URL::fileURLWithPath(packages.front().string(), true);
}

Result<std::vector<URL>> unpackBackup(const URL& url, UnpackBudget& budget) {
  const fs::path staging = newStagingFolder();
  if (auto unpacked = unpackInto(url.path(), staging, budget, ArchiveContents::Any); !unpacked) return unpacked.error();
  auto names = NSFileManager::contentsOfDirectoryAtPath(staging);
  if (!names) {
    (void)NSFileManager::removeItemAtPath(staging);
    return names.error();
  }
  std::sort(names->begin(), names->end());
  std::vector<URL> entries;
  for (const auto& name : *names) {
    if (name.empty() || name.front() == '.') continue;
    const fs::path item = staging / name;
    bool isDirectory = false;
    NSFileManager::fileExistsAtPath(item, &isDirectory);
    entries.push_back(URL::fileURLWithPath(item.string(), isDirectory));
  }
  return entries;
}

}  // namespace

Result<void> SVUnpackArchive(const fs::path& archive, const fs::path& into) {
  UnpackBudget budget = newBudget(archive);
  return unpackInto(archive, into, budget, ArchiveContents::Any);
}

Result<URL> SVDocumentFromZip(const URL& url) {
  UnpackBudget budget = newBudget(url.path());
  return documentFromZip(url, budget);
}

Result<std::vector<URL>> SVUnpackBackup(const URL& url) {
  UnpackBudget budget = newBudget(url.path());
  return unpackBackup(url, budget);
}

Result<std::vector<URL>> SVDocumentsFromBackup(const URL& url) {
  // The backup and every document in it draw on one allowance.
  UnpackBudget budget = newBudget(url.path());
  auto entries = unpackBackup(url, budget);
  if (!entries) return entries.error();
  const fs::path staging = entries->empty() ? fs::path() : fs::path(entries->front().path()).parent_path();
  std::vector<URL> packages;
  std::optional<NSError> refused;
  for (const URL& entry : *entries) {
    if (fs::path(entry.path()).extension() != ".skv") {
      SK_LOG_WARN("import: {} in {} is not a Skanvo document; left out", entry.lastPathComponent(), url.lastPathComponent());
      continue;
    }
    auto package = documentFromZip(entry, budget);
    if (!package) {
      refused = importError("The backup " + url.lastPathComponent() + " was not imported: " + package.error().message);
      break;
    }
    packages.push_back(*package);
  }
  if (!refused && packages.empty()) {
    refused = NSError(kSVDocumentArchiveErrorDomain, SVDocumentArchiveNoDocumentError,
                      "The backup " + url.lastPathComponent() + " holds no document.");
  }
  // Each package was unpacked into a folder of its own; the backup's own folder held only the
  // single-document archives, which are no longer needed either way.
  if (refused) {
    for (const URL& package : packages) (void)NSFileManager::removeItemAtPath(fs::path(package.path()).parent_path());
  }
  if (!staging.empty()) (void)NSFileManager::removeItemAtPath(staging);
  if (refused) return *refused;
  return packages;
}
