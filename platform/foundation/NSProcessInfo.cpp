/*
 * Reads the process's CPU affinity and its remaining memory from the kernel, keeping nothing
 * between calls.
 */
#include "platform/foundation/NSProcessInfo.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The first number of the file at `path`, or nothing when it is missing or says "max".
bool readNumber(const std::string& path, std::uint64_t& value) {
  std::ifstream in(path);
  std::string word;
  // The digit test turns away "max", cgroup's word for no limit, before stoull could throw on it.
  if (!(in >> word) || word.empty() || word[0] < '0' || word[0] > '9') return false;
  value = std::stoull(word);
  return true;
}

// The cgroup v2 folder of this process ("0::/path" in /proc/self/cgroup), or empty.
std::string cgroupFolder() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // Dropping three characters keeps the slash: "0::/app" gives "/sys/fs/cgroup/app".
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
  }
  return {};
}

}  // namespace

unsigned NSProcessInfo::activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Falls back to one core when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::uint64_t NSProcessInfo::availableMemory() {
  std::uint64_t available = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::uint64_t kib = 0;
    if (fields >> kib) available = kib * 1024;
    break;
  }
  if (const std::string folder = cgroupFolder(); !folder.empty()) {
    std::uint64_t limit = 0, used = 0;
    if (readNumber(folder + "/memory.max", limit) && readNumber(folder + "/memory.current", used)) {
      // Usage can stand above a lowered limit; the unsigned subtraction would then wrap to a huge
      // number.
      const std::uint64_t room = limit > used ? limit - used : 0;
      // Zero here means MemAvailable gave nothing, so the cgroup room stands alone. Otherwise the
      // smaller counts: 800 MiB available with a 512 MiB limit and 200 MiB used gives 312 MiB.
      available = available == 0 ? room : std::min(available, room);
    }
  }
  return available;
}
