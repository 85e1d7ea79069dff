/*
 * Draws the page quadrilateral over the scan and lets a finger drag its corners while a magnifier
 * shows the spot. A gesture first picks the nearest corner and records where it stands; each pan
 * step then places that corner at the recorded start plus the whole translation so far, passes it
 * through the clamping, stores it and asks for a redraw. The corner index and start point are
 * shared by these steps, so the corner must be chosen before the start is recorded, and both
 * before any move. The drawing code reads only the corners and the bounds.
 */
#include "HXScanner/HXBorderView.h"

#include <cmath>

namespace {
// These values are the indices into corners_, clockwise from the top left.
constexpr long kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3;

// Linear interpolation: t = 0 gives a, t = 1 gives b.
CGPoint mix(CGPoint a, CGPoint b, double t) { return CGPointMake((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y); }

// The corner's partner across the view (the corner it shares a vertical side with) and along it.
long verticalPartner(long corner) {
  // Pairs 0 with 3 and 1 with 2. The mask keeps the index inside the table, so 5 reads as 1.
  static constexpr long k[4] = {kBottomLeft, kBottomRight, kTopRight, kTopLeft};
  return k[corner & 3];
}
long horizontalPartner(long corner) {
  static constexpr long k[4] = {kTopRight, kTopLeft, kBottomLeft, kBottomRight};
  return k[corner & 3];
}
}  // namespace

HXBorderView::HXBorderView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  // The page underneath has to show through, so the view must not count as opaque.
  setOpaque(false);
  setUserInteractionEnabled(true);
  // The closures hold a plain this: the view owns its recognisers, and a strong reference here
  // would form a cycle that keeps it alive.
  auto longPress = std::make_shared<UILongPressGestureRecognizer>(
      weakTarget(), [this](UIGestureRecognizer& r) { userDidTapAndHold(r); });
  auto pan = std::make_shared<UIPanGestureRecognizer>(weakTarget(), [this](UIGestureRecognizer& r) { userDidPan(r); });
  pan->setMinimumNumberOfTouches(1);
  pan->setMaximumNumberOfTouches(1);
  longPress_ = longPress;
  pan_ = pan;
  addGestureRecognizer(longPress_);
  addGestureRecognizer(pan_);
}

const HXMagnifyingViewPtr& HXBorderView::magnifyingView() {
  if (!magnifyingView_) {
    magnifyingView_ = std::make_shared<HXMagnifyingView>();
    // viewToZoom_ is read only when the magnifier is made, so it must be set before the first
    // access; a later setViewToZoom() does not reach an existing magnifier.
    if (!magnifyingView_->viewToMagnify()) magnifyingView_->setViewToMagnify(viewToZoom_);
  }
  return magnifyingView_;
}

double HXBorderView::distanceTo(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

void HXBorderView::getClosestTo(CGPoint point) {
  long best = 0;
  double bestDistance = distanceTo(point, corners_[0]);
  for (long i = 1; i < 4; ++i) {
    double d = distanceTo(point, corners_[i]);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  current_ = best;
}

void HXBorderView::configureStartPoint() { startPoint_ = cornerFor(current_); }

// Solves a + t(b − a) = c + u(d − c) with cross products; both t and u must lie in 0…1. For (50,
// 50)→(150, 50) and (100, 0)→(100, 100), den is 10000 and t and u are both 0.5, which gives (100,
// 50).
std::optional<CGPoint> HXBorderView::intersectionOfLineFromToWithLineFromTo(CGPoint a, CGPoint b, CGPoint c, CGPoint d) {
  const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
  // Zero also covers a segment without length and two segments on one line, even when they
  // overlap.
  if (den == 0) return std::nullopt;
  const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
  const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
  if (t < 0 || t > 1 || u < 0 || u > 1) return std::nullopt;
  return CGPointMake(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
}

// A corner dragged outside is put where the line to a neighbouring corner crosses the view's edge,
// so it slides along that side of the page. Past the top or bottom the vertical partner is mostly
// used, past the left or right the horizontal one. In a 300 × 400 view, a top-left corner at (−20,
// 60) with its top-right at (180, 160) lands on the left edge at (0, 70).
CGPoint HXBorderView::clampedCorner(CGPoint p) const {
  const double W = bounds().size.width, H = bounds().size.height;
  const CGPoint topA{0, 0}, topB{W, 0}, bottomA{0, H}, bottomB{W, H}, leftA{0, 0}, leftB{0, H}, rightA{W, 0},
      rightB{W, H};
  enum Edge { Top, Bottom, Left, Right };
  // Where the segment from P to `partner` crosses `edge`, or `fallback` when it does not.
  auto cross = [&](Edge edge, long partner, CGPoint fallback) {
    CGPoint a, b;
    switch (edge) {
      case Top: a = topA, b = topB; break;
      case Bottom: a = bottomA, b = bottomB; break;
      case Left: a = leftA, b = leftB; break;
      case Right: a = rightA, b = rightB; break;
    }
    // The line can miss the edge. From (−50, −10) to a bottom-left corner at (20, 200) it passes y
    // = 0 at x ≈ −46.7, off the top edge, so the fallback is taken.
    auto hit = intersectionOfLineFromToWithLineFromTo(p, cornerFor(partner), a, b);
    return hit ? *hit : fallback;
  };
  const double x = p.x, y = p.y;
  const CGPoint origin{0, 0};
  const long c = current_ & 3;
  const long vp = verticalPartner(c), hp = horizontalPartner(c);
  switch (c) {
    case kTopLeft:
      if (y > H) return cross(Bottom, vp, origin);
      if (y >= 0) {
        if (x > W) return cross(Right, hp, origin);
        if (x >= 0) return p;
        return cross(Left, hp, origin);
      }
      return cross(Top, vp, origin);
    case kTopRight:
      if (y > H) return cross(Bottom, vp, x > 0 ? CGPointMake(W, H) : CGPointMake(0, H));
      if (y < 0 && x < W) return cross(Top, vp, origin);
      // A point both above and to the right comes here, because the line before asks for x < W.
      if (x > W && y < H) return cross(Right, hp, CGPointMake(W, 0));
      if (x < 0) return cross(Left, hp, origin);
      return p;
    case kBottomRight:
      if (y > H) {
        // Below the view and past one side, the fallback is the view's bottom corner on that side.
        CGPoint fallback = x > W ? CGPointMake(W, H) : (x < 0 ? CGPointMake(0, H) : origin);
        return cross(Bottom, vp, fallback);
      }
      if (y >= 0) {
        if (x > W) return cross(Right, hp, origin);
        if (x >= 0) return p;
        return cross(Left, hp, origin);
      }
      return cross(Top, vp, x > W ? CGPointMake(W, 0) : origin);
    default:  // bottom-left
      if (y > H) {
        CGPoint fallback = x < 0 ? CGPointMake(0, H) : (x > W ? CGPointMake(W, H) : origin);
        return cross(Bottom, vp, fallback);
      }
      if (y < 0) return cross(Top, vp, x > W ? CGPointMake(W, 0) : origin);
      if (x < 0) return cross(Left, hp, origin);
      if (x >= W) return cross(Right, hp, origin);
      return p;
  }
}

// The translation counts from the start of the gesture, so startPoint_ stays fixed during a drag.
// From x = 20, translations of 5 and then 12 give 25 and then 32; adding them to the stored corner
// would count the first 5 twice.
CGPoint HXBorderView::updateCornerForTranslation(CGPoint translation) {
  const CGPoint p = clampedCorner(CGPointMake(startPoint_.x + translation.x, startPoint_.y + translation.y));
  corners_[current_ & 3] = p;
  setNeedsDisplay();
  return p;
}

double HXBorderView::magnifyingViewCenterHeight() const {
  if (!magnifyingView_) return 0;
  // A magnifier 100 high gets 20 + 50 + 44 = 114.
  return kStatusBarHeight + magnifyingView_->frame().size.height / 2 + 44;
}

void HXBorderView::showMagnifier() {
  // The order matters: this sets current_, which configureStartPoint() reads.
  getClosestTo(currentGestureLocation_);
  configureStartPoint();
  const auto& magnifier = magnifyingView();
  magnifier->setTouchPoint(startPoint_);
  // Half its own width as x puts the magnifier against the host's left edge.
  magnifier->setCenter(CGPointMake(magnifier->frame().size.width / 2, magnifyingViewCenterHeight()));
  magnifier->setOffset(frame().origin);
  if (!magnifier->superviewRaw()) {
    // The editor's root view: above the cell's content view, the cell and the collection view.
    UIView* host = this;
    // Climbs at most four levels and stops early at the top. A view without a superview stays its
    // own host, and the magnifier is then not added.
    for (int level = 0; level < 4 && host->superviewRaw(); ++level) host = host->superviewRaw();
    if (host != this) host->addSubview(magnifier);
  }
  magnifier->setNeedsDisplay();
}

void HXBorderView::userDidPan(UIGestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
  if (!pan) return;
  // The first event also runs the block below, so movement made before recognition is applied at
  // once. A cancelled pan leaves the corner where the last step put it.
  if (pan->state() == UIGestureRecognizerStateBegan) {
    currentGestureLocation_ = pan->locationInView(this);
    showMagnifier();
  }
  if (pan->state() == UIGestureRecognizerStateBegan || pan->state() == UIGestureRecognizerStateChanged ||
      pan->state() == UIGestureRecognizerStateEnded) {
    const CGPoint p = updateCornerForTranslation(pan->translationInView(this));
    const auto& magnifier = magnifyingView();
    UIView* host = magnifier->superviewRaw();
    // The magnifier's frame is in the host's coordinates and must be converted before it is
    // compared with a point of this view.
    const CGRect inBorder = host ? convertRectFromView(magnifier->frame(), host) : magnifier->frame();
    const CGPoint probe = CGPointMake(p.x, p.y + frame().origin.y);
    if (host && CGRectContainsPoint(inBorder, probe)) {
      UIView* wide = host->superviewRaw() ? host->superviewRaw() : host;
      const double width = wide->bounds().size.width;
      const double half = magnifier->frame().size.width / 2;
      const double centreY = magnifyingViewCenterHeight();
      std::weak_ptr<const void> alive = weakTarget();
      // The animation holds its own reference to the magnifier, which may be removed from its
      // superview before the animation ends.
      HXMagnifyingViewPtr held = magnifier;
      UIView::animateWithDurationAnimationsCompletion(
          0.1,
          [held, width, half, centreY] {
            // Jumps to the other side so that the magnifier does not cover the corner: with width
            // 320 and half 50, a centre at 50 moves to 270, and one at 270 back to 50.
            const double x = held->center().x < width / 2 ? width - half : half;
            held->setCenter(CGPointMake(x, centreY));
          },
          [held, p, alive](bool) {
            // The touch point is updated only if this view still exists when the animation
            // completes.
            if (alive.lock()) held->setTouchPoint(p);
          });
    } else {
      magnifier->setTouchPoint(p);
    }
  }
  if (pan->state() == UIGestureRecognizerStateEnded || pan->state() == UIGestureRecognizerStateCancelled) {
    magnifyingView()->removeFromSuperview();
  }
}

void HXBorderView::userDidTapAndHold(UIGestureRecognizer& recognizer) {
  if (recognizer.state() == UIGestureRecognizerStateBegan) {
    // Both gestures may run together. If a pan has already put the magnifier up, choosing again
    // here could switch corners in the middle of the drag.
    if (!magnifyingView_ || !magnifyingView_->superviewRaw()) {
      currentGestureLocation_ = recognizer.locationInView(this);
      showMagnifier();
    }
  } else if (recognizer.state() == UIGestureRecognizerStateEnded ||
             recognizer.state() == UIGestureRecognizerStateCancelled) {
    // Uses the member, not the accessor, so that ending a press does not create a magnifier.
    if (magnifyingView_) magnifyingView_->removeFromSuperview();
  }
}

std::vector<HXBorderViewStroke> HXBorderView::drawRect(CGRect rect) const {
  (void)rect;
  const CGPoint tl = corners_[0], tr = corners_[1], br = corners_[2], bl = corners_[3];
  std::vector<HXBorderViewStroke> strokes;

  UIBezierPath quad;
  quad.moveToPoint(tl);
  quad.addLineToPoint(tr);
  quad.addLineToPoint(br);
  quad.addLineToPoint(bl);
  quad.closePath();

  // With the even-odd rule a point outside the page lies in the rectangle alone and is filled; a
  // point inside the page lies in both shapes and stays clear.
  UIBezierPath dim = UIBezierPath::bezierPathWithRect(bounds());
  dim.appendPath(quad);
  strokes.push_back({dim, UIColor::blackColor().colorWithAlphaComponent(0.67), 0, true});

  UIBezierPath outline = quad;
  outline.setLineWidth(1);
  strokes.push_back({outline, UIColor::whiteColor().colorWithAlphaComponent(0.75), 1, false});

  UIBezierPath grid;
  grid.setLineWidth(0.5);
  // Each t joins points at equal fractions of opposite sides, so the grid follows a skewed page.
  // Three values with two lines each make six lines.
  for (double t : {0.25, 0.5, 0.75}) {
    grid.moveToPoint(mix(tl, bl, t));
    grid.addLineToPoint(mix(tr, br, t));
    grid.moveToPoint(mix(tl, tr, t));
    grid.addLineToPoint(mix(bl, br, t));
  }
  strokes.push_back({grid, UIColor::blackColor().colorWithAlphaComponent(0.25), 0.5, false});

  UIBezierPath brackets;
  brackets.setLineWidth(3);
  const CGPoint order[4] = {tl, tr, br, bl};
  for (int i = 0; i < 4; ++i) {
    const CGPoint corner = order[i];
    // The neighbours before and after in the ring; adding 3 avoids a negative index. For i = 0
    // these are bottom-left and top-right.
    for (const CGPoint& other : {order[(i + 3) % 4], order[(i + 1) % 4]}) {
      const double length = distanceTo(corner, other);
      // Two corners may coincide, and the division below needs a positive length.
      if (length <= 0) continue;
      // A side of 200 gives t = 0.05, a mark of 10 points; a side of 8 is capped at 1, so the mark
      // stops at the next corner.
      const double t = std::min(1.0, 10 / length);
      brackets.moveToPoint(corner);
      brackets.addLineToPoint(mix(corner, other, t));
    }
  }
  strokes.push_back({brackets, UIColor::whiteColor().colorWithAlphaComponent(0.75), 3, false});
  return strokes;
}
