// platform/vision/SKPageNetworkReading.cpp — see SKPageNetworkReading.h.
#include "platform/vision/SKPageNetworkReading.h"

#include <opencv2/core.hpp>

#include "platform/base/SKRuntimeLibrary.h"

namespace {

using ReadFunction = SKPageNetworkStatus(const char*, SKPageNetwork**, std::string*);

// The network module's entry point, or why it cannot be had; loaded once and never unloaded
// (OpenCV's network code keeps registries and threads of its own).
const SKModuleEntry<ReadFunction>& networkModule() {
  // The static is initialised once even when several threads arrive together; the others wait for
  // it. A failed load is kept too, so later calls get the same failure instead of trying again.
  static const auto module = SKLoadModuleEntry<ReadFunction>(kSKPageNetworkModuleName, "the network module", kSKPageNetworkReadSymbol);
  return module;
}

}  // namespace

// The result can be dropped: a failure stays in the static, and SKReadPageNetwork reports it when
// a network is read.
void SKLoadPageNetworkModule() { (void)networkModule(); }

Result<std::unique_ptr<SKPageNetwork>> SKReadPageNetwork(const std::string& path, const std::string& what,
                                                         const cv::Mat& trial, cv::Mat& output, const char* domain,
                                                         long unreadable, long unexpected) {
  const std::string ending = what + " " + path + " was not read: the program is ending";
  const auto& module = networkModule();
  if (!module.function) return NSError(domain, unreadable, "cannot read " + what + " " + path + ": " + module.failure);
  SKPageNetwork* read = nullptr;
  std::string reason;
  const SKPageNetworkStatus status = module.function(path.c_str(), &read, &reason);
  // Takes ownership before the status is looked at, so a network handed over is freed on each
  // early return below.
  std::unique_ptr<SKPageNetwork> network(read);
  if (status == SKPageNetworkStatus::Ending) return NSError(domain, unreadable, ending);
  // Done with a null network is an error too; with an empty reason the message ends at the path,
  // without a colon.
  if (status != SKPageNetworkStatus::Done || !network)
    return NSError(domain, unreadable, "cannot read " + what + " " + path + (reason.empty() ? "" : ": " + reason));
  // The answer's shape is not checked here; SKPageSegmenter::load does that on its own output.
  switch (network->forward(trial, output, reason)) {
    case SKPageNetworkStatus::Done: break;
    case SKPageNetworkStatus::Ending: return NSError(domain, unreadable, ending);
    case SKPageNetworkStatus::Failed: return NSError(domain, unexpected, what + " " + path + " does not run: " + reason);
  }
  return network;
}
