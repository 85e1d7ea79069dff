#include "HXScanner/HXScannerError.h"

#include "HXScanner/HXScannerLocalizedString.h"

NSError HXScannerProcessingError() {
  return NSError(kHXScannerProcessingErrorDomain, 0,
                 HXScannerLocalizedString(kHXScannerProcessingErrorMessage));
}
