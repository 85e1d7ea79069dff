/*
 * Creates filters by name as a map of typed default inputs and turns that map into an image on
 * request. A filter from filterWithName has its set of keys and the kind of value under each fixed
 * from the start, and setValueForKey keeps both, so the later lookups can use at() and std::get
 * directly. The colour filters append a stage to the input image, and the geometric ones hand over
 * to the resampling functions.
 */
#include "platform/coreimage/CIFilter.h"

#include <cmath>
#include <utility>

#include "platform/coreimage/CIResample.h"

namespace {
NSError filterError(const std::string& message) {
  return NSError(kSKGraphicsErrorDomain, SKGraphicsDrawingFailed, message);
}
}  // namespace

CIFilter::CIFilter(std::string name, std::map<std::string, CIFilterValue> inputs)
    : name_(std::move(name)), inputs_(std::move(inputs)) {}

CIFilterPtr CIFilter::filterWithName(const std::string& name) {
  std::map<std::string, CIFilterValue> inputs;
  if (name == "CIColorControls") {
    inputs = {{"inputBrightness", 0.0}, {"inputContrast", 1.0}, {"inputSaturation", 1.0}};
  } else if (name == "CIExposureAdjust") {
    inputs = {{"inputEV", 0.0}};
  } else if (name == "CILanczosScaleTransform") {
    inputs = {{"inputScale", 1.0}, {"inputAspectRatio", 1.0}};
  } else if (name == "CIAffineTransform") {
    inputs = {{"inputTransform", CGAffineTransformIdentity}};
  } else {
    return nullptr;
  }
  // The empty image gives the key its kind from the start and lets outputImage recognise an input
  // that was never set.
  inputs.emplace(kCIInputImageKey, CIImage());
  return std::make_shared<CIFilter>(name, std::move(inputs));
}

Result<void> CIFilter::setValueForKey(const CIFilterValue& value, const std::string& key) {
  auto it = inputs_.find(key);
  if (it == inputs_.end()) return filterError(name_ + " has no input " + key);
  // Comparing variant indices fixes the kind per key: a transform offered for inputEV is refused
  // and the old number stays.
  if (it->second.index() != value.index()) return filterError(name_ + ": wrong kind of value for " + key);
  it->second = value;
  return {};
}

double CIFilter::number(const std::string& key) const { return std::get<double>(inputs_.at(key)); }

Result<CIImage> CIFilter::outputImage() const {
  const CIImage& input = std::get<CIImage>(inputs_.at(kCIInputImageKey));
  if (input.isEmpty()) return filterError(name_ + " has no input image");
  if (name_ == "CIColorControls") {
    CIColorStage stage;
    stage.kind = CIColorStage::Kind::ColorControls;
    stage.brightness = static_cast<float>(number("inputBrightness"));
    stage.contrast = static_cast<float>(number("inputContrast"));
    stage.saturation = static_cast<float>(number("inputSaturation"));
    // Tested after narrowing, so a double that becomes infinite as a float is refused too.
    if (!std::isfinite(stage.brightness) || !std::isfinite(stage.contrast) || !std::isfinite(stage.saturation)) {
      return filterError("CIColorControls needs finite inputs");
    }
    return input.imageByAddingColorStage(stage);
  }
  if (name_ == "CIExposureAdjust") {
    CIColorStage stage;
    stage.kind = CIColorStage::Kind::ExposureAdjust;
    stage.ev = static_cast<float>(number("inputEV"));
    if (!std::isfinite(stage.ev)) return filterError("CIExposureAdjust needs a finite inputEV");
    return input.imageByAddingColorStage(stage);
  }
  if (name_ == "CILanczosScaleTransform") {
    return CILanczosScaleImage(input, static_cast<float>(number("inputScale")),
                               static_cast<float>(number("inputAspectRatio")));
  }
  // Reached only by the last name filterWithName accepts; a filter added there needs its own
  // branch above this line.
  return CIAffineTransformImage(input, std::get<CGAffineTransform>(inputs_.at("inputTransform")));
}
