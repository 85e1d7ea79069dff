// platform/uikit/SKReorderableCollectionViewFlowLayout.h — a flow layout that lets the user drag
// items to a new place: a long press lifts the item under the finger, a pan moves it, and each
// time it passes over another item the layout asks its data source, announces the move and
// moves the item; letting go ends the drag. It installs its two recognisers on the collection
// view when it becomes the collection view's layout (installGestureRecognizers).
#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIGestureRecognizer.h"

// What the layout asks and tells. Main queue.
class SKReorderableCollectionViewDataSource {
 public:
  virtual ~SKReorderableCollectionViewDataSource() = default;
  virtual bool collectionViewCanMoveItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
    (void)cv, (void)ip;
    return true;
  }
  virtual bool collectionViewItemAtIndexPathCanMoveToIndexPath(UICollectionView& cv, const NSIndexPath& from,
                                                               const NSIndexPath& to) {
    (void)cv, (void)from, (void)to;
    return true;
  }
  // The item is about to move from `from` to `to`: the data source moves its model now.
  virtual void collectionViewItemAtIndexPathWillMoveToIndexPath(UICollectionView& cv, const NSIndexPath& from,
                                                                const NSIndexPath& to) = 0;
  // The drag ended with the item at `ip`.
  virtual void collectionViewLayoutDidEndDraggingItemAtIndexPath(UICollectionView& cv, UICollectionViewLayout& layout,
                                                                 const NSIndexPath& ip) {
    (void)cv, (void)layout, (void)ip;
  }
};

using UILongPressGestureRecognizerPtr = std::shared_ptr<UILongPressGestureRecognizer>;
using UIPanGestureRecognizerPtr = std::shared_ptr<UIPanGestureRecognizer>;

class SKReorderableCollectionViewFlowLayout : public UICollectionViewFlowLayout {
 public:
  std::weak_ptr<SKReorderableCollectionViewDataSource> reorderDataSource() const { return dataSource_; }
  void setReorderDataSource(std::weak_ptr<SKReorderableCollectionViewDataSource> ds) { dataSource_ = std::move(ds); }

  // Adds the long-press and pan recognisers to the layout's collection view (once).
  void installGestureRecognizers();
  // Removes them from the collection view.
  void removeGestureRecognizers();
  const UILongPressGestureRecognizerPtr& longPressGestureRecognizer() const { return longPress_; }
  const UIPanGestureRecognizerPtr& panGestureRecognizer() const { return pan_; }

  // The drag's steps, as the recognisers drive them. begin: false when no item can be lifted
  // there. moveTo: the lifted item goes to `ip` when the data source allows (announced first);
  // false when it did not move. end: tells the data source where the item was let go.
  bool beginDraggingItemAtIndexPath(const NSIndexPath& ip);
  bool moveDraggedItemToIndexPath(const NSIndexPath& ip);
  void endDragging();
  std::optional<NSIndexPath> draggedIndexPath() const { return dragged_; }

 private:
  std::weak_ptr<SKReorderableCollectionViewDataSource> dataSource_;
  UILongPressGestureRecognizerPtr longPress_;
  UIPanGestureRecognizerPtr pan_;
  std::optional<NSIndexPath> dragged_;
};
