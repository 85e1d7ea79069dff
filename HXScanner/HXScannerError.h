// HXScanner/HXScannerError.h — the error the scanner reports when a page cannot be processed.
#pragma once

#include <optional>

#include "HXScanner/HXScannerPageResult.h"
#include "platform/base/Error.h"

inline constexpr const char* kHXScannerProcessingErrorDomain = "com.halvorix.hxcamera";
inline constexpr const char* kHXScannerProcessingErrorMessage =
    "Unable to process image. Please try retaking the image and trying again.";

// Domain "com.halvorix.hxcamera", code 0, with the localized "Unable to process image. Please
// try retaking the image and trying again." as its message.
NSError HXScannerProcessingError();

// The reason a page result could not be made (its HXDocumentScannerControllerError entry, with
// the processing error's domain and message standing in for missing parts); nullopt for a page
// that was made.
std::optional<NSError> HXScannerPageResultError(const HXScannerPageResult& result);
