// HXScanner/HXScanLevelsControl.h — the row of shaded buttons that chooses the levels
// thresholds: the values each button stands for.
#pragma once

#include "HXScanner/HXScanLevels.h"

class HXScanLevelsControl {
 public:
  // The button the row selects when it is made.
  static constexpr long kInitialSelectedLevel = 2;

  // The thresholds of button `index` (0 at the left) of a row of `numButtons`:
  // low = 60 + 80 × (n − 1 − i) / (n − 1), high = 180 + 60 × (n − 1 − i) / (n − 1); a darker
  // button maps more of the page to black. A row of one button gives the lightest values.
  static HXScanLevels scanLevelsForButton(long index, long numButtons);
  // The grey level (0 black … 1 white) of button `index`'s background: i / (n − 1).
  static double whiteLevelForButton(long index, long numButtons);
};
