// platform/vision/SKReduction.h — the whole-number area reduction detection starts with.
#pragma once

#include <opencv2/core.hpp>

// `source` (CV_8UC4, any row step) reduced by `factor` (at least 2) in both directions: each output
// pixel is the mean of its factor × factor block, rounded to the nearest with halves to even;
// rows and columns past the last whole block are left out. The bytes are exactly those of
// cv::resize with INTER_AREA to (cols / factor, rows / factor) of the whole blocks, at a fraction
// of its time. Re-entrant; `source` is only read.
cv::Mat SKReduceByWholeFactor(const cv::Mat& source, int factor);
