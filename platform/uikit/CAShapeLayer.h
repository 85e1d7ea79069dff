// platform/uikit/CAShapeLayer.h — a layer that shows a path with a stroke and a fill.
#pragma once

#include <optional>
#include <string>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBezierPath.h"

// Values for setFillRule, setLineJoin and setLineCap, which store the string they are given
// without checking it against these constants.
inline const std::string kCAFillRuleNonZero = "non-zero";
inline const std::string kCAFillRuleEvenOdd = "even-odd";
inline const std::string kCALineJoinMiter = "miter";
inline const std::string kCALineJoinRound = "round";
inline const std::string kCALineJoinBevel = "bevel";
inline const std::string kCALineCapButt = "butt";
inline const std::string kCALineCapRound = "round";
inline const std::string kCALineCapSquare = "square";

// Adds path and stroke settings to the properties inherited from CALayer. The setters only store
// their values; code that relies on needsDisplay() must call setNeedsDisplay() itself.
class CAShapeLayer : public CALayer {
 public:
  // Hides CALayer::layer() so that callers get the derived type. Creation through a shared pointer
  // also matters for animations: the timed removal in addAnimationForKey finds the layer through
  // weak_from_this().
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }

  // The reference shows later setPath calls and is valid only as long as the layer lives.
  const std::optional<UIBezierPath>& path() const { return path_; }
  void setPath(std::optional<UIBezierPath> p) { path_ = std::move(p); }
  // Unset means no stroke; the fill is opaque black until set (nullopt: no fill).
  std::optional<UIColor> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<UIColor> c) { strokeColor_ = c; }
  std::optional<UIColor> fillColor() const { return fillColor_; }
  void setFillColor(std::optional<UIColor> c) { fillColor_ = c; }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; }
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(std::string r) { fillRule_ = std::move(r); }
  const std::string& lineJoin() const { return lineJoin_; }
  void setLineJoin(std::string j) { lineJoin_ = std::move(j); }
  const std::string& lineCap() const { return lineCap_; }
  void setLineCap(std::string c) { lineCap_ = std::move(c); }
  double strokeStart() const { return strokeStart_; }
  // Fractions of the path's length, stored without clamping or ordering against strokeEnd_. The
  // defaults 0 and 1 cover the whole path; 0.25 and 0.75 select its middle half.
  void setStrokeStart(double v) { strokeStart_ = v; }
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double v) { strokeEnd_ = v; }

 private:
  std::optional<UIBezierPath> path_;
  std::optional<UIColor> strokeColor_;
  std::optional<UIColor> fillColor_ = UIColor::blackColor();
  CGFloat lineWidth_ = 1;
  std::string fillRule_ = kCAFillRuleNonZero;
  std::string lineJoin_ = kCALineJoinMiter;
  std::string lineCap_ = kCALineCapButt;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
};
