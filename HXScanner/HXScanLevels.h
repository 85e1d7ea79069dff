// HXScanner/HXScanLevels.h — the two levels thresholds of the leptonica enhancements.
#pragma once

// The input values (0…255) that become black (`low`) and white (`high`).
struct HXScanLevels {
  double low = 100;
  double high = 210;
  bool operator==(const HXScanLevels&) const = default;
};
