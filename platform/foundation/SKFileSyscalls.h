// platform/foundation/SKFileSyscalls.h — the file system calls that decide what a power loss
// leaves on disk (creating, writing, flushing, renaming and removing files and folders), reached
// through one table so that a test can put a recording layer under every writer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

// Every entry has the signature and the errno convention of the system call it is named after;
// renameNoReplace is renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE). Reads, stat and
// listing are not here: they change nothing a crash could lose.
//
// Production code calls `SKFileSyscalls::current().open(...)` and so on; the table is the
// system's own calls unless a test installed another. The indirection is one load and one call;
// nothing is buffered or checked on the way.
struct SKFileSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*renameNoReplace)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);

  // The table in use. Safe from any thread.
  static const SKFileSyscalls& current() { return *installed_.load(std::memory_order_acquire); }
  // The system's own calls.
  static const SKFileSyscalls& system();
  // True while the system's own calls are in use (a caller may then use a faster kernel
  // interface that the table does not cover, such as io_uring, for the same effect).
  static bool isSystem() { return installed_.load(std::memory_order_acquire) == &system(); }
  // Puts `table` in use (nullptr: the system's calls again) and returns the one it replaces. For
  // tests only: install before the code under test starts and restore after it finished; the
  // table must outlive its use.
  static const SKFileSyscalls* install(const SKFileSyscalls* table);

 private:
  static std::atomic<const SKFileSyscalls*> installed_;
};
