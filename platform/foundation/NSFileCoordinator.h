// platform/foundation/NSFileCoordinator.h — coordinated access to files and folders: many readers
// or one writer per item, within this process and across processes.
#pragma once

#include <chrono>
#include <functional>

#include "platform/base/Error.h"
#include "platform/base/URL.h"

// Cocoa's code for a file that could not be locked.
inline constexpr long NSFileLockingError = 255;

// Within the process each item (by canonical path) has a reader-writer lock; across processes the
// coordinator holds an advisory flock (shared for reading, exclusive for writing) on the item's lock
// file in the app's cache folder "FileLocks" (named by a hash of the path, so nothing appears
// beside the item). Lock files are left in place (removing one would break the lock of a process
// holding it). Where no lock file can be made, only the in-process lock is taken.
//
// A coordinated call made from inside an accessor for the same item on the same thread runs at
// once (reading inside reading or writing, writing inside writing); asking to write inside a read
// of the same item fails, since the lock cannot be upgraded without deadlock.
//
// No call blocks forever: when the lock is not had within the coordinator's timeout the accessor
// is not run and the call fails (NSCocoaErrorDomain, NSFileLockingError 255).
class NSFileCoordinator {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

  explicit NSFileCoordinator(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}

  std::chrono::milliseconds timeout() const { return timeout_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Runs `accessor` with `url` while holding shared access to the item. Fails (accessor not run)
  // for a URL that is not a file URL or when the lock times out.
  Result<void> coordinateReadingItemAtURL(const URL& url, const std::function<void(const URL&)>& accessor);

  // Runs `accessor` with `url` while holding exclusive access to the item. Failures as above.
  Result<void> coordinateWritingItemAtURL(const URL& url, const std::function<void(const URL&)>& accessor);

  // Runs `accessor` with (readingURL, writingURL) while holding shared access to the first and
  // exclusive access to the second (exclusive only, when both name the same item). Locks are
  // taken in a fixed order so two such calls cannot deadlock. Failures as above.
  Result<void> coordinateReadingItemAtURLWritingItemAtURL(
      const URL& readingURL, const URL& writingURL,
      const std::function<void(const URL&, const URL&)>& accessor);

 private:
  std::chrono::milliseconds timeout_;
};
