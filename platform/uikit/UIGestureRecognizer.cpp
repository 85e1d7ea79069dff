/*
 * Runs gestures without real touches: a simulate call checks canBegin, then drives the recogniser
 * through its states with transition and returns it to Possible with reset. Transition stores
 * state, location and touch count before running the actions, so handlers read current values from
 * the recogniser. Subclasses update their own translation, scale or velocity before calling it,
 * for the same reason. A long press can also be driven piece by piece, with its state carrying the
 * progress between calls.
 */
#include "platform/uikit/UIGestureRecognizer.h"

UIGestureRecognizer::UIGestureRecognizer(std::weak_ptr<const void> target, Action action) {
  addTargetAction(std::move(target), std::move(action));
}

void UIGestureRecognizer::addTargetAction(std::weak_ptr<const void> target, Action action) {
  if (action) actions_.push_back(UITargetAction<UIGestureRecognizer>::withTarget(std::move(target), std::move(action)));
}

void UIGestureRecognizer::addAction(Action action) {
  if (action) actions_.push_back(UITargetAction<UIGestureRecognizer>::withoutTarget(std::move(action)));
}

void UIGestureRecognizer::setEnabled(bool e) {
  enabled_ = e;
  // Only a gesture in progress has anything to cancel; in other states the actions stay silent.
  if (!e && (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)) {
    transition(UIGestureRecognizerStateCancelled, location_, touches_);
    reset();
  }
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  if (!view_) return location_;
  return view_->convertPointToView(location_, view);
}

bool UIGestureRecognizer::canBegin() {
  if (!enabled_ || !view_) return false;
  // A hidden, non-interactive or nearly transparent ancestor blocks the gesture just as the view
  // itself would.
  for (UIView* v = view_; v; v = v->superviewRaw())
    if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
  for (auto& other : mustFail_) {
    auto o = other.lock();
    // A recogniser that is merely Possible does not block this one, and one that has been
    // destroyed is ignored.
    if (o && (o->state_ == UIGestureRecognizerStateBegan || o->state_ == UIGestureRecognizerStateChanged ||
              o->state_ == UIGestureRecognizerStateEnded))
      return false;
  }
  // Asked last, so the delegate is consulted only about a gesture that passed the other checks.
  if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
  return true;
}

void UIGestureRecognizer::transition(UIGestureRecognizerState state, CGPoint location, size_t touches) {
  // An action may drop the last outside reference to this recogniser. It must be owned by a
  // shared_ptr, or shared_from_this throws.
  auto keep = shared_from_this();
  state_ = state;
  location_ = location;
  touches_ = touches;
  // Iterates over a copy because an action may add or remove actions, which would invalidate the
  // loop.
  auto actions = actions_;
  for (auto& a : actions) a.invoke(*this);
}

bool UITapGestureRecognizer::simulateTapAtPoint(CGPoint point) {
  // canBegin goes first because it rejects a missing view before view() is dereferenced.
  if (!canBegin() || !view()->pointInside(point)) return false;
  transition(UIGestureRecognizerStateEnded, point, numberOfTouchesRequired());
  reset();
  return true;
}

bool UILongPressGestureRecognizer::simulateBeginAtPoint(CGPoint point) {
  // Requiring Possible keeps a second press from starting while one is held.
  if (state() != UIGestureRecognizerStatePossible || !canBegin() || !view()->pointInside(point)) return false;
  transition(UIGestureRecognizerStateBegan, point, 1);
  return true;
}

void UILongPressGestureRecognizer::simulateMoveToPoint(CGPoint point) {
  if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
    transition(UIGestureRecognizerStateChanged, point, 1);
}

void UILongPressGestureRecognizer::simulateEndAtPoint(CGPoint point) {
  if (state() != UIGestureRecognizerStateBegan && state() != UIGestureRecognizerStateChanged) return;
  transition(UIGestureRecognizerStateEnded, point, 0);
  reset();
}

void UILongPressGestureRecognizer::simulateCancel() {
  if (state() != UIGestureRecognizerStateBegan && state() != UIGestureRecognizerStateChanged) return;
  transition(UIGestureRecognizerStateCancelled, locationInView(view()), 0);
  reset();
}

bool UILongPressGestureRecognizer::simulateLongPressAtPoint(CGPoint point, const std::vector<CGPoint>& moves) {
  if (!simulateBeginAtPoint(point)) return false;
  CGPoint last = point;
  for (auto& m : moves) {
    // If an action disables the recogniser midway, the state falls back to Possible, so the
    // remaining moves and the end do nothing.
    simulateMoveToPoint(m);
    last = m;
  }
  simulateEndAtPoint(last);
  return true;
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
  CGPoint t{last_.x - start_.x, last_.y - start_.y};
  if (!view || !this->view()) return t;
  // The translation is a vector: convert both ends and subtract.
  CGPoint a = this->view()->convertPointToView(start_, view), b = this->view()->convertPointToView(last_, view);
  // Subtracting cancels the offset between the views: with start (10,10), last (30,15) and an
  // offset of 100, (130,115) minus (110,110) is still (20,5).
  return {b.x - a.x, b.y - a.y};
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, const UIView* view) {
  (void)view;
  // Shifts the start so that later movement adds to the given value: with last at (30,15) and a
  // zero translation, a move to (34,15) then reads (4,0).
  start_ = {last_.x - translation.x, last_.y - translation.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
  (void)view;
  return velocity_;
}

bool UIPanGestureRecognizer::simulatePanThroughPoints(const std::vector<CGPoint>& points) {
  if (points.size() < 2 || !canBegin()) return false;
  start_ = last_ = points[0];
  velocity_ = CGPointZero;
  // Began is reported after the first movement, as the platform does.
  last_ = points[1];
  // Steps count as 1/60 s, so moving 5 points gives 300 points per second. The start stays at
  // points[0], so Began already reports a translation of 5.
  velocity_ = {(points[1].x - points[0].x) * 60, (points[1].y - points[0].y) * 60};
  transition(UIGestureRecognizerStateBegan, points[1], 1);
  for (size_t i = 2; i < points.size(); ++i) {
    // Must be computed before last_ is overwritten, as it needs the previous point.
    velocity_ = {(points[i].x - last_.x) * 60, (points[i].y - last_.y) * 60};
    last_ = points[i];
    transition(UIGestureRecognizerStateChanged, points[i], 1);
  }
  transition(UIGestureRecognizerStateEnded, last_, 0);
  reset();
  return true;
}

bool UIPinchGestureRecognizer::simulatePinchAtPointThroughScales(CGPoint point, const std::vector<CGFloat>& scales) {
  if (scales.empty() || !canBegin()) return false;
  CGFloat previous = 1;
  for (size_t i = 0; i < scales.size(); ++i) {
    // Measured from a local previous scale that begins at 1, so an action calling setScale does
    // not distort it: scales 1.5 and 2 both give 30 per second.
    velocity_ = (scales[i] - previous) * 60;
    previous = scales[i];
    scale_ = scales[i];
    transition(i == 0 ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateChanged, point, 2);
  }
  transition(UIGestureRecognizerStateEnded, point, 0);
  reset();
  return true;
}
