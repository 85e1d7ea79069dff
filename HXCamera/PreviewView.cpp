// HXCamera/PreviewView.cpp — see PreviewView.h.
#include "HXCamera/PreviewView.h"

#include <cstdio>
#include <cstdlib>

// Casts the backing layer to the preview layer on each call, and both session accessors go through
// that cast, so a layer of another class ends the program at first use instead of returning null.
std::shared_ptr<AVCaptureVideoPreviewLayer> PreviewView::videoPreviewLayer() const {
  auto preview = std::dynamic_pointer_cast<AVCaptureVideoPreviewLayer>(layer());
  if (!preview) {
    std::fprintf(stderr, "Fatal error: Expected `AVCaptureVideoPreviewLayer` type for layer. Check PreviewView.layerClass implementation.\n");
    std::abort();
  }
  return preview;
}

AVCaptureSessionPtr PreviewView::session() const { return videoPreviewLayer()->session(); }

void PreviewView::setSession(AVCaptureSessionPtr session) { videoPreviewLayer()->setSession(std::move(session)); }
