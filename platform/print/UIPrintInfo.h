// platform/print/UIPrintInfo.h — what a print job asks of the printer: its name in the queue,
// the kind of output and whether the sheets are printed on both sides.
#pragma once

#include <string>

enum UIPrintInfoOutputType : int {
  UIPrintInfoOutputGeneral = 0,
  UIPrintInfoOutputPhoto = 1,
  UIPrintInfoOutputGrayscale = 2,
  UIPrintInfoOutputPhotoGrayscale = 3,
};

enum UIPrintInfoDuplex : int {
  UIPrintInfoDuplexNone = 0,
  UIPrintInfoDuplexLongEdge = 1,
  UIPrintInfoDuplexShortEdge = 2,
};

struct UIPrintInfo {
  UIPrintInfoOutputType outputType = UIPrintInfoOutputGeneral;
  std::string jobName;
  UIPrintInfoDuplex duplex = UIPrintInfoDuplexNone;

  static UIPrintInfo printInfo() { return {}; }
  // The IPP "sides" value of `duplex` ("one-sided", "two-sided-long-edge", "two-sided-short-edge").
  std::string sidesKeyword() const;
};
