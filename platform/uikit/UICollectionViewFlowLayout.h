// platform/uikit/UICollectionViewFlowLayout.h — the line-based layout: items flow along lines
// (rows when scrolling vertically), sections stack with their headers, insets and footers.
// Sizes come from the layout's properties or the delegate's flow-layout methods.
#pragma once

#include <vector>

#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIGeometry.h"

class UICollectionViewFlowLayout;
using UICollectionViewFlowLayoutPtr = std::shared_ptr<UICollectionViewFlowLayout>;

// The axis along which lines and sections stack; items run across it within a line.
enum UICollectionViewScrollDirection : int {
  UICollectionViewScrollDirectionVertical = 0,
  UICollectionViewScrollDirectionHorizontal = 1,
};

// Property setters store the value and invalidate the layout even when the value is unchanged.
// Frames and content size don't follow until prepareLayout runs again, so several properties can
// be set in a row before one pass picks them all up.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
 public:
  CGSize itemSize() const { return itemSize_; }  // 50 × 50 by default
  void setItemSize(CGSize s) { itemSize_ = s; invalidateLayout(); }
  CGSize estimatedItemSize() const { return estimatedItemSize_; }
  void setEstimatedItemSize(CGSize s) { estimatedItemSize_ = s; invalidateLayout(); }
  // The gap between consecutive lines of one section, along the scrolling axis. It is not added
  // between sections; insets do that.
  CGFloat minimumLineSpacing() const { return minimumLineSpacing_; }  // 10
  void setMinimumLineSpacing(CGFloat v) { minimumLineSpacing_ = v; invalidateLayout(); }
  // The gap between neighbours in a line. Items are packed from the start of the line with exactly
  // this gap, and leftover room stays at the end.
  CGFloat minimumInteritemSpacing() const { return minimumInteritemSpacing_; }  // 10
  void setMinimumInteritemSpacing(CGFloat v) { minimumInteritemSpacing_ = v; invalidateLayout(); }
  UIEdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(UIEdgeInsets i) { sectionInset_ = i; invalidateLayout(); }
  // Only the length along the scrolling axis counts: the height when vertical, the width when
  // horizontal. The header spans the full other dimension, and a zero length means no header.
  // Footers work the same way.
  CGSize headerReferenceSize() const { return headerReferenceSize_; }
  void setHeaderReferenceSize(CGSize s) { headerReferenceSize_ = s; invalidateLayout(); }
  CGSize footerReferenceSize() const { return footerReferenceSize_; }
  void setFooterReferenceSize(CGSize s) { footerReferenceSize_ = s; invalidateLayout(); }
  UICollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
  void setScrollDirection(UICollectionViewScrollDirection d) { scrollDirection_ = d; invalidateLayout(); }

  void prepareLayout() override;
  // Holds the result of the last prepareLayout, and is zero before the first.
  CGSize collectionViewContentSize() const override { return contentSize_; }
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKindAtIndexPath(
      const std::string& kind, const NSIndexPath& indexPath) const override;
  // A new layout is needed when the width (vertical scrolling) or height changes.
  bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

 private:
  // Used for each item the delegate gives no size for.
  CGSize itemSize_ = {50, 50};
  CGSize estimatedItemSize_ = CGSizeZero;
  CGFloat minimumLineSpacing_ = 10;
  CGFloat minimumInteritemSpacing_ = 10;
  UIEdgeInsets sectionInset_ = UIEdgeInsetsZero;
  CGSize headerReferenceSize_ = CGSizeZero;
  CGSize footerReferenceSize_ = CGSizeZero;
  UICollectionViewScrollDirection scrollDirection_ = UICollectionViewScrollDirectionVertical;

  // items_, headers_ and footers_ run in parallel, one entry per section; code that fills one must
  // fill the others.
  std::vector<std::vector<UICollectionViewLayoutAttributes>> items_;  // per section
  std::vector<std::optional<UICollectionViewLayoutAttributes>> headers_, footers_;
  CGSize contentSize_ = CGSizeZero;
  // The bounds the stored frames were computed for, compared against new bounds to decide on
  // invalidation.
  CGRect preparedBounds_ = CGRectZero;
};
