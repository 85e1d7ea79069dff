// HXScanner/HXScannerPageResult.h — the record of one finished page that the scanner hands to its
// delegate and the document package reads: a dictionary under the keys below.
#pragma once

#include <optional>

#include "platform/base/PlistValue.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSValue+CGGeometry.h"

using HXScannerPageResult = PlistDictionary;

// Keys; each constant's text is its own name.
inline constexpr const char* HXDocumentScannerControllerEnhancedImage = "HXDocumentScannerControllerEnhancedImage";
inline constexpr const char* HXDocumentScannerControllerEnhancedOrientation =
    "HXDocumentScannerControllerEnhancedOrientation";
inline constexpr const char* HXDocumentScannerControllerEnhancedDimensions =
    "HXDocumentScannerControllerEnhancedDimensions";
inline constexpr const char* HXDocumentScannerControllerEnhancedUnits = "HXDocumentScannerControllerEnhancedUnits";
inline constexpr const char* HXDocumentScannerControllerOriginalImage = "HXDocumentScannerControllerOriginalImage";
inline constexpr const char* HXDocumentScannerControllerOriginalOrientation =
    "HXDocumentScannerControllerOriginalOrientation";
inline constexpr const char* HXDocumentScannerControllerCorners = "HXDocumentScannerControllerCorners";
inline constexpr const char* HXDocumentScannerControllerPreviewImage = "HXDocumentScannerControllerPreviewImage";
inline constexpr const char* HXDocumentScannerControllerDisplayImage = "HXDocumentScannerControllerDisplayImage";

// Sizes and points inside a page result: the platform's boxed values (NSValue+CGGeometry.h).
inline PlistValue HXPageResultValueWithSize(CGSize size) { return NSValueWithCGSize(size); }
inline PlistValue HXPageResultValueWithPoint(CGPoint point) { return NSValueWithCGPoint(point); }
// The size or point boxed in `value`; nullopt for anything else.
inline std::optional<CGSize> HXPageResultSizeValue(const PlistValue& value) { return NSValueCGSizeValue(value); }
inline std::optional<CGPoint> HXPageResultPointValue(const PlistValue& value) { return NSValueCGPointValue(value); }

// The reason a page of a save could not be made: {"domain", "code", "message"}. A result that
// carries it names no image file (no EnhancedImage, PreviewImage or DisplayImage), so nobody
// adds a page for it.
inline constexpr const char* HXDocumentScannerControllerError = "HXDocumentScannerControllerError";
