// platform/testing/LoadedLibraries.h — which shared objects this process has loaded, for tests
// that check a library is opened only by the work that needs it. Header-only; for tests.
#pragma once

#include <link.h>

#include <string>
#include <string_view>
#include <vector>

// The paths of every shared object loaded now, in load order.
inline std::vector<std::string> loadedLibraries() {
  std::vector<std::string> loaded;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
        return 0;
      },
      &loaded);
  return loaded;
}

// True when a loaded shared object's path holds `part`.
inline bool libraryLoaded(std::string_view part) {
  for (const std::string& name : loadedLibraries())
    if (name.find(part) != std::string::npos) return true;
  return false;
}
