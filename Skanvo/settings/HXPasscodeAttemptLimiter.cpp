/*
 * Counts passcode tries in a single keychain item and works out from it how long the next try has
 * to wait. The item is JSON with the failure count and the time before which no try may start;
 * serialize writes it and parse reads it. beginAttempt charges a failure and sets that time in one
 * update, attemptSucceeded clears the item, and the two const readers change nothing.
 */
#include "Skanvo/settings/HXPasscodeAttemptLimiter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Skanvo/core/SVAppDelegate.h"

namespace {

struct Count {
  int failures = 0;
  double notBefore = 0;  // seconds since 1970
};

// An item that cannot be read as a count is taken as the count at which waiting begins: damage
// must not hand out free tries.
Count parse(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto json = nlohmann::json::parse(*stored, nullptr, false);
  if (!json.is_object() || !json.contains("failures") || !json["failures"].is_number_integer() ||
      !json.contains("notBefore") || !json["notBefore"].is_number())
    return {kHXFreePasscodeAttempts, 0};
  return {std::max(0, json["failures"].get<int>()), json["notBefore"].get<double>()};
}

std::string serialize(const Count& count) {
  return nlohmann::json{{"failures", count.failures}, {"notBefore", count.notBefore}}.dump();
}

// The remaining wait is capped at the delay the count itself earns. With 6 failures and a clock
// set back by 1000 seconds, the result is 60, not over 1000.
double waitFor(const Count& count, double now) {
  if (now >= count.notBefore) return 0;
  return std::min(count.notBefore - now, HXPasscodeAttemptLimiter::delayAfterFailures(count.failures));
}

}  // namespace

double HXPasscodeAttemptLimiter::systemTime() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

HXPasscodeAttemptLimiter::HXPasscodeAttemptLimiter(SKKeychain& keychain, Clock clock)
    : keychain_(keychain), clock_(std::move(clock)) {}

double HXPasscodeAttemptLimiter::delayAfterFailures(int failures) {
  if (failures < kHXFreePasscodeAttempts) return 0;
  // 5 failures give 30 seconds, 6 give 60 and 11 give 1920; 12 would give 3840 and is cut to 3600.
  // The limit of 30 doublings keeps the power of two bounded for huge counts.
  const int doublings = std::min(failures - kHXFreePasscodeAttempts, 30);
  return std::min(kHXFirstPasscodeDelay * std::ldexp(1.0, doublings), kHXLongestPasscodeDelay);
}

Result<double> HXPasscodeAttemptLimiter::beginAttempt() {
  const double now = clock_();
  double wait = 0;
  auto updated = keychain_.updateGenericPassword(
      kHXPasscodeAttemptsService, kSVPasscodeAccount, [&](const std::optional<std::string>& stored) {
        Count count = parse(stored);
        wait = waitFor(count, now);
        // A refused try hands back the stored text as it was, so asking again during a wait
        // neither adds a failure nor pushes the time further out.
        if (wait > 0) return stored;
        count.failures += 1;
        count.notBefore = now + delayAfterFailures(count.failures);
        return std::optional<std::string>(serialize(count));
      });
  // The error goes first: wait may still be 0 here, which a caller would read as leave to go
  // ahead.
  if (!updated) return updated.error();
  return wait;
}

Result<void> HXPasscodeAttemptLimiter::attemptSucceeded() {
  return keychain_.updateGenericPassword(kHXPasscodeAttemptsService, kSVPasscodeAccount,
                                         [](const std::optional<std::string>&) { return std::nullopt; });
}

Result<double> HXPasscodeAttemptLimiter::secondsToWait() const {
  auto stored = keychain_.genericPassword(kHXPasscodeAttemptsService, kSVPasscodeAccount);
  if (!stored) return stored.error();
  return waitFor(parse(*stored), clock_());
}

Result<int> HXPasscodeAttemptLimiter::failures() const {
  auto stored = keychain_.genericPassword(kHXPasscodeAttemptsService, kSVPasscodeAccount);
  if (!stored) return stored.error();
  return parse(*stored).failures;
}
