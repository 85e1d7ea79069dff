// platform/base/SKRuntimeLibrary.h — a system library opened when it is first needed instead of
// linked, so that the program's start does not load it and everything it brings.
#pragma once

#include <dlfcn.h>

#include <string>

// Opens `soname` (never closed: what uses it may still run as the process ends) and looks its
// functions up. failure() says why the library cannot be used: it could not be opened (`what`
// names it for the user) or it lacks a function looked up (the first one missing).
class SKRuntimeLibrary {
 public:
  SKRuntimeLibrary(const char* soname, const std::string& what) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = ::dlerror();
      failure_ = what + " could not be loaded: " + (reason ? reason : soname);
    }
  }

  template <typename Function>
  void find(Function*& function, const char* name) {
    function = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    if (!function && failure_.empty()) failure_ = std::string(soname_) + " has no " + name;
  }

  const std::string& failure() const { return failure_; }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  std::string failure_;
};
