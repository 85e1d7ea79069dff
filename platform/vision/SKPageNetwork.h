// platform/vision/SKPageNetwork.h — our networks (the page segmenter, the corner refiner) run
// through OpenCV's DNN module, reached through a module of its own (platform/visionnetwork) that is loaded the first
// time a network is read.
//
// OpenCV's network code and the protobuf library it reads ONNX files with carry more than a
// quarter of the symbol relocations the dynamic loader resolves when the program starts; linked
// into the program, every command paid for them, though only the corner detection of a photo
// runs a network. Loaded on demand, the scan pays on the thread that reads the network, beside
// the photo's decoding.
//
// Thread-safety: both calls may be made from any thread; one network runs at a time.
#pragma once

#include <string>

namespace cv {
class Mat;
}

enum class SKPageNetworkStatus : int {
  Done = 0,
  Failed = 1,  // the reason is in the error
  Ending = 2,  // the process is ending: the network code may already be torn down
};

class SKPageNetwork {
 public:
  virtual ~SKPageNetwork() = default;
  // The network's `output` for the blob `input`, the caller's own (no later run changes it). A
  // failure's reason (OpenCV's) goes in `error`.
  virtual SKPageNetworkStatus forward(const cv::Mat& input, cv::Mat& output, std::string& error) = 0;
};

// The module's entry point (C linkage, looked up by name): reads the ONNX network at `path` into
// `*network` (owned by the caller; left null when the file holds no network and OpenCV gives
// no reason).
extern "C" SKPageNetworkStatus SKPageNetworkRead(const char* path, SKPageNetwork** network, std::string* error);
inline constexpr const char* kSKPageNetworkReadSymbol = "SKPageNetworkRead";
// The module's file, looked for beside our libraries.
inline constexpr const char* kSKPageNetworkModuleName = "libplatform_visionnetwork.so";
