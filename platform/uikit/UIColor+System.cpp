/*
 * Supplies system colours by choosing between fixed light and dark values at the moment of the
 * call.
 */
#include "platform/uikit/UIColor+System.h"

#include "platform/uikit/UITraitCollection.h"

namespace UIColor_System {

namespace {
// Scales 0–255 channels to fractions, so 255 becomes 1.0 and 142 about 0.557; alpha is already a
// fraction and passes through.
constexpr UIColor rgb(int r, int g, int b, double a = 1) { return UIColor(r / 255.0, g / 255.0, b / 255.0, a); }
}  // namespace

// Returns a plain copy of one variant, so a caller that stores it must ask again after the
// appearance changes. Any style other than Dark gets the light one.
UIColor dynamicColor(const UIColor& light, const UIColor& dark) {
  return UITraitCollection::currentUserInterfaceStyle() == UIUserInterfaceStyle::Dark ? dark : light;
}

// The values are the system palette's published light and dark variants.
UIColor systemOrangeColor() { return dynamicColor(rgb(255, 149, 0), rgb(255, 159, 10)); }
UIColor systemBlueColor() { return dynamicColor(rgb(0, 122, 255), rgb(10, 132, 255)); }
UIColor systemGrayColor() { return rgb(142, 142, 147); }
UIColor systemRedColor() { return dynamicColor(rgb(255, 59, 48), rgb(255, 69, 58)); }
UIColor systemGray6Color() { return dynamicColor(rgb(242, 242, 247), rgb(28, 28, 30)); }
UIColor labelColor() { return dynamicColor(rgb(0, 0, 0), rgb(255, 255, 255)); }
// Both variants are 60% opaque, so the background shows through.
UIColor secondaryLabelColor() { return dynamicColor(rgb(60, 60, 67, 0.6), rgb(235, 235, 245, 0.6)); }
UIColor systemGroupedBackgroundColor() { return dynamicColor(rgb(242, 242, 247), rgb(0, 0, 0)); }
UIColor secondarySystemGroupedBackgroundColor() { return dynamicColor(rgb(255, 255, 255), rgb(28, 28, 30)); }

}  // namespace UIColor_System
