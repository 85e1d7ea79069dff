// platform/graphics/NSAttributedString.cpp
#include "platform/graphics/NSAttributedString.h"

#include "platform/graphics/TextLayout.h"

namespace {

// Measures text by building a pango layout with SKMakeTextLayout and reading its logical extents;
// both public methods come through here, with -1 meaning no wrapping.
CGSize measure(const NSAttributedString& text, double width) {
  // Measuring needs a cairo context only for the font options; a 1×1 surface serves.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  CGSize size;
  {
    // The inner block releases the layout before the cairo context it was made for.
    PangoLayoutPtr layout = SKMakeTextLayout(cr, text, width);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    // Dividing as double keeps the fractional part.
    size = {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return size;
}

}  // namespace

CGSize NSAttributedString::size() const { return measure(*this, -1); }

CGSize NSAttributedString::boundingSizeForWidth(double width) const { return measure(*this, width); }
