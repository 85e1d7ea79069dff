// platform/analytics/SKAdConversionTracker.h — the ad-conversion tracking client. No network:
// a conversion is written to the log. A conversion that is not repeatable is reported once per
// installation (remembered in the standard user defaults under
// "SKAdConversionReported.<conversion id>").
#pragma once

#include <string>

class SKAdConversionTracker {
 public:
  // Reports the conversion `conversionId` / `label` with `value`. Returns whether it was
  // reported now (false for a non-repeatable conversion already reported, or empty ids).
  static bool reportWithConversionIDLabelValueIsRepeatable(const std::string& conversionId, const std::string& label,
                                                           const std::string& value, bool isRepeatable);
};
