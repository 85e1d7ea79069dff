// HXCamera/CameraConfig.cpp — see CameraConfig.h.
#include "HXCamera/CameraConfig.h"

#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"

// Fills the shared colour set either from the platform's appearance registry or straight from the
// caller's arguments. The registry is read once, during construction, so a later change to it does
// not alter an object already built. The second constructor neither reads the registry nor fills
// gaps.
CameraConfig::CameraConfig() {
  const UIBarAppearance& bar = UINavigationBar::appearance();
  navigationBarTintColor_ = bar.barTintColor();
  // Title attributes are optional. Without them navigationTitleColor_ keeps its initial nullopt,
  // so code that reads it has to handle an unset colour.
  if (auto attributes = bar.titleTextAttributes()) navigationTitleColor_ = attributes->foregroundColor;
  navigationButtonTintColor_ = bar.tintColor();
  collectionViewBackgroundColor_ = UICollectionView::appearance().backgroundColor();
  collectionViewHeaderTextColor_ = UIColor_System::labelColor();
  accentColor_ = orangeColor();
  activeColor_ = yellowColor();
}

CameraConfig::CameraConfig(std::optional<UIColor> navigationBarTintColor, std::optional<UIColor> navigationTitleColor,
                           std::optional<UIColor> navigationButtonTintColor,
                           std::optional<UIColor> collectionViewBackgroundColor,
                           std::optional<UIColor> collectionViewHeaderTextColor, std::optional<UIColor> accentColor,
                           std::optional<UIColor> activeColor)
    : navigationBarTintColor_(navigationBarTintColor),
      navigationTitleColor_(navigationTitleColor),
      navigationButtonTintColor_(navigationButtonTintColor),
      collectionViewBackgroundColor_(collectionViewBackgroundColor),
      collectionViewHeaderTextColor_(collectionViewHeaderTextColor),
      accentColor_(accentColor),
      activeColor_(activeColor) {}
