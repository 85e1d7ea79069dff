/*
 * Shows the part of a layout's content that lies inside the scroll bounds, asking a data source
 * for views and recycling them through pools. The cached section and item counts are loaded first,
 * then the layout is prepared from them, then the layout pass compares what should be on screen
 * with what is and adds or pools views. Scrolling and resizing request another pass. Batch updates
 * record edits, check them against the data source's new counts and renumber visible cells and
 * selection before laying out again. Callers therefore have to change their data before the
 * outermost batch ends.
 */
#include "platform/uikit/UICollectionView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"

// The edits of one outermost batch. "Old" paths use the numbering before the batch, "new" ones the
// numbering after it. Sets make an index given twice count once in the arithmetic of applyUpdates.
struct UICollectionView::PendingUpdates {
  std::set<NSIndexPath> deleted;   // old
  std::set<NSIndexPath> inserted;  // new
  // Old numbering, while insertedSections uses the new one.
  std::set<long> deletedSections;
  std::set<long> insertedSections;
  // Changes no counts: it only makes applyUpdates give up the visible cell, so that the next
  // layout pass asks for another.
  std::set<NSIndexPath> reloaded;  // old
  // Each pair is an old path and a new path; applyUpdates also counts it as one deletion and one
  // insertion.
  std::vector<std::pair<NSIndexPath, NSIndexPath>> moves;
};

namespace {
// Does not return, so code after a failed check can rely on the counts agreeing.
[[noreturn]] void inconsistency(const std::string& message) {
  SK_LOG_ERROR("Invalid update: {}", message);
  std::fprintf(stderr, "Invalid update: %s\n", message.c_str());
  std::abort();
}
// Turns an old section index into its new one, or nullopt if the section was deleted. Deleted
// sections below it pull it down, then inserted ones push it up. With 1 deleted and 0 and 2
// inserted, old section 3 becomes 2, then 3 (0 <= 2), then 4 (2 <= 3).
std::optional<long> mapSection(long os, const std::set<long>& deleted, const std::set<long>& inserted) {
  if (deleted.count(os)) return std::nullopt;
  long ns = os - long(std::count_if(deleted.begin(), deleted.end(), [&](long d) { return d < os; }));
  // Must run in ascending order, which the set gives: each insertion is compared with an index
  // already shifted by the earlier ones.
  for (long ins : inserted)
    if (ins <= ns) ++ns;
  return ns;
}
// Cells and supplementary views share reusePool_, so the kind goes into the key to keep equal
// identifiers of different kinds in separate pools.
std::string supplementaryKey(const std::string& kind, const std::string& id) { return kind + "\n" + id; }
}  // namespace

UICollectionView::UICollectionView(CGRect frame, UICollectionViewLayoutPtr layout) : UIScrollView(frame) {
  // The shared appearance is read at construction, so this code does not carry later changes of it
  // over to views that already exist.
  auto& a = appearance();
  if (a.backgroundColor()) setBackgroundColor(a.backgroundColor());
  if (a.tintColor()) setTintColor(a.tintColor());
  // A null layout is replaced by a flow layout, because the other methods use layout_ without
  // testing it.
  setCollectionViewLayout(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>());
}

UICollectionView::~UICollectionView() {
  // The layout is shared and can outlive this view, so its raw back pointer must be cleared. It is
  // left alone if the layout has since been given to another view.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

UIViewAppearance& UICollectionView::appearance() {
  static UIViewAppearance proxy;
  return proxy;
}

void UICollectionView::setCollectionViewLayout(UICollectionViewLayoutPtr layout) {
  // Ignoring null keeps layout_ set for the whole life of the view.
  if (!layout) return;
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  layout_->invalidateLayout();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> ds) {
  dataSource_ = std::move(ds);
  // Counts from the previous source no longer apply; they are read again at the next query or
  // layout.
  modelLoaded_ = false;
  layout_->invalidateLayout();
}

void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegate> d) {
  collectionDelegate_ = d;
  // The base class gets its own weak reference to the same object. If the delegate has already
  // expired, lock() gives null and the base reference is empty too.
  UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(d.lock()));
  // The delegate can supply item sizes, insets and spacing, so positions worked out with the old
  // one may be stale.
  layout_->invalidateLayout();
}

// --- Registration and reuse -----------------------------------------------------------------

bool UICollectionView::registerClassForCellWithReuseIdentifier(const std::string& className,
                                                               const std::string& identifier) {
  auto factory = UIClassRegistry::viewFactory(className);
  // On an unknown class name, an earlier registration for the same identifier stays in force.
  if (!factory) {
    SK_LOG_ERROR("no view class is registered under the name {}", className);
    return false;
  }
  cellRegistrations_[identifier] = std::move(factory);
  return true;
}

void UICollectionView::registerFactoryForCellWithReuseIdentifier(UIClassRegistry::ViewFactory factory,
                                                                 const std::string& identifier) {
  // A null factory removes the registration; cells already in the pool can still be dequeued.
  if (factory) cellRegistrations_[identifier] = std::move(factory);
  else cellRegistrations_.erase(identifier);
}

bool UICollectionView::registerClassForSupplementaryViewOfKindWithReuseIdentifier(const std::string& className,
                                                                                  const std::string& kind,
                                                                                  const std::string& identifier) {
  auto factory = UIClassRegistry::viewFactory(className);
  if (!factory) {
    SK_LOG_ERROR("no view class is registered under the name {}", className);
    return false;
  }
  supplementaryRegistrations_[supplementaryKey(kind, identifier)] = std::move(factory);
  return true;
}

UICollectionViewCellPtr UICollectionView::dequeueReusableCellWithReuseIdentifierForIndexPath(
    const std::string& identifier, const NSIndexPath& indexPath) {
  // The frame comes from the layout, so it has to be prepared before the attributes are read. An
  // item the layout does not know gets a zero frame.
  prepareLayoutIfNeeded();
  auto attrs = layout_->layoutAttributesForItemAtIndexPath(indexPath);
  CGRect frame = attrs ? attrs->frame : CGRectZero;
  auto& pool = reusePool_[identifier];
  if (!pool.empty()) {
    // The pool holds the common base type. An entry that is not a cell is dropped by the pop, and
    // a new cell is made below.
    auto view = std::dynamic_pointer_cast<UICollectionViewCell>(pool.back());
    pool.pop_back();
    if (view) {
      // Reset first, so that clearing old state cannot undo the frame and attributes set next.
      view->prepareForReuse();
      view->setFrame(frame);
      if (attrs) view->applyLayoutAttributes(*attrs);
      return view;
    }
  }
  auto it = cellRegistrations_.find(identifier);
  if (it == cellRegistrations_.end()) {
    SK_LOG_ERROR("could not dequeue a cell with identifier {} - register a class for the identifier", identifier);
    std::abort();
  }
  auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(it->second(frame));
  if (!cell) {
    SK_LOG_ERROR("the class registered for {} does not make collection view cells", identifier);
    std::abort();
  }
  // enqueueCell files the cell under this identifier; a cell without one is never pooled.
  cell->reuseIdentifier_ = identifier;
  if (attrs) cell->applyLayoutAttributes(*attrs);
  cell->layoutIfNeeded();
  return cell;
}

UICollectionReusableViewPtr UICollectionView::dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(
    const std::string& kind, const std::string& identifier, const NSIndexPath& indexPath) {
  prepareLayoutIfNeeded();
  auto attrs = layout_->layoutAttributesForSupplementaryViewOfKindAtIndexPath(kind, indexPath);
  CGRect frame = attrs ? attrs->frame : CGRectZero;
  std::string key = supplementaryKey(kind, identifier);
  auto& pool = reusePool_[key];
  if (!pool.empty()) {
    auto view = pool.back();
    pool.pop_back();
    view->prepareForReuse();
    view->setFrame(frame);
    return view;
  }
  auto it = supplementaryRegistrations_.find(key);
  if (it == supplementaryRegistrations_.end()) {
    SK_LOG_ERROR("could not dequeue a view of kind {} with identifier {}", kind, identifier);
    std::abort();
  }
  auto view = std::dynamic_pointer_cast<UICollectionReusableView>(it->second(frame));
  if (!view) {
    SK_LOG_ERROR("the class registered for {} does not make reusable views", identifier);
    std::abort();
  }
  // Stores the combined key, not the bare identifier, because the recycling code uses
  // reuseIdentifier() directly as the pool key.
  view->reuseIdentifier_ = key;
  return view;
}

// For supplementary views the pool is filed under kind, newline and identifier, so a bare
// identifier finds only cell pools.
size_t UICollectionView::reusePoolCountForIdentifier(const std::string& identifier) const {
  auto it = reusePool_.find(identifier);
  return it == reusePool_.end() ? 0 : it->second.size();
}

void UICollectionView::enqueueCell(const UICollectionViewCellPtr& cell, const NSIndexPath& ip, bool tellDelegate) {
  if (!cell) return;
  // The delegate is told while the cell is still in the view hierarchy. After that the cell may be
  // handed out again for another item.
  if (tellDelegate)
    if (auto d = collectionDelegate_.lock()) d->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, *cell, ip);
  cell->removeFromSuperview();
  if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

// --- Model ----------------------------------------------------------------------------------

void UICollectionView::loadModelIfNeeded() const {
  if (modelLoaded_) return;
  auto* self = const_cast<UICollectionView*>(this);
  counts_.clear();
  if (auto ds = dataSource_.lock()) {
    long n = std::max(0L, ds->numberOfSectionsInCollectionView(*self));
    for (long s = 0; s < n; ++s) counts_.push_back(std::max(0L, ds->collectionViewNumberOfItemsInSection(*self, s)));
  }
  modelLoaded_ = true;
}

long UICollectionView::numberOfSections() const {
  loadModelIfNeeded();
  return long(counts_.size());
}

long UICollectionView::numberOfItemsInSection(long section) const {
  loadModelIfNeeded();
  // Zero for a section out of range lets callers reject a bad path with the row test alone, since
  // no row is below zero items.
  return section >= 0 && size_t(section) < counts_.size() ? counts_[size_t(section)] : 0;
}

void UICollectionView::prepareLayoutIfNeeded() {
  loadModelIfNeeded();
  if (layout_->isValid()) return;
  // Marked before the work starts, so a query made from inside prepareLayout does not start
  // preparing again. The content size is read afterwards because it depends on the result.
  layout_->markPrepared();
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
}

void UICollectionView::reloadData() {
  // Walks a copy, as enqueueCell calls the delegate, which may call back into this view.
  for (auto& [ip, cell] : std::map<NSIndexPath, UICollectionViewCellPtr>(visible_)) enqueueCell(cell, ip, true);
  visible_.clear();
  for (auto& [key, view] : visibleSupplementary_) {
    view->removeFromSuperview();
    reusePool_[view->reuseIdentifier()].push_back(view);
  }
  visibleSupplementary_.clear();
  // Paths cannot be carried over to unknown new data, so the selection is dropped here, whereas
  // applyUpdates renumbers it.
  selected_.clear();
  pending_.reset();
  updateDepth_ = 0;
  modelLoaded_ = false;
  layout_->invalidateLayout();
  setNeedsLayout();
}

void UICollectionView::contentOffsetDidChange() {
  // Not every layout depends on the scroll position, so the layout itself decides whether its
  // attributes are stale. A layout pass is needed either way, because other items may have come
  // into the bounds.
  if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
  setNeedsLayout();
}

void UICollectionView::boundsSizeDidChange(CGSize) {
  if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
  setNeedsLayout();
}

void UICollectionView::layoutSubviews() { layoutVisibleItems(); }

// Brings the visible views in line with the layout: pools what left the bounds, moves what stayed,
// and asks the data source for what is new. Pooling comes first, so a cell that just scrolled out
// can be dequeued for one scrolling in during the same pass.
void UICollectionView::layoutVisibleItems() {
  // Callbacks and subview changes below can ask for layout again; a nested pass would alter the
  // maps in use here.
  if (inLayout_) return;
  inLayout_ = true;
  // Holds the view alive in case a callback releases its last owner; inLayout_ is still written at
  // the end.
  auto keep = sharedAs<UICollectionView>();
  prepareLayoutIfNeeded();
  auto elements = layout_->layoutAttributesForElementsInRect(bounds());
  // Keyed by path, so a path the layout returns twice yields one cell with the later attributes,
  // and new cells are requested in path order. Elements that are neither cells nor supplementary
  // views are ignored.
  std::map<NSIndexPath, UICollectionViewLayoutAttributes> items;
  std::map<std::pair<std::string, NSIndexPath>, UICollectionViewLayoutAttributes> supplementary;
  for (auto& a : elements) {
    if (a.representedElementCategory == UICollectionElementCategoryCell) items[a.indexPath] = a;
    else if (a.representedElementCategory == UICollectionElementCategorySupplementaryView)
      supplementary[{a.representedElementKind, a.indexPath}] = a;
  }
  // The item being moved stays visible wherever it is.
  for (auto& [ip, cell] : std::map<NSIndexPath, UICollectionViewCellPtr>(visible_))
    if (!items.count(ip)) {
      // Erasing is possible because the loop runs over a copy. The entry goes before the delegate
      // is told, so the item no longer counts as visible by then.
      visible_.erase(ip);
      enqueueCell(cell, ip, true);
    }
  auto ds = dataSource_.lock();
  auto d = collectionDelegate_.lock();
  for (auto& [ip, attrs] : items) {
    // An item that stays on screen keeps its cell; only its geometry is refreshed and the data
    // source is not asked.
    if (auto it = visible_.find(ip); it != visible_.end()) {
      it->second->setFrame(attrs.frame);
      it->second->applyLayoutAttributes(attrs);
      continue;
    }
    // Without a data source no new cells can be made, but those already visible may stay.
    if (!ds) break;
    auto cell = ds->collectionViewCellForItemAtIndexPath(*this, ip);
    if (!cell) {
      SK_LOG_ERROR("the data source returned no cell for item {}", ip.description());
      continue;
    }
    // Set even though dequeuing frames the cell, because the data source may have built the cell
    // in another way.
    cell->setFrame(attrs.frame);
    cell->applyLayoutAttributes(attrs);
    // A pooled cell may still carry the state of its previous item; selected_ is the record that
    // counts.
    cell->setSelected(selected_.count(ip) > 0);
    addSubview(cell);
    // Entered before the delegate hears of it, so a lookup from that callback finds the cell.
    visible_[ip] = cell;
    if (d) d->collectionViewWillDisplayCellForItemAtIndexPath(*this, *cell, ip);
  }
  for (auto& [key, view] : std::map<std::pair<std::string, NSIndexPath>, UICollectionReusableViewPtr>(visibleSupplementary_))
    if (!supplementary.count(key)) {
      visibleSupplementary_.erase(key);
      view->removeFromSuperview();
      reusePool_[view->reuseIdentifier()].push_back(view);
    }
  for (auto& [key, attrs] : supplementary) {
    if (auto it = visibleSupplementary_.find(key); it != visibleSupplementary_.end()) {
      it->second->setFrame(attrs.frame);
      continue;
    }
    if (!ds) break;
    auto view = ds->collectionViewViewForSupplementaryElementOfKindAtIndexPath(*this, key.first, key.second);
    // Null is a normal answer here and is not logged; the next pass asks again.
    if (!view) continue;
    view->setFrame(attrs.frame);
    addSubview(view);
    visibleSupplementary_[key] = view;
  }
  inLayout_ = false;
}

std::vector<UICollectionViewCellPtr> UICollectionView::visibleCells() {
  // Pending layout is done first, so the answer matches the current bounds. The map order makes
  // the result sorted by path.
  layoutIfNeeded();
  std::vector<UICollectionViewCellPtr> out;
  for (auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<NSIndexPath> out;
  for (auto& [ip, cell] : visible_) out.push_back(ip);
  return out;
}

UICollectionViewCellPtr UICollectionView::cellForItemAtIndexPath(const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

// Searches by identity and, unlike the lookups above, does not run layout first, so it reports the
// last finished state.
std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell* cell) {
  for (auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
  prepareLayoutIfNeeded();
  // A tiny rectangle stands for the point, as an empty one might intersect nothing. The layout may
  // return more than lies under the point, so each frame is tested again.
  for (auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 0.0001, 0.0001)))
    if (a.representedElementCategory == UICollectionElementCategoryCell && CGRectContainsPoint(a.frame, point))
      return a.indexPath;
  return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& ip) {
  prepareLayoutIfNeeded();
  return layout_->layoutAttributesForItemAtIndexPath(ip);
}

std::vector<UICollectionReusableViewPtr> UICollectionView::visibleSupplementaryViewsOfKind(const std::string& kind) {
  layoutIfNeeded();
  std::vector<UICollectionReusableViewPtr> out;
  for (auto& [key, v] : visibleSupplementary_)
    if (key.first == kind) out.push_back(v);
  return out;
}

UICollectionReusableViewPtr UICollectionView::supplementaryViewForElementKindAtIndexPath(const std::string& kind,
                                                                                         const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = visibleSupplementary_.find({kind, ip});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

void UICollectionView::scrollToItemAtIndexPathAtScrollPositionAnimated(const NSIndexPath& ip,
                                                                       UICollectionViewScrollPosition pos,
                                                                       bool animated) {
  auto attrs = layoutAttributesForItemAtIndexPath(ip);
  if (!attrs) return;
  CGRect r = attrs->frame, b = bounds();
  CGPoint o = b.origin;
  // The first matching flag on each axis wins, and an axis without a flag keeps its offset. For an
  // item from y 900 to 1000 in bounds 400 high, Top gives 900, centred 750 and Bottom 600. With
  // content 1100 high the limit below is 700, so the first two become 700.
  if (pos & UICollectionViewScrollPositionTop) o.y = r.origin.y;
  else if (pos & UICollectionViewScrollPositionCenteredVertically) o.y = CGRectGetMidY(r) - b.size.height / 2;
  else if (pos & UICollectionViewScrollPositionBottom) o.y = CGRectGetMaxY(r) - b.size.height;
  if (pos & UICollectionViewScrollPositionLeft) o.x = r.origin.x;
  else if (pos & UICollectionViewScrollPositionCenteredHorizontally) o.x = CGRectGetMidX(r) - b.size.width / 2;
  else if (pos & UICollectionViewScrollPositionRight) o.x = CGRectGetMaxX(r) - b.size.width;
  // Without a position, the base class scrolls to make the item visible and the offset computed
  // here is not used.
  if (pos == UICollectionViewScrollPositionNone) {
    scrollRectToVisibleAnimated(r, animated);
    return;
  }
  CGSize cs = contentSize();
  // std::clamp needs its upper limit not to be below the lower one; the inner max ensures that
  // when the content is smaller than the bounds.
  o.x = std::clamp(o.x, 0.0, std::max(0.0, cs.width - b.size.width));
  o.y = std::clamp(o.y, 0.0, std::max(0.0, cs.height - b.size.height));
  setContentOffsetAnimated(o, animated);
}

// --- Updates --------------------------------------------------------------------------------

void UICollectionView::performBatchUpdatesCompletion(const std::function<void()>& updates,
                                                     std::function<void(bool)> completion) {
  // Nested batches share one record, and only the outermost one applies it. An insert inside a
  // batch takes the depth from 1 to 2 and back, recording only; called alone it goes from 0 to 1
  // and back, and is applied at once.
  if (updateDepth_++ == 0) pending_ = std::make_unique<PendingUpdates>();
  if (updates) updates();
  if (--updateDepth_ == 0) applyUpdates();
  // Queued even for a nested batch, and runs later on the main queue, not inside this call.
  if (completion) DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

// Wraps a single edit in its own batch, which guarantees that pending_ exists while the body runs.
#define SK_COLLECTION_UPDATE(body) performBatchUpdatesCompletion([&] { body; }, nullptr)
void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& ips) {
  SK_COLLECTION_UPDATE(pending_->inserted.insert(ips.begin(), ips.end()));
}
void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& ips) {
  SK_COLLECTION_UPDATE(pending_->deleted.insert(ips.begin(), ips.end()));
}
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& ips) {
  SK_COLLECTION_UPDATE(pending_->reloaded.insert(ips.begin(), ips.end()));
}
void UICollectionView::moveItemAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
  SK_COLLECTION_UPDATE(pending_->moves.push_back({from, to}));
}
void UICollectionView::insertSections(const std::set<long>& s) {
  SK_COLLECTION_UPDATE(pending_->insertedSections.insert(s.begin(), s.end()));
}
void UICollectionView::deleteSections(const std::set<long>& s) {
  SK_COLLECTION_UPDATE(pending_->deletedSections.insert(s.begin(), s.end()));
}
void UICollectionView::reloadSections(const std::set<long>& s) {
  // Written out because the top-level comma in the body would split the macro's argument. Deleting
  // and inserting the same index leaves other sections in place: reloading 1 takes section 2 down
  // to 1 and back to 2.
  performBatchUpdatesCompletion(
      [&] {
        for (long sec : s) pending_->deletedSections.insert(sec), pending_->insertedSections.insert(sec);
      },
      nullptr);
}
#undef SK_COLLECTION_UPDATE

// Checks the recorded edits against the data source, then moves visible cells and selection to
// their new paths. The checks come before any change to the view's own state.
void UICollectionView::applyUpdates() {
  auto updates = std::move(pending_);
  if (!updates) return;
  // There are no old counts to compare with. The edits can be dropped because the next load reads
  // the current data anyway.
  if (!modelLoaded_) {
    layout_->invalidateLayout();
    return;
  }
  auto& u = *updates;
  std::set<NSIndexPath> deleted = u.deleted, inserted = u.inserted;
  // Counting a move as a deletion plus an insertion makes the item checks work across sections:
  // the source loses one, the destination gains one, and a move within a section cancels out.
  for (auto& [from, to] : u.moves) deleted.insert(from), inserted.insert(to);
  auto old = counts_;
  auto ds = dataSource_.lock();
  long newSections = ds ? std::max(0L, ds->numberOfSectionsInCollectionView(*this)) : 0;
  if (newSections != long(old.size()) - long(u.deletedSections.size()) + long(u.insertedSections.size()))
    inconsistency("invalid number of sections (" + std::to_string(newSections) + " after the update, " +
                  std::to_string(old.size()) + " before, plus or minus the sections inserted or deleted)");
  std::vector<long> counts;
  // Without a data source newSections is zero, so ds is not dereferenced.
  for (long s = 0; s < newSections; ++s) counts.push_back(std::max(0L, ds->collectionViewNumberOfItemsInSection(*this, s)));
  for (long os = 0; os < long(old.size()); ++os) {
    auto ns = mapSection(os, u.deletedSections, u.insertedSections);
    // Deleted sections have nothing left to check, and newly inserted ones are taken with whatever
    // count the data source gives.
    if (!ns) continue;
    long del = long(std::count_if(deleted.begin(), deleted.end(), [&](auto& ip) { return ip.section == os; }));
    long ins = long(std::count_if(inserted.begin(), inserted.end(), [&](auto& ip) { return ip.section == *ns; }));
    // For a section that had 5 items with 2 deleted and 1 inserted, the data source must now
    // report 4. The range test comes first to protect the index into counts.
    if (*ns >= newSections || counts[size_t(*ns)] != old[size_t(os)] - del + ins)
      inconsistency("invalid number of items in section " + std::to_string(*ns) + " (" +
                    std::to_string(*ns < newSections ? counts[size_t(*ns)] : 0) + " after the update, " +
                    std::to_string(old[size_t(os)]) + " before, plus or minus the items inserted or deleted)");
  }
  // Maps an old path to its new one, or nullopt if the item is gone. With row 1 deleted and row 0
  // inserted, old row 3 becomes 2 and then 3 again.
  auto mapItem = [&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
    // Moves are looked up first, because their source paths are in deleted as well and would
    // otherwise count as gone.
    for (auto& [from, to] : u.moves)
      if (from == ip) return to;
    if (deleted.count(ip)) return std::nullopt;
    auto ns = mapSection(ip.section, u.deletedSections, u.insertedSections);
    if (!ns) return std::nullopt;
    long row = ip.row - long(std::count_if(deleted.begin(), deleted.end(), [&](auto& d) {
                 return d.section == ip.section && d.row < ip.row;
               }));
    // Relies on ascending order, as mapSection does.
    for (auto& ins : inserted)
      if (ins.section == *ns && ins.row <= row) ++row;
    return NSIndexPath{*ns, row};
  };
  // Built as a separate map, since renaming keys in place could overwrite a cell that has not been
  // mapped yet.
  std::map<NSIndexPath, UICollectionViewCellPtr> moved;
  for (auto& [ip, cell] : visible_) {
    auto to = mapItem(ip);
    // Reloaded cells are pooled along with deleted ones. The others stay in the hierarchy and get
    // their new frames from the layout pass.
    if (!to || u.reloaded.count(ip)) enqueueCell(cell, ip, true);
    else moved[*to] = cell;
  }
  visible_ = std::move(moved);
  std::set<NSIndexPath> selection;
  // Deleted items lose their selection; moved and individually reloaded ones keep it.
  for (auto& ip : selected_)
    if (auto to = mapItem(ip)) selection.insert(*to);
  selected_ = std::move(selection);
  // Supplementary views are not renumbered: all of them go to the pool and the layout pass asks
  // for them again.
  for (auto& [key, view] : visibleSupplementary_) {
    view->removeFromSuperview();
    reusePool_[view->reuseIdentifier()].push_back(view);
  }
  visibleSupplementary_.clear();
  // modelLoaded_ stays true, so the counts just checked are used without asking the data source
  // again. Until this point count queries still give the old numbers.
  counts_ = std::move(counts);
  layout_->invalidateLayout();
  layoutIfNeeded();
}

// --- Selection ------------------------------------------------------------------------------

void UICollectionView::selectItemAtIndexPathAnimatedScrollPosition(std::optional<NSIndexPath> ip, bool animated,
                                                                   UICollectionViewScrollPosition pos) {
  // A null path clears the whole selection. In single-selection mode every other item is
  // deselected, but not the one asked for, whose cell would otherwise be switched off and on.
  if (!allowsMultipleSelection_ || !ip)
    for (auto& old : std::set<NSIndexPath>(selected_))
      if (!ip || old != *ip) deselectItemAtIndexPathAnimated(old, false);
  if (!ip || !allowsSelection_) return;
  if (ip->row < 0 || ip->row >= numberOfItemsInSection(ip->section)) return;
  selected_.insert(*ip);
  // An item off screen has no cell to update; the layout pass sets the state when it gets one.
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
  if (pos != UICollectionViewScrollPositionNone) scrollToItemAtIndexPathAtScrollPositionAnimated(*ip, pos, animated);
}

void UICollectionView::deselectItemAtIndexPathAnimated(const NSIndexPath& ip, bool) {
  selected_.erase(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

std::vector<NSIndexPath> UICollectionView::indexPathsForSelectedItems() const {
  return {selected_.begin(), selected_.end()};
}

bool UICollectionView::simulateTapItemAtIndexPath(const NSIndexPath& ip) {
  if (!isUserInteractionEnabled() || !allowsSelection_ || ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section))
    return false;
  auto keep = sharedAs<UICollectionView>();
  auto d = collectionDelegate_.lock();
  // A refusal at any of the delegate's questions returns before the selection is touched.
  if (d && !d->collectionViewShouldHighlightItemAtIndexPath(*this, ip)) return false;
  // In single-selection mode a tap on the selected item skips this branch, so it stays selected
  // and did-select is reported again.
  if (selected_.count(ip) && allowsMultipleSelection_) {
    if (d && !d->collectionViewShouldDeselectItemAtIndexPath(*this, ip)) return false;
    deselectItemAtIndexPathAnimated(ip, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, ip);
    return true;
  }
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return false;
  // Runs after should-select, so a refusal leaves the old selection intact. The delegate hears of
  // each deselection before the new selection.
  if (!allowsMultipleSelection_)
    for (auto& old : std::set<NSIndexPath>(selected_))
      if (old != ip) {
        deselectItemAtIndexPathAnimated(old, false);
        if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, old);
      }
  selected_.insert(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
  if (d) d->collectionViewDidSelectItemAtIndexPath(*this, ip);
  return true;
}

// --- Interactive movement -------------------------------------------------------------------

bool UICollectionView::beginInteractiveMovementForItemAtIndexPath(const NSIndexPath& ip) {
  // One move at a time; the running one must be ended or cancelled first.
  if (moveSource_) return false;
  auto ds = dataSource_.lock();
  if (!ds || ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section)) return false;
  if (!ds->implementsMoveItemAtIndexPath() || !ds->collectionViewCanMoveItemAtIndexPath(*this, ip)) return false;
  moveSource_ = ip;
  // Starting at the source means that a move ended without any update leaves the item in place.
  moveTarget_ = ip;
  return true;
}

void UICollectionView::updateInteractiveMovementTargetPosition(CGPoint point) {
  if (!moveSource_) return;
  auto proposed = indexPathForItemAtPoint(point);
  // Over a gap between items the last target stays.
  if (!proposed) return;
  NSIndexPath target = *proposed;
  if (auto d = collectionDelegate_.lock())
    target = d->collectionViewTargetIndexPathForMoveFromItemAtIndexPathToProposedIndexPath(*this, *moveSource_, target);
  // The delegate may return any path, so it is checked. With 3 items, rows 0 to 2 are valid within
  // the source section, as the item itself leaves; another section with 3 items also accepts row
  // 3, to append.
  if (target.row >= 0 && target.row < numberOfItemsInSection(target.section) + (target.section == moveSource_->section ? 0 : 1))
    moveTarget_ = target;
}

void UICollectionView::endInteractiveMovement() {
  if (!moveSource_) return;
  NSIndexPath from = *moveSource_, to = *moveTarget_;
  // Cleared before the callbacks, so they see no move in progress and may begin a new one.
  moveSource_.reset();
  moveTarget_.reset();
  auto keep = sharedAs<UICollectionView>();
  // The data source must move its item first, because the batch below compares counts with it. It
  // is called even when source and target are equal.
  if (auto ds = dataSource_.lock()) ds->collectionViewMoveItemAtIndexPathToIndexPath(*this, from, to);
  if (from != to) moveItemAtIndexPathToIndexPath(from, to);
}

void UICollectionView::cancelInteractiveMovement() {
  // Nothing was changed in the data or the visible cells during the move, so forgetting the two
  // paths is enough to undo it.
  moveSource_.reset();
  moveTarget_.reset();
  setNeedsLayout();
}
