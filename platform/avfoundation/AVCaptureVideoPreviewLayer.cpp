// platform/avfoundation/AVCaptureVideoPreviewLayer.cpp — see AVCaptureVideoPreviewLayer.h.
#include "platform/avfoundation/AVCaptureVideoPreviewLayer.h"

// Takes the connection from the session's first input at the time of this call; an input added
// afterwards gives none until the session is set again.
void AVCaptureVideoPreviewLayer::setSession(AVCaptureSessionPtr session) {
  session_ = std::move(session);
  connection_.reset();
  if (!session_) return;
  auto inputs = session_->inputs();
  if (!inputs.empty())
    connection_ = std::make_shared<AVCaptureConnection>(inputs.front()->device()->profile().cameraIntrinsicMatrixDeliverySupported);
}
