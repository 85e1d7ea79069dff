// HXCamera/QuadrilateralView.h — draws the outline of the page that live detection found, over
// the camera picture. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "HXCamera/Quadrilateral.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIView.h"

class QuadrilateralView : public UIView {
 public:
  // An overlay with no outline shown (the controller makes it with a zero frame).
  explicit QuadrilateralView(CGRect frame = CGRectZero);

  // The outline layer: system orange, 2 points wide, hidden until an outline is drawn.
  const std::shared_ptr<CAShapeLayer>& quadLayer() const { return quadLayer_; }
  // The clear view pinned to the overlay's edges that holds quadLayer().
  const UIViewPtr& quadView() const { return quadView_; }
  // The outline shown, in the overlay's points (origin top left); nullopt when none.
  const std::optional<Quadrilateral>& quad() const { return quad_; }

  // Stores `quad` and draws it; animated, the outline glides from the path shown to the new one
  // over 0.2 s (a later call replaces a running glide).
  void setQuad(const Quadrilateral& quad, bool animated);
  // Forgets the outline, removes its path and hides the layer, without animation.
  void clearQuad();

  bool editable() const { return editable_; }
  // Either value clears the outline's fill and redraws a stored outline without animation.
  void setEditable(bool editable);

  // Keeps the outline layer as large as the overlay; a changed size redraws a stored outline.
  void layoutSubviews() override;

 private:
  void drawQuad(const Quadrilateral& quad, bool animated);

  std::shared_ptr<CAShapeLayer> quadLayer_;
  UIViewPtr quadView_;
  std::optional<Quadrilateral> quad_;
  bool editable_ = false;
};
