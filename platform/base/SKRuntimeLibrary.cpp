// platform/base/SKRuntimeLibrary.cpp — see SKRuntimeLibrary.h.
#include "platform/base/SKRuntimeLibrary.h"

#include <filesystem>

std::string SKModuleBesideLibraries(const char* name) {
  // This function's own library is one of ours, so its folder is theirs.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&SKModuleBesideLibraries), &info) == 0 || !info.dli_fname) return name;
  return (std::filesystem::path(info.dli_fname).parent_path() / name).string();
}
