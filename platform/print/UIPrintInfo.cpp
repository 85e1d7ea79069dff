/*
 * Turns a duplex choice into the print server's wording; unlisted values mean one-sided.
 */
#include "platform/print/UIPrintInfo.h"

std::string UIPrintInfo::sidesKeyword() const {
  switch (duplex) {
    case UIPrintInfoDuplexLongEdge: return "two-sided-long-edge";
    case UIPrintInfoDuplexShortEdge: return "two-sided-short-edge";
    default: return "one-sided";
  }
}
