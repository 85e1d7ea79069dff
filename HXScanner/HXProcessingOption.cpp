/*
 * Tests a stored number as a long before narrowing it, so that 7 becomes the document option, and
 * tells which options use levels.
 */
#include "HXScanner/HXProcessingOption.h"

HXProcessingOption HXProcessingOptionFromStoredValue(long value) {
  if (value < HXProcessingOptionUnset || value > HXProcessingOptionColor) return HXProcessingOptionDocument;
  return static_cast<HXProcessingOption>(value);
}

bool HXProcessingOptionShowsLevels(HXProcessingOption option) {
  return option == HXProcessingOptionDocument || option == HXProcessingOptionWhiteboard ||
         option == HXProcessingOptionColor;
}
