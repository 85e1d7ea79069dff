// HXScanner/HXPaperSize.h — the paper sizes a page can be given (stored as plain integers in the
// user defaults and the scanner's settings).
#pragma once

using HXPaperSize = int;

enum : HXPaperSize {
  HXPaperSizeAuto = 0,  // decided per page from the shape of its corners
  HXPaperSizeLetter = 1,
  HXPaperSizeA4 = 2,
  HXPaperSizeLegal = 3,
  HXPaperSizeA5 = 4,
  HXPaperSizeA3 = 5,
  HXPaperSizeBusinessCard = 6,
  HXPaperSizeReceiptNarrow = 7,  // fixed width, height from the page's shape
  HXPaperSizeReceiptWide = 8,    // fixed width, height from the page's shape
};
