// HXCamera/CameraView.h — the camera screen's root view: the live picture, the shutter, process,
// cancel, flash, photo-album, auto-crop and batch-mode controls, the stack of batch images with
// its count, the settings toast, the focus indicator and the unavailable panel. It keeps the
// auto-crop and batch-mode switches in the standard user defaults ("autoCrop", "batchMode"),
// reads the flash mode stored under "flash", and reports every user action to its delegate; it
// starts no capture itself. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCamera/CameraConfig.h"
#include "HXCamera/CameraUnavailableView.h"
#include "HXCamera/ImageStackView.h"
#include "HXCamera/PaddingLabel.h"
#include "HXCamera/PreviewView.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStackView.h"

class CameraView;
using CameraViewPtr = std::shared_ptr<CameraView>;

// The subject of the settings toast.
enum class CameraSetting : int { flash = 0, autoCrop = 1, batchMode = 2 };

// The camera screen's controller, told of every user action. Held weakly.
class CameraViewProtocol {
 public:
  virtual ~CameraViewProtocol() = default;
  // The shutter: take a photo with `flashMode`.
  virtual void didTapTakePhoto(AVCaptureFlashMode flashMode) = 0;
  // The album button; `sender` is the button, `isBatchModeOn` the batch switch.
  virtual void didTapPhotoAlbum(UIView* sender, bool isBatchModeOn) = 0;
  // The stack of thumbnails.
  virtual void didTapImageStack() = 0;
  virtual void didTapProcess() = 0;
  virtual void didTapCancel() = 0;
  // The batch switch, with its state before the tap. Call `confirmation(true)` to flip it (at
  // once or after the user agreed); false or no call leaves it.
  virtual void didTapBatchMode(bool isBatchModeOn, std::function<void(bool)> confirmation) = 0;
  // A focus tap at `devicePoint` (camera point of interest, unit square).
  virtual void didTapFocus(CGPoint devicePoint) = 0;
  // The auto-crop switch has changed to `isAutoCropOn`.
  virtual void didTapAutoCrop(bool isAutoCropOn) = 0;
};

class CameraView : public UIView, public ImageStackViewDelegate {
 public:
  // The whole screen for `frame` with the colours of `cameraConfig` (required).
  CameraView(CGRect frame, CameraConfigPtr cameraConfig);
  ~CameraView() override;
  // Archives are not supported: stops the program.
  [[noreturn]] static void initWithCoder();

  std::weak_ptr<CameraViewProtocol> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<CameraViewProtocol> d) { delegate_ = std::move(d); }
  const std::shared_ptr<PreviewView>& previewView() const { return previewView_; }
  const CameraConfigPtr& cameraConfig() const { return cameraConfig_; }
  void setCameraConfig(CameraConfigPtr c) { cameraConfig_ = std::move(c); }
  // The session's photo output (held weakly); every assignment rebuilds the flash options.
  std::shared_ptr<AVCapturePhotoOutput> photoOutput() const { return photoOutput_.lock(); }
  void setPhotoOutput(const std::shared_ptr<AVCapturePhotoOutput>& output);
  const CameraUnavailableViewPtr& cameraUnavailableView() const { return cameraUnavailableView_; }

  const UIButtonPtr& shutterButton() const { return shutterButton_; }
  const UILabelPtr& numberLabel() const { return numberLabel_; }
  const UIButtonPtr& processButton() const { return processButton_; }
  const UIButtonPtr& cancelButton() const { return cancelButton_; }
  // The flash modes offered, in the order off, on, auto.
  const std::vector<AVCaptureFlashMode>& flashOptions() const { return flashOptions_; }
  std::optional<AVCaptureFlashMode> currentFlash() const { return currentFlash_; }
  // Shows the mode on the flash button (nullopt changes nothing on screen).
  void setCurrentFlash(std::optional<AVCaptureFlashMode> mode);
  const UIButtonPtr& flashButton() const { return flashButton_; }
  const UIButtonPtr& photoAlbumButton() const { return photoAlbumButton_; }
  const UIButtonPtr& autoCropButton() const { return autoCropButton_; }
  const UIButtonPtr& batchModeButton() const { return batchModeButton_; }
  const std::shared_ptr<PaddingLabel>& cameraSettingsLabel() const { return cameraSettingsLabel_; }
  const std::shared_ptr<ImageStackView>& imageStackView() const { return imageStackView_; }
  const UIViewPtr& imageContainerView() const { return imageContainerView_; }
  const UIStackViewPtr& topStackView() const { return topStackView_; }
  const UIStackViewPtr& bottomStackView() const { return bottomStackView_; }
  const UIViewPtr& padContainerView() const { return padContainerView_; }
  const UIImageViewPtr& focusImageView() const { return focusImageView_; }
  // Made on first use, attached to previewView by setupGestures().
  const std::shared_ptr<UITapGestureRecognizer>& focusGestureRecognizer();
  // The recogniser that opens the stack (on imageStackView on tablets, imageContainerView on phones).
  const std::shared_ptr<UITapGestureRecognizer>& imageStackTapRecognizer() const { return imageStackTapRecognizer_; }

  // flashButton, autoCropButton, batchModeButton, cancelButton, cameraSettingsLabel,
  // photoAlbumButton, imageStackView: the controls that turn with the device.
  std::vector<UIViewPtr> rotatableViews() const;
  bool isBatchModeEnabled() const { return batchModeButton_->isSelected(); }
  bool isAutoCropEnabled() const { return autoCropButton_->isSelected(); }

  // Phones: sizes the preview to the camera's picture (nothing when its height is not positive).
  virtual void setupPreview();
  // Turns the rotatable controls to the angle of `orientation` in one 0.4 s animation.
  virtual void rotateUI(AVCaptureVideoOrientation orientation);
  // The dark-blur panel over the picture; disables flash, auto-crop and shutter.
  virtual void showCameraUnavailable();
  // The panel with `reason` and an optional button (see CameraUnavailableView); disables the
  // same three buttons.
  virtual void showCameraUnavailable(const std::string& reason, bool showActionButton,
                                     std::optional<std::string> buttonTitle, std::function<void()> action);
  // Removes the panel and enables the three buttons again.
  virtual void hideCameraUnavailable();

  virtual void setupViews();
  virtual void setupPhone();
  virtual void setupPad();
  virtual void setupGestures();
  // A tap on the preview: focuses when it falls on the picture (0 < x ≤ 1, 0 < y ≤ 1).
  virtual void focusGestureRecognizerHandler(UITapGestureRecognizer& recognizer);
  virtual void focusToDevicePointGestureRecognizer(CGPoint devicePoint, UITapGestureRecognizer& recognizer);
  virtual void didTapTakePhoto();
  virtual void didTapPhotoAlbum();
  virtual void didTapImageStackView();
  virtual void didTapProcess();
  virtual void didTapCancel();
  virtual void didTapFlash();
  virtual void didTapAutoCrop();
  virtual void didTapBatchMode();
  // Shows the settings toast for `setting` for three seconds (fading over the last one).
  virtual void cameraSettingsChanged(CameraSetting setting);

  // ImageStackViewDelegate: shows the stack area while batch mode holds images.
  void imageStackCountChanged(int count) override;

 private:
  void setSwitchTint(UIButton& button);
  std::shared_ptr<CameraViewProtocol> liveDelegate() const { return delegate_.lock(); }

  std::weak_ptr<CameraViewProtocol> delegate_;
  std::shared_ptr<PreviewView> previewView_;
  CameraConfigPtr cameraConfig_;
  std::weak_ptr<AVCapturePhotoOutput> photoOutput_;
  CameraUnavailableViewPtr cameraUnavailableView_;
  UIButtonPtr shutterButton_;
  UILabelPtr numberLabel_;
  UIButtonPtr processButton_;
  UIButtonPtr cancelButton_;
  std::vector<AVCaptureFlashMode> flashOptions_;
  std::optional<AVCaptureFlashMode> currentFlash_;
  UIButtonPtr flashButton_;
  UIButtonPtr photoAlbumButton_;
  UIButtonPtr autoCropButton_;
  UIButtonPtr batchModeButton_;
  std::shared_ptr<PaddingLabel> cameraSettingsLabel_;
  std::shared_ptr<ImageStackView> imageStackView_;
  UIViewPtr imageContainerView_;
  UIStackViewPtr topStackView_;
  UIStackViewPtr bottomStackView_;
  UIViewPtr padContainerView_;
  UIImageViewPtr focusImageView_;
  std::shared_ptr<UITapGestureRecognizer> focusGestureRecognizer_;
  std::shared_ptr<UITapGestureRecognizer> imageStackTapRecognizer_;
  UIViewPtr phoneBottomContainer_;  // the phone layout's plain container of bottomStackView
  std::vector<NSLayoutConstraintPtr> previewConstraints_;
  unsigned long toastGeneration_ = 0;  // a newer toast makes an older fade's end a no-op
};
