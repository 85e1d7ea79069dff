#include "platform/analytics/SKAdConversionTracker.h"

#include "platform/base/Log.h"
#include "platform/foundation/NSUserDefaults.h"

bool SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable(const std::string& conversionId,
                                                                         const std::string& label,
                                                                         const std::string& value,
                                                                         bool isRepeatable) {
  if (conversionId.empty() || label.empty()) {
    // An optional service that is not configured: nothing for the terminal.
    SK_LOG_INFO("ad conversion not reported: no conversion id or label configured");
    return false;
  }
  auto defaults = NSUserDefaults::standardUserDefaults();
  std::string key = "SKAdConversionReported." + conversionId;
  if (!isRepeatable && defaults->boolForKey(key)) return false;
  // The identifiers are configuration, not secrets, but they stay out of the log all the same.
  SK_LOG_INFO("ad conversion reported locally, value {}", value);
  if (!isRepeatable) defaults->setBoolForKey(true, key);
  return true;
}
