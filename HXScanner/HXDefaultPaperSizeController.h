// HXScanner/HXDefaultPaperSizeController.h — the scanner's paper sizes: labels, sizes in inches
// and the matching of a measured page shape to a standard size.
#pragma once

#include <string>

#include "HXScanner/HXPaperSize.h"
#include "platform/graphics/CGGeometry.h"

class HXDefaultPaperSizeController {
 public:
  // The localized label of `size`; any value outside 0…8 has the label of "None".
  static std::string labelForSize(HXPaperSize size);
  // The size in inches (width, height), upright; (0, 0) for automatic and for values outside
  // 1…8. The receipts have a width and a height of 0.
  static CGSize sizeForSize(HXPaperSize size);
  // width / height of sizeForSize(size); not a number for sizes without both dimensions.
  static double aspectForSize(HXPaperSize size);
  // The standard size whose shape lies within 5 % of `aspect` (width / height; a landscape
  // aspect is compared upright): Letter, else Legal, else A4, else automatic (0).
  static HXPaperSize closestSizeForAspect(double aspect);
};
