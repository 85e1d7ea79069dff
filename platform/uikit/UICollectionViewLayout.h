// platform/uikit/UICollectionViewLayout.h — where a collection view's items and supplementary
// views go: the layout attributes and the abstract layout.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIView.h"

class UICollectionView;
class UICollectionViewLayout;
using UICollectionViewLayoutPtr = std::shared_ptr<UICollectionViewLayout>;

inline const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum UICollectionElementCategory : int {
  UICollectionElementCategoryCell = 0,
  UICollectionElementCategorySupplementaryView = 1,
  UICollectionElementCategoryDecorationView = 2,
};

struct UICollectionViewLayoutAttributes {
  NSIndexPath indexPath;
  CGRect frame = CGRectZero;
  UICollectionElementCategory representedElementCategory = UICollectionElementCategoryCell;
  std::string representedElementKind;  // empty for cells
  double alpha = 1;
  bool hidden = false;
  long zIndex = 0;
  CGAffineTransform transform = CGAffineTransformIdentity;
  // The switches a layout's own attributes class adds (layoutAttributesClass on the platform),
  // by name; cells read them in applyLayoutAttributes.
  std::map<std::string, bool> flags;

  CGPoint center() const { return {CGRectGetMidX(frame), CGRectGetMidY(frame)}; }
  CGSize size() const { return frame.size; }
};

class UICollectionViewLayout : public NSObject, public std::enable_shared_from_this<UICollectionViewLayout> {
 public:
  ~UICollectionViewLayout() override = default;

  // The collection view using the layout (nullptr when none).
  UICollectionView* collectionView() const { return collectionView_; }
  // Computes the layout; called by the collection view before it asks for attributes after an
  // invalidation.
  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const { return CGSizeZero; }
  virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const {
    (void)rect;
    return {};
  }
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const {
    (void)indexPath;
    return std::nullopt;
  }
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKindAtIndexPath(
      const std::string& kind, const NSIndexPath& indexPath) const {
    (void)kind, (void)indexPath;
    return std::nullopt;
  }
  // Whether a bounds change (scrolling, resizing) needs a new layout.
  virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const { (void)newBounds; return false; }
  // Marks the layout stale; the collection view prepares it again before its next use.
  virtual void invalidateLayout();
  bool isValid() const { return valid_; }
  void markPrepared() { valid_ = true; }

 private:
  friend class UICollectionView;
  UICollectionView* collectionView_ = nullptr;  // cleared by the collection view
  bool valid_ = false;
};
