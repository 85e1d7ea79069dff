// platform/uikit/UICollectionView.h — items in sections placed by a layout, with registration
// by class name, real reuse (only items inside the bounds have cells; others go to the pool),
// batch updates, selection and interactive moving.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIClassRegistry.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIScrollView.h"

class UICollectionView;
using UICollectionViewPtr = std::shared_ptr<UICollectionView>;

enum UICollectionViewScrollPosition : unsigned {
  UICollectionViewScrollPositionNone = 0,
  UICollectionViewScrollPositionTop = 1 << 0,
  UICollectionViewScrollPositionCenteredVertically = 1 << 1,
  UICollectionViewScrollPositionBottom = 1 << 2,
  UICollectionViewScrollPositionLeft = 1 << 3,
  UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  UICollectionViewScrollPositionRight = 1 << 5,
};

// Data source: two required methods, the rest optional.
class UICollectionViewDataSource {
 public:
  virtual ~UICollectionViewDataSource() = default;
  virtual long collectionViewNumberOfItemsInSection(UICollectionView& collectionView, long section) = 0;
  virtual UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                       const NSIndexPath& indexPath) = 0;
  virtual long numberOfSectionsInCollectionView(UICollectionView& collectionView) { (void)collectionView; return 1; }
  virtual UICollectionReusableViewPtr collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      UICollectionView& collectionView, const std::string& kind, const NSIndexPath& indexPath) {
    (void)collectionView, (void)kind, (void)indexPath;
    return nullptr;
  }
  // Whether the data source implements moving (interactive moves need it).
  virtual bool implementsMoveItemAtIndexPath() const { return false; }
  virtual bool collectionViewCanMoveItemAtIndexPath(UICollectionView& collectionView, const NSIndexPath& indexPath) {
    (void)collectionView, (void)indexPath;
    return implementsMoveItemAtIndexPath();
  }
  virtual void collectionViewMoveItemAtIndexPathToIndexPath(UICollectionView& collectionView,
                                                            const NSIndexPath& source,
                                                            const NSIndexPath& destination) {
    (void)collectionView, (void)source, (void)destination;
  }
};

// Delegate, including the flow layout's optional sizing methods (UITableViewAutomaticDimension-
// like answers are not used: a default body means "use the layout's property").
class UICollectionViewDelegate : public UIScrollViewDelegate {
 public:
  virtual bool collectionViewShouldHighlightItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
    (void)cv, (void)ip;
    return true;
  }
  virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
    (void)cv, (void)ip;
    return true;
  }
  virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) { (void)cv, (void)ip; }
  virtual bool collectionViewShouldDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
    (void)cv, (void)ip;
    return true;
  }
  virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
    (void)cv, (void)ip;
  }
  virtual void collectionViewWillDisplayCellForItemAtIndexPath(UICollectionView& cv, UICollectionViewCell& cell,
                                                               const NSIndexPath& ip) {
    (void)cv, (void)cell, (void)ip;
  }
  virtual void collectionViewDidEndDisplayingCellForItemAtIndexPath(UICollectionView& cv, UICollectionViewCell& cell,
                                                                    const NSIndexPath& ip) {
    (void)cv, (void)cell, (void)ip;
  }
  virtual NSIndexPath collectionViewTargetIndexPathForMoveFromItemAtIndexPathToProposedIndexPath(
      UICollectionView& cv, const NSIndexPath& original, const NSIndexPath& proposed) {
    (void)cv, (void)original;
    return proposed;
  }
  // Flow layout sizing (UICollectionViewDelegateFlowLayout); nullopt: the layout's property.
  virtual std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                           UICollectionViewLayout& layout,
                                                                           const NSIndexPath& ip) {
    (void)cv, (void)layout, (void)ip;
    return std::nullopt;
  }
  virtual std::optional<UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(UICollectionView& cv,
                                                                                 UICollectionViewLayout& layout,
                                                                                 long section) {
    (void)cv, (void)layout, (void)section;
    return std::nullopt;
  }
  virtual std::optional<CGFloat> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
      UICollectionView& cv, UICollectionViewLayout& layout, long section) {
    (void)cv, (void)layout, (void)section;
    return std::nullopt;
  }
  virtual std::optional<CGFloat> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
      UICollectionView& cv, UICollectionViewLayout& layout, long section) {
    (void)cv, (void)layout, (void)section;
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView& cv,
                                                                                    UICollectionViewLayout& layout,
                                                                                    long section) {
    (void)cv, (void)layout, (void)section;
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView& cv,
                                                                                    UICollectionViewLayout& layout,
                                                                                    long section) {
    (void)cv, (void)layout, (void)section;
    return std::nullopt;
  }
};

class UICollectionView : public UIScrollView {
 public:
  UICollectionView(CGRect frame, UICollectionViewLayoutPtr layout);
  ~UICollectionView() override;
  static UIViewAppearance& appearance();

  UICollectionViewLayoutPtr collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(UICollectionViewLayoutPtr layout);
  void setCollectionViewLayoutAnimated(UICollectionViewLayoutPtr layout, bool animated) {
    (void)animated;
    setCollectionViewLayout(std::move(layout));
  }
  std::weak_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_; }
  void setDataSource(std::weak_ptr<UICollectionViewDataSource> ds);
  std::weak_ptr<UICollectionViewDelegate> collectionDelegate() const { return collectionDelegate_; }
  // Also the scroll-view delegate.
  void setDelegate(std::weak_ptr<UICollectionViewDelegate> d);
  UIViewPtr backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIViewPtr v) { backgroundView_ = std::move(v); }

  // --- Registration and reuse (as UITableView).
  bool registerClassForCellWithReuseIdentifier(const std::string& className, const std::string& identifier);
  template <class T>
  void registerClassForCellWithReuseIdentifier(const std::string& identifier) {
    registerClassForCellWithReuseIdentifier(UIClassRegistry::registerView<T>(), identifier);
  }
  void registerFactoryForCellWithReuseIdentifier(UIClassRegistry::ViewFactory factory, const std::string& identifier);
  bool registerClassForSupplementaryViewOfKindWithReuseIdentifier(const std::string& className,
                                                                  const std::string& kind,
                                                                  const std::string& identifier);
  template <class T>
  void registerClassForSupplementaryViewOfKindWithReuseIdentifier(const std::string& kind,
                                                                  const std::string& identifier) {
    registerClassForSupplementaryViewOfKindWithReuseIdentifier(UIClassRegistry::registerView<T>(), kind, identifier);
  }
  // A pooled cell (after prepareForReuse) or a new one of the registered class, framed for the
  // item. An unregistered identifier is a programming error and aborts.
  UICollectionViewCellPtr dequeueReusableCellWithReuseIdentifierForIndexPath(const std::string& identifier,
                                                                             const NSIndexPath& indexPath);
  UICollectionReusableViewPtr dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(
      const std::string& kind, const std::string& identifier, const NSIndexPath& indexPath);
  size_t reusePoolCountForIdentifier(const std::string& identifier) const;

  // --- Data.
  void reloadData();
  long numberOfSections() const;
  long numberOfItemsInSection(long section) const;
  // Checked against the data source as UITableView does (mismatch aborts).
  void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void moveItemAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to);
  void insertSections(const std::set<long>& sections);
  void deleteSections(const std::set<long>& sections);
  void reloadSections(const std::set<long>& sections);
  // Runs `updates` as one batch (checks at its end); completion(true) on the main queue.
  void performBatchUpdatesCompletion(const std::function<void()>& updates, std::function<void(bool)> completion);

  // --- Geometry and visible cells.
  std::vector<UICollectionViewCellPtr> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleItems();
  UICollectionViewCellPtr cellForItemAtIndexPath(const NSIndexPath& indexPath);
  std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell);
  std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& ip);
  std::vector<UICollectionReusableViewPtr> visibleSupplementaryViewsOfKind(const std::string& kind);
  UICollectionReusableViewPtr supplementaryViewForElementKindAtIndexPath(const std::string& kind,
                                                                         const NSIndexPath& ip);
  void scrollToItemAtIndexPathAtScrollPositionAnimated(const NSIndexPath& ip, UICollectionViewScrollPosition pos,
                                                       bool animated);
  void layoutSubviews() override;

  // --- Selection (programmatic: the delegate is not told).
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool v) { allowsSelection_ = v; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
  void selectItemAtIndexPathAnimatedScrollPosition(std::optional<NSIndexPath> ip, bool animated,
                                                   UICollectionViewScrollPosition pos);
  void deselectItemAtIndexPathAnimated(const NSIndexPath& ip, bool animated);
  std::vector<NSIndexPath> indexPathsForSelectedItems() const;

  // --- Interactive movement.
  // Starts moving the item when the data source lets it; false otherwise (or one is moving).
  bool beginInteractiveMovementForItemAtIndexPath(const NSIndexPath& ip);
  // Moves the target to the item under `point` (content coordinates), as the delegate allows.
  void updateInteractiveMovementTargetPosition(CGPoint point);
  // Ends the move: the data source's move method is called with the source and the target and
  // the item moves there.
  void endInteractiveMovement();
  // Puts the item back where it was.
  void cancelInteractiveMovement();
  // The item being moved and its current target, while a move runs.
  std::optional<NSIndexPath> interactiveMovementSource() const { return moveSource_; }
  std::optional<NSIndexPath> interactiveMovementTarget() const { return moveTarget_; }

  // --- User actions.
  // A tap on the item: should-highlight, then should-select / did-select, or, for a selected
  // item with multiple selection, should-deselect / did-deselect. Returns whether the selection
  // changed.
  bool simulateTapItemAtIndexPath(const NSIndexPath& ip);

 protected:
  void contentOffsetDidChange() override;
  void boundsSizeDidChange(CGSize) override;

 private:
  struct PendingUpdates;
  void loadModelIfNeeded() const;
  void prepareLayoutIfNeeded();
  void enqueueCell(const UICollectionViewCellPtr& cell, const NSIndexPath& ip, bool tellDelegate);
  void applyUpdates();
  void layoutVisibleItems();

  UICollectionViewLayoutPtr layout_;
  std::weak_ptr<UICollectionViewDataSource> dataSource_;
  std::weak_ptr<UICollectionViewDelegate> collectionDelegate_;
  UIViewPtr backgroundView_;
  std::map<std::string, UIClassRegistry::ViewFactory> cellRegistrations_;
  std::map<std::string, UIClassRegistry::ViewFactory> supplementaryRegistrations_;  // key: kind + "\n" + id
  std::map<std::string, std::vector<UICollectionReusableViewPtr>> reusePool_;
  mutable bool modelLoaded_ = false;
  mutable std::vector<long> counts_;
  std::map<NSIndexPath, UICollectionViewCellPtr> visible_;
  std::map<std::pair<std::string, NSIndexPath>, UICollectionReusableViewPtr> visibleSupplementary_;
  std::set<NSIndexPath> selected_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  int updateDepth_ = 0;
  std::unique_ptr<PendingUpdates> pending_;
  std::optional<NSIndexPath> moveSource_;
  std::optional<NSIndexPath> moveTarget_;
  bool inLayout_ = false;
};
