// HXScanner/HXScannerUtilities.h — plain geometry helpers of the scanner.
#pragma once

#include "platform/graphics/CGGeometry.h"

// The point at the same relative place in `b` as `p` is in `a`:
// (b.x + b.w / a.w × (p.x − a.x), b.y + b.h / a.h × (p.y − a.y)).
CGPoint HXMapPointBetweenRects(CGRect a, CGRect b, CGPoint p);

// `size` scaled to fit inside `bounds`, aspect kept: by W / w when W / w < H / h, else by H / h.
CGSize HXAspectFitSize(CGSize size, CGSize bounds);

// The two inputs of the Lanczos scale filter that turn an image of `from` into one of `to`.
struct HXLanczosScale {
  float scale;        // to.height / from.height
  float aspectRatio;  // (to.width / from.width) / scale
};
HXLanczosScale HXLanczosScaleParameters(CGSize from, CGSize to);
