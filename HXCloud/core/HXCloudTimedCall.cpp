/*
 * Reads time limits from configuration at each call and runs the delayed check that lets a time
 * limit compete with an answer.
 */
#include "HXCloud/core/HXCloudTimedCall.h"

#include <cmath>
#include <string>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/security/SKConfig.h"

namespace {

double configuredSeconds(const char* key, double fallback) {
  auto text = SKConfig::stringForKey(key);
  if (!text) return fallback;
  try {
    std::size_t used = 0;
    double value = std::stod(*text, &used);
    // The whole text must parse: "60s" stops after 2 of 3 characters and falls back, as do "0" and
    // "inf".
    if (used == text->size() && std::isfinite(value) && value > 0) return value;
  } catch (...) {
  }
  SK_LOG_WARN("Configuration value {} is not a positive number of seconds; using {}", key, fallback);
  return fallback;
}

}  // namespace

double HXCloudTimeLimits::uploadSeconds() { return configuredSeconds(kUploadKey, 300); }
double HXCloudTimeLimits::operationSeconds() { return configuredSeconds(kOperationKey, 60); }

void HXCloudTimedCall::armTimeLimit(const std::weak_ptr<HXCloudTimedCall>& self, double seconds) {
  DispatchQueue::global(DispatchQoS::Background)->asyncAfter(seconds, [self] {
    auto call = self.lock();
    // Claiming comes before acting, so an answer that got there first turns this block into a
    // no-op.
    if (call && call->claimAnswer()) call->timeLimitPassed();
  });
}
