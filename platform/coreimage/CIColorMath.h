// platform/coreimage/CIColorMath.h — the working colour space of the image filters: sRGB
// components decoded to linear light, and the colour adjustments applied there.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/Error.h"
#include "platform/coreimage/CIImage.h"

// Linear-light value (0…1) of an 8-bit sRGB component (IEC 61966-2-1 transfer curve).
float CISRGBToLinear(uint32_t component);
// The 8-bit sRGB component of a linear-light value, clamped to 0…1 first; exact to the nearest
// code value except within half a step of the 16384-entry table it uses.
uint32_t CILinearToSRGB(float linear);

// Applies `stages` in order to one linear-light colour (alpha is never touched):
// - ColorControls: saturation first, mixing with the pixel's luminance
//   L = 0.2126 R + 0.7152 G + 0.0722 B (Rec. 709 / sRGB primaries, linear light):
//   C = L + saturation × (C − L); then brightness is added: C += brightness; then contrast
//   pivots on mid-grey: C = (C − 0.5) × contrast + 0.5.
// - ExposureAdjust: C = C × 2^ev, like opening the lens by ev stops.
// Values are not clamped between stages.
void CIApplyColorStages(const std::vector<CIColorStage>& stages, float rgb[3]);

// The image's bitmap with its pending colour stages applied (the bitmap itself when there are
// none). Fails only when the new bitmap cannot be allocated.
Result<CGImageRef> CIRealizeBacking(const CIImage& image);
