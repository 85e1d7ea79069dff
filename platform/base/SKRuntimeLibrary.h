// platform/base/SKRuntimeLibrary.h — a library opened when it is first needed instead of linked,
// so that the program's start does not load it and everything it brings: a system library by
// its soname, or a module of our own by its path (SKModuleBesideLibraries).
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

// Opens `soname` (never closed: what uses it may still run as the process ends) and looks its
// functions up. failure() says why the library cannot be used: it could not be opened (`what`
// names it for the user) or it lacks a function looked up (the first one missing).
class SKRuntimeLibrary {
 public:
  SKRuntimeLibrary(std::string soname, const std::string& what) : soname_(std::move(soname)) {
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = ::dlerror();
      failure_ = what + " could not be loaded: " + (reason ? std::string(reason) : soname_);
    }
  }

  template <typename Function>
  void find(Function*& function, const char* name) {
    function = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    if (!function && failure_.empty()) failure_ = soname_ + " has no " + name;
  }

  const std::string& failure() const { return failure_; }

 private:
  std::string soname_;
  void* handle_ = nullptr;
  std::string failure_;
};

// The path of our module `name` (a shared object that nothing links): it lies beside our own
// libraries, in the build tree and installed alike.
std::string SKModuleBesideLibraries(const char* name);

// The entry point `symbol` of our module `name` (SKModuleBesideLibraries), or why it cannot be had
// (`what` names the module for the user). Callers keep the answer for the life of the process:
// the module stays loaded.
template <typename Function>
struct SKModuleEntry {
  Function* function = nullptr;
  std::string failure;
};

template <typename Function>
SKModuleEntry<Function> SKLoadModuleEntry(const char* name, const std::string& what, const char* symbol) {
  SKModuleEntry<Function> entry;
  SKRuntimeLibrary library(SKModuleBesideLibraries(name), what);
  library.find(entry.function, symbol);
  entry.failure = library.failure();
  return entry;
}
