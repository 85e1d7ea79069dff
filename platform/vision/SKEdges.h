// platform/vision/SKEdges.h — the gradients and thin edges the page detector's line search reads.
#pragma once

#include <opencv2/core.hpp>

// The 3 × 3 Sobel responses of `img` (CV_8UC4, bytes A, B, G, R: the alpha byte carries nothing)
// in the colour channel where they are longest, the first of equals in the order B, G, R: into
// `dx` and `dy` (CV_16S). The integers are those of cv::Sobel with its default border (reflected
// about the edge pixel) on the whole of `img`, made in one pass without the four-channel
// response pictures. Re-entrant.
void SKStrongestSobel(const cv::Mat& img, cv::Mat& dx, cv::Mat& dy);

// The thin edges (CV_8U, 0 or 255) of the responses `dx`, `dy` (CV_16S) by Canny's method with
// the L2 gradient and whole-number thresholds 0 ≤ low ≤ high ≤ 32767: the bytes of
// cv::Canny(dx, dy, edges, low, high, true). A pixel whose squared gradient length exceeds low²
// is kept when it is the largest along its gradient's direction (horizontal, vertical or a
// diagonal, told apart by tan 22.5° in 15-bit fixed point; of equals on the horizontal or the
// vertical the first is kept, on a diagonal neither; outside the picture counts as 0); kept
// pixels above high² are edges, and so is every kept pixel joined to one through kept pixels
// (eight neighbours). Re-entrant.
void SKCannyL2(const cv::Mat& dx, const cv::Mat& dy, cv::Mat& edges, int low, int high);
