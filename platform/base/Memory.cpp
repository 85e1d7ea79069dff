// platform/base/Memory.cpp
#include "platform/base/Memory.h"

#include <malloc.h>

#include <climits>

void SKKeepFreedMemoryForReuse() {
  // One arena: a block freed by one page's thread is reused by the next page's, whichever
  // thread that runs on; the small allocations that would contend have per-thread caches.
  (void)::mallopt(M_ARENA_MAX, 1);
  (void)::mallopt(M_MMAP_MAX, 0);
  (void)::mallopt(M_TRIM_THRESHOLD, INT_MAX);
}
