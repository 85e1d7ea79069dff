#include "Skanvo/core/SVDocumentLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/Log.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;

namespace {

// How often a waiting run looks again: short beside the wait, long enough not to spin.
constexpr auto kPollInterval = std::chrono::milliseconds(25);

std::string documentName(const URL& package) { return fs::path(package.path()).stem().string(); }

NSError lockError(long code, const std::string& message) { return NSError(kSVDocumentLockErrorDomain, code, message); }

NSError gone(const URL& package) {
  return lockError(SVDocumentLockGoneError, "the document \"" + documentName(package) + "\" no longer exists");
}

// Opens (making it when missing) the lock file of the folder at `package` without following a
// link in place of the folder or the file. -1 with errno set on failure.
int openLockFile(const fs::path& package) {
  const int folder = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  const int fd = ::openat(folder, kSVDocumentLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int saved = errno;
  ::close(folder);
  errno = saved;
  return fd;
}

// True when `fd` is the lock file that the package at `package` holds now: a rename, delete or
// replacement of the package while this run waited leaves it holding the lock of another folder.
bool isCurrentLockFile(int fd, const fs::path& package) {
  struct stat held {}, current {};
  if (::fstat(fd, &held) != 0) return false;
  if (::lstat((package / kSVDocumentLockFileName).c_str(), &current) != 0) return false;
  return held.st_dev == current.st_dev && held.st_ino == current.st_ino;
}

}  // namespace

double SVDocumentLock::configuredWait() {
  auto text = SKConfig::stringForKey(kSVDocumentLockWaitKey);
  if (!text) return kSVDocumentLockDefaultWait;
  double value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(value) || value <= 0) {
    SK_LOG_WARN("configuration value {} is not a positive number of seconds; using {}", kSVDocumentLockWaitKey,
                kSVDocumentLockDefaultWait);
    return kSVDocumentLockDefaultWait;
  }
  return value;
}

Result<SVDocumentLock> SVDocumentLock::lockPackageAtURL(const URL& package, std::optional<double> waitSeconds) {
  const fs::path path = package.path();
  const double wait = waitSeconds.value_or(configuredWait());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  for (;;) {
    const int fd = openLockFile(path);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return gone(package);
      return lockError(SVDocumentLockFailedError, "the document \"" + documentName(package) +
                                                      "\" cannot be locked: " + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (isCurrentLockFile(fd, path)) return SVDocumentLock(fd);
      // The package this run waited for went away under it: what stands there now is looked at
      // again at once.
      ::close(fd);
      if (std::chrono::steady_clock::now() < deadline) continue;
    } else {
      const int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK && error != EINTR) {
        return lockError(SVDocumentLockFailedError, "the document \"" + documentName(package) +
                                                        "\" cannot be locked: " + std::strerror(error));
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", wait);
      return lockError(SVDocumentLockBusyError, "the document is busy: another run of skanvo is changing \"" +
                                                    documentName(package) + "\" (waited " + waited +
                                                    " s); try again when it has finished");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

SVDocumentLock::SVDocumentLock(SVDocumentLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SVDocumentLock& SVDocumentLock::operator=(SVDocumentLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Closing the descriptor releases the lock; the file stays, since removing it would let a run
// that opened it meanwhile lock a file no other run finds.
SVDocumentLock::~SVDocumentLock() {
  if (fd_ >= 0) ::close(fd_);
}
