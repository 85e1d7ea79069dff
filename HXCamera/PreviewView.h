// HXCamera/PreviewView.h — the view whose layer shows the camera picture.
#pragma once

#include <memory>

#include "platform/avfoundation/AVCaptureVideoPreviewLayer.h"
#include "platform/uikit/UIView.h"

class PreviewView : public UIView {
 public:
  PreviewView() : PreviewView(CGRectZero) {}
  explicit PreviewView(CGRect frame) : UIView(frame) {}

  // The backing layer as the capture preview layer. Stops the program when the layer is of
  // another class (it never is: makeBackingLayer fixes the class).
  virtual std::shared_ptr<AVCaptureVideoPreviewLayer> videoPreviewLayer() const;
  // The capture session the layer shows; nullptr detaches it.
  virtual AVCaptureSessionPtr session() const;
  virtual void setSession(AVCaptureSessionPtr session);

 protected:
  CALayerPtr makeBackingLayer() const override { return AVCaptureVideoPreviewLayer::layer(); }
};
