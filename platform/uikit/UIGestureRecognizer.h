// platform/uikit/UIGestureRecognizer.h — gesture recognisers attached to views, with
// target-action, state and location. There are no touches: tests and the command line drive
// them with the simulate… calls of each kind, which pass through the same checks a touch would
// (enabled, attached to an interactive visible view, the delegate's should-begin).
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UITargetAction.h"
#include "platform/uikit/UIView.h"

class UIGestureRecognizer;

enum UIGestureRecognizerState : int {
  UIGestureRecognizerStatePossible = 0,
  UIGestureRecognizerStateBegan = 1,
  UIGestureRecognizerStateChanged = 2,
  UIGestureRecognizerStateEnded = 3,
  UIGestureRecognizerStateCancelled = 4,
  UIGestureRecognizerStateFailed = 5,
  UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// Optional methods.
class UIGestureRecognizerDelegate {
 public:
  virtual ~UIGestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) { (void)recognizer; return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& a,
                                                                                   UIGestureRecognizer& b) {
    (void)a, (void)b;
    return false;
  }
};

class UIGestureRecognizer : public NSObject, public std::enable_shared_from_this<UIGestureRecognizer> {
 public:
  using Action = UITargetAction<UIGestureRecognizer>::Action;
  UIGestureRecognizer() = default;
  UIGestureRecognizer(std::weak_ptr<const void> target, Action action);
  ~UIGestureRecognizer() override = default;

  void addTargetAction(std::weak_ptr<const void> target, Action action);
  void addAction(Action action);
  void removeAllActions() { actions_.clear(); }

  UIGestureRecognizerState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  // Disabling cancels a gesture in progress.
  void setEnabled(bool e);
  // The view the recogniser is attached to (nullptr when none).
  UIView* view() const { return view_; }
  std::weak_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
  // `other` must fail before this one may recognise; kept weakly.
  void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) { mustFail_.push_back(other); }
  // The gesture's location in `view`'s coordinates (nullptr: the window's).
  CGPoint locationInView(const UIView* view) const;
  size_t numberOfTouches() const { return touches_; }

 protected:
  friend class UIView;
  // Whether a simulated gesture may start: enabled, attached to a visible interactive view in
  // its tree, and the delegate agrees.
  bool canBegin();
  // Enters `state` at `location` (the attached view's coordinates) and sends the actions.
  void transition(UIGestureRecognizerState state, CGPoint location, size_t touches);
  // Back to Possible after a gesture ended, failed or was cancelled.
  void reset() { state_ = UIGestureRecognizerStatePossible; }

 private:
  std::vector<UITargetAction<UIGestureRecognizer>> actions_;
  UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
  bool enabled_ = true;
  UIView* view_ = nullptr;  // cleared by the view
  std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
  bool cancelsTouchesInView_ = true;
  std::vector<std::weak_ptr<UIGestureRecognizer>> mustFail_;
  CGPoint location_ = CGPointZero;  // in the attached view's coordinates
  size_t touches_ = 0;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  size_t numberOfTapsRequired() const { return taps_; }
  void setNumberOfTapsRequired(size_t n) { taps_ = n; }
  size_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(size_t n) { touchesRequired_ = n; }
  // A tap at `point` (attached view's coordinates): recognised (actions run with state Ended)
  // when the recogniser can begin and the point is inside the view. Returns whether recognised.
  bool simulateTapAtPoint(CGPoint point);

 private:
  size_t taps_ = 1;
  size_t touchesRequired_ = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double s) { minimumPressDuration_ = s; }
  CGFloat allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(CGFloat v) { allowableMovement_ = v; }
  // A press held at `point`: Began, then Changed at each of `moves` (a move farther than the
  // allowable movement before it began does not count here: the press has already begun), then
  // Ended at the last point. Returns whether it began.
  bool simulateLongPressAtPoint(CGPoint point, const std::vector<CGPoint>& moves = {});
  // The parts of a press, for tests that interleave other work: begin, move, end, cancel.
  bool simulateBeginAtPoint(CGPoint point);
  void simulateMoveToPoint(CGPoint point);
  void simulateEndAtPoint(CGPoint point);
  void simulateCancel();

 private:
  double minimumPressDuration_ = 0.5;
  CGFloat allowableMovement_ = 10;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // The movement since the pan began (or since the last setTranslationInView) in `view`'s
  // coordinate scale.
  CGPoint translationInView(const UIView* view) const;
  void setTranslationInView(CGPoint translation, const UIView* view);
  // Points per second of the last step (the steps of a simulated pan are 1/60 s apart).
  CGPoint velocityInView(const UIView* view) const;
  size_t minimumNumberOfTouches() const { return minTouches_; }
  void setMinimumNumberOfTouches(size_t n) { minTouches_ = n; }
  size_t maximumNumberOfTouches() const { return maxTouches_; }
  void setMaximumNumberOfTouches(size_t n) { maxTouches_ = n; }
  // A drag through `points` (attached view's coordinates): Began at the first, Changed at each
  // following, Ended at the last. Needs at least two points. Returns whether it began.
  bool simulatePanThroughPoints(const std::vector<CGPoint>& points);

 private:
  CGPoint start_ = CGPointZero;
  CGPoint last_ = CGPointZero;
  CGPoint velocity_ = CGPointZero;
  size_t minTouches_ = 1;
  size_t maxTouches_ = 100000;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  CGFloat scale() const { return scale_; }
  void setScale(CGFloat s) { scale_ = s; }
  CGFloat velocity() const { return velocity_; }
  // A pinch centred at `point` through `scales` (relative to the start): Began at the first,
  // Changed at each following, Ended at the last. Returns whether it began.
  bool simulatePinchAtPointThroughScales(CGPoint point, const std::vector<CGFloat>& scales);

 private:
  CGFloat scale_ = 1;
  CGFloat velocity_ = 0;
};
