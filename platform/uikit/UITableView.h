// platform/uikit/UITableView.h — a table of rows in sections, built from a data source, with
// real cell reuse: cells are made only for rows inside the visible bounds; a cell that leaves
// them (scrolling, reload, deletion) goes to the reuse pool of its identifier and is handed out
// again (after prepareForReuse) by dequeueReusableCellWithIdentifier.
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
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

class UITableView;
using UITableViewPtr = std::shared_ptr<UITableView>;

enum UITableViewStyle : int { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1, UITableViewStyleInsetGrouped = 2 };

enum UITableViewRowAnimation : int {
  UITableViewRowAnimationFade = 0,
  UITableViewRowAnimationRight = 1,
  UITableViewRowAnimationLeft = 2,
  UITableViewRowAnimationTop = 3,
  UITableViewRowAnimationBottom = 4,
  UITableViewRowAnimationNone = 5,
  UITableViewRowAnimationMiddle = 6,
  UITableViewRowAnimationAutomatic = 100,
};

enum UITableViewScrollPosition : int {
  UITableViewScrollPositionNone = 0,
  UITableViewScrollPositionTop = 1,
  UITableViewScrollPositionMiddle = 2,
  UITableViewScrollPositionBottom = 3,
};

enum UITableViewCellSeparatorStyle : int {
  UITableViewCellSeparatorStyleNone = 0,
  UITableViewCellSeparatorStyleSingleLine = 1,
};

// Row heights and header/footer heights answered with this are taken from the table's own
// properties.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

// Data source: two required methods, the rest optional with the platform's defaults.
class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual long tableViewNumberOfRowsInSection(UITableView& tableView, long section) = 0;
  virtual UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) = 0;
  virtual long numberOfSectionsInTableView(UITableView& tableView) { (void)tableView; return 1; }
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return true;
  }
  // Whether the data source implements moving (the platform shows reorder controls only then).
  virtual bool implementsMoveRowAtIndexPath() const { return false; }
  virtual bool tableViewCanMoveRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return implementsMoveRowAtIndexPath();
  }
  virtual void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView, UITableViewCellEditingStyle style,
                                                            const NSIndexPath& indexPath) {
    (void)tableView, (void)style, (void)indexPath;
  }
  virtual void tableViewMoveRowAtIndexPathToIndexPath(UITableView& tableView, const NSIndexPath& from,
                                                      const NSIndexPath& to) {
    (void)tableView, (void)from, (void)to;
  }
};

// Delegate: all optional.
class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  // UITableViewAutomaticDimension (the default) means the table's rowHeight.
  virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat tableViewHeightForFooterInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return UITableViewAutomaticDimension;
  }
  virtual UIViewPtr tableViewViewForHeaderInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual UIViewPtr tableViewViewForFooterInSection(UITableView& tableView, long section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual void tableViewWillDisplayCellForRowAtIndexPath(UITableView& tableView, UITableViewCell& cell,
                                                         const NSIndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(UITableView& tableView, UITableViewCell& cell,
                                                              const NSIndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  virtual bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return true;
  }
  // The row to select instead (nullopt: select none). Default: the row itself.
  virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView& tableView,
                                                                       const NSIndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual std::optional<NSIndexPath> tableViewWillDeselectRowAtIndexPath(UITableView& tableView,
                                                                         const NSIndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return UITableViewCellEditingStyleDelete;
  }
  virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
  virtual NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
      UITableView& tableView, const NSIndexPath& from, const NSIndexPath& proposed) {
    (void)tableView, (void)from;
    return proposed;
  }
};

class UITableView : public UIScrollView {
 public:
  explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStylePlain);
  ~UITableView() override;
  static UIViewAppearance& appearance();

  UITableViewStyle style() const { return style_; }
  std::weak_ptr<UITableViewDataSource> dataSource() const { return dataSource_; }
  void setDataSource(std::weak_ptr<UITableViewDataSource> ds);
  std::weak_ptr<UITableViewDelegate> tableDelegate() const { return tableDelegate_; }
  // Also the scroll-view delegate.
  void setDelegate(std::weak_ptr<UITableViewDelegate> d);

  CGFloat rowHeight() const { return rowHeight_; }  // 44 by default
  void setRowHeight(CGFloat h);
  CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(CGFloat h) { estimatedRowHeight_ = h; }
  CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(CGFloat h) { sectionHeaderHeight_ = h; setNeedsLayout(); }
  CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(CGFloat h) { sectionFooterHeight_ = h; setNeedsLayout(); }
  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
  std::optional<UIColor> separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<UIColor> c) { separatorColor_ = c; }
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets i) { separatorInset_ = i; }
  UIViewPtr backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIViewPtr v) { backgroundView_ = std::move(v); }
  UIViewPtr tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(UIViewPtr v);
  UIViewPtr tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(UIViewPtr v);

  // --- Registration and reuse.
  // Cells for `identifier` are made by the class registered under `className` in
  // UIClassRegistry. Returns false (and logs) when no such class is registered.
  bool registerClassForCellReuseIdentifier(const std::string& className, const std::string& identifier);
  // Registers T in UIClassRegistry and for `identifier`.
  template <class T>
  void registerClassForCellReuseIdentifier(const std::string& identifier) {
    registerClassForCellReuseIdentifier(UIClassRegistry::registerTableCell<T>(), identifier);
  }
  // Cells for `identifier` are made by `factory` (what a nib registration stands for).
  void registerFactoryForCellReuseIdentifier(UIClassRegistry::CellFactory factory, const std::string& identifier);
  // A cell from the reuse pool (after prepareForReuse), else a new one of the registered class;
  // nullptr when the pool is empty and nothing is registered for the identifier.
  UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
  // As above, sized for the row; an identifier with nothing registered is a programming error
  // and aborts (as the platform raises).
  UITableViewCellPtr dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                                   const NSIndexPath& indexPath);
  // The number of cells waiting in the reuse pool of `identifier`.
  size_t reusePoolCountForIdentifier(const std::string& identifier) const;

  // --- Data.
  // Asks the data source for everything again; every visible cell goes to the reuse pool and
  // the visible rows are asked for afresh (at the next layout). Selection is cleared.
  void reloadData();
  long numberOfSections() const;
  long numberOfRowsInSection(long section) const;
  void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation a);
  void reloadSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation a);
  // Inserts or deletes rows/sections; the data source must already answer the new counts: a
  // mismatch is a programming error and aborts with the platform's message. Inside
  // beginUpdates/endUpdates the checks run at endUpdates, deletions before insertions.
  void insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation a);
  void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation a);
  void insertSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation a);
  void deleteSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation a);
  void moveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to);
  void beginUpdates();
  void endUpdates();
  // beginUpdates, `updates`, endUpdates; completion(true) on the main queue.
  void performBatchUpdatesCompletion(const std::function<void()>& updates, std::function<void(bool)> completion);

  // --- Geometry and visible cells (computed from the heights and the bounds).
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath) const;
  CGRect rectForSection(long section) const;
  CGRect rectForHeaderInSection(long section) const;
  CGRect rectForFooterInSection(long section) const;
  std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point) const;
  std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect) const;
  // The cells for the rows inside the bounds, in row order (lays out first when needed).
  std::vector<UITableViewCellPtr> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleRows();
  // The visible cell of the row, or nullptr when the row is not visible.
  UITableViewCellPtr cellForRowAtIndexPath(const NSIndexPath& indexPath);
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell);
  // The header view the delegate gave for a visible section, or nullptr.
  UIViewPtr headerViewForSection(long section);
  void scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath& indexPath, UITableViewScrollPosition pos,
                                                      bool animated);
  void layoutSubviews() override;

  // --- Selection (programmatic: the delegate is not told, as on the platform).
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool v) { allowsSelection_ = v; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
  void selectRowAtIndexPathAnimatedScrollPosition(std::optional<NSIndexPath> indexPath, bool animated,
                                                  UITableViewScrollPosition pos);
  void deselectRowAtIndexPathAnimated(const NSIndexPath& indexPath, bool animated);
  std::optional<NSIndexPath> indexPathForSelectedRow() const;
  std::vector<NSIndexPath> indexPathsForSelectedRows() const;

  // --- Editing.
  bool isEditing() const { return editing_; }
  void setEditing(bool e) { setEditingAnimated(e, false); }
  virtual void setEditingAnimated(bool editing, bool animated);

  // --- User actions (what a touch would do), for tests and the command line.
  // A tap on the row: highlight check, will-select (which may redirect or refuse), deselects
  // the previous row (single selection, with will/did-deselect), selects, did-select. Returns
  // the row selected, nullopt when refused or out of range.
  std::optional<NSIndexPath> simulateTapRowAtIndexPath(const NSIndexPath& indexPath);
  // A swipe-to-delete or insert confirmation: when the row can be edited, passes the style to
  // the data source's commit method. Returns whether it was passed.
  bool simulateCommitEditingStyleForRowAtIndexPath(UITableViewCellEditingStyle style, const NSIndexPath& indexPath);
  // A drag with the reorder control: when the row can move, asks the delegate for the target,
  // tells the data source and moves the row in the table. Returns the row's final position.
  std::optional<NSIndexPath> simulateMoveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to);
  void simulateTapAccessoryButtonForRowAtIndexPath(const NSIndexPath& indexPath);

 protected:
  void contentOffsetDidChange() override { setNeedsLayout(); }
  void boundsSizeDidChange(CGSize) override { setNeedsLayout(); }

 private:
  struct Section {
    long rows = 0;
    CGFloat header = 0, footer = 0;
    std::vector<CGFloat> heights;
  };
  struct PendingUpdates;
  void loadModelIfNeeded() const;
  void recomputeGeometry() const;
  void rebuildModel() const;
  CGFloat rowHeightFor(const NSIndexPath& ip) const;
  void enqueueCell(const UITableViewCellPtr& cell, const NSIndexPath& ip, bool tellDelegate);
  void applyUpdates();
  void checkCounts(const std::vector<Section>& old) const;
  void remapAfterUpdate(const std::vector<NSIndexPath>& deleted, const std::vector<NSIndexPath>& inserted,
                        const std::set<long>& deletedSections, const std::set<long>& insertedSections,
                        const std::vector<std::pair<NSIndexPath, NSIndexPath>>& moves);
  void layoutVisibleCells();

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> tableDelegate_;
  CGFloat rowHeight_ = 44;
  CGFloat estimatedRowHeight_ = 0;
  CGFloat sectionHeaderHeight_;
  CGFloat sectionFooterHeight_;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
  std::optional<UIColor> separatorColor_;
  UIEdgeInsets separatorInset_ = {0, 16, 0, 0};
  UIViewPtr backgroundView_;
  UIViewPtr tableHeaderView_;
  UIViewPtr tableFooterView_;
  std::map<std::string, UIClassRegistry::CellFactory> registrations_;
  std::map<std::string, std::vector<UITableViewCellPtr>> reusePool_;
  mutable bool modelLoaded_ = false;
  mutable std::vector<Section> sections_;
  mutable std::vector<CGFloat> sectionTops_;
  std::map<NSIndexPath, UITableViewCellPtr> visible_;
  std::map<long, UIViewPtr> headerViews_;
  std::set<NSIndexPath> selected_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsSelectionDuringEditing_ = false;
  bool editing_ = false;
  int updateDepth_ = 0;
  std::unique_ptr<PendingUpdates> pending_;
  bool inLayout_ = false;
};
