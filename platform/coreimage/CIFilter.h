// platform/coreimage/CIFilter.h — named image filters with keyed inputs, as the platform's
// image-filter API offers them. Available: "CIColorControls" (inputImage, inputBrightness 0,
// inputContrast 1, inputSaturation 1), "CIExposureAdjust" (inputImage, inputEV 0),
// "CILanczosScaleTransform" (inputImage, inputScale 1, inputAspectRatio 1) and
// "CIAffineTransform" (inputImage, inputTransform identity). Formulas: CIColorMath.h and
// CIResample.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/base/Error.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/CGGeometry.h"

inline constexpr const char* kCIInputImageKey = "inputImage";

// A filter input: a number, an image or a transform.
using CIFilterValue = std::variant<double, CIImage, CGAffineTransform>;

class CIFilter;
using CIFilterPtr = std::shared_ptr<CIFilter>;

class CIFilter {
 public:
  // The filter of that name with its inputs at their defaults; nullptr for a name this platform
  // does not offer.
  static CIFilterPtr filterWithName(const std::string& name);

  const std::string& name() const { return name_; }

  // Sets one input. Fails (and changes nothing) for a key the filter does not have or a value of
  // the wrong kind.
  Result<void> setValueForKey(const CIFilterValue& value, const std::string& key);

  // The filtered image. Colour filters only add a pending adjustment (no pixels are touched
  // until the image is rendered or resampled). Fails when inputImage is missing or empty or an
  // input is out of the filter's range.
  Result<CIImage> outputImage() const;

  explicit CIFilter(std::string name, std::map<std::string, CIFilterValue> inputs);

 private:
  double number(const std::string& key) const;
  std::string name_;
  std::map<std::string, CIFilterValue> inputs_;
};
