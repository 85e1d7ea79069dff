// HXCamera/CameraConfig.h — the colour set of the camera framework's screens. One object is
// shared by every screen of a camera session, so a colour changed on it is seen by every screen
// that reads it afterwards.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIColor.h"

class CameraConfig;
using CameraConfigPtr = std::shared_ptr<CameraConfig>;

class CameraConfig : public NSObject {
 public:
  // Colours from the appearance registry as it is now: the navigation bar's bar tint, title
  // colour (its title attributes' foreground colour, else none) and tint; the collection view's
  // background; the label colour for section headers; orange accent and yellow active colours.
  CameraConfig();
  // The seven colours as given; a nullopt argument leaves that colour unset (no default).
  CameraConfig(std::optional<UIColor> navigationBarTintColor, std::optional<UIColor> navigationTitleColor,
               std::optional<UIColor> navigationButtonTintColor, std::optional<UIColor> collectionViewBackgroundColor,
               std::optional<UIColor> collectionViewHeaderTextColor, std::optional<UIColor> accentColor,
               std::optional<UIColor> activeColor);

  std::optional<UIColor> navigationBarTintColor() const { return navigationBarTintColor_; }
  void setNavigationBarTintColor(std::optional<UIColor> c) { navigationBarTintColor_ = c; }
  std::optional<UIColor> navigationTitleColor() const { return navigationTitleColor_; }
  void setNavigationTitleColor(std::optional<UIColor> c) { navigationTitleColor_ = c; }
  std::optional<UIColor> navigationButtonTintColor() const { return navigationButtonTintColor_; }
  void setNavigationButtonTintColor(std::optional<UIColor> c) { navigationButtonTintColor_ = c; }
  std::optional<UIColor> collectionViewBackgroundColor() const { return collectionViewBackgroundColor_; }
  void setCollectionViewBackgroundColor(std::optional<UIColor> c) { collectionViewBackgroundColor_ = c; }
  std::optional<UIColor> collectionViewHeaderTextColor() const { return collectionViewHeaderTextColor_; }
  void setCollectionViewHeaderTextColor(std::optional<UIColor> c) { collectionViewHeaderTextColor_ = c; }
  std::optional<UIColor> accentColor() const { return accentColor_; }
  void setAccentColor(std::optional<UIColor> c) { accentColor_ = c; }
  std::optional<UIColor> activeColor() const { return activeColor_; }
  void setActiveColor(std::optional<UIColor> c) { activeColor_ = c; }

  // The platform's orange and yellow.
  static constexpr UIColor orangeColor() { return UIColor(1.0, 0.5, 0.0, 1.0); }
  static constexpr UIColor yellowColor() { return UIColor(1.0, 1.0, 0.0, 1.0); }

 private:
  std::optional<UIColor> navigationBarTintColor_;
  std::optional<UIColor> navigationTitleColor_;
  std::optional<UIColor> navigationButtonTintColor_;
  std::optional<UIColor> collectionViewBackgroundColor_;
  std::optional<UIColor> collectionViewHeaderTextColor_;
  std::optional<UIColor> accentColor_;
  std::optional<UIColor> activeColor_;
};
