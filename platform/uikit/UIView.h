// platform/uikit/UIView.h — a view: geometry (frame derived from bounds, centre and transform as
// the platform does), look, the view tree, coordinate conversion, layout passes, hit testing,
// first responder, constraints as data, gesture recognisers and block animations.
//
// Ownership: a view owns its subviews; its superview is a back reference that the superview
// clears when it lets the view go or is destroyed, so views may be assembled inside
// constructors. Views are held as std::shared_ptr; sharedAs<T>() works once construction is done.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSLayoutAnchor.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UILayoutGuide.h"
#include "platform/uikit/UIResponder.h"

class UIView;
class UIWindow;
class UIViewController;
class UIGestureRecognizer;
using UIViewPtr = std::shared_ptr<UIView>;
using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

enum UIViewContentMode : int {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
  UIViewContentModeRedraw = 3,
  UIViewContentModeCenter = 4,
  UIViewContentModeTop = 5,
  UIViewContentModeBottom = 6,
  UIViewContentModeLeft = 7,
  UIViewContentModeRight = 8,
  UIViewContentModeTopLeft = 9,
  UIViewContentModeTopRight = 10,
  UIViewContentModeBottomLeft = 11,
  UIViewContentModeBottomRight = 12,
};

enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};
inline UIViewAutoresizing operator|(UIViewAutoresizing a, UIViewAutoresizing b) {
  return UIViewAutoresizing(unsigned(a) | unsigned(b));
}

enum UIViewAnimationOptions : unsigned long {
  UIViewAnimationOptionNone = 0,
  UIViewAnimationOptionLayoutSubviews = 1 << 0,
  UIViewAnimationOptionAllowUserInteraction = 1 << 1,
  UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
  UIViewAnimationOptionRepeat = 1 << 3,
  UIViewAnimationOptionAutoreverse = 1 << 4,
  UIViewAnimationOptionCurveEaseInOut = 0 << 16,
  UIViewAnimationOptionCurveEaseIn = 1 << 16,
  UIViewAnimationOptionCurveEaseOut = 2 << 16,
  UIViewAnimationOptionCurveLinear = 3 << 16,
  UIViewAnimationOptionTransitionNone = 0 << 20,
  UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
  UIViewAnimationOptionTransitionFlipFromRight = 2 << 20,
  UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};
inline UIViewAnimationOptions operator|(UIViewAnimationOptions a, UIViewAnimationOptions b) {
  return UIViewAnimationOptions((unsigned long)a | (unsigned long)b);
}

// One entry of the animation log: what a block animation, transition or layer animation asked
// for. Block animations apply their changes at once; the log is how a test sees them.
struct UIViewAnimationRecord {
  enum class Kind { Block, Spring, Transition, Layer };
  Kind kind = Kind::Block;
  double duration = 0;
  double delay = 0;
  UIViewAnimationOptions options = UIViewAnimationOptionNone;
  double dampingRatio = 0;     // spring animations
  double initialVelocity = 0;  // spring animations
  std::string key;             // layer animations: the key; transitions: empty
  std::string keyPath;         // layer basic animations: the animated property
  const void* object = nullptr;  // the view of a transition, the layer of a layer animation
};

class UIView : public UIResponder {
 public:
  UIView() : UIView(CGRectZero) {}
  explicit UIView(CGRect frame);
  ~UIView() override;

  // --- Geometry. frame = bounding box of (bounds size around centre) under the transform.
  CGRect frame() const;
  // Sets the centre to the rectangle's middle and, when the transform is the identity, the
  // bounds size to its size (with another transform only the centre moves, as the size would
  // be ambiguous).
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  CGPoint center() const { return center_; }
  void setCenter(CGPoint center);
  CGAffineTransform transform() const { return transform_; }
  void setTransform(CGAffineTransform t);

  // --- Look.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);  // clamped to 0…1
  std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(std::optional<UIColor> color);
  // The tint in force: the view's own, else its superview's, else the system blue.
  UIColor tintColor() const;
  // Sets the view's own tint (nullopt: inherit). Calls tintColorDidChange on the subtree.
  virtual void setTintColor(std::optional<UIColor> color);
  bool hasOwnTintColor() const { return tintColor_.has_value(); }
  virtual void tintColorDidChange() {}
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool v) { opaque_ = v; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool v) { clipsToBounds_ = v; }
  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode m) { contentMode_ = m; }
  UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(UIViewAutoresizing m) { autoresizingMask_ = m; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesAutoresizing_ = v; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool v) { multipleTouchEnabled_ = v; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  // The layer's corner radius, border and shadow are set through layer().

  // The backing layer, made on first use by makeBackingLayer().
  CALayerPtr layer() const;

  // --- The view tree.
  const std::vector<UIViewPtr>& subviews() const { return subviews_; }
  // The superview as a shared pointer (nullptr when none, or while the superview is still
  // being constructed); superviewRaw() works in both cases.
  UIViewPtr superview() const;
  UIView* superviewRaw() const { return superview_; }
  // The window the view is in, or nullptr.
  UIWindow* window() const;
  // Adds `view` on top (moving it from its old superview). Adding a view to itself or to one of
  // its own subviews is refused with an error log.
  void addSubview(const UIViewPtr& view);
  void insertSubviewAtIndex(const UIViewPtr& view, size_t index);
  void insertSubviewAboveSubview(const UIViewPtr& view, const UIView* sibling);
  void insertSubviewBelowSubview(const UIViewPtr& view, const UIView* sibling);
  // Leaves the superview; a first responder inside the view gives up its status.
  void removeFromSuperview();
  void bringSubviewToFront(const UIView* view);
  void sendSubviewToBack(const UIView* view);
  void exchangeSubviewAtIndexWithSubviewAtIndex(size_t a, size_t b);
  bool isDescendantOfView(const UIView* view) const;
  // The first view of the subtree (the view itself included, depth first) with `tag`.
  UIView* viewWithTag(long tag);
  // The view controller whose root view this is, or nullptr.
  UIViewController* viewController() const { return viewController_; }

  virtual void willMoveToSuperview(UIView* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(UIView* subview) { (void)subview; }
  virtual void willRemoveSubview(UIView* subview) { (void)subview; }

  // --- Coordinates. `view` nullptr means the window (or the root of the tree).
  CGPoint convertPointToView(CGPoint point, const UIView* view) const;
  CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
  CGRect convertRectToView(CGRect rect, const UIView* view) const;
  CGRect convertRectFromView(CGRect rect, const UIView* view) const;

  // --- Layout. setNeedsLayout marks the view; layoutIfNeeded lays out marked views of the
  // subtree at once; a view in a window is also laid out by a pass queued on the main queue.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  // Places the subviews; the default does nothing.
  virtual void layoutSubviews() {}
  virtual CGSize sizeThatFits(CGSize size) const;
  // Sets the bounds size to sizeThatFits(current size), keeping the top-left corner.
  void sizeToFit();
  // The natural size, UIViewNoIntrinsicMetric on a side without one.
  virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize() { setNeedsLayout(); }
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  UIEdgeInsets layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(UIEdgeInsets m) { layoutMargins_ = m; }
  // The insets of the window's safe area that overlap this view (zero outside a window).
  UIEdgeInsets safeAreaInsets() const;

  // --- Constraints (data only).
  const std::vector<NSLayoutConstraintPtr>& constraints() const { return constraints_; }
  void addConstraint(const NSLayoutConstraintPtr& c) { c->setActive(true); }
  void addConstraints(const std::vector<NSLayoutConstraintPtr>& cs);
  void removeConstraint(const NSLayoutConstraintPtr& c) { c->setActive(false); }
  void removeConstraints(const std::vector<NSLayoutConstraintPtr>& cs);
  // Active constraints anywhere in the subtree that name `item` (a view or guide) on either side.
  std::vector<NSLayoutConstraintPtr> constraintsInSubtreeReferring(const NSObject* item) const;
  NSLayoutAnchor leadingAnchor() const { return {this, NSLayoutAttributeLeading}; }
  NSLayoutAnchor trailingAnchor() const { return {this, NSLayoutAttributeTrailing}; }
  NSLayoutAnchor leftAnchor() const { return {this, NSLayoutAttributeLeft}; }
  NSLayoutAnchor rightAnchor() const { return {this, NSLayoutAttributeRight}; }
  NSLayoutAnchor topAnchor() const { return {this, NSLayoutAttributeTop}; }
  NSLayoutAnchor bottomAnchor() const { return {this, NSLayoutAttributeBottom}; }
  NSLayoutAnchor widthAnchor() const { return {this, NSLayoutAttributeWidth}; }
  NSLayoutAnchor heightAnchor() const { return {this, NSLayoutAttributeHeight}; }
  NSLayoutAnchor centerXAnchor() const { return {this, NSLayoutAttributeCenterX}; }
  NSLayoutAnchor centerYAnchor() const { return {this, NSLayoutAttributeCenterY}; }
  NSLayoutAnchor firstBaselineAnchor() const { return {this, NSLayoutAttributeFirstBaseline}; }
  NSLayoutAnchor lastBaselineAnchor() const { return {this, NSLayoutAttributeLastBaseline}; }
  UILayoutGuide& safeAreaLayoutGuide() const;
  UILayoutGuide& layoutMarginsGuide() const;
  const std::vector<UILayoutGuidePtr>& layoutGuides() const { return layoutGuides_; }
  void addLayoutGuide(const UILayoutGuidePtr& guide);
  void removeLayoutGuide(const UILayoutGuide* guide);
  UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const { return hugging_[axis]; }
  void setContentHuggingPriorityForAxis(UILayoutPriority p, UILayoutConstraintAxis axis) { hugging_[axis] = p; }
  UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
    return compression_[axis];
  }
  void setContentCompressionResistancePriorityForAxis(UILayoutPriority p, UILayoutConstraintAxis axis) {
    compression_[axis] = p;
  }

  // --- Hit testing. `point` is in this view's coordinates.
  virtual bool pointInside(CGPoint point) const;
  // The deepest visible, interactive view containing `point` (last subviews first), or nullptr.
  virtual UIView* hitTest(CGPoint point);

  // --- First responder: one per window (or per view tree outside a window).
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;
  UIResponder* nextResponder() const override;
  // The first responder of the tree this view belongs to, or nullptr.
  UIView* currentFirstResponder() const;
  // Makes the first responder inside this view resign (force: even if it refuses). Returns
  // whether one was found and resigned.
  bool endEditing(bool force);

  // --- Gesture recognisers.
  const std::vector<UIGestureRecognizerPtr>& gestureRecognizers() const { return gestureRecognizers_; }
  void addGestureRecognizer(const UIGestureRecognizerPtr& recognizer);
  void removeGestureRecognizer(const UIGestureRecognizer* recognizer);

  // --- Block animations: the changes apply at once; completion(true) runs on the main queue.
  static void animateWithDurationAnimations(double duration, const std::function<void()>& animations);
  static void animateWithDurationAnimationsCompletion(double duration, const std::function<void()>& animations,
                                                      std::function<void(bool finished)> completion);
  static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                  UIViewAnimationOptions options,
                                                                  const std::function<void()>& animations,
                                                                  std::function<void(bool finished)> completion);
  static void animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
      double duration, double delay, double dampingRatio, double velocity, UIViewAnimationOptions options,
      const std::function<void()>& animations, std::function<void(bool finished)> completion);
  static void transitionWithViewDurationOptionsAnimationsCompletion(const UIViewPtr& view, double duration,
                                                                    UIViewAnimationOptions options,
                                                                    const std::function<void()>& animations,
                                                                    std::function<void(bool finished)> completion);
  static void performWithoutAnimation(const std::function<void()>& actions);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);
  // True while the animations block of an (enabled) animation runs.
  static bool isInAnimationBlock();
  // Everything animated so far (block, spring, transition and layer animations), oldest first.
  static std::vector<UIViewAnimationRecord> animationLog();
  static void clearAnimationLog();
  static void appendToAnimationLog(UIViewAnimationRecord record);

 protected:
  // The layer class: override to back the view with a layer subclass.
  virtual CALayerPtr makeBackingLayer() const { return CALayer::layer(); }
  // Called when the bounds size changed (after the new value is stored).
  virtual void boundsSizeDidChange(CGSize oldSize) { (void)oldSize; }
  // Gives up first-responder status without asking anyone (endEditing(true), removal from the
  // tree). Subclasses that edit end their editing here and call the base.
  virtual void forceResignFirstResponder();
  // Records this view as its tree's first responder, resigning the previous one; false when the
  // previous one refuses. For subclasses' becomeFirstResponder.
  bool takeFirstResponder();
  // Clears this view from its tree's first-responder slot.
  void releaseFirstResponder();

 private:
  friend class UIViewController;
  friend class UIWindow;
  friend class NSLayoutConstraint;
  void insertSubviewAt(const UIViewPtr& view, size_t index);
  void detachFromSuperview(bool notify);
  void notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow);
  void finishWindowChange(UIWindow* newWindow);
  void scheduleLayoutPass();
  void layoutSubtreeIfNeeded();
  void notifyTintChange();
  UIView* treeRoot() const;
  CGPoint pointToSuperview(CGPoint p) const;
  CGPoint pointFromSuperview(CGPoint p) const;

  CGRect bounds_ = CGRectZero;
  CGPoint center_ = CGPointZero;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<UIColor> backgroundColor_;
  std::optional<UIColor> tintColor_;
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
  bool translatesAutoresizing_ = true;
  long tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  mutable CALayerPtr layer_;
  std::vector<UIViewPtr> subviews_;
  UIView* superview_ = nullptr;                 // cleared by the superview
  UIViewController* viewController_ = nullptr;  // cleared by the controller
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool layoutPassQueued_ = false;
  UIEdgeInsets layoutMargins_ = {8, 8, 8, 8};
  std::vector<NSLayoutConstraintPtr> constraints_;
  std::vector<UILayoutGuidePtr> layoutGuides_;
  mutable UILayoutGuidePtr safeAreaGuide_;
  mutable UILayoutGuidePtr marginsGuide_;
  UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
  UILayoutPriority compression_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
  std::vector<UIGestureRecognizerPtr> gestureRecognizers_;
  // On the root of a tree (a window or a view without superview): its first responder.
  UIView* firstResponder_ = nullptr;
  mutable std::weak_ptr<const void> firstResponderAlive_;
};
