// Skanvo/core/SVDocumentLock.h — one run at a time changes a document: an advisory lock (flock)
// on a file inside the package, taken before the package is read and held until its changes are
// saved, so a run always starts from what the run before it saved.
#pragma once

#include <optional>

#include "platform/base/Error.h"
#include "platform/base/URL.h"

inline constexpr const char* kSVDocumentLockErrorDomain = "com.halvorix.Skanvo.SVDocumentLock";
enum : long {
  SVDocumentLockBusyError = 1,    // another run held the lock for the whole wait
  SVDocumentLockGoneError = 2,    // no package at the URL (deleted or renamed by another run)
  SVDocumentLockFailedError = 3,  // the lock file could not be made or locked
};

// The lock file inside the package. Its name ends in ".sklock", which the package tree
// (NSFileWrapper) never reads as content and never sweeps away: it is no page, no part of a
// copy, an archive or a check of the package.
inline constexpr const char* kSVDocumentLockFileName = ".document.sklock";

// The configuration key of the wait, in seconds (a positive number); kSVDocumentLockDefaultWait
// when unset or not one.
inline constexpr const char* kSVDocumentLockWaitKey = "document.lockWaitSeconds";
inline constexpr double kSVDocumentLockDefaultWait = 5;

// Owns the lock of one package; moving hands it over, destroying releases it (the kernel also
// releases it when the process ends in any way, so a killed run never leaves a document locked).
// The lock is between processes: two owners in one process on one package exclude each other
// too. Use from one thread at a time.
class SVDocumentLock {
 public:
  // Takes the lock of the package folder at `package`, waiting up to `waitSeconds` (the
  // configured wait when nullopt) while another run holds it. The lock file is made (0600) when
  // missing. A package that was renamed, deleted or replaced while this run waited is noticed:
  // the lock returned is always the one of the package now at `package`.
  // Fails with SVDocumentLockBusyError ("the document is busy: ..."), SVDocumentLockGoneError
  // when no package (a real folder, not a link) is at `package`, or SVDocumentLockFailedError;
  // every message names the document. Blocks the calling thread for at most the wait.
  [[nodiscard]] static Result<SVDocumentLock> lockPackageAtURL(const URL& package,
                                                               std::optional<double> waitSeconds = std::nullopt);

  // The configured wait in seconds.
  static double configuredWait();

  SVDocumentLock(SVDocumentLock&& other) noexcept;
  SVDocumentLock& operator=(SVDocumentLock&& other) noexcept;
  SVDocumentLock(const SVDocumentLock&) = delete;
  SVDocumentLock& operator=(const SVDocumentLock&) = delete;
  ~SVDocumentLock();

 private:
  explicit SVDocumentLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
