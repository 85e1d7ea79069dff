#include "HXScanner/HXDefaultPaperSizeController.h"

#include <cmath>

#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/base/Log.h"

namespace {

struct PaperSizeRow {
  const char* labelKey;
  double width;
  double height;
};

constexpr PaperSizeRow kPaperSizes[] = {
    {"PaperSize.Auto", 0, 0},       {"Letter", 8.5, 11},
    {"A4", 8.3, 11.7},              {"Legal", 8.5, 14},
    {"A5", 5.8, 8.3},               {"A3", 11.7, 16.5},
    {"Business Card", 2.0, 3.5},    {"Receipt (narrow)", 2.25, 0},
    {"Receipt (wide)", 3.125, 0},
};

const PaperSizeRow* rowForSize(HXPaperSize size) {
  if (size < 0 || size >= static_cast<int>(std::size(kPaperSizes))) return nullptr;
  return &kPaperSizes[size];
}

}  // namespace

std::string HXDefaultPaperSizeController::labelForSize(HXPaperSize size) {
  const PaperSizeRow* row = rowForSize(size);
  return HXScannerLocalizedString(row ? row->labelKey : "None");
}

CGSize HXDefaultPaperSizeController::sizeForSize(HXPaperSize size) {
  const PaperSizeRow* row = rowForSize(size);
  if (!row) return CGSizeZero;
  return CGSizeMake(row->width, row->height);
}

double HXDefaultPaperSizeController::aspectForSize(HXPaperSize size) {
  CGSize s = sizeForSize(size);
  return s.width / s.height;
}

HXPaperSize HXDefaultPaperSizeController::closestSizeForAspect(double aspect) {
  double a = aspect > 1 ? 1 / aspect : aspect;
  double letter = aspectForSize(HXPaperSizeLetter);
  double legal = aspectForSize(HXPaperSizeLegal);
  double a4 = aspectForSize(HXPaperSizeA4);
  SK_LOG_INFO("aspect = {:f}, letterAspect = {:f}, tol = {:f}", a, letter, 0.05 * letter);
  // Letter before Legal before A4: where the Letter and A4 ranges overlap, Letter wins.
  if (std::fabs(a - letter) < 0.05 * letter) return HXPaperSizeLetter;
  if (std::fabs(a - legal) < 0.05 * legal) return HXPaperSizeLegal;
  if (std::fabs(a - a4) < 0.05 * a4) return HXPaperSizeA4;
  return HXPaperSizeAuto;
}
