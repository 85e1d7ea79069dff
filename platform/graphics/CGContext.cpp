// platform/graphics/CGContext.cpp — the drawing context on cairo. Cairo's device space is y-down;
// every call sets cairo's matrix to the context's own transform followed by a flip, so user
// space behaves as the platform's y-up bitmap space.
#include "platform/graphics/CGContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/TextLayout.h"

namespace {

// Draws rectangles, lines, images and text into a cairo image surface and reads the result back as
// Bitmap words. Setters and transform calls only record values in the top entry of a state stack;
// cairo learns of them when a drawing call loads the matrix, colour and operator between its own
// cairo_save and cairo_restore. The clip is the exception: it lives in cairo's state, so saving
// and restoring must move both stacks together. Pixels are straight-alpha RGBA words in a Bitmap
// and premultiplied ARGB words in the surface, and are converted on the way in and on the way out.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

// One level of the settings that saveGState copies and restoreGState drops. None of it is held by
// cairo between calls, except that the clip itself is there and only its presence is noted here.
struct GState {
  CGAffineTransform ctm = CGAffineTransformIdentity;
  CGInterpolationQuality interpolation = kCGInterpolationDefault;
  CGBlendMode blend = kCGBlendModeNormal;
  double alpha = 1;
  UIColor fill = UIColor::blackColor();
  UIColor stroke = UIColor::blackColor();
  double lineWidth = 1;
  CGLineCap lineCap = CGLineCap::kButt;
  CGLineJoin lineJoin = CGLineJoin::kMiter;
  // Set once a clip is in force and inherited by saved copies. drawImage's direct pixel writes
  // bypass cairo and so its clip, which is why they are allowed only while this is false.
  bool clipped = false;
};

cairo_operator_t operatorFor(CGBlendMode m) {
  switch (m) {
    case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
  }
  // Reached for a number outside the enumerators, such as 26, which the enum skips; it is drawn as
  // normal blending.
  return CAIRO_OPERATOR_OVER;
}

cairo_filter_t filterFor(CGInterpolationQuality q) {
  switch (q) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_FAST;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    // Default and medium quality both end here.
    default: return CAIRO_FILTER_GOOD;
  }
}

// Rounds away the tiny errors that trigonometry leaves, so a quarter turn's cosine of about 6e-17
// counts as 0. *out is written only on success, so callers must not read it after false.
bool nearInt(double v, double* out) {
  const double r = std::round(v);
  if (std::fabs(v - r) > 1e-9) return false;
  *out = r;
  return true;
}

// Bitmap words (R<<24|G<<16|B<<8|A, straight alpha) to cairo's native premultiplied ARGB.
SurfacePtr surfaceFromBitmap(const Bitmap& b) {
  const bool alpha = b.hasAlpha();
  SurfacePtr s(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, b.width(), b.height()));
  // Cairo reports failure through an error surface rather than a null pointer, so the status has
  // to be asked for. The caller gets an empty pointer.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Direct access to the pixels must sit between this flush and the mark_dirty below, or cairo may
  // work from a stale view of them.
  cairo_surface_flush(s.get());
  unsigned char* base = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < b.height(); ++y) {
    const uint32_t* in = b.row(y);
    uint32_t* out = reinterpret_cast<uint32_t*>(base + size_t(y) * stride);
    if (!alpha) {
      // Shifting drops the source's alpha byte and moves the colours down one byte: 0x112233ff
      // becomes 0xff112233.
      for (int x = 0; x < b.width(); ++x) out[x] = 0xff000000u | (in[x] >> 8);
    } else {
      for (int x = 0; x < b.width(); ++x) {
        const uint32_t w = in[x], a = SKAlpha(w);
        // Adding 127 before the division rounds to nearest: red 200 at alpha 128 gives (25600 +
        // 127) / 255 = 100. A result never exceeds alpha, as premultiplied pixels require.
        const uint32_t r = (SKRed(w) * a + 127) / 255, g = (SKGreen(w) * a + 127) / 255, bl = (SKBlue(w) * a + 127) / 255;
        out[x] = (a << 24) | (r << 16) | (g << 8) | bl;
      }
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

}  // namespace

// Holds the cairo objects and the state stack, keeping cairo's types out of the header.
struct CGContext::Impl {
  SurfacePtr surface;
  CairoPtr cr;
  // Never empty: it starts with one default entry and restoreGState refuses to pop the last, so
  // gs() can use back() unchecked.
  std::vector<GState> stack{GState{}};
  CGAffineTransform base = CGAffineTransformIdentity;
  int height = 0;

  GState& gs() { return stack.back(); }

  // User space → cairo device space: the CTM, then the flip from y-up to cairo's y-down.
  void applyMatrix() {
    // Maps y to height - y: in a context 100 pixels high, user y 10 becomes cairo y 90.
    const CGAffineTransform flip{1, 0, 0, -1, 0, double(height)};
    const CGAffineTransform m = CGAffineTransformConcat(gs().ctm, flip);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    // Replaces cairo's matrix instead of multiplying into it, so repeated calls do not add up and
    // a matrix left by an earlier call does no harm.
    cairo_set_matrix(cr.get(), &cm);
  }

  // Shapes of the unbounded cairo operators (IN, DEST_IN…) would clear everything outside the
  // shape; the platform blends only where the shape is, so every shape is drawn through a clip.
  void paintClipped(double alpha) {
    cairo_set_operator(cr.get(), operatorFor(gs().blend));
    // Turns the current path into a clip and consumes it. The clip stays narrowed until
    // cairo_restore, so callers must set path and source first and wrap the call in a save and
    // restore.
    cairo_clip(cr.get());
    if (alpha >= 1) cairo_paint(cr.get());
    else cairo_paint_with_alpha(cr.get(), alpha);
  }
};

CGContext::CGContext(int width, int height, BitmapFormat format, std::unique_ptr<Impl> impl)
    : width_(width), height_(height), format_(format), impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
CGContext::~CGContext() = default;

Result<CGContextRef> CGContext::createBitmap(int width, int height, BitmapFormat format) {
  if (auto ok = SKCheckPixelCount(width, height); !ok) return ok.error();
  auto impl = std::make_unique<Impl>();
  // Grey contexts share the opaque colour surface; the reduction to grey waits until makeImage.
  impl->surface.reset(cairo_image_surface_create(
      format == BitmapFormat::kRGBA ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
  // The pixel check alone is not enough: cairo refuses sides above 32767, so 40000 x 10 passes the
  // check and fails here.
  if (cairo_surface_status(impl->surface.get()) != CAIRO_STATUS_SUCCESS) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsDrawingFailed, "Could not create a drawing surface");
  }
  impl->cr.reset(cairo_create(impl->surface.get()));
  if (cairo_status(impl->cr.get()) != CAIRO_STATUS_SUCCESS) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsDrawingFailed, "Could not create a drawing context");
  }
  // applyMatrix needs this for its flip, so it must be set before anything is drawn.
  impl->height = height;
  // Cairo starts image surfaces zeroed: transparent for ARGB32, black for RGB24.
  return CGContextRef(new CGContext(width, height, format, std::move(impl)));
}

// The state copy and cairo_save go together: the first keeps the settings, the second the clip.
void CGContext::saveGState() {
  impl_->stack.push_back(impl_->gs());
  cairo_save(impl_->cr.get());
}

// The early return also protects cairo, since a cairo_restore without a matching save puts the
// context into a lasting error state.
void CGContext::restoreGState() {
  if (impl_->stack.size() <= 1) return;  // unbalanced restore is ignored, as the platform does
  impl_->stack.pop_back();
  cairo_restore(impl_->cr.get());
}

// The new step acts on points before the existing transform: after translate (10, 0) and scale (2,
// 2), point (1, 1) goes to (2, 2) and then to (12, 2).
void CGContext::translateCTM(double tx, double ty) { impl_->gs().ctm = CGAffineTransformTranslate(impl_->gs().ctm, tx, ty); }
void CGContext::scaleCTM(double sx, double sy) { impl_->gs().ctm = CGAffineTransformScale(impl_->gs().ctm, sx, sy); }
void CGContext::rotateCTM(double angle) { impl_->gs().ctm = CGAffineTransformRotate(impl_->gs().ctm, angle); }
void CGContext::concatCTM(CGAffineTransform t) { impl_->gs().ctm = CGAffineTransformConcat(t, impl_->gs().ctm); }
CGAffineTransform CGContext::getCTM() const { return impl_->gs().ctm; }

// Overwrites the current transform, including steps already added to it. States saved earlier on
// the stack keep their own.
void CGContext::setBaseCTM(CGAffineTransform t) {
  impl_->base = t;
  impl_->gs().ctm = t;
}

void CGContext::setInterpolationQuality(CGInterpolationQuality q) { impl_->gs().interpolation = q; }
void CGContext::setBlendMode(CGBlendMode mode) { impl_->gs().blend = mode; }
// The upper bound lets the drawing code treat alpha >= 1 as fully opaque.
void CGContext::setAlpha(double alpha) { impl_->gs().alpha = std::clamp(alpha, 0.0, 1.0); }
void CGContext::setFillColor(const UIColor& color) { impl_->gs().fill = color; }

void CGContext::setStrokeColor(const UIColor& color) { impl_->gs().stroke = color; }
// Negative widths become 0, with which cairo strokes nothing.
void CGContext::setLineWidth(double width) { impl_->gs().lineWidth = std::max(0.0, width); }
void CGContext::setLineCap(CGLineCap cap) { impl_->gs().lineCap = cap; }
void CGContext::setLineJoin(CGLineJoin join) { impl_->gs().lineJoin = join; }

void CGContext::strokeLines(const std::vector<CGPoint>& points) {
  if (points.size() < 2) return;
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  // Must precede the stroke, because cairo measures the line width in user space: width 1 under a
  // scale of 4 covers 4 pixels.
  impl_->applyMatrix();
  const GState& g = impl_->gs();
  cairo_set_line_width(cr, g.lineWidth);
  cairo_set_line_cap(cr, g.lineCap == CGLineCap::kRound    ? CAIRO_LINE_CAP_ROUND
                         : g.lineCap == CGLineCap::kSquare ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, g.lineJoin == CGLineJoin::kRound   ? CAIRO_LINE_JOIN_ROUND
                          : g.lineJoin == CGLineJoin::kBevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
  // The line is drawn into a group first, so that the blend mode and alpha apply to it as a
  // whole (overlapping parts of the stroke are not painted twice), through the current clip.
  cairo_push_group(cr);
  cairo_move_to(cr, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
  cairo_set_source_rgba(cr, g.stroke.red(), g.stroke.green(), g.stroke.blue(), g.stroke.alpha());
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  // Set only after the group is closed. Inside the group the stroke is drawn with cairo's default
  // operator; the blend mode has to meet the real surface, not the empty group.
  cairo_set_operator(cr, operatorFor(g.blend));
  if (g.alpha >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, g.alpha);
  cairo_restore(cr);
}

void CGContext::fillRect(CGRect rect) {
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  impl_->applyMatrix();
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  const UIColor& c = impl_->gs().fill;
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
  // The state's alpha multiplies the colour's own: 0.5 and 0.5 paint at 0.25.
  impl_->paintClipped(impl_->gs().alpha);
  cairo_restore(cr);
}

void CGContext::clearRect(CGRect rect) {
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  impl_->applyMatrix();
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  // Narrows the existing clip to the rectangle, so clearing still respects clipToRect. Blend mode
  // and alpha play no part.
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

// There is deliberately no cairo_save here, as the clip must outlive the call. Cairo keeps it in
// device space, so later transform changes do not move it.
void CGContext::clipToRect(CGRect rect) {
  impl_->applyMatrix();
  cairo_rectangle(impl_->cr.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(impl_->cr.get());
  impl_->gs().clipped = true;
}

void CGContext::drawImage(CGRect rect, const Bitmap& image) {
  const GState& gs = impl_->gs();
  const int iw = image.width(), ih = image.height();
  // Image pixel space (y-down) → user space (y-up rectangle) → y-up device → cairo device.
  CGAffineTransform m{rect.size.width / iw, 0, 0, -rect.size.height / ih, rect.origin.x, rect.origin.y + rect.size.height};
  m = CGAffineTransformConcat(m, gs.ctm);
  // Example: a 100 x 50 image in (10, 20, 200, 100) starts with y scale -2 and offset 120. With an
  // identity transform and a height of 300 this flip makes them 2 and 180, so an upright image
  // ends with a positive y scale.
  m = CGAffineTransformConcat(m, CGAffineTransform{1, 0, 0, -1, 0, double(height_)});

  // A transform that maps whole pixels onto whole pixels (quarter turns, mirrors, integer
  // offsets) is a pure copy: do it exactly and without resampling.
  double a, b, c, d, tx, ty;
  // The rounded values are read only after all six nearInt calls succeed. The determinant test
  // turns away whole-number scalings: doubling both sides gives 4.
  const bool exact = nearInt(m.a, &a) && nearInt(m.b, &b) && nearInt(m.c, &c) && nearInt(m.d, &d) &&
                     nearInt(m.tx, &tx) && nearInt(m.ty, &ty) && std::fabs(a * d - b * c) == 1 &&
                     std::fabs(a) + std::fabs(b) == 1;
  const bool opaqueSource = !image.hasAlpha();
  // A direct write replaces the destination, so it is taken only where blending would do the same:
  // no clip, full alpha, and either an opaque source in normal mode or copy mode. A source with
  // alpha also needs a surface that can store alpha.
  if (exact && !gs.clipped && gs.alpha >= 1 &&
      ((gs.blend == kCGBlendModeNormal && opaqueSource) || gs.blend == kCGBlendModeCopy) &&
      (format_ == BitmapFormat::kRGBA || opaqueSource)) {
    cairo_surface_flush(impl_->surface.get());
    unsigned char* base = cairo_image_surface_get_data(impl_->surface.get());
    const int stride = cairo_image_surface_get_stride(impl_->surface.get());
    // Pixel centre (x + .5, y + .5) maps to (a(x+.5) + c(y+.5) + tx, …); its device pixel is
    // that minus .5.
    const double ox = (a + c) * 0.5 + tx - 0.5, oy = (b + d) * 0.5 + ty - 0.5;
    // The half-pixel shift keeps mirrors in range: with a = -1, c = 0 and tx = 100, iox is 99, so
    // column 0 goes to 99 and column 99 to 0.
    const int ia = int(a), ib = int(b), ic = int(c), id = int(d), iox = int(ox), ioy = int(oy);
    for (int y = 0; y < ih; ++y) {
      const uint32_t* in = image.row(y);
      for (int x = 0; x < iw; ++x) {
        const int dx = ia * x + ic * y + iox, dy = ib * x + id * y + ioy;
        // Raw writes have no bounds check from cairo, so parts of the image beyond the surface are
        // skipped here.
        if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) continue;
        const uint32_t w = in[x], al = opaqueSource ? 255 : SKAlpha(w);
        uint32_t px;
        if (al == 255) {
          px = 0xff000000u | (w >> 8);
        } else {
          // Same rounding as surfaceFromBitmap, so a pixel premultiplies alike on both routes.
          px = (al << 24) | (((SKRed(w) * al + 127) / 255) << 16) | (((SKGreen(w) * al + 127) / 255) << 8) |
               ((SKBlue(w) * al + 127) / 255);
        }
        reinterpret_cast<uint32_t*>(base + size_t(dy) * stride)[dx] = px;
      }
    }
    cairo_surface_mark_dirty(impl_->surface.get());
    return;
  }

  SurfacePtr src = surfaceFromBitmap(image);
  // Without a source surface the call draws nothing and reports nothing.
  if (!src) return;
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  // m already holds the context's transform and the flip, so it takes the place of applyMatrix.
  cairo_set_matrix(cr, &cm);
  // Must follow cairo_set_matrix, because cairo fixes a source's position by the matrix in force
  // when it is set.
  cairo_set_source_surface(cr, src.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, filterFor(gs.interpolation));
  // Edge pixels are repeated rather than faded into transparency, so a scaled picture keeps
  // crisp borders.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // In image pixels, since the matrix does the scaling. It also bounds the padded source, whose
  // edge pixels would otherwise spread over the whole clip.
  cairo_rectangle(cr, 0, 0, iw, ih);
  impl_->paintClipped(gs.alpha);
  cairo_restore(cr);
}

void CGContext::drawTextFrame(const NSAttributedString& text, CGRect rect) {
  // Negative sizes are turned positive first, so that origin.y + height really is the top edge.
  rect = CGRectStandardize(rect);
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  impl_->applyMatrix();
  cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
  // With the origin at the top edge, this makes layout y run downward: for a rectangle at y 10 and
  // 50 high, layout y 0 is user y 60 and layout y 50 is user y 10.
  cairo_scale(cr, 1, -1);
  cairo_rectangle(cr, 0, 0, rect.size.width, rect.size.height);
  cairo_clip(cr);
  const UIColor color = text.attributes().foregroundColor.value_or(UIColor::blackColor());
  // Text does not go through paintClipped, so the state's alpha is folded into the colour here.
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * impl_->gs().alpha);
  cairo_set_operator(cr, operatorFor(impl_->gs().blend));
  PangoLayoutPtr layout = SKMakeTextLayout(cr, text, rect.size.width);
  cairo_move_to(cr, 0, 0);
  SKShowTextLinesThatFit(cr, layout.get(), rect.size.height);
  cairo_restore(cr);
}

void CGContext::drawTextFlipped(const NSAttributedString& text, CGRect rect) {
  rect = CGRectStandardize(rect);
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  impl_->applyMatrix();
  // Unlike drawTextFrame there is no mirroring: user y already runs downward, so the layout starts
  // at the rectangle's minimum y.
  cairo_translate(cr, rect.origin.x, rect.origin.y);
  cairo_rectangle(cr, 0, 0, rect.size.width, rect.size.height);
  cairo_clip(cr);
  const UIColor color = text.attributes().foregroundColor.value_or(UIColor::blackColor());
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * impl_->gs().alpha);
  cairo_set_operator(cr, operatorFor(impl_->gs().blend));
  PangoLayoutPtr layout = SKMakeTextLayout(cr, text, rect.size.width);
  cairo_move_to(cr, 0, 0);
  SKShowTextLinesThatFit(cr, layout.get(), rect.size.height);
  cairo_restore(cr);
}

Result<BitmapPtr> CGContext::makeImage() const {
  // Leaving the words unset is fine because each format's branch below writes every pixel of the
  // row.
  auto r = Bitmap::createUninitialized(width_, height_, format_);
  if (!r) return r;
  cairo_surface_flush(impl_->surface.get());
  const unsigned char* base = cairo_image_surface_get_data(impl_->surface.get());
  const int stride = cairo_image_surface_get_stride(impl_->surface.get());
  for (int y = 0; y < height_; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(base + size_t(y) * stride);
    uint32_t* out = (*r)->row(y);
    switch (format_) {
      case BitmapFormat::kRGBX:
        // Undoes the packing on input: the surface's top byte is shifted out and 255 fills the
        // alpha byte.
        for (int x = 0; x < width_; ++x) out[x] = (in[x] << 8) | 0xffu;
        break;
      case BitmapFormat::kGray:
        for (int x = 0; x < width_; ++x) {
          const uint32_t p = in[x];
          // The weights add up to 1000 and 500 rounds: white stays 255, pure red gives 76745 /
          // 1000 = 76.
          const uint32_t g = ((p >> 16 & 0xff) * 299 + (p >> 8 & 0xff) * 587 + (p & 0xff) * 114 + 500) / 1000;
          out[x] = SKComposeRGBA(g, g, g, 255);
        }
        break;
      case BitmapFormat::kRGBA:
        for (int x = 0; x < width_; ++x) {
          const uint32_t p = in[x], a = p >> 24;
          // Avoids dividing by zero below; a fully transparent pixel has no colour left to
          // recover.
          if (a == 0) {
            out[x] = 0;
          } else if (a == 255) {
            out[x] = (p << 8) | 0xffu;
          } else {
            // Divides alpha back out, rounded. Low alpha loses precision: 200 at alpha 128 was
            // stored as 100 and returns as 25564 / 128 = 199. The cap stops a channel larger than
            // alpha from spilling into the neighbouring byte: 129 at alpha 128 would give 257.
            const uint32_t rr = std::min(255u, ((p >> 16 & 0xff) * 255 + a / 2) / a);
            const uint32_t gg = std::min(255u, ((p >> 8 & 0xff) * 255 + a / 2) / a);
            const uint32_t bb = std::min(255u, ((p & 0xff) * 255 + a / 2) / a);
            out[x] = SKComposeRGBA(rr, gg, bb, a);
          }
        }
        break;
    }
  }
  return r;
}
