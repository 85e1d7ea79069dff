// platform/graphics/TextLayout.h — pango layout of an attributed string, shared by drawing and
// measuring. Internal to platform_graphics.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

#include "platform/graphics/NSAttributedString.h"

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// A layout of `text` for `cr` (its current matrix decides glyph orientation), wrapped at
// `width` user units (< 0: no wrapping). Metrics are unhinted so that measuring and drawing
// agree at every scale.
PangoLayoutPtr SKMakeTextLayout(cairo_t* cr, const NSAttributedString& text, double width);

// Draws the layout's lines from the current point downward (y-down user space at the call),
// dropping every line whose bottom would pass `maxHeight`.
void SKShowTextLinesThatFit(cairo_t* cr, PangoLayout* layout, double maxHeight);
