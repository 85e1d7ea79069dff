// platform/foundation/NSProcessInfo.h — what the running process may use: the cores it may run
// on and the memory still free for it. Both are read fresh on every call (a process pinned with
// taskset, or a container with a memory limit, sees its own share, not the machine's).
#pragma once

#include <cstdint>

class NSProcessInfo {
 public:
  // The cores this process may run on now (its CPU affinity), at least 1.
  static unsigned activeProcessorCount();
  // Bytes of memory that can still be given to this process without swapping: the kernel's
  // estimate of available memory (MemAvailable), lowered to the room left under the process's
  // cgroup memory limit when one is set. 0 when neither can be read.
  static std::uint64_t availableMemory();
};
