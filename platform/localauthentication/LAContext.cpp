/*
 * Runs biometric checks on the global dispatch queue through a backend shared by the whole
 * program. A context takes the backend installed at its creation and keeps it, so a later
 * installBackend affects new contexts. Each check holds its own references to that backend and to
 * a small cancel flag, and so can finish and reply after its context is gone.
 */
#include "platform/localauthentication/LAContext.h"

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/localauthentication/FprintdBiometricBackend.h"

// Written by the context and read by the worker, hence atomic. Nothing sets it back to false, so
// an invalidated context stays unusable.
struct LAContext::Shared {
  std::atomic<bool> invalidated{false};
};

namespace {

std::mutex gBackendMutex;  // guards gBackend
LABiometricBackendPtr gBackend;

}  // namespace

void LAContext::installBackend(LABiometricBackendPtr backend) {
  std::lock_guard lock(gBackendMutex);
  gBackend = std::move(backend);
}

LABiometricBackendPtr LAContext::installedBackend() {
  std::lock_guard lock(gBackendMutex);
  // Also runs after installBackend(nullptr), which empties the slot.
  if (!gBackend) gBackend = std::make_shared<FprintdBiometricBackend>();
  return gBackend;
}

std::shared_ptr<LAContext> LAContext::create() {
  std::shared_ptr<LAContext> context(new LAContext());
  context->shared_ = std::make_shared<Shared>();
  context->backend_ = installedBackend();
  return context;
}

// A check under way sees the flag through its own reference and is cancelled, yet still replies.
LAContext::~LAContext() { shared_->invalidated = true; }

bool LAContext::canEvaluatePolicyError(LAPolicy policy, NSError* error) {
  // Reset first, so a failed call doesn't leave the sensor of an earlier one.
  biometryType_ = LABiometryTypeNone;
  if (policy != LAPolicyDeviceOwnerAuthenticationWithBiometrics) {
    if (error) *error = NSError(kLAErrorDomain, LAErrorBiometryNotAvailable, "Unknown policy.");
    return false;
  }
  auto available = backend_->availability();
  if (!available) {
    if (error) *error = available.error();
    return false;
  }
  biometryType_ = *available;
  return true;
}

LABiometryType LAContext::biometryType() const { return biometryType_; }

void LAContext::evaluatePolicyLocalizedReasonReply(LAPolicy policy, const std::string& localizedReason, Reply reply) {
  auto shared = shared_;
  auto backend = backend_;
  DispatchQueue::global()->async([shared, backend, policy, localizedReason, reply = std::move(reply)] {
    if (shared->invalidated) {
      reply(false, NSError(kLAErrorDomain, LAErrorSystemCancel, "Authentication was cancelled."));
      return;
    }
    if (policy != LAPolicyDeviceOwnerAuthenticationWithBiometrics) {
      reply(false, NSError(kLAErrorDomain, LAErrorBiometryNotAvailable, "Unknown policy."));
      return;
    }
    auto checked = backend->verify(localizedReason, [shared] { return shared->invalidated.load(); });
    if (checked) reply(true, std::nullopt);
    else reply(false, checked.error());
  });
}

void LAContext::invalidate() { shared_->invalidated = true; }
