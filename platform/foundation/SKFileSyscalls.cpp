/*
 * Holds the constant table of real system calls and the atomic pointer to whichever table is in
 * use; swapping that pointer redirects the callers that go through current().
 */
#include "platform/foundation/SKFileSyscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int systemRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const SKFileSyscalls kSystem{systemOpen, ::write,  ::fsync, ::fdatasync, ::close, ::rename,
                             systemRenameNoReplace, ::unlink, ::mkdir, ::rmdir};

}  // namespace

std::atomic<const SKFileSyscalls*> SKFileSyscalls::installed_{&kSystem};

const SKFileSyscalls& SKFileSyscalls::system() { return kSystem; }

const SKFileSyscalls* SKFileSyscalls::install(const SKFileSyscalls* table) {
  // Acquire-release ordering pairs with the acquire load in current(): a thread that sees the new
  // pointer also sees the table contents written before it.
  const SKFileSyscalls* previous = installed_.exchange(table ? table : &kSystem, std::memory_order_acq_rel);
  return previous;
}
