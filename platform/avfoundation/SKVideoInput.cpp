// platform/avfoundation/SKVideoInput.cpp — loads the video input module on first use.
#include "platform/avfoundation/SKVideoInput.h"

#include "platform/avfoundation/AVFoundationTypes.h"
#include "platform/base/SKRuntimeLibrary.h"

namespace {

using OpenFunction = SKVideoInput*(int, const char*);

// The module's entry point, or the reason it cannot be had; loaded once and never unloaded
// (OpenCV's back ends keep threads and state of their own).
Result<OpenFunction*> entryPoint() {
  static const auto module = SKLoadModuleEntry<OpenFunction>(kSKVideoInputModuleName, "The video input", kSKVideoInputOpenSymbol);
  if (!module.function) return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, module.failure);
  return module.function;
}

}  // namespace

Result<std::unique_ptr<SKVideoInput>> SKOpenVideoInput(SKVideoInputKind kind, const std::string& path) {
  auto open = entryPoint();
  if (!open) return open.error();
  return std::unique_ptr<SKVideoInput>((*open)(static_cast<int>(kind), path.c_str()));
}
