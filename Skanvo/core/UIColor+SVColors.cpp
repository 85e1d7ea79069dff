/*
 * Gives each colour role of the interface its value, so that callers ask by role. A role resolves
 * to a system colour, a fixed opaque RGB value or, for the document preview background, a pair
 * chosen by appearance. Nothing here changes after start-up.
 */
#include "Skanvo/core/UIColor+SVColors.h"

#include "platform/uikit/UIColor+System.h"

namespace UIColor_SVColors {

using namespace UIColor_System;

namespace {
// Dividing by 255.0 keeps the fraction, where integer division would turn every channel below 255
// into 0: 110 gives about 0.43.
constexpr UIColor rgb(int r, int g, int b) { return UIColor(r / 255.0, g / 255.0, b / 255.0, 1); }
// Shared by three roles, so a change here alters the migrate background, bar button items and
// deselected segments together.
constexpr UIColor kParchment = rgb(244, 242, 237);
}  // namespace

UIColor highlightColor() { return systemOrangeColor(); }
UIColor documentPreviewLockColor() { return secondaryLabelColor(); }
// Grey 6 in the dark appearance, system grey in the light one.
UIColor documentPreviewBackgroundColor() { return dynamicColor(systemGrayColor(), systemGray6Color()); }
UIColor emptyMessageColor() { return systemOrangeColor(); }
UIColor documentCellBackgroundColor() { return secondarySystemGroupedBackgroundColor(); }
UIColor settingsCellBackgroundColor() { return secondarySystemGroupedBackgroundColor(); }
UIColor settingsCellLabelColor() { return secondaryLabelColor(); }
UIColor navigationBarColor() { return systemGray6Color(); }
UIColor migrateBackgroundColor() { return kParchment; }
UIColor collectionViewBackgroundColor() { return systemGroupedBackgroundColor(); }
UIColor infoControllerBackgroundColor() { return systemGray6Color(); }
UIColor documentTitleColor() { return labelColor(); }
UIColor documentDateColor() { return secondaryLabelColor(); }
UIColor barButtonItemColor() { return kParchment; }
UIColor searchBarColor() { return systemGray6Color(); }
UIColor searchBarTintColor() { return labelColor(); }
UIColor headerItemColor() { return secondaryLabelColor(); }
UIColor barButtonItemSelectedColor() { return rgb(48, 48, 48); }
UIColor doneButtonColor() { return systemOrangeColor(); }
UIColor badgeColor() { return systemBlueColor(); }
UIColor wifiColor() { return secondaryLabelColor(); }
UIColor searchColor() { return secondaryLabelColor(); }
UIColor segSelectedColor() { return rgb(32, 32, 32); }
UIColor segDeselectedColor() { return kParchment; }
UIColor iconColor() { return rgb(110, 110, 110); }
UIColor pageSelectColor() { return systemOrangeColor(); }
UIColor textFieldCursorColor() { return systemOrangeColor(); }

// Red is in the top byte and alpha in the lowest: 0xFF800040 gives red 1, green about 0.5, blue 0
// and alpha about 0.25. The alpha byte must be present, since a six-digit 0xFF8000 reads as red 0,
// green 1, blue about 0.5 and alpha 0, fully transparent.
UIColor colorWithLongLong(std::uint32_t rgba) {
  return UIColor(((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0,
                 (rgba & 0xFF) / 255.0);
}

}  // namespace UIColor_SVColors
