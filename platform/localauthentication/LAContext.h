// platform/localauthentication/LAContext.h — biometric authentication as the passcode screens
// ask for it: can the device check the owner's finger or face, what kind of sensor it has, and
// one check with its answer.
//
// The checks themselves are made by an LABiometricBackend. The default backend asks fprintd on
// the system bus (FprintdBiometricBackend.h); a machine without it, without a reader or without
// an enrolled finger cannot evaluate the policy, so the callers fall back to the typed passcode.
// Tests install a scripted backend with LAContext::installBackend.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Error.h"

inline constexpr const char* kLAErrorDomain = "com.apple.LocalAuthentication";

// Error codes of kLAErrorDomain, numbered as the platform numbers them.
enum : long {
  LAErrorAuthenticationFailed = -1,  // the finger or face was not the owner's
  LAErrorUserCancel = -2,
  LAErrorUserFallback = -3,
  LAErrorSystemCancel = -4,          // cancelled by the program (invalidate, time limit, exit)
  LAErrorPasscodeNotSet = -5,
  LAErrorBiometryNotAvailable = -6,  // no sensor, or no service to ask
  LAErrorBiometryNotEnrolled = -7,
  LAErrorBiometryLockout = -8,
};

enum LAPolicy : int {
  LAPolicyDeviceOwnerAuthenticationWithBiometrics = 1,
};

enum LABiometryType : long {
  LABiometryTypeNone = 0,
  LABiometryTypeTouchID = 1,  // a fingerprint reader
  LABiometryTypeFaceID = 2,
};

// Makes the biometric checks. Implementations are thread-safe.
class LABiometricBackend {
 public:
  virtual ~LABiometricBackend() = default;
  // The kind of sensor that can check the owner now, or the reason none can (an error of
  // kLAErrorDomain: BiometryNotAvailable, BiometryNotEnrolled, BiometryLockout). May block for a
  // short while (a bus round trip); never for longer than a few seconds.
  virtual Result<LABiometryType> availability() = 0;
  // One check of the owner, showing `reason` where the backend has a place for it. Blocks the
  // calling (worker) thread until the check ends and returns success or an error of
  // kLAErrorDomain; returns LAErrorSystemCancel soon after `cancelled()` turns true.
  virtual Result<void> verify(const std::string& reason, const std::function<bool()>& cancelled) = 0;
};
using LABiometricBackendPtr = std::shared_ptr<LABiometricBackend>;

class LAContext : public std::enable_shared_from_this<LAContext> {
 public:
  // The reply of evaluatePolicy: success, or the error that ended the check.
  using Reply = std::function<void(bool success, const std::optional<NSError>& error)>;

  static std::shared_ptr<LAContext> create();
  ~LAContext();

  // Whether `policy` can be evaluated now; when not, `error` (if given) says why.
  bool canEvaluatePolicyError(LAPolicy policy, NSError* error);
  // The sensor kind found by the last canEvaluatePolicyError (None before it, or when none).
  LABiometryType biometryType() const;

  // Starts one check. `reply` is called exactly once, on a worker queue (never on the calling
  // thread): success, or an error of kLAErrorDomain (LAErrorSystemCancel after invalidate()).
  void evaluatePolicyLocalizedReasonReply(LAPolicy policy, const std::string& localizedReason, Reply reply);
  // Cancels a check under way (its reply comes with LAErrorSystemCancel); later evaluations
  // answer LAErrorSystemCancel at once.
  void invalidate();

  // The backend new contexts use; nullptr puts back the default (fprintd).
  static void installBackend(LABiometricBackendPtr backend);
  static LABiometricBackendPtr installedBackend();

 private:
  LAContext() = default;
  struct Shared;
  std::shared_ptr<Shared> shared_;  // what a check under way shares with the context
  LABiometricBackendPtr backend_;
  LABiometryType biometryType_ = LABiometryTypeNone;
};
using LAContextPtr = std::shared_ptr<LAContext>;
