// HXCamera/CameraView.cpp — see CameraView.h.
#include "HXCamera/CameraView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "HXCamera/HXCameraConstants.h"
#include "platform/avfoundation/AVCapturePreviewGeometry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CAAnimation.h"

namespace {

// Shows the camera screen's controls and turns touches on them into delegate calls. The
// constructor restores the batch and auto-crop switches from the user defaults and makes the
// controls; setupViews then lays them out for phone or tablet and setupGestures wires the taps.
// Later calls bring in outside state: setPhotoOutput the flash modes, setupPreview the picture's
// height, imageStackCountChanged the number of pictures. Taps that change a setting also go
// through cameraSettingsChanged, which shows a short toast. The panel for an unusable camera is
// added and removed by the show and hide methods.
constexpr CGFloat kSmallButtonSide = 28;
// Core Animation keeps one animation per key on a layer, so a new fade added under this key
// replaces the one before it.
constexpr const char* kToastFadeKey = "cameraSettingsFade";

// Fill alignment in both directions lets the image use the button's whole area, and aspect fit
// keeps its proportions. The image may be null, as for the flash button, whose icon depends on a
// mode that is not yet known.
UIButtonPtr smallButton(UIImagePtr image) {
  auto button = std::make_shared<UIButton>(CGRectMake(0, 0, kSmallButtonSide, kSmallButtonSide));
  button->setImageForState(std::move(image), UIControlStateNormal);
  button->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentFill);
  button->setContentVerticalAlignment(UIControlContentVerticalAlignmentFill);
  button->setTintColor(UIColor::whiteColor());
  return button;
}

// The fallback is used both when there is no config and when its active colour is unset.
UIColor activeOr(const CameraConfigPtr& config, UIColor fallback) {
  return config && config->activeColor() ? *config->activeColor() : fallback;
}

}  // namespace

// Makes the controls in their starting state before setupViews and setupGestures run, because both
// of those dereference them. A new control has to be created above these two calls.
CameraView::CameraView(CGRect frame, CameraConfigPtr cameraConfig)
    : UIView(frame), previewView_(std::make_shared<PreviewView>(frame)), cameraConfig_(std::move(cameraConfig)) {
  // A key that was never saved reads as false, so both switches start off on first use.
  // didTapAutoCrop and didTapBatchMode write the same keys.
  auto defaults = NSUserDefaults::standardUserDefaults();
  bool batchMode = defaults->boolForKey("batchMode");
  bool autoCrop = defaults->boolForKey("autoCrop");

  shutterButton_ = std::make_shared<UIButton>(CGRectMake(0, 0, shutterButtonSize.width, shutterButtonSize.height));
  shutterButton_->setImageForState(Images::shutter(), UIControlStateNormal);
  shutterButton_->setTintColor(UIColor::whiteColor());
  // Keeps the image from being dimmed while showCameraUnavailable has the button disabled.
  shutterButton_->setAdjustsImageWhenDisabled(false);

  numberLabel_ = std::make_shared<UILabel>();
  numberLabel_->setFont(UIFont::boldSystemFontOfSize(17));
  numberLabel_->setTextColor(UIColor::blackColor());
  numberLabel_->setHidden(!batchMode);

  processButton_ = std::make_shared<UIButton>();
  // The tablet gets a titled button that fills the width of its column; the phone gets a 20-point
  // arrow that fits beside the image stack.
  if (isTablet()) {
    processButton_->setTitleForState(Strings::process(), UIControlStateNormal);
    processButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
    processButton_->setTitleColorForState(cameraConfig_->activeColor(), UIControlStateNormal);
    processButton_->setBackgroundColor(UIColor(0, 0, 0, 0.5));
    processButton_->layer()->setCornerRadius(16);
  } else {
    processButton_->setFrame(CGRectMake(0, 0, 20, 20));
    processButton_->setImageForState(Images::chevronRight(), UIControlStateNormal);
    processButton_->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    processButton_->setTintColor(cameraConfig_->accentColor());
  }
  // Stays hidden until imageStackCountChanged reports at least one picture in batch mode.
  processButton_->setHidden(true);

  cancelButton_ = std::make_shared<UIButton>();
  cancelButton_->setTitleForState(Strings::cancel(), UIControlStateNormal);
  if (isTablet()) {
    cancelButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
    cancelButton_->setBackgroundColor(UIColor(0, 0, 0, 0.2));
    cancelButton_->layer()->setCornerRadius(16);
  }

  flashButton_ = smallButton(nullptr);
  flashButton_->setAdjustsImageWhenDisabled(false);
  // Hidden because it has no icon yet; setCurrentFlash reveals it once a mode with an icon is set.
  flashButton_->setHidden(true);

  photoAlbumButton_ = smallButton(Images::photoIcon(batchMode));
  photoAlbumButton_->setSelected(batchMode);

  autoCropButton_ = smallButton(Images::crop());
  autoCropButton_->setAdjustsImageWhenDisabled(false);
  autoCropButton_->setSelected(autoCrop);

  // The two icons are registered per control state, so flipping the selected flag is enough to
  // swap them. The tint does not follow the state and has to be set separately.
  batchModeButton_ = smallButton(Images::bundleImage("square.stack.3d.up.slash"));
  batchModeButton_->setImageForState(Images::bundleImage("square.stack.3d.up"), UIControlStateSelected);
  batchModeButton_->setSelected(batchMode);
  batchModeButton_->setTintColor(batchMode ? CameraConfig::yellowColor() : UIColor::whiteColor());

  cameraSettingsLabel_ = std::make_shared<PaddingLabel>(4, 4, 4, 4);
  cameraSettingsLabel_->setFont(UIFont::boldSystemFontOfSize(12));
  cameraSettingsLabel_->setTextColor(UIColor::blackColor());
  cameraSettingsLabel_->layer()->setCornerRadius(4);
  // The rounded corners only cut off the label's background when clipping is on.
  cameraSettingsLabel_->setClipsToBounds(true);
  cameraSettingsLabel_->setHidden(true);

  imageStackView_ = std::make_shared<ImageStackView>(
      CGRectMake(0, 0, ImageStackView::Dimensions::imageSize, ImageStackView::Dimensions::imageSize));
  imageStackView_->setHidden(true);

  // The extra 20 points are the width of the process arrow, which the phone layout places to the
  // right of the stack inside this container.
  imageContainerView_ = std::make_shared<UIView>(
      CGRectMake(0, 0, ImageStackView::Dimensions::imageSize + 20, ImageStackView::Dimensions::imageSize));
  imageContainerView_->setUserInteractionEnabled(true);
  imageContainerView_->setHidden(true);

  focusImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 70, 70));
  focusImageView_->setImage(Images::focus());
  focusImageView_->setBackgroundColor(UIColor::clearColor());
  // Invisible through alpha, not the hidden flag, so that the focus animation can fade it.
  focusImageView_->setAlpha(0);

  topStackView_ = std::make_shared<UIStackView>();
  topStackView_->setAxis(isTablet() ? UILayoutConstraintAxisVertical : UILayoutConstraintAxisHorizontal);
  topStackView_->setSpacing(defaultSpacing * 2);
  bottomStackView_ = std::make_shared<UIStackView>();
  bottomStackView_->setAxis(isTablet() ? UILayoutConstraintAxisVertical : UILayoutConstraintAxisHorizontal);
  bottomStackView_->setSpacing(isTablet() ? defaultSpacing * 2 : defaultSpacing);
  bottomStackView_->setAlignment(UIStackViewAlignmentCenter);
  padContainerView_ = std::make_shared<UIView>();

  // Layout comes first and gestures second; both need the finished controls and preview.
  setupViews();
  setupGestures();
  // The stack view is made before this view is owned by a shared pointer, so its delegate is
  // set through the lifetime-aware alias below.
  imageStackView_->setDelegate(
      std::shared_ptr<ImageStackViewDelegate>(weakTarget().lock(), static_cast<ImageStackViewDelegate*>(this)));
}

CameraView::~CameraView() = default;

void CameraView::initWithCoder() {
  std::fprintf(stderr, "Fatal error: init(coder:) has not been implemented\n");
  std::abort();
}

void CameraView::setSwitchTint(UIButton& button) {
  // The colour is derived from the selected flag, so callers must change the flag before they call
  // this.
  button.setTintColor(button.isSelected() ? activeOr(cameraConfig_, CameraConfig::yellowColor()) : UIColor::whiteColor());
}

// On the tablet the picture fills the view and may be cropped, and the preview resizes with its
// superview. On the phone the whole picture is fitted inside, which can leave bands above and
// below; setupPreview later trims the preview to the picture.
void CameraView::setupViews() {
  addSubview(previewView_);
  if (isTablet()) {
    previewView_->videoPreviewLayer()->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    previewView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setupPad();
    processButton_->setTitleColorForState(cameraConfig_->activeColor(), UIControlStateNormal);
  } else {
    previewView_->videoPreviewLayer()->setVideoGravity(AVLayerVideoGravityResizeAspect);
    setupPhone();
    processButton_->setTintColor(cameraConfig_->accentColor());
  }
  setSwitchTint(*autoCropButton_);
}

// Places the shutter at the bottom centre, with cancel filling the space to its left and a
// container filling the space to its right. The container centres the album button or the image
// stack with its arrow. Subviews are added before the constraints are activated because anchors
// can only be related within one view hierarchy.
void CameraView::setupPhone() {
  CGRect b = bounds();
  auto container = std::make_shared<UIView>();
  phoneBottomContainer_ = container;
  addSubview(topStackView_);
  addSubview(shutterButton_);
  shutterButton_->addSubview(numberLabel_);
  addSubview(cameraSettingsLabel_);
  addSubview(cancelButton_);
  addSubview(container);
  previewView_->addSubview(focusImageView_);
  // An empty view has no size of its own, so it takes up the spare width and keeps the flash
  // button at the left and the two switches at the right.
  auto spacer = std::make_shared<UIView>();
  for (const UIViewPtr& v : std::vector<UIViewPtr>{flashButton_, spacer, batchModeButton_, autoCropButton_})
    topStackView_->addArrangedSubview(v);
  container->addSubview(bottomStackView_);
  bottomStackView_->addArrangedSubview(photoAlbumButton_);
  bottomStackView_->addArrangedSubview(imageContainerView_);
  imageContainerView_->addSubview(imageStackView_);
  imageContainerView_->addSubview(processButton_);

  // Without this the system would turn the views' frames into constraints of its own, which would
  // clash with the ones below.
  for (const UIViewPtr& v : std::vector<UIViewPtr>{topStackView_, shutterButton_, numberLabel_, processButton_, cancelButton_,
                                                   container, bottomStackView_, imageStackView_, cameraSettingsLabel_})
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto& safe = safeAreaLayoutGuide();
  // The constant is added to the second anchor, so insets from a right edge are negative. The
  // process arrow ties the container's right edge to the stack's right edge: the container becomes
  // imageSize plus 20 wide.
  NSLayoutConstraint::activateConstraints({
      topStackView_->topAnchor().constraintEqualToAnchorConstant(safe.topAnchor(), defaultSpacing),
      topStackView_->leftAnchor().constraintEqualToAnchorConstant(leftAnchor(), defaultSpacing),
      topStackView_->rightAnchor().constraintEqualToAnchorConstant(rightAnchor(), -defaultSpacing),
      shutterButton_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      shutterButton_->bottomAnchor().constraintEqualToAnchor(safe.bottomAnchor()),
      shutterButton_->widthAnchor().constraintEqualToConstant(shutterButtonSize.width),
      shutterButton_->heightAnchor().constraintEqualToConstant(shutterButtonSize.height),
      numberLabel_->centerXAnchor().constraintEqualToAnchor(shutterButton_->centerXAnchor()),
      numberLabel_->centerYAnchor().constraintEqualToAnchor(shutterButton_->centerYAnchor()),
      processButton_->widthAnchor().constraintEqualToConstant(20),
      processButton_->heightAnchor().constraintEqualToConstant(20),
      processButton_->centerYAnchor().constraintEqualToAnchor(imageStackView_->centerYAnchor()),
      processButton_->leftAnchor().constraintEqualToAnchor(imageStackView_->rightAnchor()),
      processButton_->rightAnchor().constraintEqualToAnchor(imageContainerView_->rightAnchor()),
      cancelButton_->leftAnchor().constraintEqualToAnchorConstant(leftAnchor(), defaultSpacing),
      cancelButton_->rightAnchor().constraintEqualToAnchorConstant(shutterButton_->leftAnchor(), -defaultSpacing),
      cancelButton_->centerYAnchor().constraintEqualToAnchor(shutterButton_->centerYAnchor()),
      container->heightAnchor().constraintEqualToAnchor(shutterButton_->heightAnchor()),
      container->rightAnchor().constraintEqualToAnchorConstant(rightAnchor(), -defaultSpacing),
      container->leftAnchor().constraintEqualToAnchorConstant(shutterButton_->rightAnchor(), defaultSpacing),
      container->centerYAnchor().constraintEqualToAnchor(shutterButton_->centerYAnchor()),
      bottomStackView_->widthAnchor().constraintLessThanOrEqualToAnchor(container->widthAnchor()),
      bottomStackView_->centerXAnchor().constraintEqualToAnchor(container->centerXAnchor()),
      bottomStackView_->centerYAnchor().constraintEqualToAnchor(container->centerYAnchor()),
      imageStackView_->leftAnchor().constraintEqualToAnchor(imageContainerView_->leftAnchor()),
      imageStackView_->topAnchor().constraintEqualToAnchor(imageContainerView_->topAnchor()),
      imageStackView_->bottomAnchor().constraintEqualToAnchor(imageContainerView_->bottomAnchor()),
      imageStackView_->widthAnchor().constraintEqualToConstant(ImageStackView::Dimensions::imageSize),
      imageStackView_->heightAnchor().constraintEqualToConstant(ImageStackView::Dimensions::imageSize),
      cameraSettingsLabel_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      cameraSettingsLabel_->topAnchor().constraintEqualToAnchorConstant(batchModeButton_->bottomAnchor(), defaultSpacing),
  });
  // Frames for what taps and the focus indicator depend on: the shutter at the bottom centre,
  // the stack area beside the process arrow.
  shutterButton_->setFrame(CGRectMake(CGRectGetMidX(b) - shutterButtonSize.width / 2,
                                      CGRectGetMaxY(b) - 34 - shutterButtonSize.height, shutterButtonSize.width,
                                      shutterButtonSize.height));
  // This frame and the next are in the coordinates of imageContainerView_, the superview of both.
  imageStackView_->setFrame(CGRectMake(0, 0, ImageStackView::Dimensions::imageSize, ImageStackView::Dimensions::imageSize));
  // The arrow starts where the stack ends and is centred vertically: with an imageSize of 60, say,
  // y would be (60 - 20) / 2 = 20.
  processButton_->setFrame(CGRectMake(ImageStackView::Dimensions::imageSize, (ImageStackView::Dimensions::imageSize - 20) / 2, 20, 20));
}

// Builds one column at the right edge. The shutter sits at its centre, the switches are stacked
// upwards from it and the album, stack, process and cancel controls downwards. imageContainerView_
// is not part of this layout; the image stack is arranged directly, which is why setupGestures
// picks a different view for its tap.
void CameraView::setupPad() {
  addSubview(padContainerView_);
  addSubview(cameraSettingsLabel_);
  previewView_->addSubview(focusImageView_);
  padContainerView_->addSubview(topStackView_);
  padContainerView_->addSubview(shutterButton_);
  shutterButton_->addSubview(numberLabel_);
  padContainerView_->addSubview(bottomStackView_);
  for (const UIViewPtr& v : std::vector<UIViewPtr>{flashButton_, batchModeButton_, autoCropButton_})
    topStackView_->addArrangedSubview(v);
  for (const UIViewPtr& v : std::vector<UIViewPtr>{photoAlbumButton_, imageStackView_, processButton_, cancelButton_})
    bottomStackView_->addArrangedSubview(v);
  bottomStackView_->setCustomSpacingAfterView(defaultSpacing * 2, photoAlbumButton_.get());
  for (const UIViewPtr& v : std::vector<UIViewPtr>{padContainerView_, topStackView_, shutterButton_, numberLabel_,
                                                   bottomStackView_, processButton_, cancelButton_, cameraSettingsLabel_,
                                                   imageStackView_})
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The column is as wide as the shutter plus defaultSpacing, and the bottom stack, process and
  // cancel buttons take that same width. The bottom stack may end above the view's lower edge but
  // not beyond it.
  NSLayoutConstraint::activateConstraints({
      padContainerView_->rightAnchor().constraintEqualToAnchorConstant(rightAnchor(), -defaultSpacing),
      padContainerView_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
      padContainerView_->widthAnchor().constraintEqualToAnchorConstant(shutterButton_->widthAnchor(), defaultSpacing),
      padContainerView_->heightAnchor().constraintEqualToAnchor(heightAnchor()),
      shutterButton_->centerXAnchor().constraintEqualToAnchor(padContainerView_->centerXAnchor()),
      shutterButton_->centerYAnchor().constraintEqualToAnchor(padContainerView_->centerYAnchor()),
      shutterButton_->widthAnchor().constraintEqualToConstant(shutterButtonSize.width),
      shutterButton_->heightAnchor().constraintEqualToConstant(shutterButtonSize.height),
      numberLabel_->centerXAnchor().constraintEqualToAnchor(shutterButton_->centerXAnchor()),
      numberLabel_->centerYAnchor().constraintEqualToAnchor(shutterButton_->centerYAnchor()),
      topStackView_->bottomAnchor().constraintEqualToAnchorConstant(shutterButton_->topAnchor(), -defaultSpacing * 2),
      topStackView_->centerXAnchor().constraintEqualToAnchor(shutterButton_->centerXAnchor()),
      bottomStackView_->topAnchor().constraintEqualToAnchorConstant(shutterButton_->bottomAnchor(), defaultSpacing * 2),
      bottomStackView_->centerXAnchor().constraintEqualToAnchor(shutterButton_->centerXAnchor()),
      bottomStackView_->widthAnchor().constraintEqualToAnchor(padContainerView_->widthAnchor()),
      bottomStackView_->bottomAnchor().constraintLessThanOrEqualToAnchor(bottomAnchor()),
      processButton_->widthAnchor().constraintEqualToAnchor(bottomStackView_->widthAnchor()),
      processButton_->heightAnchor().constraintEqualToConstant(actionButtonHeight),
      cancelButton_->widthAnchor().constraintEqualToAnchor(bottomStackView_->widthAnchor()),
      cancelButton_->heightAnchor().constraintEqualToConstant(actionButtonHeight),
      imageStackView_->widthAnchor().constraintEqualToConstant(ImageStackView::Dimensions::imageSize),
      imageStackView_->heightAnchor().constraintEqualToConstant(ImageStackView::Dimensions::imageSize),
      cameraSettingsLabel_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      cameraSettingsLabel_->topAnchor().constraintEqualToAnchorConstant(safeAreaLayoutGuide().topAnchor(), defaultSpacing * 2),
  });
}

// Made on the first call and reused afterwards, so callers get the same recognizer that
// setupGestures attached to the preview. The cast holds because the handler belongs to a
// recognizer created as a UITapGestureRecognizer.
const std::shared_ptr<UITapGestureRecognizer>& CameraView::focusGestureRecognizer() {
  if (!focusGestureRecognizer_) {
    focusGestureRecognizer_ = std::make_shared<UITapGestureRecognizer>(weakTarget(), [this](UIGestureRecognizer& r) {
      focusGestureRecognizerHandler(static_cast<UITapGestureRecognizer&>(r));
    });
  }
  return focusGestureRecognizer_;
}

void CameraView::setupGestures() {
  auto target = weakTarget();
  // The inner handler copies the member pointer, since it runs long after this helper is gone. It
  // also holds a bare pointer to the view, so the weak target must be passed along with it.
  auto on = [&](const UIButtonPtr& button, void (CameraView::*action)()) {
    button->addTargetActionForControlEvents(target, [this, action](UIControl&) { (this->*action)(); },
                                            UIControlEventTouchUpInside);
  };
  on(shutterButton_, &CameraView::didTapTakePhoto);
  on(flashButton_, &CameraView::didTapFlash);
  on(autoCropButton_, &CameraView::didTapAutoCrop);
  on(batchModeButton_, &CameraView::didTapBatchMode);
  on(cancelButton_, &CameraView::didTapCancel);
  on(photoAlbumButton_, &CameraView::didTapPhotoAlbum);
  on(processButton_, &CameraView::didTapProcess);
  previewView_->addGestureRecognizer(focusGestureRecognizer());
  // On the tablet the tap goes on the stack view itself, because the container is not on screen
  // there. On the phone the container takes it.
  imageStackTapRecognizer_ = std::make_shared<UITapGestureRecognizer>(target, [this](UIGestureRecognizer&) {
    didTapImageStackView();
  });
  (isTablet() ? UIViewPtr(imageStackView_) : imageContainerView_)->addGestureRecognizer(imageStackTapRecognizer_);
}

// The views that rotateUI turns with the device. The shutter, its number label and the process
// button are not in the list and keep their orientation.
std::vector<UIViewPtr> CameraView::rotatableViews() const {
  return {flashButton_, autoCropButton_, batchModeButton_, cancelButton_, cameraSettingsLabel_, photoAlbumButton_,
          imageStackView_};
}

// Rebuilds the list of flash modes for a new output in the fixed order Off, On, Auto, whatever
// order the output reports. A null output is stored, but the list and the current mode stay as
// they were.
void CameraView::setPhotoOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) {
  photoOutput_ = output;
  if (!output) return;
  flashOptions_.clear();
  auto supported = output->supportedFlashModes();
  auto has = [&](AVCaptureFlashMode m) { return std::find(supported.begin(), supported.end(), m) != supported.end(); };
  // Off is offered only alongside another mode. An output that supports Off alone gives an empty
  // list, and didTapFlash then does nothing.
  if (has(AVCaptureFlashMode::Off) && supported.size() >= 2) flashOptions_.push_back(AVCaptureFlashMode::Off);
  if (has(AVCaptureFlashMode::On)) flashOptions_.push_back(AVCaptureFlashMode::On);
  if (has(AVCaptureFlashMode::Auto)) flashOptions_.push_back(AVCaptureFlashMode::Auto);
  auto stored = static_cast<AVCaptureFlashMode>(NSUserDefaults::standardUserDefaults()->integerForKey("flash"));
  // A saved mode is taken over only when this output offers it; otherwise the current mode is left
  // unchanged.
  if (std::find(flashOptions_.begin(), flashOptions_.end(), stored) != flashOptions_.end()) setCurrentFlash(stored);
}

// Keeps the stored mode and the button's icon, tint and visibility in step, so a change of mode
// should go through here. nullopt clears the mode but leaves the button as it looks.
void CameraView::setCurrentFlash(std::optional<AVCaptureFlashMode> mode) {
  currentFlash_ = mode;
  if (!mode) return;
  auto image = Images::flashIcon(static_cast<int>(*mode));
  flashButton_->setImageForState(image, UIControlStateNormal);
  flashButton_->setTintColor(*mode == AVCaptureFlashMode::On ? activeOr(cameraConfig_, CameraConfig::yellowColor())
                                                             : UIColor::whiteColor());
  // A mode without an icon hides the button instead of leaving an empty one to tap.
  flashButton_->setHidden(image == nullptr);
}

// Shrinks the preview to the height of the visible picture. The capture device's corner points (0,
// 0) and (1, 1) are converted to layer points, and their vertical distance is that height. The
// layer must already have a geometry for the conversion to give a useful answer.
void CameraView::setupPreview() {
  auto layer = previewView_->videoPreviewLayer();
  CGPoint top = AVCapturePreviewGeometry::pointForCaptureDevicePointOfInterest(*layer, {0, 0});
  CGPoint bottom = AVCapturePreviewGeometry::pointForCaptureDevicePointOfInterest(*layer, {1, 1});
  CGFloat height = bottom.y - top.y;
  // Written as a negation so that NaN is rejected along with zero and negative heights; a plain
  // "height <= 0" would let NaN through.
  if (!(height > 0)) return;
  previewView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Constraints of an earlier call go first, or two different fixed heights would be active
  // together. On the first call the list is empty.
  NSLayoutConstraint::deactivateConstraints(previewConstraints_);
  previewConstraints_ = {
      previewView_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      previewView_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
      previewView_->widthAnchor().constraintEqualToAnchor(widthAnchor()),
      previewView_->heightAnchor().constraintEqualToConstant(height),
  };
  NSLayoutConstraint::activateConstraints(previewConstraints_);
  // The tap-to-focus conversion depends on the preview's frame: apply these constraints.
  CGRect b = bounds();
  // With bounds 844 high from y 0 and a picture height of 520, y becomes 422 - 260 = 162, the same
  // centred place the constraints describe.
  previewView_->setFrame(CGRectMake(b.origin.x, CGRectGetMidY(b) - height / 2, b.size.width, height));
}

void CameraView::rotateUI(AVCaptureVideoOrientation orientation) {
  // An orientation not listed below leaves this at zero, which turns the views upright.
  double target = 0;
  switch (orientation) {
    case AVCaptureVideoOrientation::Portrait: target = 0; break;
    case AVCaptureVideoOrientation::PortraitUpsideDown: target = M_PI; break;
    case AVCaptureVideoOrientation::LandscapeRight: target = -M_PI / 2; break;
    case AVCaptureVideoOrientation::LandscapeLeft: target = M_PI / 2; break;
  }
  auto views = rotatableViews();
  // The block captures local variables by reference. That works because UIKit runs an animations
  // block before the call returns.
  UIView::animateWithDurationAnimations(0.4, [&] {
    for (const auto& v : views) {
      CGAffineTransform t = v->transform();
      // For a rotation by an angle, a is its cosine and b its sine, so atan2 recovers the angle in
      // effect now.
      double current = std::atan2(t.b, t.a);
      // Rotating by the difference makes the result absolute, so repeated calls do not add up.
      // From pi/2 to a target of -pi/2 the step is -pi, and the view ends at -pi/2.
      v->setTransform(CGAffineTransformRotate(t, target - current));
    }
  });
}

// Shows the blur-only panel. The flash, auto-crop and shutter buttons are disabled, and
// hideCameraUnavailable must be called to enable them again; the cancel and album buttons keep
// working.
void CameraView::showCameraUnavailable() {
  flashButton_->setEnabled(false);
  autoCropButton_->setEnabled(false);
  shutterButton_->setEnabled(false);
  // The earlier panel is taken out first, so repeated calls do not pile panels up.
  if (cameraUnavailableView_) cameraUnavailableView_->removeFromSuperview();
  cameraUnavailableView_.reset();
  auto panel = std::make_shared<CameraUnavailableView>();
  panel->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Inserted directly above the preview, so the blur covers the picture but lies beneath the
  // controls.
  insertSubviewAboveSubview(panel, previewView_.get());
  NSLayoutConstraint::activateConstraints({
      panel->widthAnchor().constraintEqualToAnchor(widthAnchor()),
      panel->heightAnchor().constraintEqualToAnchor(heightAnchor()),
      panel->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      panel->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
  });
  // Gives the panel its full size at once, without waiting for the next layout pass.
  panel->setFrame(bounds());
  cameraUnavailableView_ = panel;
}

// Same steps as the blur-only version, but this panel carries a text and perhaps a button, so it
// is added above all existing subviews, where the controls do not cover it.
void CameraView::showCameraUnavailable(const std::string& reason, bool showActionButton,
                                       std::optional<std::string> buttonTitle, std::function<void()> action) {
  flashButton_->setEnabled(false);
  autoCropButton_->setEnabled(false);
  shutterButton_->setEnabled(false);
  if (cameraUnavailableView_) cameraUnavailableView_->removeFromSuperview();
  cameraUnavailableView_.reset();
  auto panel = std::make_shared<CameraUnavailableView>(reason, showActionButton, std::move(buttonTitle),
                                                       [action] {
                                                         // The wrapper itself is not empty, so the panel's
                                                         // own check passes every time; an empty action has
                                                         // to be caught here.
                                                         if (action) action();
                                                       });
  addSubview(panel);
  NSLayoutConstraint::activateConstraints({
      panel->widthAnchor().constraintLessThanOrEqualToAnchor(widthAnchor()),
      panel->heightAnchor().constraintLessThanOrEqualToAnchor(heightAnchor()),
      panel->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      panel->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
  });
  panel->setFrame(bounds());
  cameraUnavailableView_ = panel;
}

// Undoes either form of showCameraUnavailable. It can be called with no panel showing; the buttons
// are enabled all the same.
void CameraView::hideCameraUnavailable() {
  flashButton_->setEnabled(true);
  autoCropButton_->setEnabled(true);
  shutterButton_->setEnabled(true);
  if (cameraUnavailableView_) cameraUnavailableView_->removeFromSuperview();
  cameraUnavailableView_.reset();
}

// The tap is read in the recognizer's own view, the preview, and converted to the device's 0 to 1
// coordinates.
void CameraView::focusGestureRecognizerHandler(UITapGestureRecognizer& recognizer) {
  CGPoint location = recognizer.locationInView(recognizer.view());
  CGPoint device = AVCapturePreviewGeometry::captureDevicePointOfInterestForPoint(*previewView_->videoPreviewLayer(), location);
  // Taps on the bands around the picture convert to values outside the range and are ignored. The
  // lower bound is exclusive: 0 is rejected, 1 is accepted.
  if (device.x > 0 && device.x <= 1 && device.y > 0 && device.y <= 1) focusToDevicePointGestureRecognizer(device, recognizer);
}

// Tells the delegate where to focus, then plays the indicator. The indicator appears even when
// there is no delegate.
void CameraView::focusToDevicePointGestureRecognizer(CGPoint devicePoint, UITapGestureRecognizer& recognizer) {
  if (auto d = liveDelegate()) d->didTapFocus(devicePoint);
  // Stops the fade of a previous tap, which would otherwise go on while the indicator is shown at
  // its new place.
  focusImageView_->layer()->removeAllAnimations();
  // The indicator is a subview of the preview, so its centre has to be in the preview's
  // coordinates.
  focusImageView_->setCenter(recognizer.locationInView(previewView_.get()));
  focusImageView_->setAlpha(1);
  // The 70-point indicator starts at 140 points and shrinks back to 70 within 0.15 seconds.
  focusImageView_->setTransform(CGAffineTransformMakeScale(2, 2));
  auto indicator = focusImageView_;
  UIView::animateWithDurationAnimations(0.15, [indicator] { indicator->setTransform(CGAffineTransformIdentity); });
  // The first number is the duration and the second the delay: the indicator stays for one second,
  // fades during the next and is gone two seconds after the tap.
  UIView::animateWithDurationDelayOptionsAnimationsCompletion(
      1.0, 1.0, UIViewAnimationOptionNone, [indicator] { indicator->setAlpha(0); }, nullptr);
}

void CameraView::didTapTakePhoto() {
  // Until a flash mode has been set, the picture is requested with the flash off.
  if (auto d = liveDelegate()) d->didTapTakePhoto(currentFlash_.value_or(AVCaptureFlashMode::Off));
}

void CameraView::didTapPhotoAlbum() {
  if (auto d = liveDelegate()) d->didTapPhotoAlbum(photoAlbumButton_.get(), batchModeButton_->isSelected());
}

void CameraView::didTapImageStackView() {
  if (auto d = liveDelegate()) d->didTapImageStack();
}

void CameraView::didTapProcess() {
  if (auto d = liveDelegate()) d->didTapProcess();
}

void CameraView::didTapCancel() {
  if (auto d = liveDelegate()) d->didTapCancel();
}

void CameraView::didTapFlash() {
  // The check for an empty list also protects the remainder below from a division by zero.
  if (!currentFlash_ || flashOptions_.empty()) return;
  // Steps through the modes this camera offers, in their order, wrapping at the end.
  auto it = std::find(flashOptions_.begin(), flashOptions_.end(), *currentFlash_);
  // With Off, On, Auto and Auto current, (2 + 1) % 3 = 0 leads back to Off. A current mode that is
  // not in the list starts again at the first entry.
  size_t next = it == flashOptions_.end() ? 0 : (size_t(it - flashOptions_.begin()) + 1) % flashOptions_.size();
  setCurrentFlash(flashOptions_[next]);
  // Must follow setCurrentFlash, because the toast takes its text from currentFlash_.
  cameraSettingsChanged(CameraSetting::flash);
}

void CameraView::didTapAutoCrop() {
  // The flag is flipped first: the tint, the saved value and the delegate's argument are all taken
  // from it.
  autoCropButton_->setSelected(!autoCropButton_->isSelected());
  setSwitchTint(*autoCropButton_);
  cameraSettingsChanged(CameraSetting::autoCrop);
  bool on = autoCropButton_->isSelected();
  NSUserDefaults::standardUserDefaults()->setBoolForKey(on, "autoCrop");
  if (auto d = liveDelegate()) d->didTapAutoCrop(on);
}

// Asks the delegate before switching. The delegate gets the state before the change and a
// completion; the mode changes only when that completion is called with true. Without a delegate
// the tap has no effect.
void CameraView::didTapBatchMode() {
  auto d = liveDelegate();
  if (!d) return;
  std::weak_ptr<const void> alive = weakTarget();
  CameraView* view = this;
  d->didTapBatchMode(batchModeButton_->isSelected(), [alive, view](bool confirmed) {
    // The answer may come after the view is gone, for instance once a question on screen has been
    // dismissed. The bare view pointer is used only after this lock succeeds.
    auto keep = alive.lock();
    if (!confirmed || !keep) return;
    // Flips the state as it is at the time of the answer, so calling the completion twice with
    // true would switch the mode back.
    view->batchModeButton_->setSelected(!view->batchModeButton_->isSelected());
    view->setSwitchTint(*view->batchModeButton_);
    view->cameraSettingsChanged(CameraSetting::batchMode);
    bool on = view->batchModeButton_->isSelected();
    view->photoAlbumButton_->setImageForState(Images::photoIcon(on), UIControlStateNormal);
    // Saved only after confirmation, so a declined switch leaves the stored mode alone; the
    // constructor reads this key.
    NSUserDefaults::standardUserDefaults()->setBoolForKey(on, "batchMode");
  });
}

// Shows a toast for the setting that has just changed. The text and colour come from the current
// state, so callers update that state first. On states use the active colour as background, the
// others white.
void CameraView::cameraSettingsChanged(CameraSetting setting) {
  std::string text;
  UIColor background = UIColor::whiteColor();
  UIColor active = activeOr(cameraConfig_, CameraConfig::yellowColor());
  switch (setting) {
    case CameraSetting::flash:
      // With no flash mode there is nothing to report, and a toast already showing is left
      // untouched.
      if (!currentFlash_) return;
      switch (*currentFlash_) {
        case AVCaptureFlashMode::Off: text = Strings::flashOff(); break;
        case AVCaptureFlashMode::On: text = Strings::flashOn(), background = active; break;
        case AVCaptureFlashMode::Auto: text = Strings::flashAuto(); break;
        default: text = Strings::flashSet(); break;
      }
      break;
    case CameraSetting::autoCrop:
      if (isAutoCropEnabled()) text = Strings::autoCropOn(), background = active;
      else text = Strings::autoCropOff();
      break;
    case CameraSetting::batchMode:
      if (isBatchModeEnabled()) text = Strings::batchModeOn(), background = active;
      else text = Strings::batchModeOff();
      break;
  }
  auto label = cameraSettingsLabel_;
  // Ends the fade of a toast still on screen, so the new text starts fully visible.
  label->layer()->removeAllAnimations();
  label->setText(text);
  label->setBackgroundColor(background);
  label->setAlpha(1);
  label->setHidden(false);
  auto fade = CABasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(1.0);
  fade->setToValue(0.0);
  fade->setBeginTime(2.0);
  fade->setDuration(1.0);
  label->layer()->addAnimationForKey(fade, kToastFadeKey);
  // Each toast gets its own number, which the delayed block compares with the latest. With toasts
  // at 0 and 2 seconds, the block at 3 seconds finds 2 instead of its own 1 and returns; the one
  // at 5 seconds hides the label.
  unsigned long generation = ++toastGeneration_;
  std::weak_ptr<const void> alive = weakTarget();
  CameraView* view = this;
  // The fade ends three seconds from now; a newer toast takes over before that.
  DispatchQueue::main()->asyncAfter(3.0, [alive, view, generation] {
    auto keep = alive.lock();
    if (!keep || view->toastGeneration_ != generation) return;
    // An animation does not change the layer's own opacity, so the label would show again once the
    // fade is removed. Alpha and the hidden flag are therefore set by hand.
    view->cameraSettingsLabel_->setAlpha(0);
    view->cameraSettingsLabel_->setHidden(true);
  });
}

// Switches between the album button and the batch controls, which are not shown together. The
// batch controls need both a picture and batch mode: three pictures with batch mode off still show
// the album button.
void CameraView::imageStackCountChanged(int count) {
  bool show = count > 0 && batchModeButton_->isSelected();
  for (const UIViewPtr& v : std::vector<UIViewPtr>{imageContainerView_, imageStackView_, processButton_, numberLabel_})
    v->setHidden(!show);
  photoAlbumButton_->setHidden(show);
  // Updated even while the label is hidden, so it holds the right number when it next appears.
  numberLabel_->setText(std::to_string(count));
  if (isTablet()) {
    if (!show) {
      bottomStackView_->setCustomSpacingAfterView(defaultSpacing * 2, photoAlbumButton_.get());
    } else {
      // With the album button hidden, the double gap is set after the image stack, the item now
      // shown above the process button.
      bottomStackView_->setCustomSpacingAfterView(bottomStackView_->spacing(), photoAlbumButton_.get());
      bottomStackView_->setCustomSpacingAfterView(defaultSpacing * 2, imageStackView_.get());
    }
  }
}
