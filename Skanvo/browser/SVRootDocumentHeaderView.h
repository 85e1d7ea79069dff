// Skanvo/browser/SVRootDocumentHeaderView.h — the browser's header cell: the grid/list toggle at
// the left, the Date/Name sort control in the middle and the search button at the right.
#pragma once

#include <memory>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UISegmentedControl.h"

class SVRootDocumentHeaderView;
using SVRootDocumentHeaderViewPtr = std::shared_ptr<SVRootDocumentHeaderView>;

// The user default holding the list order: 0 date newest first, 1 name A–Z, 2 date oldest
// first, 3 name Z–A (any other value sorts by name, Z–A).
inline constexpr const char* kSVSortOptionKey = "SortOption";
// The user default choosing the grid (true) or list (false) layout.
inline constexpr const char* kSVShowGridLayoutKey = "ShowGridLayout";

// Every method optional (empty defaults).
class SVRootDocumentHeaderViewDelegate {
 public:
  virtual ~SVRootDocumentHeaderViewDelegate() = default;
  virtual void headerViewDidTapSearch(SVRootDocumentHeaderView& header) { (void)header; }
  virtual void headerViewDidTapGrid(SVRootDocumentHeaderView& header) { (void)header; }
  virtual void headerViewDidTapList(SVRootDocumentHeaderView& header) { (void)header; }
  virtual void headerViewDidSelectSortOption(SVRootDocumentHeaderView& header, int option) { (void)header, (void)option; }
};

// Use on the main queue. Registered as "HeaderCell".
class SVRootDocumentHeaderView : public UICollectionViewCell {
 public:
  // initCommon: stores 0 under "SortOption" when absent; the current option from it; the sort
  // control and search button, and the list button in grid layout, else the grid button.
  explicit SVRootDocumentHeaderView(CGRect frame = CGRectZero);

  std::shared_ptr<SVRootDocumentHeaderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SVRootDocumentHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  int currentSort() const { return currentSort_; }
  int lastDateOption() const { return lastDateOption_; }
  int lastNameOption() const { return lastNameOption_; }

  UISegmentedControl* segControl() const { return segControl_.get(); }
  UIButton* search() const { return search_.get(); }
  UIButton* grid() const { return grid_.get(); }
  UIButton* list() const { return list_.get(); }

  // Sort control centred; search button (width − 30, height / 2) — 40 on iPad; the layout
  // buttons at (30, height / 2) — 40 on iPad.
  void layoutSubviews() override;

  // userClickedSegment: with the selected segment s and the current option c: Name (1) toggles
  // 1 ↔ 3 or returns to the last name option; Date (0) toggles 0 ↔ 2 or returns to the last date
  // option. The option is stored under "SortOption" and sent to the delegate.
  void userClickedSegment();
  void userClickedSearch();
  // Swap the two layout buttons and tell the delegate.
  void userClickedGrid();
  void userClickedList();

 private:
  std::weak_ptr<SVRootDocumentHeaderViewDelegate> delegate_;
  int currentSort_ = 0;
  int lastDateOption_ = 0;
  int lastNameOption_ = 1;
  UISegmentedControlPtr segControl_;
  UIButtonPtr search_;
  UIButtonPtr grid_;
  UIButtonPtr list_;
};
