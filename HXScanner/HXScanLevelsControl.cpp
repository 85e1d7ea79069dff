#include "HXScanner/HXScanLevelsControl.h"

namespace {
// How far button `index` is from the lightest (rightmost) one, 0…1. A single button has no
// spread to divide, so it is the lightest.
double darkness(long index, long numButtons) {
  if (numButtons < 2) return 0;
  return static_cast<double>(numButtons - 1 - index) / static_cast<double>(numButtons - 1);
}
}  // namespace

HXScanLevels HXScanLevelsControl::scanLevelsForButton(long index, long numButtons) {
  double d = darkness(index, numButtons);
  return HXScanLevels{60 + 80 * d, 180 + 60 * d};
}

double HXScanLevelsControl::whiteLevelForButton(long index, long numButtons) {
  return 1 - darkness(index, numButtons);
}
