// Skanvo/settings/HXFileSizeSelectController.h — the picker of the scan file-size preset: one row
// per preset (HXFileSizeSelectItem::presets), the row of the opener's preset ticked. A tapped row
// is ticked and reported to the delegate, also when it was ticked already; the picker stays on
// screen and stores nothing itself (the opener does). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/core/HXBasicItem.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UITableViewController.h"

class HXFileSizeSelectController;
using HXFileSizeSelectControllerPtr = std::shared_ptr<HXFileSizeSelectController>;

class HXFileSizeSelectControllerDelegate {
 public:
  virtual ~HXFileSizeSelectControllerDelegate() = default;
  // The user chose `item` (the row's own preset).
  virtual void fileSizeSelectControllerDidSelectItem(HXFileSizeSelectController& controller,
                                                     const HXFileSizeSelectItemPtr& item) {
    (void)controller, (void)item;
  }
};

class HXFileSizeSelectController : public UITableViewController {
 public:
  // Builds the four rows (text = the preset's name, userInfo = the preset); selectedName starts
  // as the localized "Medium"; title "Select File Size" (scanner strings).
  explicit HXFileSizeSelectController(UITableViewStyle style = UITableViewStylePlain);

  std::weak_ptr<HXFileSizeSelectControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXFileSizeSelectControllerDelegate> d) { delegate_ = std::move(d); }
  // The name of the preset to tick when the view loads (exact text).
  const std::string& selectedName() const { return selectedName_; }
  void setSelectedName(std::string name) { selectedName_ = std::move(name); }
  const std::vector<HXBasicItemPtr>& items() const { return items_; }
  // The ticked row; nullopt until the view loaded.
  const std::optional<NSIndexPath>& selectPath() const { return selectPath_; }
  // The preset a row stands for; nullptr outside the rows.
  HXFileSizeSelectItemPtr presetAtRow(long row) const;

  // Ticks the first row named selectedName(), else the first named "Medium" as localized now.
  void viewDidLoad() override;
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  // Ticks the first row whose preset is named `name`; false when none is.
  bool markRowNamed(const std::string& name);

  std::weak_ptr<HXFileSizeSelectControllerDelegate> delegate_;
  std::string selectedName_;
  std::vector<HXBasicItemPtr> items_;
  std::optional<NSIndexPath> selectPath_;
};
