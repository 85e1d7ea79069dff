// Skanvo/settings/HXPasscodeAttemptLimiter.h — slows down guessing of the app passcode. The first
// kHXFreePasscodeAttempts failures in a row cost nothing; from then on each further try must wait
// kHXFirstPasscodeDelay seconds, twice as long after every further failure, at most
// kHXLongestPasscodeDelay. A right passcode starts the count over. Four digits have 10,000
// values: at these delays a script needs months, not minutes.
//
// The count lives in the keychain (service "SVAppLockAttempts", account "Skanvo") so that
// starting the program again does not reset it, and it is changed under the keychain file's lock
// that all runs share. An attempt is counted as failed when it begins (beginAttempt), before the
// entry is compared, and taken back by attemptSucceeded: runs started in parallel cannot share
// one free try, and a run killed midway has spent its try.
//
// Times are seconds since 1970 from the injected clock (wall time, because the wait has to hold
// across runs). A clock set back cannot lengthen a wait beyond what the count allows.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Error.h"
#include "platform/security/SKKeychain.h"

inline constexpr const char* kHXPasscodeAttemptsService = "SVAppLockAttempts";
inline constexpr int kHXFreePasscodeAttempts = 5;
inline constexpr double kHXFirstPasscodeDelay = 30;
inline constexpr double kHXLongestPasscodeDelay = 3600;

class HXPasscodeAttemptLimiter {
 public:
  using Clock = std::function<double()>;
  // The real clock: seconds since 1970.
  static double systemTime();

  explicit HXPasscodeAttemptLimiter(SKKeychain& keychain = SKKeychain::sharedKeychain(), Clock clock = systemTime);

  // Asked before an entry is compared. 0: go ahead (the attempt now counts as failed until
  // attemptSucceeded); more: the seconds still to wait, and the entry must not be compared.
  // Fails when the keychain cannot be read or written; the entry must not be compared then
  // either.
  [[nodiscard]] Result<double> beginAttempt();
  // The entry was right: the count starts over.
  [[nodiscard]] Result<void> attemptSucceeded();
  // The seconds still to wait now, counting nothing.
  [[nodiscard]] Result<double> secondsToWait() const;
  // Failures in a row so far (attempts begun and not taken back).
  [[nodiscard]] Result<int> failures() const;

  // The wait after `failures` failures in a row.
  static double delayAfterFailures(int failures);

 private:
  SKKeychain& keychain_;
  Clock clock_;
};
using HXPasscodeAttemptLimiterPtr = std::shared_ptr<HXPasscodeAttemptLimiter>;
