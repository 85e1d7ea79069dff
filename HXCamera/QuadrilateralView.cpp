// HXCamera/QuadrilateralView.cpp — see QuadrilateralView.h.
#include "HXCamera/QuadrilateralView.h"

#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIColor+System.h"

// Shows one outline through a shape layer that sits in a clear, edge-pinned subview. A new outline
// is stored and then drawn, so that setting the editable flag or a change of size can redraw it
// from the stored copy. Clearing drops both the copy and the path, after which those redraws do
// nothing until another outline is set.
QuadrilateralView::QuadrilateralView(CGRect frame)
    : UIView(frame), quadLayer_(CAShapeLayer::layer()), quadView_(std::make_shared<UIView>(CGRectZero)) {
  quadLayer_->setStrokeColor(UIColor_System::systemOrangeColor());
  quadLayer_->setLineWidth(2.0);
  quadLayer_->setOpacity(1.0);
  quadLayer_->setHidden(true);
  quadView_->setBackgroundColor(UIColor::clearColor());
  quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  // The subview has to be in the hierarchy before its constraints are activated, because they need
  // a common ancestor.
  addSubview(quadView_);
  NSLayoutConstraint::activateConstraints({
      quadView_->topAnchor().constraintEqualToAnchor(topAnchor()),
      quadView_->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      quadView_->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
      quadView_->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
  });
  quadView_->layer()->addSublayer(quadLayer_);
}

void QuadrilateralView::setQuad(const Quadrilateral& quad, bool animated) {
  quad_ = quad;
  drawQuad(quad, animated);
}

void QuadrilateralView::drawQuad(const Quadrilateral& quad, bool animated) {
  UIBezierPath path;
  path.moveToPoint(quad.topLeft);
  path.addLineToPoint(quad.topRight);
  path.addLineToPoint(quad.bottomRight);
  path.addLineToPoint(quad.bottomLeft);
  path.closePath();
  if (animated) {
    // No explicit values: the glide runs from the path shown to the one set below.
    auto glide = CABasicAnimation::animationWithKeyPath("path");
    glide->setDuration(0.2);
    quadLayer_->addAnimationForKey(glide, "path");
  }
  quadLayer_->setPath(path);
  quadLayer_->setHidden(false);
}

void QuadrilateralView::clearQuad() {
  quad_.reset();
  quadLayer_->setPath(std::nullopt);
  quadLayer_->setHidden(true);
}

void QuadrilateralView::setEditable(bool editable) {
  editable_ = editable;
  quadLayer_->setFillColor(std::nullopt);
  if (quad_) drawQuad(*quad_, false);
}

void QuadrilateralView::layoutSubviews() {
  UIView::layoutSubviews();
  CGRect b = bounds();
  CGRect f = quadLayer_->frame();
  // Layout passes that leave the bounds alone end here, so they neither resize the layer nor
  // redraw the path.
  if (f.origin.x == b.origin.x && f.origin.y == b.origin.y && f.size.width == b.size.width && f.size.height == b.size.height) return;
  quadLayer_->setFrame(b);
  // The corners are drawn again exactly as stored, not scaled to the new bounds.
  if (quad_) drawQuad(*quad_, false);
}
