// platform/uikit/CALayer.h — a layer: geometry, look and sublayers, kept as data. A view's own
// (backing) layer shares the view's geometry, visibility, opacity, background colour and
// clipping: reading or setting them on either changes both. Subviews' layers are not listed as
// sublayers; only layers added explicitly are.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/CAAnimation.h"

class UIView;
class CALayer;
using CALayerPtr = std::shared_ptr<CALayer>;

class CALayer : public NSObject, public std::enable_shared_from_this<CALayer> {
 public:
  CALayer() = default;
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;
  ~CALayer() override;
  static CALayerPtr layer() { return std::make_shared<CALayer>(); }

  // Geometry: frame is derived from bounds, position (the centre; anchor point 0.5, 0.5) and the
  // affine transform, as for views.
  CGRect bounds() const;
  void setBounds(CGRect r);
  CGPoint position() const;
  void setPosition(CGPoint p);
  CGRect frame() const;
  void setFrame(CGRect r);
  CGAffineTransform affineTransform() const;
  void setAffineTransform(CGAffineTransform t);
  CGFloat zPosition() const { return zPosition_; }
  void setZPosition(CGFloat z) { zPosition_ = z; }

  bool isHidden() const;
  void setHidden(bool h);
  double opacity() const;  // 0…1
  void setOpacity(double o);
  std::optional<UIColor> backgroundColor() const;
  void setBackgroundColor(std::optional<UIColor> c);
  bool masksToBounds() const;
  void setMasksToBounds(bool m);

  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat r) { cornerRadius_ = r; }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { borderWidth_ = w; }
  std::optional<UIColor> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<UIColor> c) { borderColor_ = c; }
  std::optional<UIColor> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<UIColor> c) { shadowColor_ = c; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { shadowOpacity_ = o; }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s) { shadowOffset_ = s; }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat r) { shadowRadius_ = r; }
  UIImagePtr contents() const { return contents_; }
  void setContents(UIImagePtr image) { contents_ = std::move(image); }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  // Sublayers, drawn in order (last on top).
  const std::vector<CALayerPtr>& sublayers() const { return sublayers_; }
  CALayer* superlayer() const { return superlayer_; }
  void addSublayer(const CALayerPtr& layer);
  void insertSublayerAtIndex(const CALayerPtr& layer, size_t index);
  void insertSublayerBelow(const CALayerPtr& layer, const CALayer* sibling);
  void insertSublayerAbove(const CALayerPtr& layer, const CALayer* sibling);
  void removeFromSuperlayer();

  // The view this layer backs, or nullptr.
  UIView* delegateView() const { return view_; }

  // Adds `animation` under `key` (replacing one under the same key) and logs it. It is removed
  // when its duration has passed on the main queue's clock (unless not removed on completion).
  void addAnimationForKey(const CAAnimationPtr& animation, const std::string& key);
  CAAnimationPtr animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;

  void setNeedsDisplay() { needsDisplay_ = true; }
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsLayout() { needsLayout_ = true; }

 protected:
  friend class UIView;
  UIView* view_ = nullptr;  // the backed view; it outlives its layer's use through it

 private:
  CGRect bounds_ = CGRectZero;
  CGPoint position_ = CGPointZero;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  CGFloat zPosition_ = 0;
  bool hidden_ = false;
  double opacity_ = 1;
  std::optional<UIColor> backgroundColor_;
  bool masksToBounds_ = false;
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::optional<UIColor> borderColor_ = UIColor::blackColor();
  std::optional<UIColor> shadowColor_ = UIColor::blackColor();
  double shadowOpacity_ = 0;
  CGSize shadowOffset_ = {0, -3};
  CGFloat shadowRadius_ = 3;
  UIImagePtr contents_;
  std::string name_;
  std::vector<CALayerPtr> sublayers_;
  CALayer* superlayer_ = nullptr;  // cleared by the superlayer when it drops or outlives us
  std::map<std::string, CAAnimationPtr> animations_;
  std::vector<std::string> animationOrder_;
  unsigned long long animationGeneration_ = 0;
  bool needsDisplay_ = false;
  bool needsLayout_ = false;
};
