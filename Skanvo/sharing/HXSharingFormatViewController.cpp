/*
 * Offers the share formats as a list with one tick and reports the tapped one to a weakly held
 * delegate. The constructor makes the items once, each carrying its format number, and later calls
 * only move the tick between them. The tick lives in the items, from which cells are configured; a
 * tap also changes the visible cells directly, so no reload is needed.
 */
#include "Skanvo/sharing/HXSharingFormatViewController.h"

#include "platform/locale/NSBundle.h"

namespace {

std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

// Gives -1 when the item holds no long, a value that matches none of the offered formats.
long formatOfItem(const HXBasicItem& item) {
  const long* format = std::any_cast<long>(&item.userInfo());
  return format ? *format : -1;
}

}  // namespace

HXSharingFormatViewController::HXSharingFormatViewController(UITableViewStyle style) : UITableViewController(style) {
  for (long format : {SVShareFormatPackage, SVShareFormatPDF, SVShareFormatJPEG}) {
    auto item = std::make_shared<HXBasicItem>(labelForFormat(format));
    // The loop variable is a long on purpose: any_cast needs the exact type, so a stored
    // SVShareFormat value would read back as -1 in formatOfItem.
    item->setUserInfo(format);
    items_.push_back(std::move(item));
  }
  setTitle(localized("Select Format"));
}

std::string HXSharingFormatViewController::labelForFormat(long format) {
  switch (format) {
    case SVShareFormatPackage: return "Skanvo";  // the app's own name, the same in every language
    case SVShareFormatPDF: return localized("PDF");
    case SVShareFormatJPEG: return localized("JPEG");
    default: return "Invalid Format";
  }
}

void HXSharingFormatViewController::setSelectedFormat(long format) {
  selectedFormat_ = format;
  for (const auto& item : items_) {
    item->setAccessoryType(formatOfItem(*item) == format ? UITableViewCellAccessoryCheckmark
                                                         : UITableViewCellAccessoryNone);
  }
  // Before the view is loaded the items alone are enough, since cells are configured from them
  // later.
  if (isViewLoaded()) tableView()->reloadData();
}

void HXSharingFormatViewController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(HXBasicItem::cellClassForItem());
}

long HXSharingFormatViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

long HXSharingFormatViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(items_.size());
}

UITableViewCellPtr HXSharingFormatViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPath& indexPath) {
  const auto& item = items_.at(static_cast<size_t>(indexPath.row));
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(item->cellClassForThisItem(), indexPath);
  if (cell) item->configureCell(*cell);
  return cell;
}

void HXSharingFormatViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= items_.size()) return;
  // Visible cells are cleared first because this loop finds the ticked row through the items,
  // whose ticks are wiped just afterwards. A row scrolled out of view has no cell and needs only
  // the item's change.
  for (size_t row = 0; row < items_.size(); ++row) {
    if (items_[row]->accessoryType() != UITableViewCellAccessoryCheckmark) continue;
    if (auto cell = tableView.cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(static_cast<long>(row), 0)))
      cell->setAccessoryType(UITableViewCellAccessoryNone);
  }
  for (const auto& item : items_) item->setAccessoryType(UITableViewCellAccessoryNone);
  const auto& tapped = items_[static_cast<size_t>(indexPath.row)];
  tapped->setAccessoryType(UITableViewCellAccessoryCheckmark);
  tableView.deselectRowAtIndexPathAnimated(indexPath, false);
  if (auto cell = tableView.cellForRowAtIndexPath(indexPath)) cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
  // Told last, when items and cells already agree. With PDF ticked, a tap on row 2 clears row 1,
  // ticks row 2 and passes 2.
  if (auto delegate = delegate_.lock()) delegate->sharingFormatControllerDidSelectFormat(*this, formatOfItem(*tapped));
}
