// Skanvo/browser/SVPageCellLayoutAttributes.h — the layout attributes of the document screen's
// page cells: the base attributes plus whether the page badge shows and whether the page zooms.
// The platform's attributes are one value type, so the two switches travel in its named flags.
#pragma once

#include <string>

#include "platform/uikit/UICollectionViewLayout.h"

struct SVPageCellLayoutAttributes : UICollectionViewLayoutAttributes {
  bool showPageBadge = false;
  bool allowsZoom = false;

  static constexpr const char* kShowPageBadgeFlag = "showPageBadge";
  static constexpr const char* kAllowsZoomFlag = "allowsZoom";

  // The switches read from plain attributes (NO when a layout did not set them).
  static SVPageCellLayoutAttributes fromAttributes(const UICollectionViewLayoutAttributes& attributes) {
    SVPageCellLayoutAttributes copy;
    static_cast<UICollectionViewLayoutAttributes&>(copy) = attributes;
    auto flag = [&](const char* name) {
      auto it = attributes.flags.find(name);
      return it != attributes.flags.end() && it->second;
    };
    copy.showPageBadge = flag(kShowPageBadgeFlag);
    copy.allowsZoom = flag(kAllowsZoomFlag);
    return copy;
  }
  // Writes the switches into `attributes`.
  static void setSwitches(UICollectionViewLayoutAttributes& attributes, bool showPageBadge, bool allowsZoom) {
    attributes.flags[kShowPageBadgeFlag] = showPageBadge;
    attributes.flags[kAllowsZoomFlag] = allowsZoom;
  }
  // The base description followed by " show %d".
  std::string description() const {
    return "<SVPageCellLayoutAttributes index path " + indexPath.description() + "; frame (" +
           std::to_string(frame.origin.x) + " " + std::to_string(frame.origin.y) + "; " +
           std::to_string(frame.size.width) + " " + std::to_string(frame.size.height) + ")> show " +
           std::to_string(showPageBadge ? 1 : 0);
  }
};
