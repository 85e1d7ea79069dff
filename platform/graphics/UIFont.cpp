// platform/graphics/UIFont.cpp
#include "platform/graphics/UIFont.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/graphics/SKFontLoading.h"

namespace {

// Resolves a font name to a family, weight and slant. fontWithNameSize looks in a fixed table
// first and then asks pango's default font map whether a family of that name is installed; the two
// system fonts skip both lookups. SKStartLoadingFonts requests the same default font map early, so
// later lookups on that thread find it already created.
struct Face {
  const char* family;
  int weight;
  bool italic;
};

// PostScript names the components use, mapped to the installed families that stand in for them.
const std::map<std::string, Face>& knownFaces() {
  // Keys must be lower case, because names are lowered before the lookup and an entry with
  // capitals would never match. The table is built once, on first use.
  static const std::map<std::string, Face> faces = {
      {"arial", {"Liberation Sans", 400, false}},
      {"arialmt", {"Liberation Sans", 400, false}},
      {"arial-boldmt", {"Liberation Sans", 700, false}},
      {"arial-bold", {"Liberation Sans", 700, false}},
      {"arial-italicmt", {"Liberation Sans", 400, true}},
      {"arial-bolditalicmt", {"Liberation Sans", 700, true}},
      {"helvetica", {"Liberation Sans", 400, false}},
      {"helvetica-bold", {"Liberation Sans", 700, false}},
      {"helveticaneue", {"Liberation Sans", 400, false}},
      {"helveticaneue-bold", {"Liberation Sans", 700, false}},
      {"opensans", {"Open Sans", 400, false}},
      {"opensans-regular", {"Open Sans", 400, false}},
      {"opensans-light", {"Open Sans", 300, false}},
      {"opensans-semibold", {"Open Sans", 600, false}},
      {"opensans-bold", {"Open Sans", 700, false}},
      {"opensans-extrabold", {"Open Sans", 800, false}},
      {"opensans-italic", {"Open Sans", 400, true}},
      {"opensans-semibolditalic", {"Open Sans", 600, true}},
      {"opensans-bolditalic", {"Open Sans", 700, true}},
  };
  return faces;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes can be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool familyInstalled(const std::string& family) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(map, &families, &n);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) found = lower(pango_font_family_get_name(families[i])) == lower(family);
  // Only the array belongs to the caller; the families in it stay with the font map.
  g_free(families);
  return found;
}

}  // namespace

std::optional<UIFont> UIFont::fontWithNameSize(const std::string& name, double size) {
  const auto& faces = knownFaces();
  if (auto it = faces.find(lower(name)); it != faces.end()) {
    // The font keeps the name as the caller spelled it beside the family that renders it:
    // "Arial-BoldMT" gets Liberation Sans at weight 700.
    return UIFont(name, it->second.family, it->second.weight, it->second.italic, size);
  }
  // Here the name is matched as a family, which says nothing of weight or slant, so regular
  // upright is used.
  if (familyInstalled(name)) return UIFont(name, name, 400, false, size);
  return std::nullopt;
}

UIFont UIFont::systemFontOfSize(double size) { return UIFont(".SFUI-Regular", "Open Sans", 400, false, size); }

UIFont UIFont::boldSystemFontOfSize(double size) { return UIFont(".SFUI-Semibold", "Open Sans", 700, false, size); }

// The font map belongs to pango, so there is nothing to keep or release.
void SKStartLoadingFonts() { (void)pango_cairo_font_map_get_default(); }
