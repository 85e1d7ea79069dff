// platform/localauthentication/FprintdBiometricBackend.h — biometric checks through fprintd, the
// fingerprint service of Linux desktops, on the system bus (D-Bus, libdbus).
//
// availability(): the default reader of net.reactivated.Fprint.Manager and the fingers enrolled
// for the user running the program; Touch ID when at least one is, else BiometryNotEnrolled,
// and BiometryNotAvailable without a bus, a service or a reader. verify(): claims the reader,
// starts a verification of any enrolled finger and waits for its final VerifyStatus:
// "verify-match" succeeds, "verify-no-match" is LAErrorAuthenticationFailed, anything else
// (disconnected, unknown error) LAErrorSystemCancel; the reader is stopped and released on every
// path. A check ends with LAErrorSystemCancel when `cancelled()` turns true or after
// kFprintdVerifySeconds.
//
// The bus is the one $DBUS_SYSTEM_BUS_ADDRESS names (libdbus's rule), else the system bus; tests
// start a private bus with a scripted service there. Each call opens a private connection and
// closes it before returning, so nothing of the bus outlives the call. Thread-safe.
#pragma once

#include "platform/localauthentication/LAContext.h"

inline constexpr double kFprintdVerifySeconds = 60;

class FprintdBiometricBackend : public LABiometricBackend {
 public:
  Result<LABiometryType> availability() override;
  Result<void> verify(const std::string& reason, const std::function<bool()>& cancelled) override;
};
