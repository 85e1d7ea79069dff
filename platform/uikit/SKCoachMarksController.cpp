// platform/uikit/SKCoachMarksController.cpp — see SKCoachMarksController.h.
#include "platform/uikit/SKCoachMarksController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/uikit/UIScreen.h"

SKCoachMarkBodyView::SKCoachMarkBodyView(CGRect frame) : UIView(frame), hintLabel_(std::make_shared<UILabel>()) {
  setBackgroundColor(UIColor::whiteColor());
  layer()->setCornerRadius(8);
  hintLabel_->setNumberOfLines(0);
  addSubview(hintLabel_);
}

// Insets the label by 10 on each side. The floor at zero keeps a body narrower or lower than 20
// from producing a negative size.
void SKCoachMarkBodyView::layoutSubviews() {
  CGRect b = bounds();
  hintLabel_->setFrame(CGRectMake(b.origin.x + 10, b.origin.y + 10, std::max(0.0, b.size.width - 20),
                                  std::max(0.0, b.size.height - 20)));
}

SKCoachMarkArrowView::SKCoachMarkArrowView(SKCoachMarkArrowOrientation orientation)
    : UIView(CGRectMake(0, 0, 18, 10)), orientation_(orientation) {
  setBackgroundColor(UIColor::clearColor());
}

// Hides the window directly rather than through stop(), so the animation delegate is not called
// during destruction.
SKCoachMarksController::~SKCoachMarksController() {
  if (window_) window_->setHiddenWindow(true);
}

// Without a view, the mark is an empty cutout at the screen centre with the default arrow. With
// one, the cutout is the view's window rectangle grown by 4 on each side: (100, 200, 50, 30)
// becomes (96, 196, 58, 38), around the point (125, 215).
SKCoachMark SKCoachMarksController::makeCoachMarkFor(const UIViewPtr& view) const {
  SKCoachMark mark;
  CGRect screen = UIScreen::mainScreen().bounds();
  if (!view) {
    mark.pointOfInterest = {CGRectGetMidX(screen), CGRectGetMidY(screen)};
    mark.cutoutRect = CGRectMake(mark.pointOfInterest.x, mark.pointOfInterest.y, 0, 0);
    return mark;
  }
  mark.pointOfInterestView = view;
  CGRect r = view->convertRectToView(view->bounds(), nullptr);
  mark.cutoutRect = CGRectMake(r.origin.x - 4, r.origin.y - 4, r.size.width + 8, r.size.height + 8);
  mark.pointOfInterest = {CGRectGetMidX(r), CGRectGetMidY(r)};
  // Targets in the upper half get a top arrow, which puts the bubble below them where there is
  // more room; the lower half gets the reverse.
  mark.arrowOrientation = mark.pointOfInterest.y <= CGRectGetMidY(screen) ? SKCoachMarkArrowOrientation::Top
                                                                           : SKCoachMarkArrowOrientation::Bottom;
  return mark;
}

SKCoachMarkViews SKCoachMarksController::makeDefaultCoachViews(bool withArrow,
                                                               SKCoachMarkArrowOrientation orientation) const {
  SKCoachMarkViews views;
  views.bodyView = std::make_shared<SKCoachMarkBodyView>(CGRectMake(0, 0, 240, 60));
  if (withArrow) views.arrowView = std::make_shared<SKCoachMarkArrowView>(orientation);
  return views;
}

// Returns false if a run is already showing, the data source is gone or it reports no marks. The
// count is read once here and holds for the whole run.
bool SKCoachMarksController::startOn(UIViewController& presentationController) {
  if (window_) return false;
  auto dataSource = dataSource_.lock();
  if (!dataSource) return false;
  count_ = dataSource->numberOfCoachMarksForCoachMarksController(*this);
  if (count_ <= 0) return false;
  UIView* presentingView = presentationController.viewIfLoaded().get();
  UIWindow* presentingWindow = presentingView ? presentingView->window() : nullptr;
  CGRect frame = presentingWindow ? presentingWindow->bounds() : UIScreen::mainScreen().bounds();
  window_ = std::make_shared<UIWindow>(frame);
  // One level above the presenting window, so that the overlay covers it.
  window_->setWindowLevel((presentingWindow ? presentingWindow->windowLevel() : 0) + 1);
  auto root = std::make_shared<UIViewController>();
  overlayView_ = std::make_shared<UIView>(frame);
  overlayView_->setBackgroundColor(overlay_.backgroundColor());
  root->setView(overlayView_);
  window_->setRootViewController(root);
  window_->setHiddenWindow(false);
  // Needs overlayView_ in place, since show() measures and fills it. A missing body view makes
  // show() call stop(), so window_ may be null again after this.
  show(0);
  return true;
}

void SKCoachMarksController::stop() {
  if (!window_) return;
  // Must come before current_ is reset, because the disappearance callback is given the current
  // index.
  hideCurrent();
  current_.reset();
  window_->setHiddenWindow(true);
  window_.reset();
  overlayView_.reset();
}

void SKCoachMarksController::show(long index) {
  auto dataSource = dataSource_.lock();
  if (!dataSource || index >= count_) {
    stop();
    return;
  }
  current_ = index;
  SKCoachMark mark = dataSource->coachMarksControllerCoachMarkAt(*this, index);
  markViews_ = dataSource->coachMarksControllerCoachMarkViewsAtMadeFrom(*this, index, mark);
  if (!markViews_.bodyView) {
    SK_LOG_ERROR("coach mark {} has no body view", index);
    stop();
    return;
  }
  // The bubble sits under the point of interest when the arrow is on top, else above it.
  CGRect body = markViews_.bodyView->bounds();
  CGFloat arrowHeight = markViews_.arrowView ? markViews_.arrowView->bounds().size.height : 0;
  CGFloat height = body.size.height + arrowHeight;
  CGRect screen = overlayView_->bounds();
  // Centres the bubble on the point but keeps 8 from the edges. With a point at x 20, a width of
  // 240 and a screen of 320, -100 is raised to 8. The inner max keeps the upper limit from falling
  // below the lower one when the body is too wide, which std::clamp does not allow.
  CGFloat x = std::clamp(mark.pointOfInterest.x - body.size.width / 2, screen.origin.x + 8,
                         std::max(screen.origin.x + 8, CGRectGetMaxX(screen) - body.size.width - 8));
  bool below = mark.arrowOrientation == SKCoachMarkArrowOrientation::Top;
  // For a cutout from y 96 to 148 and a total height of 70, the bubble starts at 148 when below
  // and at 26 when above.
  CGFloat y = below ? CGRectGetMaxY(mark.cutoutRect) : mark.cutoutRect.origin.y - height;
  markView_ = std::make_shared<UIView>(CGRectMake(x, y, body.size.width, height));
  markViews_.bodyView->setFrame(CGRectMake(0, below ? arrowHeight : 0, body.size.width, body.size.height));
  markView_->addSubview(markViews_.bodyView);
  if (markViews_.arrowView) {
    CGSize a = markViews_.arrowView->bounds().size;
    // Relative to the bubble, so the arrow still points at the target after clamping: 20 - 8 - 9 =
    // 3 for an arrow 18 wide.
    markViews_.arrowView->setFrame(CGRectMake(mark.pointOfInterest.x - x - a.width / 2,
                                              below ? 0 : body.size.height, a.width, a.height));
    markView_->addSubview(markViews_.arrowView);
  }
  overlayView_->addSubview(markView_);
  if (auto delegate = animationDelegate_.lock()) {
    delegate->coachMarksControllerAppearanceOfCoachMarkAt(*this, *markView_, index);
    delegate->coachMarksControllerIdleOfCoachMarkAt(*this, *markView_, index);
  }
}

void SKCoachMarksController::hideCurrent() {
  if (!markView_) return;
  // This copy keeps the view alive through the callback, which runs while the view is still in the
  // overlay.
  auto view = markView_;
  if (auto delegate = animationDelegate_.lock(); delegate && current_)
    delegate->coachMarksControllerDisappearanceOfCoachMarkAt(*this, *view, *current_);
  view->removeFromSuperview();
  markView_.reset();
  markViews_ = {};
}

bool SKCoachMarksController::simulateTapCoachMark() {
  if (!window_ || !current_) return false;
  // Taken before hiding. With two marks, a tap on index 0 shows index 1 and the next tap ends the
  // run; both return true.
  long next = *current_ + 1;
  hideCurrent();
  if (next >= count_) stop();
  else show(next);
  return true;
}

bool SKCoachMarksController::simulateTapOverlay() {
  if (!window_ || !overlay_.isTapToAdvanceEnabled()) return false;
  return simulateTapCoachMark();
}
