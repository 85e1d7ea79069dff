/*
 * Makes the scanner's general processing error and turns the error entry of a page result back
 * into an NSError.
 */
#include "HXScanner/HXScannerError.h"

#include "HXScanner/HXScannerLocalizedString.h"

NSError HXScannerProcessingError() {
  return NSError(kHXScannerProcessingErrorDomain, 0,
                 HXScannerLocalizedString(kHXScannerProcessingErrorMessage));
}

std::optional<NSError> HXScannerPageResultError(const HXScannerPageResult& result) {
  auto it = result.find(HXDocumentScannerControllerError);
  if (it == result.end()) return std::nullopt;
  const PlistValue& e = it->second;
  // Each part is looked up separately, so an entry lacking only its code keeps its own domain and
  // message.
  const std::string* domain = e["domain"].asString();
  const std::string* message = e["message"].asString();
  return NSError(domain ? *domain : kHXScannerProcessingErrorDomain, e["code"].asInteger().value_or(0),
                 message ? *message : kHXScannerProcessingErrorMessage);
}
