// platform/avfoundation/AVCaptureBackend.cpp — see AVCaptureBackend.h.
#include "platform/avfoundation/AVCaptureBackend.h"

#include <mutex>

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

// The machine has no camera this program can use.
class NoCameraBackend final : public AVCaptureBackend {
 public:
  // Permission is granted even without a camera, so callers get past the access check and meet the
  // missing device instead.
  AVAuthorizationStatus authorizationStatus(const AVMediaType&) override { return AVAuthorizationStatus::Authorized; }
  void requestAccess(const AVMediaType&, std::function<void(bool)> completion) override {
    // Goes through a global queue to keep the interface's promise that the answer never comes
    // inside this call.
    DispatchQueue::global()->async([completion = std::move(completion)] { completion(true); });
  }
  std::shared_ptr<AVCaptureDevice> defaultDevice(const AVMediaType&) override { return nullptr; }
  Result<void> openDevice(AVCaptureDevice&) override { return notConnected(); }
  Result<void> lockDevice(AVCaptureDevice&) override { return notConnected(); }
  void applyDeviceSettings(AVCaptureDevice&) override {}
  bool canAttachInput(AVCaptureDevice&) override { return false; }
  // Outputs are accepted while inputs are refused, so a session can still be assembled without a
  // camera.
  bool canAttachOutput(AVCaptureOutputKind) override { return true; }
  Result<void> startRunning(std::weak_ptr<AVCaptureBackendSink>, std::shared_ptr<AVCaptureDevice> device) override {
    // Starting with no device succeeds and delivers no frames; only a real device gives the
    // not-connected error.
    if (device) return notConnected();
    return {};
  }
  void stopRunning() override {}
  void capturePhoto(const AVCapturePhotoSettings&, std::function<void(Result<std::vector<std::uint8_t>>)> completion) override {
    DispatchQueue::global()->async([completion = std::move(completion)] { completion(notConnected()); });
  }

 private:
  static NSError notConnected() { return NSError(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "No camera is connected."); }
};

std::mutex gBackendMutex;  // guards gInstalled
std::shared_ptr<AVCaptureBackend> gInstalled;

}  // namespace

void AVCaptureBackend::install(std::shared_ptr<AVCaptureBackend> backend) {
  std::lock_guard lock(gBackendMutex);
  // If this drops the last reference to the old backend, its destructor runs with the mutex held,
  // so it must not call install() or current().
  gInstalled = std::move(backend);
}

std::shared_ptr<AVCaptureBackend> AVCaptureBackend::current() {
  std::lock_guard lock(gBackendMutex);
  // The default is made on first need and stored, so later callers share it until install()
  // replaces it.
  if (!gInstalled) gInstalled = std::make_shared<NoCameraBackend>();
  return gInstalled;
}
