/*
 * Keeps a layer's properties, its sublayer tree and its animations. While view_ is set, the shared
 * properties are read from and written to the view, and the layer's own copies stay untouched. A
 * parent owns its sublayers through shared pointers and each child points back with a raw
 * superlayer_, so tree edits must keep both sides in step. Animations live in a map plus an order
 * list, and finite ones are removed later by a main-queue block.
 */
#include "platform/uikit/CALayer.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIView.h"

CALayer::~CALayer() {
  // Other owners may keep a sublayer alive after this layer dies, so its raw back pointer is
  // cleared before it can dangle.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

CGRect CALayer::bounds() const { return view_ ? view_->bounds() : bounds_; }
void CALayer::setBounds(CGRect r) {
  if (view_) view_->setBounds(r);
  else bounds_ = r;
}
CGPoint CALayer::position() const { return view_ ? view_->center() : position_; }
void CALayer::setPosition(CGPoint p) {
  if (view_) view_->setCenter(p);
  else position_ = p;
}
CGAffineTransform CALayer::affineTransform() const { return view_ ? view_->transform() : transform_; }
void CALayer::setAffineTransform(CGAffineTransform t) {
  if (view_) view_->setTransform(t);
  else transform_ = t;
}

// Without a view, the bounds size is centred on the origin, transformed without translation,
// boxed, then moved into place. A 100 by 40 layer at position (50, 20) turned by 90 degrees gives
// the box (-20, -50, 40, 100), so the frame is (30, -30, 40, 100).
CGRect CALayer::frame() const {
  if (view_) return view_->frame();
  CGRect local = CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
  CGAffineTransform linear = transform_;
  linear.tx = linear.ty = 0;
  CGRect r = CGRectApplyAffineTransform(local, linear);
  r.origin.x += position_.x + transform_.tx;
  r.origin.y += position_.y + transform_.ty;
  return r;
}

void CALayer::setFrame(CGRect r) {
  if (view_) {
    view_->setFrame(r);
    return;
  }
  // Negative sizes are normalised first: (10, 10, -4, 6) becomes (6, 10, 4, 6) with centre (8,
  // 13). The size is taken over only under an identity transform; otherwise just the position
  // changes.
  r = CGRectStandardize(r);
  position_ = {CGRectGetMidX(r), CGRectGetMidY(r)};
  if (CGAffineTransformIsIdentity(transform_)) bounds_.size = r.size;
}

bool CALayer::isHidden() const { return view_ ? view_->isHidden() : hidden_; }
void CALayer::setHidden(bool h) {
  if (view_) view_->setHidden(h);
  else hidden_ = h;
}
double CALayer::opacity() const { return view_ ? view_->alpha() : opacity_; }
void CALayer::setOpacity(double o) {
  if (view_) view_->setAlpha(o);
  else opacity_ = std::clamp(o, 0.0, 1.0);
}
std::optional<UIColor> CALayer::backgroundColor() const { return view_ ? view_->backgroundColor() : backgroundColor_; }
void CALayer::setBackgroundColor(std::optional<UIColor> c) {
  if (view_) view_->setBackgroundColor(c);
  else backgroundColor_ = c;
}
bool CALayer::masksToBounds() const { return view_ ? view_->clipsToBounds() : masksToBounds_; }
void CALayer::setMasksToBounds(bool m) {
  if (view_) view_->setClipsToBounds(m);
  else masksToBounds_ = m;
}

void CALayer::addSublayer(const CALayerPtr& layer) { insertSublayerAtIndex(layer, sublayers_.size()); }

void CALayer::insertSublayerAtIndex(const CALayerPtr& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // `layer` may refer to an element of the very list it is about to be erased from, so a local
  // owner keeps the object alive through the move.
  CALayerPtr keep = layer;
  if (keep->superlayer_) keep->removeFromSuperlayer();
  // Clamped after the removal, which may have shortened this list: re-adding one of three
  // sublayers asks for index 3 and gets 2, the new end.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), keep);
  keep->superlayer_ = this;
}

// An unknown sibling sends the layer to the bottom here, and to the top in insertSublayerAbove.
void CALayer::insertSublayerBelow(const CALayerPtr& layer, const CALayer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
  insertSublayerAtIndex(layer, it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(const CALayerPtr& layer, const CALayer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
  insertSublayerAtIndex(layer, it == sublayers_.end() ? sublayers_.size() : size_t(it - sublayers_.begin()) + 1);
}

void CALayer::removeFromSuperlayer() {
  if (!superlayer_) return;
  // The list is fetched before superlayer_ is cleared, and the pointer is cleared before the erase
  // because this object may not exist afterwards.
  auto& list = superlayer_->sublayers_;
  superlayer_ = nullptr;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& l) { return l.get() == this; });
  if (it != list.end()) list.erase(it);  // may destroy this layer: nothing follows
}

void CALayer::addAnimationForKey(const CAAnimationPtr& animation, const std::string& key) {
  if (!animation) return;
  std::string name = key.empty() ? "anonymous-" + std::to_string(animationGeneration_ + 1) : key;
  // Replacing an animation keeps its key's earlier place in the order and avoids listing the key
  // twice.
  if (!animations_.count(name)) animationOrder_.push_back(name);
  animations_[name] = animation;
  UIViewAnimationRecord record;
  record.kind = UIViewAnimationRecord::Kind::Layer;
  record.duration = animation->duration() > 0 ? animation->duration() : 0.25;
  record.delay = animation->beginTime();
  record.key = key;
  if (auto basic = std::dynamic_pointer_cast<CABasicAnimation>(animation)) record.keyPath = basic->keyPath();
  record.object = this;
  UIView::appendToAnimationLog(record);
  // Kept or repeating animations get no timer and stay until removed by key or all together.
  if (!animation->isRemovedOnCompletion() || animation->repeatCount() > 0) return;
  // The animation ends after its duration on the main queue's clock; a newer one under the same
  // key is left alone.
  std::weak_ptr<CALayer> weak = weak_from_this();
  std::weak_ptr<CAAnimation> which = animation;
  DispatchQueue::main()->asyncAfter(record.delay + record.duration, [weak, which, name] {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->animations_.find(name);
    // Compares identity, not just the key, so the timer of a replaced animation does nothing. Both
    // captures are weak, so a pending timer prolongs neither object's life.
    if (it != self->animations_.end() && it->second == which.lock()) self->removeAnimationForKey(name);
  });
}

CAAnimationPtr CALayer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void CALayer::removeAnimationForKey(const std::string& key) {
  animations_.erase(key);
  animationOrder_.erase(std::remove(animationOrder_.begin(), animationOrder_.end(), key), animationOrder_.end());
}

void CALayer::removeAllAnimations() {
  animations_.clear();
  animationOrder_.clear();
}

std::vector<std::string> CALayer::animationKeys() const { return animationOrder_; }
