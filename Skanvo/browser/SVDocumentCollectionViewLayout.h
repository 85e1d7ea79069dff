// Skanvo/browser/SVDocumentCollectionViewLayout.h — the flow layout of the document screen's
// list and full-page modes: it stamps its two switches on every item's attributes.
#pragma once

#include <memory>

#include "platform/uikit/UICollectionViewFlowLayout.h"

class SVDocumentCollectionViewLayout;
using SVDocumentCollectionViewLayoutPtr = std::shared_ptr<SVDocumentCollectionViewLayout>;

class SVDocumentCollectionViewLayout : public UICollectionViewFlowLayout {
 public:
  bool showsBadge() const { return showsBadge_; }
  void setShowsBadge(bool v) { showsBadge_ = v; }
  bool allowsZoom() const { return allowsZoom_; }
  void setAllowsZoom(bool v) { allowsZoom_ = v; }

  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const override;
  // Always YES: the full page follows every size change.
  bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

 private:
  bool showsBadge_ = false;
  bool allowsZoom_ = false;
};
