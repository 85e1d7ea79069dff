/*
 * Shows rows supplied by a data source, creating cells only for those inside the bounds. Row
 * counts and heights are cached lazily: loadModelIfNeeded asks the data source, recomputeGeometry
 * turns the answers into section tops and row heights, and layoutVisibleCells compares the rows in
 * view with `visible_`. Cells that leave go to a pool per identifier and are handed out again by
 * the dequeue methods. Changes are gathered between beginUpdates and endUpdates, checked against
 * the data source's new counts and then applied, so the data source must already hold the new data
 * when the outermost endUpdates runs.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"

// The changes of one batch, created by the outermost beginUpdates and consumed by applyUpdates.
// Being sets, they merge duplicates: a row announced as deleted twice counts once in the row
// check.
struct UITableView::PendingUpdates {
  std::set<NSIndexPath> deletedRows;   // old index paths
  std::set<NSIndexPath> insertedRows;  // new index paths
  std::set<long> deletedSections;      // old
  std::set<long> insertedSections;     // new
  std::set<NSIndexPath> reloadedRows;  // old
  std::vector<std::pair<NSIndexPath, NSIndexPath>> moves;  // old → new
};

namespace {
// Ends the process: after a mismatch the cached rows and the data source no longer describe the
// same table. The message goes to stderr as well as to the log.
[[noreturn]] void inconsistency(const std::string& message) {
  SK_LOG_ERROR("Invalid update: {}", message);
  std::fprintf(stderr, "Invalid update: %s\n", message.c_str());
  std::abort();
}
}  // namespace

// Plain tables start with 28-point titled headers and footers, other styles with 38. Colours come
// from the shared appearance as it stands at construction, and only where one is set.
UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == UITableViewStylePlain ? 28 : 38),
      sectionFooterHeight_(style == UITableViewStylePlain ? 28 : 38) {
  auto& a = appearance();
  if (a.backgroundColor()) setBackgroundColor(a.backgroundColor());
  if (a.tintColor()) setTintColor(a.tintColor());
}

// Defined here because destroying the pending updates needs the complete PendingUpdates type,
// which only this file has.
UITableView::~UITableView() = default;

// One proxy for all tables, created on first use.
UIViewAppearance& UITableView::appearance() {
  static UIViewAppearance proxy;
  return proxy;
}

// Only marks the model stale. The new source is asked for its counts at the next layout or the
// next query that needs them.
void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> ds) {
  dataSource_ = std::move(ds);
  modelLoaded_ = false;
  setNeedsLayout();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> d) {
  tableDelegate_ = d;
  // The base class keeps its own pointer to the same object for the scroll callbacks, so both have
  // to be replaced together.
  UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(d.lock()));
  // Heights come from the delegate, so they are computed again; the row counts belong to the data
  // source and stay. With no model loaded, the first load computes the heights anyway.
  if (modelLoaded_) recomputeGeometry();
  setNeedsLayout();
}

void UITableView::setRowHeight(CGFloat h) {
  rowHeight_ = h;
  if (modelLoaded_) recomputeGeometry();
  setNeedsLayout();
}

void UITableView::setTableHeaderView(UIViewPtr v) {
  // The old header leaves the view tree before its pointer is replaced. The new one keeps its own
  // height, while recomputeGeometry sets its position and width and moves every section below it.
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(v);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  if (modelLoaded_) recomputeGeometry();
  setNeedsLayout();
}

void UITableView::setTableFooterView(UIViewPtr v) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(v);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (modelLoaded_) recomputeGeometry();
  setNeedsLayout();
}

// --- Registration and reuse -----------------------------------------------------------------

bool UITableView::registerClassForCellReuseIdentifier(const std::string& className, const std::string& identifier) {
  // The class name is resolved now, not at dequeue time. An unknown name leaves an earlier
  // registration for the identifier untouched.
  auto factory = UIClassRegistry::tableCellFactory(className);
  if (!factory) {
    SK_LOG_ERROR("no table cell class is registered under the name {}", className);
    return false;
  }
  registrations_[identifier] = std::move(factory);
  return true;
}

void UITableView::registerFactoryForCellReuseIdentifier(UIClassRegistry::CellFactory factory,
                                                        const std::string& identifier) {
  // An empty factory removes the registration. Cells already in the pool can still be dequeued.
  if (factory) registrations_[identifier] = std::move(factory);
  else registrations_.erase(identifier);
}

// Takes the most recently pooled cell first and resets it with prepareForReuse. Only when the pool
// is empty does it call the registered factory, and without a factory it returns null.
UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto& pool = reusePool_[identifier];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto it = registrations_.find(identifier);
  if (it == registrations_.end()) return nullptr;
  return it->second(UITableViewCellStyle::Default, identifier);
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                                              const NSIndexPath& indexPath) {
  // Unlike the variant without an index path, this one treats an unknown identifier as a
  // programming error and aborts. A pooled cell is enough even when nothing is registered.
  if (reusePool_[identifier].empty() && !registrations_.count(identifier)) {
    SK_LOG_ERROR("unable to dequeue a cell with identifier {} - register a class for the identifier", identifier);
    std::abort();
  }
  auto cell = dequeueReusableCellWithIdentifier(identifier);
  if (cell) {
    CGRect r = rectForRowAtIndexPath(indexPath);
    // A row outside the model gives an empty rectangle; the cell then keeps the frame it had.
    if (!CGRectIsEmpty(r)) cell->setFrame(r);
  }
  return cell;
}

size_t UITableView::reusePoolCountForIdentifier(const std::string& identifier) const {
  auto it = reusePool_.find(identifier);
  return it == reusePool_.end() ? 0 : it->second.size();
}

// Retires a cell. The delegate is told first, while the cell is still in the table. A cell without
// a reuse identifier is not pooled, so the table lets go of it here.
void UITableView::enqueueCell(const UITableViewCellPtr& cell, const NSIndexPath& ip, bool tellDelegate) {
  if (!cell) return;
  if (tellDelegate)
    if (auto d = tableDelegate_.lock()) d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, ip);
  cell->removeFromSuperview();
  if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

// --- Model ----------------------------------------------------------------------------------

void UITableView::loadModelIfNeeded() const {
  if (!modelLoaded_) rebuildModel();
}

// Negative counts from the data source are treated as 0, and without a data source the table has
// no sections.
void UITableView::rebuildModel() const {
  auto* self = const_cast<UITableView*>(this);
  sections_.clear();
  if (auto ds = dataSource_.lock()) {
    long n = std::max(0L, ds->numberOfSectionsInTableView(*self));
    sections_.resize(size_t(n));
    for (long s = 0; s < n; ++s) sections_[size_t(s)].rows = std::max(0L, ds->tableViewNumberOfRowsInSection(*self, s));
  }
  // Set before the geometry pass because that pass calls the delegate and data source. If one of
  // them asks for a row count, loadModelIfNeeded must not start a second rebuild.
  modelLoaded_ = true;
  recomputeGeometry();
}

// A negative height, including the automatic value used when there is no delegate, falls back to
// `rowHeight_`. A height of 0 is kept and makes a row that takes no space.
CGFloat UITableView::rowHeightFor(const NSIndexPath& ip) const {
  auto* self = const_cast<UITableView*>(this);
  CGFloat h = UITableViewAutomaticDimension;
  if (auto d = tableDelegate_.lock()) h = d->tableViewHeightForRowAtIndexPath(*self, ip);
  return h < 0 ? rowHeight_ : h;
}

// Lays everything out from top to bottom: table header, then each section's header, rows and
// footer, then the table footer. The delegate is asked for the height of every row, on screen or
// not, so the cost grows with the whole table. Needs `sections_` to hold the current row counts.
void UITableView::recomputeGeometry() const {
  auto* self = const_cast<UITableView*>(this);
  auto ds = dataSource_.lock();
  auto d = tableDelegate_.lock();
  CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  sectionTops_.assign(sections_.size(), 0);
  for (size_t s = 0; s < sections_.size(); ++s) {
    auto& sec = sections_[s];
    long section = long(s);
    CGFloat header = d ? d->tableViewHeightForHeaderInSection(*self, section) : UITableViewAutomaticDimension;
    // A negative height means automatic: the configured header height if the section has a title,
    // otherwise 0 in a plain table and 18 in other styles. The title is asked for only in this
    // case.
    if (header < 0) {
      bool hasTitle = ds && ds->tableViewTitleForHeaderInSection(*self, section).has_value();
      header = hasTitle ? sectionHeaderHeight_ : (style_ == UITableViewStylePlain ? 0 : 18);
    }
    CGFloat footer = d ? d->tableViewHeightForFooterInSection(*self, section) : UITableViewAutomaticDimension;
    if (footer < 0) {
      bool hasTitle = ds && ds->tableViewTitleForFooterInSection(*self, section).has_value();
      footer = hasTitle ? sectionFooterHeight_ : (style_ == UITableViewStylePlain ? 0 : 18);
    }
    sec.header = header;
    sec.footer = footer;
    sec.heights.resize(size_t(sec.rows));
    for (long r = 0; r < sec.rows; ++r) sec.heights[size_t(r)] = rowHeightFor({section, r});
    // The top of the section's header, not of its first row. With a 28-point header, no footer and
    // two 44-point rows, the next section starts 116 points lower.
    sectionTops_[s] = y;
    y += header + footer;
    for (auto h : sec.heights) y += h;
  }
  if (tableFooterView_) {
    // The footer view keeps its height but is placed under the last section and stretched to the
    // table's width.
    CGRect f = tableFooterView_->frame();
    tableFooterView_->setFrame(CGRectMake(0, y, bounds().size.width, f.size.height));
    y += f.size.height;
  }
  if (tableHeaderView_) {
    CGRect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame(CGRectMake(0, 0, bounds().size.width, f.size.height));
  }
  // The total height becomes the scrollable area, which
  // scrollToRowAtIndexPathAtScrollPositionAnimated later uses as its limit.
  self->setContentSize({bounds().size.width, y});
}

long UITableView::numberOfSections() const {
  loadModelIfNeeded();
  return long(sections_.size());
}

long UITableView::numberOfRowsInSection(long section) const {
  loadModelIfNeeded();
  // An unknown section has 0 rows, so callers that test `row >= count` reject bad sections without
  // a separate check.
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return sections_[size_t(section)].rows;
}

void UITableView::reloadData() {
  // Walks a copy because enqueueCell calls the delegate, which may reach back into the table and
  // change `visible_`.
  for (auto& [ip, cell] : std::map<NSIndexPath, UITableViewCellPtr>(visible_)) enqueueCell(cell, ip, true);
  visible_.clear();
  for (auto& [s, v] : headerViews_) v->removeFromSuperview();
  headerViews_.clear();
  // Selection and any open update batch refer to the old rows, so they are dropped instead of
  // mapped. An endUpdates arriving afterwards finds depth 0 and does nothing.
  selected_.clear();
  pending_.reset();
  updateDepth_ = 0;
  modelLoaded_ = false;
  setNeedsLayout();
}

// --- Geometry -------------------------------------------------------------------------------

CGRect UITableView::rectForSection(long section) const {
  loadModelIfNeeded();
  if (section < 0 || size_t(section) >= sections_.size()) return CGRectZero;
  auto& sec = sections_[size_t(section)];
  CGFloat h = sec.header + sec.footer;
  for (auto x : sec.heights) h += x;
  return CGRectMake(0, sectionTops_[size_t(section)], bounds().size.width, h);
}

CGRect UITableView::rectForHeaderInSection(long section) const {
  loadModelIfNeeded();
  if (section < 0 || size_t(section) >= sections_.size()) return CGRectZero;
  return CGRectMake(0, sectionTops_[size_t(section)], bounds().size.width, sections_[size_t(section)].header);
}

CGRect UITableView::rectForFooterInSection(long section) const {
  CGRect s = rectForSection(section);
  // Also guards the index below: an invalid section gives a zero rectangle and returns here. A
  // valid section of no height returns here too.
  if (CGRectIsEmpty(s) && s.size.height == 0) return CGRectZero;
  CGFloat f = sections_[size_t(section)].footer;
  return CGRectMake(0, CGRectGetMaxY(s) - f, s.size.width, f);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) const {
  loadModelIfNeeded();
  if (ip.section < 0 || size_t(ip.section) >= sections_.size()) return CGRectZero;
  auto& sec = sections_[size_t(ip.section)];
  if (ip.row < 0 || ip.row >= sec.rows) return CGRectZero;
  // Row tops are not stored, so the heights of the earlier rows are added up on each call. Time
  // grows with the row number.
  CGFloat y = sectionTops_[size_t(ip.section)] + sec.header;
  for (long r = 0; r < ip.row; ++r) y += sec.heights[size_t(r)];
  return CGRectMake(0, y, bounds().size.width, sec.heights[size_t(ip.row)]);
}

// Only the vertical extent of `rect` matters. Results come in section and row order.
std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) const {
  loadModelIfNeeded();
  std::vector<NSIndexPath> out;
  double top = CGRectGetMinY(rect), bottom = CGRectGetMaxY(rect);
  for (size_t s = 0; s < sections_.size(); ++s) {
    CGFloat y = sectionTops_[s] + sections_[s].header;
    for (long r = 0; r < sections_[s].rows; ++r) {
      CGFloat h = sections_[s].heights[size_t(r)];
      // Both comparisons are strict, so a row that merely touches an edge is left out: with
      // 44-point rows starting at 0, the range 44 to 88 gives row 1 alone. Rows of height 0 never
      // match.
      if (y < bottom && y + h > top && h > 0) out.push_back({long(s), r});
      y += h;
      // Leaves this section only. Later sections are still visited, but their rows start lower and
      // fail the test above.
      if (y >= bottom) break;
    }
  }
  return out;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) const {
  // A sliver 0.0001 points high stands for the point. On the border between two rows the lower one
  // is hit: y = 44 with 44-point rows gives row 1. Points over headers or footers hit nothing.
  auto hits = indexPathsForRowsInRect(CGRectMake(point.x, point.y, 1, 0.0001));
  if (hits.empty() || point.x < 0 || point.x > bounds().size.width) return std::nullopt;
  return hits.front();
}

void UITableView::layoutSubviews() { layoutVisibleCells(); }

void UITableView::layoutVisibleCells() {
  // Adding subviews and calling the data source or delegate can request layout again. The guard
  // stops that from re-entering the loops below while they change `visible_`.
  if (inLayout_) return;
  inLayout_ = true;
  loadModelIfNeeded();
  // Keeps the table alive through the callbacks below, any of which may release it.
  auto keep = sharedAs<UITableView>();
  auto wanted = indexPathsForRowsInRect(bounds());
  std::set<NSIndexPath> wantedSet(wanted.begin(), wanted.end());
  // Rows that left the bounds are retired first, so their cells are already in the pool when the
  // data source dequeues for new rows. The loop runs over a copy because it erases from
  // `visible_`.
  for (auto& [ip, cell] : std::map<NSIndexPath, UITableViewCellPtr>(visible_)) {
    if (!wantedSet.count(ip)) {
      visible_.erase(ip);
      enqueueCell(cell, ip, true);
    }
  }
  auto ds = dataSource_.lock();
  for (auto& ip : wanted) {
    auto found = visible_.find(ip);
    // A cell already on screen is only moved to its current frame; the data source is not asked
    // again. Fresh content needs a reload, which takes the cell out of `visible_`.
    if (found != visible_.end()) {
      found->second->setFrame(rectForRowAtIndexPath(ip));
      continue;
    }
    // Without a data source no new cells can be made.
    if (!ds) break;
    auto cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
    if (!cell) {
      SK_LOG_ERROR("the data source returned no cell for row {}", ip.description());
      continue;
    }
    cell->setFrame(rectForRowAtIndexPath(ip));
    // A recycled cell still carries state from its previous row, so selection and editing are set
    // from the table's own record.
    cell->setSelected(selected_.count(ip) > 0);
    if (cell->isEditing() != editing_) cell->setEditingAnimated(editing_, false);
    addSubview(cell);
    // Registered before the delegate is told, so a lookup of this row from the callback finds the
    // cell.
    visible_[ip] = cell;
    if (auto d = tableDelegate_.lock()) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
  }
  // Header views of the sections in view.
  auto d = tableDelegate_.lock();
  // Sections whose header has some height and overlaps the bounds. Header views outside this set
  // are removed; unlike cells, they are not pooled.
  std::set<long> sectionsInView;
  for (size_t s = 0; s < sections_.size(); ++s) {
    CGRect hr = rectForHeaderInSection(long(s));
    if (hr.size.height > 0 && CGRectGetMaxY(hr) > CGRectGetMinY(bounds()) && hr.origin.y < CGRectGetMaxY(bounds()))
      sectionsInView.insert(long(s));
  }
  for (auto it = headerViews_.begin(); it != headerViews_.end();) {
    if (!sectionsInView.count(it->first)) {
      it->second->removeFromSuperview();
      it = headerViews_.erase(it);
    } else {
      ++it;
    }
  }
  if (d) {
    for (long s : sectionsInView) {
      if (headerViews_.count(s)) {
        headerViews_[s]->setFrame(rectForHeaderInSection(s));
        continue;
      }
      // Headers are asked from the delegate once and then kept while in view. A null view is not
      // remembered, so the delegate is asked again at the next layout.
      if (auto v = d->tableViewViewForHeaderInSection(*this, s)) {
        v->setFrame(rectForHeaderInSection(s));
        addSubview(v);
        headerViews_[s] = v;
      }
    }
  }
  inLayout_ = false;
}

// Brings pending layout up to date first, so the answer matches the current bounds and model. The
// cells come in index path order.
std::vector<UITableViewCellPtr> UITableView::visibleCells() {
  layoutIfNeeded();
  std::vector<UITableViewCellPtr> out;
  for (auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<NSIndexPath> out;
  for (auto& [ip, cell] : visible_) out.push_back(ip);
  return out;
}

// Finds only cells on screen; a valid row scrolled out of view gives null.
UITableViewCellPtr UITableView::cellForRowAtIndexPath(const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

// Compares addresses among the cells held as visible and does not run layout first. A pooled or
// foreign cell gives nullopt.
std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) {
  for (auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

UIViewPtr UITableView::headerViewForSection(long section) {
  layoutIfNeeded();
  auto it = headerViews_.find(section);
  return it == headerViews_.end() ? nullptr : it->second;
}

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath& ip, UITableViewScrollPosition pos,
                                                                 bool animated) {
  CGRect r = rectForRowAtIndexPath(ip);
  // Rejects rows outside the model and rows of no height. A table of zero width alone does not
  // stop the scroll.
  if (CGRectIsEmpty(r) && r.size.height == 0) return;
  CGRect b = bounds();
  CGPoint o = b.origin;
  switch (pos) {
    case UITableViewScrollPositionTop: o.y = r.origin.y; break;
    case UITableViewScrollPositionMiddle: o.y = CGRectGetMidY(r) - b.size.height / 2; break;
    case UITableViewScrollPositionBottom: o.y = CGRectGetMaxY(r) - b.size.height; break;
    // No fixed position is asked for, so the base class decides how far to scroll, and the clamp
    // below is skipped.
    case UITableViewScrollPositionNone:
      scrollRectToVisibleAnimated(r, animated);
      return;
  }
  // Keeps the offset within the content. With 1000 points of content in a 400-point view, a row at
  // 900 asked for the top stops at 600. Content shorter than the view gives a limit of 0.
  double maxY = std::max(0.0, contentSize().height - b.size.height);
  o.y = std::clamp(o.y, 0.0, maxY);
  setContentOffsetAnimated(o, animated);
}

// --- Updates --------------------------------------------------------------------------------

void UITableView::beginUpdates() {
  // Only the outermost call starts a fresh batch; nested calls add to the same one.
  if (updateDepth_++ == 0) pending_ = std::make_unique<PendingUpdates>();
}

void UITableView::endUpdates() {
  // An unmatched call is ignored. Inner calls just lower the depth, and the one that reaches 0
  // applies the whole batch.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) applyUpdates();
}

void UITableView::performBatchUpdatesCompletion(const std::function<void()>& updates,
                                                std::function<void(bool)> completion) {
  beginUpdates();
  if (updates) updates();
  endUpdates();
  // The updates are already applied at this point, but the completion is queued on the main queue
  // and so does not run inside this call. It always receives true.
  if (completion) DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

// Wraps one change in its own begin and end. Called alone, the change is applied at once; inside
// an open batch it is only recorded. The body must come after beginUpdates, which creates
// `pending_`.
#define SK_TABLE_UPDATE(body)       \
  do {                              \
    beginUpdates();                 \
    body;                           \
    endUpdates();                   \
  } while (0)

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& ips, UITableViewRowAnimation) {
  SK_TABLE_UPDATE(pending_->insertedRows.insert(ips.begin(), ips.end()));
}
void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& ips, UITableViewRowAnimation) {
  SK_TABLE_UPDATE(pending_->deletedRows.insert(ips.begin(), ips.end()));
}
void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& ips, UITableViewRowAnimation) {
  SK_TABLE_UPDATE(pending_->reloadedRows.insert(ips.begin(), ips.end()));
}
void UITableView::insertSectionsWithRowAnimation(const std::set<long>& s, UITableViewRowAnimation) {
  SK_TABLE_UPDATE(pending_->insertedSections.insert(s.begin(), s.end()));
}
void UITableView::deleteSectionsWithRowAnimation(const std::set<long>& s, UITableViewRowAnimation) {
  SK_TABLE_UPDATE(pending_->deletedSections.insert(s.begin(), s.end()));
}
// A reload is recorded as a delete and an insert of the same number. The section count stays
// balanced, mapSection reports the old section as gone, and its cells and selection are dropped.
// The row check also skips it, so its row count may change freely.
void UITableView::reloadSectionsWithRowAnimation(const std::set<long>& s, UITableViewRowAnimation) {
  SK_TABLE_UPDATE({
    for (long sec : s) {
      pending_->deletedSections.insert(sec);
      pending_->insertedSections.insert(sec);
    }
  });
}
void UITableView::moveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
  SK_TABLE_UPDATE(pending_->moves.push_back({from, to}));
}
#undef SK_TABLE_UPDATE

namespace {
// Maps an old section to its new index, nullopt when deleted.
std::optional<long> mapSection(long os, const std::set<long>& deleted, const std::set<long>& inserted) {
  // Deleted sections below `os` are subtracted first, then each insertion at or before the running
  // index pushes it up by one. With 0 deleted and 1 inserted, old section 2 becomes 1 and then 2.
  // This relies on `inserted` being walked in ascending order.
  if (deleted.count(os)) return std::nullopt;
  long ns = os - long(std::count_if(deleted.begin(), deleted.end(), [&](long d) { return d < os; }));
  for (long ins : inserted)
    if (ins <= ns) ++ns;
  return ns;
}
}  // namespace

void UITableView::applyUpdates() {
  // The batch is taken out of the member first, so a beginUpdates from a callback below starts its
  // own batch instead of touching this one.
  auto updates = std::move(pending_);
  if (!updates) return;
  if (!modelLoaded_) {
    // Nothing was shown yet: the next layout asks the data source anyway.
    setNeedsLayout();
    return;
  }
  auto& u = *updates;
  std::set<NSIndexPath> deleted = u.deletedRows, inserted = u.insertedRows;
  // For the counts, a move is a delete at the old path and an insert at the new one. Within one
  // section the two cancel out.
  for (auto& [from, to] : u.moves) deleted.insert(from), inserted.insert(to);

  // Check the data source's new counts against the announced changes.
  auto old = sections_;
  // The data source is asked for the new counts while `old` still holds the earlier ones; the
  // announced changes must explain the difference exactly.
  auto ds = dataSource_.lock();
  long newSectionCount = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
  long expectedSections = long(old.size()) - long(u.deletedSections.size()) + long(u.insertedSections.size());
  if (newSectionCount != expectedSections)
    inconsistency("invalid number of sections. The number of sections contained in the table view after the update (" +
                  std::to_string(newSectionCount) + ") must be equal to the number of sections before the update (" +
                  std::to_string(old.size()) + "), plus or minus the number of sections inserted or deleted");
  std::vector<long> newRows(static_cast<size_t>(newSectionCount));
  for (long s = 0; s < newSectionCount; ++s) newRows[size_t(s)] = std::max(0L, ds->tableViewNumberOfRowsInSection(*this, s));
  for (long os = 0; os < long(old.size()); ++os) {
    auto ns = mapSection(os, u.deletedSections, u.insertedSections);
    // Only surviving sections are checked. Deleted ones have no new count, and inserted ones have
    // no old count to compare with.
    if (!ns) continue;
    long del = long(std::count_if(deleted.begin(), deleted.end(), [&](auto& ip) { return ip.section == os; }));
    long ins = long(std::count_if(inserted.begin(), inserted.end(), [&](auto& ip) { return ip.section == *ns; }));
    // Deletes are counted by old section number, inserts by new one. A section of 5 rows with 2
    // deleted and 1 inserted must now report 4.
    long expected = old[size_t(os)].rows - del + ins;
    if (*ns >= newSectionCount || newRows[size_t(*ns)] != expected)
      inconsistency("invalid number of rows in section " + std::to_string(*ns) +
                    ". The number of rows contained in an existing section after the update (" +
                    std::to_string(*ns < newSectionCount ? newRows[size_t(*ns)] : 0) +
                    ") must be equal to the number of rows contained in that section before the update (" +
                    std::to_string(old[size_t(os)].rows) + "), plus or minus the number of rows inserted or deleted");
  }

  // Move visible cells and the selection to their new rows.
  auto mapRow = [&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
    // Moves are looked up first because their sources are also in `deleted`, and the next test
    // would report them as gone.
    for (auto& [from, to] : u.moves)
      if (from == ip) return to;
    if (deleted.count(ip)) return std::nullopt;
    auto ns = mapSection(ip.section, u.deletedSections, u.insertedSections);
    if (!ns) return std::nullopt;
    // Same scheme as mapSection, on rows: subtract the deletes above, then step past the inserts
    // in order. With row 1 deleted and rows 0 and 3 inserted, old row 3 becomes 2, then 3, then 4.
    long row = ip.row - long(std::count_if(deleted.begin(), deleted.end(), [&](auto& d) {
                 return d.section == ip.section && d.row < ip.row;
               }));
    for (auto& ins : inserted)
      if (ins.section == *ns && ins.row <= row) ++row;
    return NSIndexPath{*ns, row};
  };
  std::map<NSIndexPath, UITableViewCellPtr> moved;
  for (auto& [ip, cell] : visible_) {
    auto to = mapRow(ip);
    // Deleted and reloaded rows give up their cells. For a reloaded row still in view, the layout
    // at the end then finds no cell and asks the data source for one.
    if (!to || u.reloadedRows.count(ip)) enqueueCell(cell, ip, true);
    else moved[*to] = cell;
  }
  visible_ = std::move(moved);
  std::set<NSIndexPath> selection;
  for (auto& ip : selected_)
    if (auto to = mapRow(ip); to && !u.reloadedRows.count(ip)) selection.insert(*to);
  selected_ = std::move(selection);
  // Section numbers may have shifted, so the header views are all dropped and requested again by
  // the next layout.
  for (auto& [s, v] : headerViews_) v->removeFromSuperview();
  headerViews_.clear();

  // Uses the counts that were just checked instead of asking the data source again. Heights are
  // computed anew before the layout, which needs them to find the rows in view.
  sections_.assign(size_t(newSectionCount), {});
  for (long s = 0; s < newSectionCount; ++s) sections_[size_t(s)].rows = newRows[size_t(s)];
  recomputeGeometry();
  setNeedsLayout();
  layoutIfNeeded();
}

// --- Selection and editing ------------------------------------------------------------------

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(std::optional<NSIndexPath> ip, bool animated,
                                                             UITableViewScrollPosition pos) {
  // Single selection, or passing no path, clears the other rows first. The clearing happens before
  // the `allowsSelection_` test, so passing no path empties the selection even when selecting is
  // turned off. The delegate's selection callbacks are left to simulateTapRowAtIndexPath.
  if (!allowsMultipleSelection_ || !ip) {
    for (auto& old : std::set<NSIndexPath>(selected_))
      if (!ip || old != *ip) deselectRowAtIndexPathAnimated(old, false);
  }
  if (!ip || !allowsSelection_) return;
  loadModelIfNeeded();
  if (CGRectIsEmpty(rectForRowAtIndexPath(*ip)) && rectForRowAtIndexPath(*ip).size.width == 0) return;
  // The selection is kept by index path, so a row off screen can be selected; its cell picks up
  // the state when layoutVisibleCells creates it.
  selected_.insert(*ip);
  if (pos != UITableViewScrollPositionNone) scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, pos, animated);
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelectedAnimated(true, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPath& ip, bool animated) {
  selected_.erase(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelectedAnimated(false, animated);
}

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // With several rows selected this is the first in index path order, not the latest one chosen.
  return *selected_.begin();
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const {
  return {selected_.begin(), selected_.end()};
}

void UITableView::setEditingAnimated(bool editing, bool animated) {
  editing_ = editing;
  // Reaches the cells on screen only. Cells that appear later are brought in line by
  // layoutVisibleCells.
  for (auto& [ip, cell] : visible_) cell->setEditingAnimated(editing, animated);
}

// --- User actions ---------------------------------------------------------------------------

std::optional<NSIndexPath> UITableView::simulateTapRowAtIndexPath(const NSIndexPath& indexPath) {
  loadModelIfNeeded();
  if (!isUserInteractionEnabled() || indexPath.section < 0 || indexPath.section >= numberOfSections() ||
      indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section))
    return std::nullopt;
  // While editing, `allowsSelectionDuringEditing_` alone decides and `allowsSelection_` is not
  // consulted.
  if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return std::nullopt;
  auto keep = sharedAs<UITableView>();
  auto d = tableDelegate_.lock();
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, indexPath)) return std::nullopt;
  // With multiple selection, a tap on a selected row deselects it. The result is nullopt even
  // though the tap had an effect, because it reports only a row that was selected.
  if (allowsMultipleSelection_ && selected_.count(indexPath)) {
    std::optional<NSIndexPath> target = d ? d->tableViewWillDeselectRowAtIndexPath(*this, indexPath) : indexPath;
    if (!target) return std::nullopt;
    deselectRowAtIndexPathAnimated(*target, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
    return std::nullopt;
  }
  // The delegate may refuse the selection or send it to another row, so everything after this uses
  // `target` and not the tapped path.
  std::optional<NSIndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, indexPath) : indexPath;
  if (!target) return std::nullopt;
  if (!allowsMultipleSelection_) {
    // Walks a copy because deselecting erases from `selected_`. The delegate can refuse for an old
    // row, which then stays selected beside the new one.
    for (auto& old : std::set<NSIndexPath>(selected_)) {
      if (old == *target) continue;
      std::optional<NSIndexPath> de = d ? d->tableViewWillDeselectRowAtIndexPath(*this, old) : old;
      if (!de) continue;
      deselectRowAtIndexPathAnimated(*de, false);
      if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *de);
    }
  }
  // Recorded before the delegate is told, so the callback already sees the new selection.
  selected_.insert(*target);
  if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelectedAnimated(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
  return target;
}

bool UITableView::simulateCommitEditingStyleForRowAtIndexPath(UITableViewCellEditingStyle style,
                                                              const NSIndexPath& indexPath) {
  auto ds = dataSource_.lock();
  // An invalid section reports 0 rows, so this test rejects it too.
  if (!ds || indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return false;
  if (style == UITableViewCellEditingStyleNone || !ds->tableViewCanEditRowAtIndexPath(*this, indexPath)) return false;
  auto keep = sharedAs<UITableView>();
  // The table changes nothing itself. The data source is expected to alter its data and announce
  // the change, for example by deleting the row. True means it was asked, not that a row changed.
  ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, indexPath);
  return true;
}

std::optional<NSIndexPath> UITableView::simulateMoveRowAtIndexPathToIndexPath(const NSIndexPath& from,
                                                                              const NSIndexPath& to) {
  auto ds = dataSource_.lock();
  if (!ds || from.row < 0 || from.row >= numberOfRowsInSection(from.section)) return std::nullopt;
  if (!ds->implementsMoveRowAtIndexPath() || !ds->tableViewCanMoveRowAtIndexPath(*this, from)) return std::nullopt;
  auto keep = sharedAs<UITableView>();
  NSIndexPath target = to;
  // The delegate may replace the proposed destination, so the range check comes after this call.
  if (auto d = tableDelegate_.lock()) target = d->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, from, to);
  // The last valid destination row. Within a section of 5 rows it is 4, since the moved row leaves
  // its place first; in another section of 5 rows it is 5, which appends.
  long limit = numberOfRowsInSection(target.section) - (target.section == from.section ? 1 : 0);
  if (target.section < 0 || target.section >= numberOfSections() || target.row < 0 || target.row > limit)
    return std::nullopt;
  // The data source moves its item before the table records the move, because applyUpdates
  // compares the new counts straight away. A row dropped where it started needs no update.
  ds->tableViewMoveRowAtIndexPathToIndexPath(*this, from, target);
  if (from != target) moveRowAtIndexPathToIndexPath(from, target);
  return target;
}

void UITableView::simulateTapAccessoryButtonForRowAtIndexPath(const NSIndexPath& indexPath) {
  // Keeps the table alive in case the delegate releases it. The path is passed on without a range
  // check, and without a delegate nothing happens.
  auto keep = sharedAs<UITableView>();
  if (auto d = tableDelegate_.lock()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, indexPath);
}
