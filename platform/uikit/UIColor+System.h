// platform/uikit/UIColor+System.h — the system's semantic colours, resolved for the current
// appearance (UITraitCollection) each time they are asked for.
#pragma once

#include "platform/graphics/UIColor.h"

namespace UIColor_System {

UIColor systemOrangeColor();
UIColor systemBlueColor();
UIColor systemGrayColor();
UIColor systemRedColor();
UIColor systemGray6Color();
UIColor labelColor();
UIColor secondaryLabelColor();
UIColor systemGroupedBackgroundColor();
UIColor secondarySystemGroupedBackgroundColor();

// `light` in the light appearance, `dark` in the dark one.
UIColor dynamicColor(const UIColor& light, const UIColor& dark);

}  // namespace UIColor_System
