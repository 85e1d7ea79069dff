#include "Skanvo/browser/SVRootDocumentController.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;

namespace {

std::mutex factoryMutex;  // guards scannerFactory
SVRootDocumentController::ScannerFactory scannerFactory;

constexpr const char* kImportErrorDomain = "com.halvorix.skanvo";
constexpr const char* kPackageExtension = ".skanvo";
// Limits on what one imported archive may unpack to; "import.maxEntries" and
// "import.maxUnpackedBytes" in the configuration override them.
constexpr std::uint64_t kDefaultMaxEntries = 10000;
constexpr std::uint64_t kDefaultMaxUnpackedBytes = 2ull << 30;

NSError importError(const std::string& message) { return NSError(kImportErrorDomain, 1, message); }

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
  if (name.empty() || name.front() == '/') return importError("The archive entry \"" + name + "\" is not a relative path.");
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

// Writes one unpacked entry through a descriptor so that every write, the flush to disk and the
// close are checked: a full disk or a file-size limit fails the import instead of leaving a
// truncated file behind a reported success.
class CheckedFile {
 public:
  ~CheckedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<void> open(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return failure("open", path);
    return {};
  }
  Result<void> write(const char* bytes, std::size_t length, const fs::path& path) {
    while (length > 0) {
      ssize_t written = ::write(fd_, bytes, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return failure("write", path);
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
    return {};
  }
  Result<void> finish(const fs::path& path) {
    if (::fsync(fd_) != 0) return failure("flush", path);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return failure("close", path);
    return {};
  }

 private:
  static NSError failure(const char* step, const fs::path& path) {
    int error = errno == 0 ? EIO : errno;
    return importError("Could not " + std::string(step) + " " + path.filename().string() + ": " + std::strerror(error));
  }
  int fd_ = -1;
};

Result<void> unpack(const fs::path& archivePath, const fs::path& into) {
  const std::string archiveName = archivePath.filename().string();
  const std::uint64_t maxEntries = limitSetting("import.maxEntries", kDefaultMaxEntries);
  const std::uint64_t maxBytes = limitSetting("import.maxUnpackedBytes", kDefaultMaxUnpackedBytes);
  const std::string tooLarge = "The archive " + archiveName + " unpacks to more than " + std::to_string(maxBytes) +
                               " bytes, the most an import may take.";
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
  if (!archive) return importError("The file " + archiveName + " is not a readable archive.");
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return importError("The archive " + archiveName + " is damaged.");
  if (static_cast<std::uint64_t>(count) > maxEntries) {
    return importError("The archive " + archiveName + " holds " + std::to_string(count) + " entries, more than the " +
                       std::to_string(maxEntries) + " an import may take.");
  }

  // The sizes the archive declares are checked before anything is written; what is written is
  // counted again below, since a crafted archive may declare less than it holds.
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return importError("The archive " + archiveName + " is damaged.");
    }
    if (stat.valid & ZIP_STAT_SIZE) {
      if (stat.size > maxBytes - declared) return importError(tooLarge);
      declared += stat.size;
    }
  }
  struct statvfs space {};
  if (::statvfs(into.parent_path().c_str(), &space) == 0) {
    std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (declared > available) {
      return importError("There is not enough free space to import " + archiveName + " (" + std::to_string(declared) +
                         " bytes needed, " + std::to_string(available) + " available).");
    }
  }

  std::uint64_t written = 0;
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
      if (static_cast<std::uint64_t>(got) > maxBytes - written) return importError(tooLarge);
      written += static_cast<std::uint64_t>(got);
      if (auto wrote = out.write(buffer, static_cast<std::size_t>(got), *target); !wrote) return wrote.error();
    }
    if (got < 0) return importError("The archive " + archiveName + " could not be unpacked.");
    if (auto closed = out.finish(*target); !closed) return closed.error();
  }
  return {};
}

// `name` in `folder`, or "name 2", "name 3", ... when it is taken.
fs::path freeName(const fs::path& folder, const std::string& stem) {
  fs::path candidate = folder / (stem + kPackageExtension);
  for (int n = 2; NSFileManager::fileExistsAtPath(candidate); ++n) {
    candidate = folder / (stem + " " + std::to_string(n) + kPackageExtension);
  }
  return candidate;
}

// The package folders in the unpacked tree (the top, or one level down for a backup).
void findPackages(const fs::path& folder, int depth, std::vector<fs::path>& found) {
  auto names = NSFileManager::contentsOfDirectoryAtPath(folder);
  if (!names) return;
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    fs::path item = folder / name;
    bool isDirectory = false;
    if (!NSFileManager::fileExistsAtPath(item, &isDirectory) || !isDirectory || fs::is_symlink(item)) continue;
    if (item.extension() == kPackageExtension) found.push_back(item);
    else if (depth > 0) findPackages(item, depth - 1, found);
  }
}

}  // namespace

void SVRootDocumentController::setScannerControllerFactory(ScannerFactory factory) {
  std::lock_guard lock(factoryMutex);
  scannerFactory = std::move(factory);
}

SVScannerSettings SVRootDocumentController::scannerSettingsForSourceType(int sourceType) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  SVScannerSettings settings;
  settings.sourceType = sourceType;
  settings.imageStabilization = defaults->boolForKey("EnableImageStabilization");
  settings.processingOption = static_cast<int>(defaults->integerForKey("SVDefaultProcessingOption"));
  settings.dateStyle = defaults->boolForKey("EnableTimestamp") ? 1 : 0;
  settings.batchMode = true;
  settings.paperSize = static_cast<int>(defaults->integerForKey("DefaultPaperSize"));
  auto preset = HXFileSizeSelectItem::currentItem();
  settings.ppi = preset->ppi();
  settings.jpegQuality = preset->jpegQuality();
  return settings;
}

bool SVRootDocumentController::presentScannerControllerAnimatedCompletion(int sourceType, bool animated,
                                                                          std::function<void()> completion) {
  ScannerFactory factory;
  {
    std::lock_guard lock(factoryMutex);
    factory = scannerFactory;
  }
  if (!factory) {
    SK_LOG_ERROR("the scanner screen is not available");
    return false;
  }
  auto self = sharedAs<SVRootDocumentController>();
  auto scanner = factory(scannerSettingsForSourceType(sourceType), self);
  if (!scanner) return false;
  scanner->setModalPresentationStyle(UIModalPresentationFullScreen);
  presentViewControllerAnimatedCompletion(scanner, animated, std::move(completion));
  return presentedViewController() == scanner;
}

void SVRootDocumentController::scanDidFinish(Result<URL> document) {
  lastScannedDocument_ = std::move(document);
  reloadDocuments();
}

void SVRootDocumentController::reloadDocuments() {
  documents_.clear();
  fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  auto names = NSFileManager::contentsOfDirectoryAtPath(folder);
  if (!names) return;
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    if (fs::path(name).extension() == kPackageExtension) documents_.push_back(URL::fileURLWithPath((folder / name).string(), true));
  }
}

Result<std::vector<URL>> SVRootDocumentController::importFiles(const std::vector<URL>& files) {
  auto& uti = SVUTIHelper::sharedHelper();
  fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  std::vector<URL> imported;
  std::optional<NSError> firstError;
  for (const auto& file : files) {
    if (!uti.urlConformsToSkvUTI(file) && !uti.urlConformsToBackupOfSkvsUTI(file)) continue;
    fs::path staging = AppHome::temporaryDirectory() / ("import-" + NSUUID::UUIDString());
    auto unpacked = unpack(file.path(), staging);
    std::vector<fs::path> packages;
    if (unpacked) findPackages(staging, 1, packages);
    if (unpacked && packages.empty()) unpacked = importError("The file " + file.lastPathComponent() + " holds no document.");
    // Every package is checked whole before any is moved, so a refused archive leaves nothing.
    for (std::size_t i = 0; unpacked && i < packages.size(); ++i) {
      if (auto checked = SVDocument::validatePackageAtPath(packages[i]); !checked) {
        unpacked = importError("The file " + file.lastPathComponent() + " was not imported: " + checked.error().message);
      }
    }
    std::vector<fs::path> placed;
    if (unpacked) {
      for (const auto& package : packages) {
        // Another run may take the free name first: the move never replaces, so try the next.
        Result<void> moved;
        fs::path destination;
        for (int attempt = 0; attempt < 100; ++attempt) {
          destination = freeName(documents, package.stem().string());
          moved = NSFileManager::moveItemAtPathToPath(package, destination);
          if (moved || moved.error().code != NSFileWriteFileExistsError) break;
        }
        if (!moved) {
          unpacked = moved.error();
          break;
        }
        placed.push_back(destination);
      }
    }
    if (unpacked) {
      for (const auto& destination : placed) imported.push_back(URL::fileURLWithPath(destination.string(), true));
    } else {
      for (const auto& destination : placed) (void)NSFileManager::removeItemAtPath(destination);
    }
    if (NSFileManager::fileExistsAtPath(staging)) (void)NSFileManager::removeItemAtPath(staging);
    if (!unpacked && !firstError) {
      SK_LOG_ERROR("import of {} failed: {}", file.lastPathComponent(), unpacked.error().message);
      firstError = unpacked.error();
    }
  }
  reloadDocuments();
  if (firstError) return *firstError;
  return imported;
}
