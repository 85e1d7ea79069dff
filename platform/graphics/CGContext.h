// platform/graphics/CGContext.h — a drawing context over a bitmap (the platform's bitmap
// CGContext), drawn through cairo.
//
// User space is the platform's: a bitmap context starts with its origin at the bottom-left
// corner and y upward, one unit per pixel; an image drawn into (x, y, w, h) is upright with its
// top row at y + h. Transform calls act like the platform's: translate/scale/rotate/concat make
// the new operation act on a point before the current transform.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"

// The platform's blend modes (values as the platform numbers them) that cairo can honour.
enum CGBlendMode : int {
  kCGBlendModeNormal = 0,
  kCGBlendModeMultiply = 1,
  kCGBlendModeScreen = 2,
  kCGBlendModeOverlay = 3,
  kCGBlendModeDarken = 4,
  kCGBlendModeLighten = 5,
  kCGBlendModeColorDodge = 6,
  kCGBlendModeColorBurn = 7,
  kCGBlendModeSoftLight = 8,
  kCGBlendModeHardLight = 9,
  kCGBlendModeDifference = 10,
  kCGBlendModeExclusion = 11,
  kCGBlendModeHue = 12,
  kCGBlendModeSaturation = 13,
  kCGBlendModeColor = 14,
  kCGBlendModeLuminosity = 15,
  kCGBlendModeClear = 16,
  kCGBlendModeCopy = 17,
  kCGBlendModeSourceIn = 18,
  kCGBlendModeSourceOut = 19,
  kCGBlendModeSourceAtop = 20,
  kCGBlendModeDestinationOver = 21,
  kCGBlendModeDestinationIn = 22,
  kCGBlendModeDestinationOut = 23,
  kCGBlendModeDestinationAtop = 24,
  kCGBlendModeXOR = 25,
  kCGBlendModePlusLighter = 27,
};

enum CGInterpolationQuality : int {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationHigh = 3,
  kCGInterpolationMedium = 4,
};

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

enum class CGLineCap { kButt, kRound, kSquare };
enum class CGLineJoin { kMiter, kRound, kBevel };

class CGContext {
 public:
  // A context over a new width × height bitmap: kRGBX (opaque, starts black), kRGBA (starts
  // transparent), kGray (drawn in colour, read
  // back as luminance 0.299 R + 0.587 G + 0.114 B). Fails with SKGraphicsInvalidSize for a side
  // ≤ 0, SKGraphicsTooManyPixels above Bitmap::kMaxPixels, SKGraphicsDrawingFailed when cairo
  // cannot make the surface.
  static Result<CGContextRef> createBitmap(int width, int height, BitmapFormat format);

  ~CGContext();
  CGContext(const CGContext&) = delete;
  CGContext& operator=(const CGContext&) = delete;

  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  BitmapFormat format() const { return format_; }

  void saveGState();
  void restoreGState();

  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double angle);
  void concatCTM(CGAffineTransform t);
  // The current user-space transform (user space → y-up pixel space).
  CGAffineTransform getCTM() const;

  void setInterpolationQuality(CGInterpolationQuality quality);
  void setBlendMode(CGBlendMode mode);
  void setAlpha(double alpha);
  void setFillColor(const UIColor& color);

  // How strokes look (until restoreGState): colour (black at first), width in user-space units
  // (1 at first), ends and corners (butt and miter at first).
  void setStrokeColor(const UIColor& color);
  void setLineWidth(double width);
  void setLineCap(CGLineCap cap);
  void setLineJoin(CGLineJoin join);
  // Strokes the open line through `points` in order (CGContextAddLines, then a stroke) with the
  // current stroke settings, blend mode, alpha and clip. Fewer than two points draw nothing.
  void strokeLines(const std::vector<CGPoint>& points);

  void fillRect(CGRect rect);
  // Makes the rectangle fully transparent (kRGBA) or black (opaque formats).
  void clearRect(CGRect rect);
  // Intersects the clip with the rectangle (in user space) until restoreGState.
  void clipToRect(CGRect rect);

  // Draws `image` scaled into `rect` in user space, upright in y-up space (its top row at the
  // rectangle's max y), with the current blend mode, alpha and interpolation quality.
  void drawImage(CGRect rect, const Bitmap& image);

  // Lays `text` out in `rect` as a text frame in y-up user space: lines start at the top edge
  // (max y) and go down, glyphs stand upright along +y, wrapping by the paragraph style; only
  // the whole lines that fit the rectangle's height are drawn.
  void drawTextFrame(const NSAttributedString& text, CGRect rect);

  // The same text laid out for a y-down user space (the image contexts of UIGraphics.h): lines
  // start at the rectangle's min y and go toward +y, glyphs upright along −y.
  void drawTextFlipped(const NSAttributedString& text, CGRect rect);

  // A snapshot of the pixels as a new Bitmap of the context's format (the context stays usable).
  // Fails with SKGraphicsOutOfMemory.
  Result<BitmapPtr> makeImage() const;

  // For image contexts: replaces the starting transform (used by UIGraphics.h).
  void setBaseCTM(CGAffineTransform t);

  struct Impl;

 private:
  CGContext(int width, int height, BitmapFormat format, std::unique_ptr<Impl> impl);
  int width_;
  int height_;
  BitmapFormat format_;
  std::unique_ptr<Impl> impl_;
};
