// platform/graphics/UIFont.h — a font by name and point size, rendered through pango with the
// installed fonts: "Arial" and "Helvetica" families by Liberation Sans (fonts-liberation2), the
// "OpenSans-…" faces by Open Sans (fonts-open-sans), the system font by Open Sans.
#pragma once

#include <optional>
#include <string>
#include <utility>

class UIFont {
 public:
  // The font with PostScript or family `name` ("Arial", "Arial-BoldMT", "OpenSans-Semibold",
  // "Helvetica-Bold"…) at `size` points; nullopt when no installed face answers to the name.
  static std::optional<UIFont> fontWithNameSize(const std::string& name, double size);
  static UIFont systemFontOfSize(double size);
  static UIFont boldSystemFontOfSize(double size);

  const std::string& fontName() const { return name_; }
  double pointSize() const { return size_; }
  // The installed family that renders the font, its CSS-style weight (400 regular, 600
  // semibold, 700 bold) and slant. One point is one unit of the drawing context's user space.
  const std::string& familyName() const { return family_; }
  int weight() const { return weight_; }
  bool isItalic() const { return italic_; }

  bool operator==(const UIFont&) const = default;

 private:
  UIFont(std::string name, std::string family, int weight, bool italic, double size)
      : name_(std::move(name)), family_(std::move(family)), weight_(weight), italic_(italic), size_(size) {}
  std::string name_;
  std::string family_;
  int weight_;
  bool italic_;
  double size_;
};
