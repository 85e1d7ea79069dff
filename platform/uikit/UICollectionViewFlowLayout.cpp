/*
 * Computes the frames of a collection view's items, headers and footers in one pass, then answers
 * queries from the stored result. prepareLayout walks the sections in order, takes sizes and
 * spacing from the delegate or the layout's own properties, and records the outcome per section.
 * The query methods only read that record, so they describe the state at the last prepareLayout.
 * Invalidating marks the record stale but does not clear it.
 */
#include "platform/uikit/UICollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/uikit/UICollectionView.h"

// Without an attached collection view this just clears the flag; with one it also requests a
// layout pass.
void UICollectionViewLayout::invalidateLayout() {
  valid_ = false;
  if (collectionView_) collectionView_->setNeedsLayout();
}

void UICollectionViewFlowLayout::prepareLayout() {
  items_.clear();
  headers_.clear();
  footers_.clear();
  contentSize_ = CGSizeZero;
  UICollectionView* cv = collectionView();
  // A detached layout ends up empty with a zero content size instead of keeping frames from an
  // earlier pass.
  if (!cv) return;
  preparedBounds_ = cv->bounds();
  auto delegate = cv->collectionDelegate().lock();
  bool vertical = scrollDirection_ == UICollectionViewScrollDirectionVertical;
  double extent = vertical ? cv->bounds().size.width : cv->bounds().size.height;  // across the lines
  double pos = 0;  // along the scrolling axis
  long sections = cv->numberOfSections();
  for (long s = 0; s < sections; ++s) {
    UIEdgeInsets inset = sectionInset_;
    double lineSpacing = minimumLineSpacing_, itemSpacing = minimumInteritemSpacing_;
    CGSize headerSize = headerReferenceSize_, footerSize = footerReferenceSize_;
    if (delegate) {
      // Each delegate answer is optional; an empty one keeps the layout's own property for this
      // section.
      inset = delegate->collectionViewLayoutInsetForSectionAtIndex(*cv, *this, s).value_or(inset);
      lineSpacing = delegate->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*cv, *this, s).value_or(lineSpacing);
      itemSpacing = delegate->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*cv, *this, s).value_or(itemSpacing);
      headerSize = delegate->collectionViewLayoutReferenceSizeForHeaderInSection(*cv, *this, s).value_or(headerSize);
      footerSize = delegate->collectionViewLayoutReferenceSizeForFooterInSection(*cv, *this, s).value_or(footerSize);
    }
    // Maps axis-neutral values to a rect so the pass is written once for both directions:
    // place(60, 0, 30, 50) gives x 0, y 60, 50 wide, 30 high when vertical, and x 60, y 0, 30
    // wide, 50 high when horizontal.
    auto place = [&](double along, double across, double alongLen, double acrossLen) {
      return vertical ? CGRectMake(across, along, acrossLen, alongLen) : CGRectMake(along, across, alongLen, acrossLen);
    };
    double headerLen = vertical ? headerSize.height : headerSize.width;
    if (headerLen > 0) {
      UICollectionViewLayoutAttributes h;
      h.indexPath = {s, 0};
      h.frame = place(pos, 0, headerLen, extent);
      h.representedElementCategory = UICollectionElementCategorySupplementaryView;
      h.representedElementKind = UICollectionElementKindSectionHeader;
      headers_.push_back(h);
    } else {
      // The empty entry keeps headers_ indexed by section number.
      headers_.push_back(std::nullopt);
    }
    pos += headerLen + (vertical ? inset.top : inset.left);
    double acrossStart = vertical ? inset.left : inset.top;
    double acrossEnd = extent - (vertical ? inset.right : inset.bottom);
    std::vector<UICollectionViewLayoutAttributes> attrs;
    long count = cv->numberOfItemsInSection(s);
    double across = acrossStart, lineLen = 0;
    bool lineEmpty = true;
    for (long i = 0; i < count; ++i) {
      CGSize size = itemSize_;
      if (delegate) size = delegate->collectionViewLayoutSizeForItemAtIndexPath(*cv, *this, {s, i}).value_or(size);
      double itemAcross = vertical ? size.width : size.height;
      double itemAlong = vertical ? size.height : size.width;
      // With 50-point items, spacing 10 and a width of 320, five items start at 0, 60, 120, 180
      // and 240; the sixth would end at 350 and wraps. The tolerance keeps rounding in fractional
      // sizes from wrapping an exact fit. An item too long for any line still goes on an empty
      // one, without adding a blank line first.
      if (!lineEmpty && across + itemAcross > acrossEnd + 1e-9) {
        pos += lineLen + lineSpacing;
        across = acrossStart, lineLen = 0, lineEmpty = true;
      }
      UICollectionViewLayoutAttributes a;
      a.indexPath = {s, i};
      a.frame = place(pos, across, itemAlong, itemAcross);
      attrs.push_back(a);
      across += itemAcross + itemSpacing;
      lineLen = std::max(lineLen, itemAlong);
      lineEmpty = false;
    }
    // Items of a line are centred on the line's axis, as the flow layout does.
    for (auto& a : attrs) {
      double along = vertical ? a.frame.origin.y : a.frame.origin.x;
      double len = vertical ? a.frame.size.height : a.frame.size.width;
      // Finds the line's members by their shared origin. Items shifted earlier in this loop no
      // longer match, but the largest has shift 0 and stays put, so the maximum holds. In a line
      // at y 100 with heights 50 and 30, the second moves to 110.
      double lineMax = 0;
      for (auto& b : attrs)
        if ((vertical ? b.frame.origin.y : b.frame.origin.x) == along)
          lineMax = std::max(lineMax, vertical ? b.frame.size.height : b.frame.size.width);
      double shift = (lineMax - len) / 2;
      if (vertical) a.frame.origin.y += shift;
      else a.frame.origin.x += shift;
    }
    // The last line adds its length without line spacing; a section with no items adds only its
    // insets, header and footer.
    if (!lineEmpty) pos += lineLen;
    pos += vertical ? inset.bottom : inset.right;
    items_.push_back(std::move(attrs));
    double footerLen = vertical ? footerSize.height : footerSize.width;
    if (footerLen > 0) {
      UICollectionViewLayoutAttributes f;
      f.indexPath = {s, 0};
      f.frame = place(pos, 0, footerLen, extent);
      f.representedElementCategory = UICollectionElementCategorySupplementaryView;
      f.representedElementKind = UICollectionElementKindSectionFooter;
      footers_.push_back(f);
    } else {
      footers_.push_back(std::nullopt);
    }
    pos += footerLen;
  }
  // Seven default items at width 320 under a 30-point header, without insets or footer, give a
  // height of 30 + 50 + 10 + 50 = 140.
  contentSize_ = vertical ? CGSize{extent, pos} : CGSize{pos, extent};
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
  std::vector<UICollectionViewLayoutAttributes> out;
  // Strict comparisons: a frame that merely touches the edge of the rect is left out.
  auto hits = [&](const CGRect& f) {
    return f.origin.x < CGRectGetMaxX(rect) && CGRectGetMaxX(f) > rect.origin.x && f.origin.y < CGRectGetMaxY(rect) &&
           CGRectGetMaxY(f) > rect.origin.y;
  };
  for (size_t s = 0; s < items_.size(); ++s) {
    if (headers_[s] && hits(headers_[s]->frame)) out.push_back(*headers_[s]);
    for (auto& a : items_[s])
      if (hits(a.frame)) out.push_back(a);
    if (footers_[s] && hits(footers_[s]->frame)) out.push_back(*footers_[s]);
  }
  return out;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& ip) const {
  if (ip.section < 0 || size_t(ip.section) >= items_.size()) return std::nullopt;
  auto& list = items_[size_t(ip.section)];
  if (ip.row < 0 || size_t(ip.row) >= list.size()) return std::nullopt;
  return list[size_t(ip.row)];
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKindAtIndexPath(const std::string& kind,
                                                                                  const NSIndexPath& ip) const {
  // headers_ and footers_ have one entry per section like items_, so this check covers all three.
  // The row is ignored.
  if (ip.section < 0 || size_t(ip.section) >= items_.size()) return std::nullopt;
  if (kind == UICollectionElementKindSectionHeader) return headers_[size_t(ip.section)];
  if (kind == UICollectionElementKindSectionFooter) return footers_[size_t(ip.section)];
  return std::nullopt;
}

// Only the size across the lines decides where they wrap. Scrolling moves the bounds' origin and
// so keeps the prepared layout.
bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
  return scrollDirection_ == UICollectionViewScrollDirectionVertical
             ? newBounds.size.width != preparedBounds_.size.width
             : newBounds.size.height != preparedBounds_.size.height;
}
