// HXScanner/HXEnhanceImage.h — one rectified page enhanced by a processing option.
#pragma once

#include "HXScanner/HXProcessingOption.h"
#include "HXScanner/HXScanLevels.h"
#include "platform/base/Error.h"
#include "platform/graphics/UIImage.h"

// The page `image` enhanced by `option` with the thresholds `levels` (used by document,
// whiteboard, blackboard and colour), as a new image of scale 1, orientation up:
// - photo (1): colour controls (brightness 0, contrast 1.1, saturation 1), then exposure +0.7 EV;
// - black and white (2): the same with saturation 0;
// - whiteboard (3) and colour (6): HXEnhanceDocumentColor;
// - document (0): HXEnhanceDocumentGray, as an RGB picture;
// - blackboard (4): the page inverted, then as document;
// - no enhancement (5): `image` itself.
// An option outside -1…6 is taken as document. A page that is not upright is turned upright
// first. Fails with HXScannerProcessingError() for the unset option (-1), a null image, or when a
// step cannot be carried out.
Result<UIImagePtr> HXEnhanceImage(const UIImagePtr& image, HXProcessingOption option, const HXScanLevels& levels);
