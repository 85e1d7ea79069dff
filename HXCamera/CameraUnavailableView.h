// HXCamera/CameraUnavailableView.h — the panel that covers the camera picture while the camera
// cannot be used: a dark blur alone, or the camera icon, the reason and an optional button.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStackView.h"
#include "platform/uikit/UIVisualEffectView.h"

class CameraUnavailableView;
using CameraUnavailableViewPtr = std::shared_ptr<CameraUnavailableView>;

class CameraUnavailableView : public UIView {
 public:
  // A panel that is only a dark blur.
  CameraUnavailableView();
  // The camera icon, `reason` and, when `showActionButton`, a button titled `buttonTitle` (no
  // title when nullopt) that runs `actionBlock`.
  CameraUnavailableView(const std::string& reason, bool showActionButton, std::optional<std::string> buttonTitle,
                        std::function<void()> actionBlock);
  // Archives are not supported: stops the program.
  [[noreturn]] static void initWithCoder();

  const UILabelPtr& unavailableLabel() const { return unavailableLabel_; }
  const UIImageViewPtr& unavailableImageView() const { return unavailableImageView_; }
  const UIButtonPtr& actionButton() const { return actionButton_; }
  const UIStackViewPtr& containerStackView() const { return containerStackView_; }
  const std::function<void()>& actionBlock() const { return actionBlock_; }
  void setActionBlock(std::function<void()> block) { actionBlock_ = std::move(block); }
  // The blur of the plain panel (nullptr for the panel with a reason).
  const std::shared_ptr<UIVisualEffectView>& blurView() const { return blurView_; }

  virtual void addBlurView();
  // Runs the action block when there is one.
  virtual void didTapActionButton();

 private:
  void makeControls();
  UILabelPtr unavailableLabel_;
  UIImageViewPtr unavailableImageView_;
  UIButtonPtr actionButton_;
  UIStackViewPtr containerStackView_;
  std::function<void()> actionBlock_;
  std::shared_ptr<UIVisualEffectView> blurView_;
};
