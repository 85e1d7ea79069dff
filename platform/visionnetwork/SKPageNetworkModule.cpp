// platform/visionnetwork/SKPageNetworkModule.cpp — the network module: OpenCV's cv::dnn::Net
// behind SKPageNetwork (platform/vision/SKPageNetwork.h).
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/vision/SKPageNetwork.h"

namespace {

// OpenCV's network code keeps registries (the layer factory, the backends) that it builds on
// first use and destroys when the process ends. A command can end while a page is still being
// detected on a worker thread, so every use of a network runs under one lock, and a handler
// registered once those registries exist (so it runs before they are destroyed) takes the lock
// as the process ends and turns later uses away.
struct NetworkUse {
  std::mutex lock;
  bool ending = false;
};

NetworkUse& networkUse() {
  static NetworkUse* use = [] {
    auto* u = new NetworkUse();  // never freed: still taken by threads running as the process ends
    cv::dnn::LayerParams params;
    params.type = params.name = "Identity";
    (void)cv::dnn::LayerFactory::createLayerInstance(params.type, params);
    (void)cv::dnn::getAvailableBackends();
    std::atexit([] {
      std::lock_guard<std::mutex> hold(networkUse().lock);
      networkUse().ending = true;
    });
    return u;
  }();
  return *use;
}

// Set up as the module is loaded, so that whoever loads it has the registries and the handler in
// place before any network is read: a load is then the only step that must not race the end.
[[maybe_unused]] const bool kNetworkUseReady = (networkUse(), true);

class OpenCVPageNetwork : public SKPageNetwork {
 public:
  cv::dnn::Net net;

  SKPageNetworkStatus forward(const cv::Mat& input, cv::Mat& output, std::string& error) override {
    NetworkUse& use = networkUse();
    std::lock_guard<std::mutex> hold(use.lock);
    if (use.ending) return SKPageNetworkStatus::Ending;
    try {
      net.setInput(input);
      // forward() answers with the network's own output blob, which the next run on another
      // thread overwrites once the lock is let go: the caller gets a copy of its own.
      output = net.forward().clone();
      return SKPageNetworkStatus::Done;
    } catch (const cv::Exception& e) {
      error = e.msg;
      return SKPageNetworkStatus::Failed;
    }
  }
};

}  // namespace

extern "C" SKPageNetworkStatus SKPageNetworkRead(const char* path, SKPageNetwork** network, std::string* error) {
  *network = nullptr;
  NetworkUse& use = networkUse();
  std::lock_guard<std::mutex> hold(use.lock);
  if (use.ending) return SKPageNetworkStatus::Ending;
  auto read = std::make_unique<OpenCVPageNetwork>();
  try {
    read->net = cv::dnn::readNetFromONNX(path);
  } catch (const cv::Exception& e) {
    *error = e.msg;
    return SKPageNetworkStatus::Failed;
  }
  if (read->net.empty()) return SKPageNetworkStatus::Failed;
  *network = read.release();
  return SKPageNetworkStatus::Done;
}
