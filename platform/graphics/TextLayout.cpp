// platform/graphics/TextLayout.cpp
#include "platform/graphics/TextLayout.h"

#include <cmath>

namespace {

// The platform's default text font when an attributed string names none.
UIFont defaultFont() { return *UIFont::fontWithNameSize("Helvetica", 12); }

// Natural and Justified both fall through to left; the stretching for Justified is switched on
// separately in SKMakeTextLayout.
PangoAlignment alignmentOf(NSTextAlignment a) {
  switch (a) {
    case NSTextAlignment::Center: return PANGO_ALIGN_CENTER;
    case NSTextAlignment::Right: return PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
  }
}

}  // namespace

PangoLayoutPtr SKMakeTextLayout(cairo_t* cr, const NSAttributedString& text, double width) {
  PangoLayoutPtr layout(pango_cairo_create_layout(cr));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  PangoContext* context = pango_layout_get_context(layout.get());
  pango_cairo_context_set_font_options(context, options);
  // Pango has taken its own copy of the options, so this one can go.
  cairo_font_options_destroy(options);
  // The context was changed after the layout was created, so the layout is told to drop anything
  // derived from the earlier options.
  pango_layout_context_changed(layout.get());

  const NSTextAttributes& attrs = text.attributes();
  const UIFont font = attrs.font ? *attrs.font : defaultFont();
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.familyName().c_str());
  // Weights such as 400 and 700 are the same numbers in PangoWeight, so the cast needs no table.
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight()));
  pango_font_description_set_style(desc, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size bypasses the font map's resolution, so 12 points are 12 user units; a plain
  // size at 96 dpi would come out as 16.
  pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);

  const NSParagraphStyle para = attrs.paragraphStyle.value_or(NSParagraphStyle{});
  pango_layout_set_alignment(layout.get(), alignmentOf(para.alignment));
  pango_layout_set_justify(layout.get(), para.alignment == NSTextAlignment::Justified);
  if (width >= 0 && para.lineBreakMode != NSLineBreakMode::ByClipping) {
    // Pango takes whole units of 1/1024, and flooring never grants more room than asked: 100.3 *
    // 1024 = 102707.2 becomes 102707.
    pango_layout_set_width(layout.get(), static_cast<int>(std::floor(width * PANGO_SCALE)));
    // The word mode still splits a single word that is too long for a line of its own.
    pango_layout_set_wrap(layout.get(), para.lineBreakMode == NSLineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR
                                                                                               : PANGO_WRAP_WORD_CHAR);
  } else if (width >= 0) {
    // Clipping keeps one line per paragraph; alignment still needs the box width.
    pango_layout_set_width(layout.get(), -1);
  }
  const std::string& shown = text.string();
  if (g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) {
    pango_layout_set_text(layout.get(), shown.c_str(), static_cast<int>(shown.size()));
  } else {
    // Pango draws nothing of a text that is not UTF-8 (a name an earlier version let through):
    // such bytes are drawn as replacement characters instead.
    gchar* valid = g_utf8_make_valid(shown.data(), static_cast<gssize>(shown.size()));
    // The repaired text can differ in length from the input, so pango reads up to its terminating
    // zero.
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
  }
  return layout;
}

void SKShowTextLinesThatFit(cairo_t* cr, PangoLayout* layout, double maxHeight) {
  double ox = 0, oy = 0;
  // Read once before the loop, because each cairo_move_to below replaces the current point while
  // line positions stay relative to this start.
  cairo_get_current_point(cr, &ox, &oy);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  // Even an empty text has one line in pango, so the body can run before the first advance.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double bottom = double(logical.y + logical.height) / PANGO_SCALE;
    // Lines come top to bottom, so the first one past the limit ends the walk. The tolerance
    // absorbs rounding, so a line that exactly fills maxHeight is still drawn.
    if (bottom > maxHeight + 1e-6) break;
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const double baseline = double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    // Pango draws a line with its baseline at the current point, hence the baseline rather than
    // the top; logical.x carries the alignment offset.
    cairo_move_to(cr, ox + double(logical.x) / PANGO_SCALE, oy + baseline);
    pango_cairo_show_layout_line(cr, line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}
