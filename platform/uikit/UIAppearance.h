// platform/uikit/UIAppearance.h — the appearance registry: per-class default values that new
// instances of the class (and of its subclasses) pick up when they are made. Each class that
// takes part has a static appearance() returning its proxy; a value set to nullopt is unset
// again (the platform default applies to instances made afterwards). Instances that already
// exist keep their values, as on the platform. Main thread only.
#pragma once

#include <map>
#include <optional>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

enum UIBarStyle : int { UIBarStyleDefault = 0, UIBarStyleBlack = 1 };

// The values every appearance proxy has.
class UIViewAppearance {
 public:
  std::optional<UIColor> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }
  std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> c) { backgroundColor_ = c; }
  // Unsets every value.
  virtual void reset() { tintColor_.reset(); backgroundColor_.reset(); }
  virtual ~UIViewAppearance() = default;

 private:
  std::optional<UIColor> tintColor_;
  std::optional<UIColor> backgroundColor_;
};

// The values of bars (navigation bars, toolbars, search bars).
class UIBarAppearance : public UIViewAppearance {
 public:
  std::optional<UIBarStyle> barStyle() const { return barStyle_; }
  void setBarStyle(std::optional<UIBarStyle> s) { barStyle_ = s; }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> c) { barTintColor_ = c; }
  std::optional<bool> translucent() const { return translucent_; }
  void setTranslucent(std::optional<bool> t) { translucent_ = t; }
  std::optional<NSTextAttributes> titleTextAttributes() const { return titleTextAttributes_; }
  void setTitleTextAttributes(std::optional<NSTextAttributes> a) { titleTextAttributes_ = std::move(a); }
  UIImagePtr backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(UIImagePtr i) { backgroundImage_ = std::move(i); }
  void reset() override {
    UIViewAppearance::reset();
    barStyle_.reset(), barTintColor_.reset(), translucent_.reset(), titleTextAttributes_.reset();
    backgroundImage_.reset();
  }

 private:
  std::optional<UIBarStyle> barStyle_;
  std::optional<UIColor> barTintColor_;
  std::optional<bool> translucent_;
  std::optional<NSTextAttributes> titleTextAttributes_;
  UIImagePtr backgroundImage_;
};

// The values of bar button items: tint and title attributes per control state.
class UIBarItemAppearance {
 public:
  std::optional<UIColor> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }
  void setTitleTextAttributesForState(std::optional<NSTextAttributes> a, unsigned state) {
    if (a) titleTextAttributes_[state] = *a;
    else titleTextAttributes_.erase(state);
  }
  std::optional<NSTextAttributes> titleTextAttributesForState(unsigned state) const {
    auto it = titleTextAttributes_.find(state);
    if (it == titleTextAttributes_.end()) return std::nullopt;
    return it->second;
  }
  const std::map<unsigned, NSTextAttributes>& allTitleTextAttributes() const { return titleTextAttributes_; }
  void reset() { tintColor_.reset(); titleTextAttributes_.clear(); }

 private:
  std::optional<UIColor> tintColor_;
  std::map<unsigned, NSTextAttributes> titleTextAttributes_;
};
