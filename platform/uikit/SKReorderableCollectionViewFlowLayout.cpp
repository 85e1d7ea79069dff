/*
 * Turns a long press and a pan on the collection view into the drag of one item. Both recognisers
 * feed the same steps: the long press begins and ends the drag, and either of them can move the
 * item. The steps share dragged_, which holds the lifted item's present place and is empty between
 * drags.
 */
#include "platform/uikit/SKReorderableCollectionViewFlowLayout.h"

void SKReorderableCollectionViewFlowLayout::installGestureRecognizers() {
  UICollectionView* cv = collectionView();
  // longPress_ stands for both recognisers, since they are made and reset together.
  if (!cv || longPress_) return;
  // The recognisers hold the layout weakly: the collection view keeps them, the layout keeps it.
  std::weak_ptr<UICollectionViewLayout> weak = shared_from_this();
  auto self = [weak]() {
    return std::static_pointer_cast<SKReorderableCollectionViewFlowLayout>(weak.lock());
  };
  longPress_ = std::make_shared<UILongPressGestureRecognizer>();
  longPress_->addAction([self](UIGestureRecognizer& g) {
    auto layout = self();
    if (!layout || !layout->collectionView()) return;
    UICollectionView* view = layout->collectionView();
    const CGPoint point = g.locationInView(view);
    if (g.state() == UIGestureRecognizerStateBegan) {
      if (auto ip = view->indexPathForItemAtPoint(point)) layout->beginDraggingItemAtIndexPath(*ip);
    } else if (g.state() == UIGestureRecognizerStateChanged) {
      if (auto ip = view->indexPathForItemAtPoint(point)) layout->moveDraggedItemToIndexPath(*ip);
    } else if (g.state() == UIGestureRecognizerStateEnded || g.state() == UIGestureRecognizerStateCancelled) {
      // A cancelled press ends the drag like a lifted finger: moves already made are kept, not
      // undone.
      layout->endDragging();
    }
  });
  pan_ = std::make_shared<UIPanGestureRecognizer>();
  pan_->addAction([self](UIGestureRecognizer& g) {
    auto layout = self();
    // A pan does nothing until the long press has lifted an item.
    if (!layout || !layout->collectionView() || !layout->draggedIndexPath()) return;
    if (g.state() == UIGestureRecognizerStateChanged) {
      if (auto ip = layout->collectionView()->indexPathForItemAtPoint(g.locationInView(layout->collectionView())))
        layout->moveDraggedItemToIndexPath(*ip);
    }
  });
  cv->addGestureRecognizer(longPress_);
  cv->addGestureRecognizer(pan_);
}

void SKReorderableCollectionViewFlowLayout::removeGestureRecognizers() {
  if (UICollectionView* cv = collectionView()) {
    if (longPress_) cv->removeGestureRecognizer(longPress_.get());
    if (pan_) cv->removeGestureRecognizer(pan_.get());
  }
  longPress_.reset();
  pan_.reset();
}

bool SKReorderableCollectionViewFlowLayout::beginDraggingItemAtIndexPath(const NSIndexPath& ip) {
  UICollectionView* cv = collectionView();
  auto ds = dataSource_.lock();
  // A drag in progress refuses a second one, so dragged_ is not overwritten.
  if (!cv || !ds || dragged_ || ip.row < 0 || ip.row >= cv->numberOfItemsInSection(ip.section)) return false;
  if (!ds->collectionViewCanMoveItemAtIndexPath(*cv, ip)) return false;
  dragged_ = ip;
  return true;
}

bool SKReorderableCollectionViewFlowLayout::moveDraggedItemToIndexPath(const NSIndexPath& ip) {
  UICollectionView* cv = collectionView();
  auto ds = dataSource_.lock();
  // While the finger stays over the lifted item, nothing is announced.
  if (!cv || !ds || !dragged_ || ip == *dragged_) return false;
  // Items stay within their section, and the target must be an existing row: 0 to 2 when there are
  // 3 items.
  if (ip.section != dragged_->section || ip.row < 0 || ip.row >= cv->numberOfItemsInSection(ip.section)) return false;
  if (!ds->collectionViewItemAtIndexPathCanMoveToIndexPath(*cv, *dragged_, ip)) return false;
  // Copied because dragged_ changes before the collection view is told. Dragging row 1 over row 3
  // announces 1 to 3, and the next move then starts from 3.
  const NSIndexPath from = *dragged_;
  ds->collectionViewItemAtIndexPathWillMoveToIndexPath(*cv, from, ip);
  dragged_ = ip;
  cv->moveItemAtIndexPathToIndexPath(from, ip);
  return true;
}

void SKReorderableCollectionViewFlowLayout::endDragging() {
  if (!dragged_) return;
  const NSIndexPath ip = *dragged_;
  // Cleared before the data source hears of the end, so its callback finds no drag in progress.
  dragged_.reset();
  UICollectionView* cv = collectionView();
  if (auto ds = dataSource_.lock(); ds && cv) ds->collectionViewLayoutDidEndDraggingItemAtIndexPath(*cv, *this, ip);
}
