#include "platform/foundation/NSFileCoordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

enum class Mode { Read, Write };

struct PathLock {
  std::shared_timed_mutex rw;
  int users = 0;  // guarded by registryMutex
};

std::mutex registryMutex;  // guards registry and every PathLock::users
std::map<std::string, std::shared_ptr<PathLock>>& registry() {
  static auto* locks = new std::map<std::string, std::shared_ptr<PathLock>>();
  return *locks;
}

// The items this thread holds, innermost last, so that a nested coordinated call on the same item
// runs at once instead of waiting for itself.
thread_local std::vector<std::pair<std::string, Mode>> heldByThisThread;

std::shared_ptr<PathLock> checkOut(const std::string& key) {
  std::lock_guard guard(registryMutex);
  auto& slot = registry()[key];
  if (!slot) slot = std::make_shared<PathLock>();
  ++slot->users;
  return slot;
}

void checkIn(const std::string& key) {
  std::lock_guard guard(registryMutex);
  auto it = registry().find(key);
  if (it != registry().end() && --it->second->users == 0) registry().erase(it);
}

NSError lockError(const std::string& path, const std::string& why) {
  return NSError(kSKCocoaErrorDomain, NSFileLockingError, "Cannot coordinate access to \"" + path + "\": " + why);
}

// Opens the item's lock file: one file per coordinated path in the app's "FileLocks" cache folder,
// named by a stable hash of the path, so that no lock files appear beside documents or inside
// packages. A hash collision only makes two items share a lock. -1 when none can be made or
// opened (only the in-process lock then applies).
int openLockFile(const fs::path& item) {
  if (item.filename().empty()) return -1;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a: the same in every process
  for (unsigned char c : item.string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
  fs::path folder = AppHome::cachesDirectory() / "FileLocks";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path lockPath = folder / name;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) SK_LOG_DEBUG("No lock file for {}: {}", item.string(), std::strerror(errno));
  return fd;
}

// One item held in one mode until destroyed.
class Hold {
 public:
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { release(); }

  Result<void> acquire(const std::string& key, Mode mode, Clock::time_point deadline) {
    for (auto it = heldByThisThread.rbegin(); it != heldByThisThread.rend(); ++it) {
      if (it->first != key) continue;
      if (mode == Mode::Write && it->second == Mode::Read)
        return lockError(key, "it is being read by the same thread, so it cannot be written");
      return {};  // nested: the outer call already holds enough
    }

    key_ = key;
    mode_ = mode;
    lock_ = checkOut(key);
    bool locked = mode == Mode::Read ? lock_->rw.try_lock_shared_until(deadline) : lock_->rw.try_lock_until(deadline);
    if (!locked) {
      checkIn(key);
      lock_.reset();
      return lockError(key, "timed out waiting for another user in this process");
    }
    locked_ = true;

    fd_ = openLockFile(fs::path(key));
    if (fd_ >= 0) {
      int operation = (mode == Mode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
      auto pause = std::chrono::milliseconds(1);
      for (;;) {
        if (::flock(fd_, operation) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
          int err = errno;
          release();
          return lockError(key, std::string("cannot lock the lock file: ") + std::strerror(err));
        }
        if (Clock::now() >= deadline) {
          release();
          return lockError(key, "timed out waiting for another process");
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
      }
    }
    heldByThisThread.emplace_back(key, mode);
    registered_ = true;
    return {};
  }

 private:
  void release() {
    if (registered_) {
      for (auto it = heldByThisThread.end(); it != heldByThisThread.begin();) {
        --it;
        if (it->first == key_) {
          heldByThisThread.erase(it);
          break;
        }
      }
      registered_ = false;
    }
    if (fd_ >= 0) {
      ::close(fd_);  // drops the flock
      fd_ = -1;
    }
    if (locked_) {
      if (mode_ == Mode::Read) lock_->rw.unlock_shared();
      else lock_->rw.unlock();
      locked_ = false;
    }
    if (lock_) {
      checkIn(key_);
      lock_.reset();
    }
  }

  std::string key_;
  Mode mode_ = Mode::Read;
  std::shared_ptr<PathLock> lock_;
  bool locked_ = false;
  bool registered_ = false;
  int fd_ = -1;
};

// The key an item is locked under: its absolute path with links and dot segments resolved, so
// that every spelling of one item shares one lock.
Result<std::string> keyFor(const URL& url) {
  if (!url.isFileURL())
    return NSError(kSKCocoaErrorDomain, NSFeatureUnsupportedError,
                   "Cannot coordinate access to \"" + url.absoluteString() + "\": not a file URL");
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::path(url.path()), ec);
  if (ec) canonical = fs::absolute(fs::path(url.path())).lexically_normal();
  std::string key = canonical.string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

Result<void> NSFileCoordinator::coordinateReadingItemAtURL(const URL& url,
                                                           const std::function<void(const URL&)>& accessor) {
  auto key = keyFor(url);
  if (!key) return key.error();
  Hold hold;
  if (auto r = hold.acquire(*key, Mode::Read, Clock::now() + timeout_); !r) return r;
  accessor(url);
  return {};
}

Result<void> NSFileCoordinator::coordinateWritingItemAtURL(const URL& url,
                                                           const std::function<void(const URL&)>& accessor) {
  auto key = keyFor(url);
  if (!key) return key.error();
  Hold hold;
  if (auto r = hold.acquire(*key, Mode::Write, Clock::now() + timeout_); !r) return r;
  accessor(url);
  return {};
}

Result<void> NSFileCoordinator::coordinateReadingItemAtURLWritingItemAtURL(
    const URL& readingURL, const URL& writingURL, const std::function<void(const URL&, const URL&)>& accessor) {
  auto readKey = keyFor(readingURL);
  if (!readKey) return readKey.error();
  auto writeKey = keyFor(writingURL);
  if (!writeKey) return writeKey.error();
  Clock::time_point deadline = Clock::now() + timeout_;
  Hold first, second;
  if (*readKey == *writeKey) {
    if (auto r = first.acquire(*writeKey, Mode::Write, deadline); !r) return r;
  } else {
    // One global order (by key) so that two callers crossing the same pair cannot deadlock.
    bool readFirst = *readKey < *writeKey;
    const std::string& a = readFirst ? *readKey : *writeKey;
    const std::string& b = readFirst ? *writeKey : *readKey;
    if (auto r = first.acquire(a, readFirst ? Mode::Read : Mode::Write, deadline); !r) return r;
    if (auto r = second.acquire(b, readFirst ? Mode::Write : Mode::Read, deadline); !r) return r;
  }
  accessor(readingURL, writingURL);
  return {};
}
