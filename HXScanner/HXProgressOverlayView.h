// HXScanner/HXProgressOverlayView.h — the overlay the scanner's screens show while they work: a
// dimmed panel with a spinner and one line of text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class HXProgressOverlayView;
using HXProgressOverlayViewPtr = std::shared_ptr<HXProgressOverlayView>;

// Main queue only.
class HXProgressOverlayView : public UIView {
 public:
  explicit HXProgressOverlayView(CGRect frame = CGRectZero);

  // A new overlay filling `view`, added on top of it with `text` (label font "OpenSans-Semibold"
  // of size 14, falling back to the system font when the font is not installed).
  static HXProgressOverlayViewPtr showOverlayAddedToViewWithText(UIView& view, const std::string& text, bool animated);

  const std::string& text() const { return label_->text(); }
  void setText(const std::string& text);
  // Stops the spinner and removes the overlay from its superview.
  void hideAnimated(bool animated);
  const UILabelPtr& label() const { return label_; }
  // The determinate ring: progress 0…1 shown in place of the spinner once set; nullopt while
  // the overlay is indeterminate (the default).
  std::optional<double> progress() const { return progress_; }
  void setProgress(double progress);
  // Hides the overlay (animated) after `delay` seconds on the main queue.
  void hideAnimatedAfterDelay(bool animated, double delay);

  void layoutSubviews() override;

 private:
  UILabelPtr label_;
  UIActivityIndicatorViewPtr spinner_;
  UIViewPtr panel_;
  std::optional<double> progress_;
};
