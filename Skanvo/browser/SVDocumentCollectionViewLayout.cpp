/*
 * Adds the badge and zoom switches of two collection view layouts to the attributes their base
 * layouts compute. Queries for a rectangle and for a single item both ask the base first and then
 * pass through a stamped overload, so an item gets its switches whichever way it is asked for. The
 * switches are read from the layout at each query.
 */
#include "Skanvo/browser/SVDocumentCollectionViewLayout.h"

#include "Skanvo/browser/SVDocumentReorderableCollectionViewLayout.h"
#include "Skanvo/browser/SVPageCellLayoutAttributes.h"

namespace {

// A template, so it needs only showsBadge() and allowsZoom() from a layout, not a common base.
template <class Layout>
std::vector<UICollectionViewLayoutAttributes> stamped(const Layout& layout,
                                                      std::vector<UICollectionViewLayoutAttributes> all) {
  for (auto& a : all) SVPageCellLayoutAttributes::setSwitches(a, layout.showsBadge(), layout.allowsZoom());
  return all;
}

// When the base has no attributes for the item, nullopt passes through unstamped.
template <class Layout>
std::optional<UICollectionViewLayoutAttributes> stamped(const Layout& layout,
                                                        std::optional<UICollectionViewLayoutAttributes> one) {
  if (one) SVPageCellLayoutAttributes::setSwitches(*one, layout.showsBadge(), layout.allowsZoom());
  return one;
}

}  // namespace

std::vector<UICollectionViewLayoutAttributes> SVDocumentCollectionViewLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
  // The call names the base class; unqualified, it would come back here and recurse without end.
  return stamped(*this, UICollectionViewFlowLayout::layoutAttributesForElementsInRect(rect));
}

std::optional<UICollectionViewLayoutAttributes> SVDocumentCollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& indexPath) const {
  return stamped(*this, UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(indexPath));
}

// The new bounds are not looked at, so a change of origin alone invalidates the layout too.
bool SVDocumentCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(CGRect) const { return true; }

std::vector<UICollectionViewLayoutAttributes>
SVDocumentReorderableCollectionViewLayout::layoutAttributesForElementsInRect(CGRect rect) const {
  return stamped(*this, SKReorderableCollectionViewFlowLayout::layoutAttributesForElementsInRect(rect));
}

std::optional<UICollectionViewLayoutAttributes>
SVDocumentReorderableCollectionViewLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) const {
  return stamped(*this, SKReorderableCollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(indexPath));
}
