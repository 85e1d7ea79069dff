// HXScanner/HXProcessingOptionsController.h — the labels of the processing options.
#pragma once

#include <optional>
#include <string>

#include "HXScanner/HXProcessingOption.h"

class HXProcessingOptionsController {
 public:
  // The localized label of `option` (-1…6); nullopt for any other value.
  static std::optional<std::string> labelForOption(HXProcessingOption option);
};
