// platform/uikit/UITraitCollection.h — the appearance (light or dark) the interface is drawn in.
#pragma once

enum class UIUserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };

class UITraitCollection {
 public:
  // The style in force: the last one set, else $SKANVO_APPEARANCE ("dark" or "light"), else light.
  static UIUserInterfaceStyle currentUserInterfaceStyle();
  // Sets the style for the whole program (Unspecified goes back to the environment's choice).
  static void setCurrentUserInterfaceStyle(UIUserInterfaceStyle style);
};
