#include "HXScanner/HXProcessingOptionsController.h"

#include "HXScanner/HXScannerLocalizedString.h"

std::optional<std::string> HXProcessingOptionsController::labelForOption(HXProcessingOption option) {
  switch (option) {
    case HXProcessingOptionUnset: return HXScannerLocalizedString("Processing Unset");
    case HXProcessingOptionDocument: return HXScannerLocalizedString("ProcessingOptions.Document");
    case HXProcessingOptionPhoto: return HXScannerLocalizedString("Photo");
    case HXProcessingOptionBlackAndWhite: return HXScannerLocalizedString("Black & White");
    case HXProcessingOptionWhiteboard: return HXScannerLocalizedString("Whiteboard");
    case HXProcessingOptionBlackboard: return HXScannerLocalizedString("Blackboard");
    case HXProcessingOptionNone: return HXScannerLocalizedString("No Enhancement");
    case HXProcessingOptionColor: return HXScannerLocalizedString("Color");
    default: return std::nullopt;
  }
}
