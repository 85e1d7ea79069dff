// HXScanner/HXProcessingOption.h — the enhancement applied to every page of a scan (stored as a
// plain integer in the user defaults and the scanner's settings).
#pragma once

using HXProcessingOption = int;

enum : HXProcessingOption {
  HXProcessingOptionUnset = -1,  // replaced by the results preview before use
  HXProcessingOptionDocument = 0,
  HXProcessingOptionPhoto = 1,
  HXProcessingOptionBlackAndWhite = 2,
  HXProcessingOptionWhiteboard = 3,
  HXProcessingOptionBlackboard = 4,
  HXProcessingOptionNone = 5,  // "No Enhancement"
  HXProcessingOptionColor = 6,
};

// The option to apply for a stored value: values outside -1…6 (a damaged or foreign user
// default) are read as the document option; -1 and 0…6 are kept.
HXProcessingOption HXProcessingOptionFromStoredValue(long value);

// True for the options that use the levels thresholds shown in the levels row (0, 3, 6).
bool HXProcessingOptionShowsLevels(HXProcessingOption option);
