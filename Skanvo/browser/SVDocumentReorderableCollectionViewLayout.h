// Skanvo/browser/SVDocumentReorderableCollectionViewLayout.h — the edit grid's layout: pages can
// be dragged to a new place; like the list layout it stamps its two switches on every item.
#pragma once

#include <memory>

#include "platform/uikit/SKReorderableCollectionViewFlowLayout.h"

class SVDocumentReorderableCollectionViewLayout;
using SVDocumentReorderableCollectionViewLayoutPtr = std::shared_ptr<SVDocumentReorderableCollectionViewLayout>;

class SVDocumentReorderableCollectionViewLayout : public SKReorderableCollectionViewFlowLayout {
 public:
  bool showsBadge() const { return showsBadge_; }
  void setShowsBadge(bool v) { showsBadge_ = v; }
  bool allowsZoom() const { return allowsZoom_; }
  void setAllowsZoom(bool v) { allowsZoom_ = v; }

  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const override;

 private:
  bool showsBadge_ = false;
  bool allowsZoom_ = false;
};
