// platform/vision/SKPageNetworkReading.h — reading a network of ours (the page segmenter, the
// corner refiner) through the network module, and the first run that checks it answers.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/vision/SKPageNetwork.h"

namespace cv {
class Mat;
}

// Loads the network module's code (once; later calls return at once).
void SKLoadPageNetworkModule();

// Reads the network in the ONNX file at `path` and runs it once on `trial`, its answer in
// `output`. `what` names the network in the messages ("the page segmenter"); the error is in
// `domain`, with the code `unreadable` when the module or the file cannot be read (or the
// process is ending), `unexpected` when the network does not run.
Result<std::unique_ptr<SKPageNetwork>> SKReadPageNetwork(const std::string& path, const std::string& what,
                                                         const cv::Mat& trial, cv::Mat& output, const char* domain,
                                                         long unreadable, long unexpected);
