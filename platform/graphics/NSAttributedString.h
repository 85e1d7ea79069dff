// platform/graphics/NSAttributedString.h — a text with one set of drawing attributes, and the
// measuring the components rely on. Drawing is in CGContext.h (frame layout in y-up space) and
// UIGraphics.h (drawing in the current image context).
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

enum class NSTextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class NSLineBreakMode { ByWordWrapping = 0, ByCharWrapping = 1, ByClipping = 2 };

struct NSParagraphStyle {
  NSTextAlignment alignment = NSTextAlignment::Natural;
  NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping;
};

// The attributes a text carries; a missing one takes the platform default (Helvetica-like
// 12-point font, black, natural alignment, word wrapping).
struct NSTextAttributes {
  std::optional<UIFont> font;
  std::optional<UIColor> foregroundColor;
  std::optional<NSParagraphStyle> paragraphStyle;
};

class NSAttributedString {
 public:
  NSAttributedString() = default;
  NSAttributedString(std::string text, NSTextAttributes attributes = {})
      : string_(std::move(text)), attributes_(std::move(attributes)) {}

  const std::string& string() const { return string_; }  // UTF-8
  const NSTextAttributes& attributes() const { return attributes_; }
  size_t length() const { return string_.size(); }

  // The size the text takes on one line per paragraph (no width limit): the platform's
  // sizeWithAttributes / size. Fractional; callers round up when they need whole points.
  CGSize size() const;
  // The size when wrapped to `width` (lines break by the paragraph style).
  CGSize boundingSizeForWidth(double width) const;

 private:
  std::string string_;
  NSTextAttributes attributes_;
};
