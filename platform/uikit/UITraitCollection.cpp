/*
 * Resolves the style on each call: a style set by the program wins, otherwise the environment
 * decides.
 */
#include "platform/uikit/UITraitCollection.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<UIUserInterfaceStyle> chosen{UIUserInterfaceStyle::Unspecified};
}

UIUserInterfaceStyle UITraitCollection::currentUserInterfaceStyle() {
  UIUserInterfaceStyle style = chosen.load();
  if (style != UIUserInterfaceStyle::Unspecified) return style;
  const char* env = std::getenv("SKANVO_APPEARANCE");
  // The match is exact, so "Dark" or an unset variable gives light.
  return env && std::strcmp(env, "dark") == 0 ? UIUserInterfaceStyle::Dark : UIUserInterfaceStyle::Light;
}

void UITraitCollection::setCurrentUserInterfaceStyle(UIUserInterfaceStyle style) { chosen = style; }
