/*
 * Turns the list of presets into table rows and keeps one tick among them. The constructor wraps
 * each preset in a row item, and a row number is later turned back into its preset by reading that
 * item's userInfo. The tick lives in two places that must agree, the accessory type of a row item
 * and selectPath_; they are set together on load and moved together on a tap. A tap on a row with
 * a preset ends in a call to the delegate, which is held weakly.
 */
#include "Skanvo/settings/HXFileSizeSelectController.h"

#include "HXScanner/HXScannerLocalizedString.h"
#include "Skanvo/core/UITableView+HXBase.h"
#include "platform/uikit/UITableViewCell.h"

HXFileSizeSelectController::HXFileSizeSelectController(UITableViewStyle style) : UITableViewController(style) {
  for (const auto& preset : HXFileSizeSelectItem::presets()) {
    auto item = std::make_shared<HXBasicItem>(preset->name());
    item->setUserInfo(preset);
    items_.push_back(std::move(item));
  }
  selectedName_ = HXScannerLocalizedString("Medium");
  setTitle(HXScannerLocalizedString("Select File Size"));
}

HXFileSizeSelectItemPtr HXFileSizeSelectController::presetAtRow(long row) const {
  if (row < 0 || row >= static_cast<long>(items_.size())) return nullptr;
  // The pointer form of any_cast gives null instead of throwing when userInfo holds another type,
  // so such a row has no preset and callers skip it.
  const auto* preset = std::any_cast<HXFileSizeSelectItemPtr>(&items_[static_cast<size_t>(row)]->userInfo());
  return preset ? *preset : nullptr;
}

bool HXFileSizeSelectController::markRowNamed(const std::string& name) {
  for (long row = 0; row < static_cast<long>(items_.size()); ++row) {
    auto preset = presetAtRow(row);
    if (!preset || preset->name() != name) continue;
    items_[static_cast<size_t>(row)]->setAccessoryType(UITableViewCellAccessoryCheckmark);
    selectPath_ = NSIndexPath::indexPathForRowInSection(row, 0);
    return true;
  }
  return false;
}

void HXFileSizeSelectController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  // selectedName_ is read only during this load; a name set later does not move the tick.
  UITableView_HXBase::registerClass<UITableViewCell>(*tableView());
  // A preset chosen under another language matches no row: the default's row is ticked, and the
  // stored preset stays in use until the user picks one.
  if (!markRowNamed(selectedName_)) markRowNamed(HXScannerLocalizedString("Medium"));
  tableView()->reloadData();
}

long HXFileSizeSelectController::numberOfSectionsInTableView(UITableView&) { return 1; }

long HXFileSizeSelectController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(items_.size());
}

UITableViewCellPtr HXFileSizeSelectController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  const auto& item = items_.at(static_cast<size_t>(indexPath.row));
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(item->cellClassForThisItem(), indexPath);
  item->configureCell(*cell);
  return cell;
}

void HXFileSizeSelectController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                  const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  auto preset = presetAtRow(indexPath.row);
  if (!preset) return;
  // With row 2 ticked, a tap on row 3 clears row 2, ticks row 3, moves selectPath_ and reloads the
  // table; a tap on row 2 skips all of this and goes straight to the delegate.
  if (!selectPath_ || !(*selectPath_ == indexPath)) {
    if (selectPath_ && selectPath_->row < static_cast<long>(items_.size()))
      items_[static_cast<size_t>(selectPath_->row)]->setAccessoryType(UITableViewCellAccessoryNone);
    items_[static_cast<size_t>(indexPath.row)]->setAccessoryType(UITableViewCellAccessoryCheckmark);
    selectPath_ = indexPath;
    tableView.reloadData();
  }
  if (auto d = delegate_.lock()) d->fileSizeSelectControllerDidSelectItem(*this, preset);
}
