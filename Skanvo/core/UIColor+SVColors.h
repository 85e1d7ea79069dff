// Skanvo/core/UIColor+SVColors.h — the app's theme colours. They follow the light and dark
// appearance (UITraitCollection), so ask again after the appearance changes.
#pragma once

#include <cstdint>

#include "platform/graphics/UIColor.h"

namespace UIColor_SVColors {

UIColor highlightColor();
UIColor documentPreviewLockColor();
UIColor documentPreviewBackgroundColor();
UIColor emptyMessageColor();
UIColor documentCellBackgroundColor();
UIColor settingsCellBackgroundColor();
UIColor settingsCellLabelColor();
UIColor navigationBarColor();
UIColor migrateBackgroundColor();
UIColor collectionViewBackgroundColor();
UIColor infoControllerBackgroundColor();
UIColor documentTitleColor();
UIColor documentDateColor();
UIColor barButtonItemColor();
UIColor searchBarColor();
UIColor searchBarTintColor();
UIColor headerItemColor();
UIColor barButtonItemSelectedColor();
UIColor doneButtonColor();
UIColor badgeColor();
UIColor wifiColor();
UIColor searchColor();
UIColor segSelectedColor();
UIColor segDeselectedColor();
UIColor iconColor();
UIColor pageSelectColor();
UIColor textFieldCursorColor();

// The colour of a 32-bit value 0xRRGGBBAA, each byte divided by 255.
UIColor colorWithLongLong(std::uint32_t rgba);

}  // namespace UIColor_SVColors
