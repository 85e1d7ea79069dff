// platform/uikit/CAAnimation.h — layer animations as data. Nothing is drawn; an added animation
// stays on its layer for its duration (on the main queue's clock) and is written to the
// animation log (UIView::animationLog) so tests can see what was asked for.
#pragma once

#include <any>
#include <memory>
#include <string>

class CAAnimation;
using CAAnimationPtr = std::shared_ptr<CAAnimation>;

inline const std::string kCAMediaTimingFunctionLinear = "linear";
inline const std::string kCAMediaTimingFunctionEaseIn = "easeIn";
inline const std::string kCAMediaTimingFunctionEaseOut = "easeOut";
inline const std::string kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline const std::string kCAMediaTimingFunctionDefault = "default";

class CAAnimation {
 public:
  virtual ~CAAnimation() = default;
  static CAAnimationPtr animation() { return std::make_shared<CAAnimation>(); }

  double duration() const { return duration_; }  // 0 means the default 0.25 s
  void setDuration(double d) { duration_ = d; }
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { beginTime_ = t; }
  const std::string& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::string name) { timingFunction_ = std::move(name); }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool v) { removedOnCompletion_ = v; }
  double repeatCount() const { return repeatCount_; }
  void setRepeatCount(double v) { repeatCount_ = v; }
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool v) { autoreverses_ = v; }

 private:
  double duration_ = 0;
  double beginTime_ = 0;
  std::string timingFunction_ = kCAMediaTimingFunctionDefault;
  bool removedOnCompletion_ = true;
  double repeatCount_ = 0;
  bool autoreverses_ = false;
};

// An animation of one property from one value to another. Unset values mean "from the value
// shown now" and "to the value set on the layer".
class CABasicAnimation : public CAAnimation {
 public:
  explicit CABasicAnimation(std::string keyPath = {}) : keyPath_(std::move(keyPath)) {}
  static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& keyPath) {
    return std::make_shared<CABasicAnimation>(keyPath);
  }
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string k) { keyPath_ = std::move(k); }
  const std::any& fromValue() const { return fromValue_; }
  void setFromValue(std::any v) { fromValue_ = std::move(v); }
  const std::any& toValue() const { return toValue_; }
  void setToValue(std::any v) { toValue_ = std::move(v); }

 private:
  std::string keyPath_;
  std::any fromValue_;
  std::any toValue_;
};
