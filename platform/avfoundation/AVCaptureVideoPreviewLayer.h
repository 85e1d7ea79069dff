// platform/avfoundation/AVCaptureVideoPreviewLayer.h — the layer that shows a capture session's
// picture. On this platform it draws nothing; it records the session it shows and how the
// picture fills it.
#pragma once

#include <memory>
#include <string>

#include "platform/avfoundation/AVCaptureSession.h"
#include "platform/uikit/CALayer.h"

inline const std::string AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const std::string AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVCaptureVideoPreviewLayer : public CALayer {
 public:
  static std::shared_ptr<AVCaptureVideoPreviewLayer> layer() { return std::make_shared<AVCaptureVideoPreviewLayer>(); }

  // The session shown (nullptr: none; setting nullptr detaches the layer).
  AVCaptureSessionPtr session() const { return session_; }
  void setSession(AVCaptureSessionPtr session);
  // The preview's own connection to the session's camera; nullptr without a session that has a
  // camera input.
  AVCaptureConnectionPtr connection() const { return connection_; }
  const std::string& videoGravity() const { return gravity_; }
  void setVideoGravity(std::string gravity) { gravity_ = std::move(gravity); }

 private:
  AVCaptureSessionPtr session_;
  AVCaptureConnectionPtr connection_;
  std::string gravity_ = AVLayerVideoGravityResizeAspect;
};
