// platform/avfoundation/SKVideoInput.cpp — loads the video input module on first use.
#include "platform/avfoundation/SKVideoInput.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "platform/avfoundation/AVFoundationTypes.h"

namespace {

using OpenFunction = SKVideoInput* (*)(int, const char*);

// The module lies beside this library, in the build tree and installed alike.
std::filesystem::path modulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 || !info.dli_fname) return kSKVideoInputModuleName;
  return std::filesystem::path(info.dli_fname).parent_path() / kSKVideoInputModuleName;
}

// The module's entry point, or the reason it cannot be had; loaded once and never unloaded
// (OpenCV's back ends keep threads and state of their own).
Result<OpenFunction> entryPoint() {
  static std::once_flag once;
  static OpenFunction open = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::filesystem::path path = modulePath();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* reason = ::dlerror();
      failure = "The video input could not be loaded: " + std::string(reason ? reason : path.string());
      return;
    }
    open = reinterpret_cast<OpenFunction>(::dlsym(module, kSKVideoInputOpenSymbol));
    if (!open) failure = "The video input " + path.string() + " has no entry point.";
  });
  if (!open) return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, failure);
  return open;
}

}  // namespace

Result<std::unique_ptr<SKVideoInput>> SKOpenVideoInput(SKVideoInputKind kind, const std::string& path) {
  auto open = entryPoint();
  if (!open) return open.error();
  return std::unique_ptr<SKVideoInput>((*open)(static_cast<int>(kind), path.c_str()));
}
