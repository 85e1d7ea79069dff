#include "Skanvo/sharing/SVHTTPDownloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "Skanvo/core/SVDocument.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "platform/dispatch/Dispatch.h"

namespace fs = std::filesystem;

namespace {

// What tells an unchanged document: its index file (every save of a page or of the index renames
// a new one over it) and the package folder itself.
struct Stamp {
  std::int64_t indexTime = 0, indexInode = 0, indexSize = 0, folderTime = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const fs::path& package) {
  struct stat index{}, folder{};
  if (::stat(package.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return std::nullopt;
  if (::stat((package / kSVDocumentIndexFileName).c_str(), &index) != 0) return std::nullopt;
  return Stamp{index.st_mtim.tv_sec * 1000000000LL + index.st_mtim.tv_nsec, static_cast<std::int64_t>(index.st_ino),
               static_cast<std::int64_t>(index.st_size), folder.st_mtim.tv_sec * 1000000000LL + folder.st_mtim.tv_nsec};
}

NSError notServed(const std::string& why) { return NSError(kSVHTTPDownloadsErrorDomain, SVHTTPDownloadsNotServedError, why); }
NSError cancelledError() {
  return NSError(kSVHTTPDownloadsErrorDomain, SVHTTPDownloadsCancelledError, "The server is stopping.");
}

// Runs `request` (which answers through the callback it is given) on the main queue and waits
// for its answer in slices of 0.1 s; nullopt when `cancelled` said so first.
std::optional<bool> onMainQueue(const std::function<void(std::function<void(bool)>)>& request,
                                const std::function<bool()>& cancelled) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> value;
  };
  auto answer = std::make_shared<Answer>();
  DispatchQueue::main()->async([request, answer] {
    request([answer](bool ok) {
      std::lock_guard lock(answer->mutex);
      answer->value = ok;
      answer->done.notify_all();
    });
  });
  std::unique_lock lock(answer->mutex);
  while (!answer->value) {
    if (cancelled()) return std::nullopt;
    answer->done.wait_for(lock, std::chrono::milliseconds(100));
  }
  return answer->value;
}

}  // namespace

struct SVHTTPDownloads::Entry {
  Stamp stamp;
  bool making = true;
  std::optional<NSError> failure;
  fs::path file;  // the finished export
  bool passwordProtected = false;
};

SVHTTPDownloads::SVHTTPDownloads(fs::path folder) : folder_(std::move(folder)) {}

SVHTTPDownloads::~SVHTTPDownloads() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::size_t SVHTTPDownloads::exportsMade() const {
  std::lock_guard lock(mutex_);
  return exports_;
}

Result<SVHTTPDownloads::Made> SVHTTPDownloads::exportNow(const fs::path& package, Format format, const fs::path& into,
                                                         const std::function<bool()>& cancelled) {
  auto document = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string(), true));
  auto opened = onMainQueue([document](auto done) { document->openWithCompletionHandler(done); }, cancelled);
  if (!opened) return cancelledError();
  if (!*opened) return notServed("The document could not be opened.");
  Made made;
  made.passwordProtected = document->password().has_value();
  std::optional<NSError> failure;
  // Exports only read the index and the page files: they run here, not on the main queue.
  if (format == Format::Archive && made.passwordProtected) {
    failure = notServed("A document with a password is not served as its archive.");
  } else {
    std::error_code ec;
    fs::create_directories(into, ec);
    auto file = format == Format::PDF ? SVDocument_Export::createPDFInFolder(*document, into.string())
                                      : SVDocument_Export::createZipInFolder(*document, into.string());
    if (file) made.file = *file;
    else failure = notServed(file.error().message);
  }
  // The close is waited for even while the server stops (stop() keeps the main queue running),
  // but never without end: a document left open here holds nothing but memory.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  onMainQueue([document](auto done) { document->closeWithCompletionHandler(done); },
              [giveUp] { return std::chrono::steady_clock::now() > giveUp; });
  if (failure) return *failure;
  return made;
}

Result<SVHTTPDownloads::Download> SVHTTPDownloads::open(const fs::path& package, Format format,
                                                        const std::function<bool()>& cancelled) {
  const auto key = std::make_pair(package.string(), format);
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto stamp = stampOf(package);
    if (!stamp) return notServed("There is no such document.");
    auto& slot = entries_[key];
    if (slot && slot->stamp == *stamp) {
      if (slot->making) {
        if (cancelled()) return cancelledError();
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
      if (slot->failure) return *slot->failure;
      // Opened under the lock, so no newer export unlinks the file between the look-up and here.
      const int fd = ::open(slot->file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info{};
      if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        return notServed("The export could not be read.");
      }
      return Download{fd, static_cast<std::uint64_t>(info.st_size), slot->file.filename().string()};
    }
    // None yet, or of an older state of the document: make a fresh one beside the older file.
    auto entry = std::make_shared<Entry>();
    entry->stamp = *stamp;
    std::shared_ptr<Entry> older = slot;
    slot = entry;
    const fs::path into = folder_ / std::to_string(++nextFolder_);
    ++exports_;
    lock.unlock();
    auto made = exportNow(package, format, into, cancelled);
    lock.lock();
    entry->making = false;
    if (made) {
      entry->file = made->file;
      entry->passwordProtected = made->passwordProtected;
    } else {
      entry->failure = made.error();
      std::error_code ec;
      fs::remove_all(into, ec);
    }
    if (older && !older->file.empty()) {
      std::error_code ec;
      fs::remove_all(older->file.parent_path(), ec);
    }
    // A cancelled export says nothing about the document: the next request tries again.
    const bool wasCancelled = !made && made.error().code == SVHTTPDownloadsCancelledError;
    if (wasCancelled && entries_[key] == entry) entries_.erase(key);
    changed_.notify_all();
    if (wasCancelled) return made.error();
  }
}
