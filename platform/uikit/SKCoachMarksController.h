// platform/uikit/SKCoachMarksController.h — coach marks: a short tour that points, one after the
// other, at views of a screen with a hint bubble and an arrow, drawn in a window of its own above
// the app. A data source says how many marks there are, where each points and which views show
// it; an animation delegate may animate each mark's appearance, disappearance and idle time.
// The user moves on by tapping the mark (simulateTapCoachMark) or, when the overlay allows it,
// anywhere on the overlay (simulateTapOverlay); after the last mark the tour ends and its window
// goes away. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

class SKCoachMarksController;
using SKCoachMarksControllerPtr = std::shared_ptr<SKCoachMarksController>;

// Which side of the body the arrow sits on: top means the body lies below the point of interest.
enum class SKCoachMarkArrowOrientation { Top, Bottom };

// One mark: the view pointed at and where, in the coach-marks window's coordinates.
struct SKCoachMark {
  std::weak_ptr<UIView> pointOfInterestView;
  CGRect cutoutRect = CGRectZero;       // the hole in the overlay around the view
  CGPoint pointOfInterest = CGPointZero;  // where the arrow points
  SKCoachMarkArrowOrientation arrowOrientation = SKCoachMarkArrowOrientation::Top;
};

// The bubble with the hint text.
class SKCoachMarkBodyView : public UIView {
 public:
  explicit SKCoachMarkBodyView(CGRect frame = CGRectZero);
  UILabel* hintLabel() const { return hintLabel_.get(); }
  // How eagerly words are hyphenated when the hint wraps (0: never, 1: always).
  double hyphenationFactor() const { return hyphenationFactor_; }
  void setHyphenationFactor(double f) { hyphenationFactor_ = f; }
  void layoutSubviews() override;

 private:
  UILabelPtr hintLabel_;
  double hyphenationFactor_ = 1;
};
using SKCoachMarkBodyViewPtr = std::shared_ptr<SKCoachMarkBodyView>;

// The arrow between the bubble and the point of interest.
class SKCoachMarkArrowView : public UIView {
 public:
  explicit SKCoachMarkArrowView(SKCoachMarkArrowOrientation orientation);
  SKCoachMarkArrowOrientation orientation() const { return orientation_; }

 private:
  SKCoachMarkArrowOrientation orientation_;
};
using SKCoachMarkArrowViewPtr = std::shared_ptr<SKCoachMarkArrowView>;

struct SKCoachMarkViews {
  SKCoachMarkBodyViewPtr bodyView;
  SKCoachMarkArrowViewPtr arrowView;  // nullptr: no arrow
};

class SKCoachMarksDataSource {
 public:
  virtual ~SKCoachMarksDataSource() = default;
  virtual long numberOfCoachMarksForCoachMarksController(SKCoachMarksController& controller) = 0;
  virtual SKCoachMark coachMarksControllerCoachMarkAt(SKCoachMarksController& controller, long index) = 0;
  virtual SKCoachMarkViews coachMarksControllerCoachMarkViewsAtMadeFrom(SKCoachMarksController& controller,
                                                                       long index, const SKCoachMark& mark) = 0;
};

// Optional methods: without them marks appear and go without animation.
class SKCoachMarksAnimationDelegate {
 public:
  virtual ~SKCoachMarksAnimationDelegate() = default;
  // `markView` holds the body and the arrow and has just been added, shown.
  virtual void coachMarksControllerAppearanceOfCoachMarkAt(SKCoachMarksController& controller, UIView& markView,
                                                           long index) {
    (void)controller, (void)markView, (void)index;
  }
  // `markView` is about to be removed.
  virtual void coachMarksControllerDisappearanceOfCoachMarkAt(SKCoachMarksController& controller, UIView& markView,
                                                              long index) {
    (void)controller, (void)markView, (void)index;
  }
  // The mark is shown and waits for the user.
  virtual void coachMarksControllerIdleOfCoachMarkAt(SKCoachMarksController& controller, UIView& markView,
                                                     long index) {
    (void)controller, (void)markView, (void)index;
  }
};

// The dimming layer under the marks.
class SKCoachMarksOverlay {
 public:
  std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> c) { backgroundColor_ = c; }
  // Whether a tap anywhere on the overlay moves on to the next mark (off: only the mark does).
  bool isTapToAdvanceEnabled() const { return tapToAdvance_; }
  void setTapToAdvanceEnabled(bool v) { tapToAdvance_ = v; }

 private:
  std::optional<UIColor> backgroundColor_ = UIColor(0.4, 0.4, 0.4, 0.65);
  bool tapToAdvance_ = false;
};

class SKCoachMarksController : public NSObject, public std::enable_shared_from_this<SKCoachMarksController> {
 public:
  SKCoachMarksController() = default;
  ~SKCoachMarksController() override;

  std::weak_ptr<SKCoachMarksDataSource> dataSource() const { return dataSource_; }
  void setDataSource(std::weak_ptr<SKCoachMarksDataSource> d) { dataSource_ = std::move(d); }
  std::weak_ptr<SKCoachMarksAnimationDelegate> animationDelegate() const { return animationDelegate_; }
  void setAnimationDelegate(std::weak_ptr<SKCoachMarksAnimationDelegate> d) { animationDelegate_ = std::move(d); }
  SKCoachMarksOverlay& overlay() { return overlay_; }

  // A mark pointing at `view` (nullptr: the middle of the screen), its cutout the view's frame
  // in window coordinates grown by 4 points, the arrow on the side facing the view.
  SKCoachMark makeCoachMarkFor(const UIViewPtr& view) const;
  // The default bubble and, when `withArrow`, an arrow of `orientation`.
  SKCoachMarkViews makeDefaultCoachViews(bool withArrow, SKCoachMarkArrowOrientation orientation) const;

  // Starts the tour in a window above `presentationController`'s window. Nothing when already
  // started, when the data source is gone or when it has no marks (false then).
  bool startOn(UIViewController& presentationController);
  // Ends the tour at once and hides its window.
  void stop();
  bool isStarted() const { return window_ != nullptr; }
  // The mark shown (0-based), nullopt when none.
  std::optional<long> currentIndex() const { return current_; }
  // The window of the tour, its overlay view and the view of the current mark (body + arrow).
  UIWindowPtr window() const { return window_; }
  UIViewPtr overlayView() const { return overlayView_; }
  UIViewPtr currentCoachMarkView() const { return markView_; }
  const SKCoachMarkViews& currentCoachMarkViews() const { return markViews_; }

  // The user taps the current mark: the next mark shows, or the tour ends after the last.
  bool simulateTapCoachMark();
  // The user taps the overlay outside the mark: as a tap on the mark when the overlay allows it.
  bool simulateTapOverlay();

 private:
  void show(long index);
  void hideCurrent();

  std::weak_ptr<SKCoachMarksDataSource> dataSource_;
  std::weak_ptr<SKCoachMarksAnimationDelegate> animationDelegate_;
  SKCoachMarksOverlay overlay_;
  UIWindowPtr window_;
  UIViewPtr overlayView_;
  UIViewPtr markView_;
  SKCoachMarkViews markViews_;
  std::optional<long> current_;
  long count_ = 0;
};
