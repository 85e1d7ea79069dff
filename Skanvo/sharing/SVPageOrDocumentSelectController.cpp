/*
 * Shows a table of two choices, all pages or the current page only, and reports the chosen option
 * or a cancel to a weakly held delegate. The rows come from items_, which the constructor fills,
 * and a tap is translated into an option through the same list. The screen doesn't close itself:
 * the delegate must do that.
 */
#include "Skanvo/sharing/SVPageOrDocumentSelectController.h"

#include "Skanvo/core/HXBasicItem.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr const char* kCell = "Cell";

// The key is also passed as the fallback text, so a missing translation shows the English wording.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

}  // namespace

SVPageOrDocumentSelectController::SVPageOrDocumentSelectController(UITableViewStyle style)
    : UITableViewController(style) {
  initCommon();
}

void SVPageOrDocumentSelectController::initCommon() {
  showsCancel_ = false;
  setTitle(localized("Select Page"));
  // Row order and option values differ: row 0 carries option 1 and row 1 carries option 0. Code
  // must read the item's option and not use the row number.
  items_ = {SVPageOrDocumentSelectItem::itemWithTitleAndOption(localized("All Pages"), SVPageOrDocumentOptionAllPages),
            SVPageOrDocumentSelectItem::itemWithTitleAndOption(localized("Current Page Only"),
                                                               SVPageOrDocumentOptionSelectedPages)};
}

UIBarButtonItemPtr SVPageOrDocumentSelectController::cancel() {
  if (!cancel_) {
    // Weak because the controller owns the item and the item owns this handler; a strong pointer
    // would keep both alive for good.
    std::weak_ptr<SVPageOrDocumentSelectController> weak = sharedAs<SVPageOrDocumentSelectController>();
    cancel_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](auto&) {
      if (auto self = weak.lock()) self->userClickedCancel();
    });
  }
  return cancel_;
}

void SVPageOrDocumentSelectController::userClickedCancel() {
  if (auto delegate = delegate_.lock()) delegate->pageOrDocumentSelectControllerDidCancel(*this);
}

void SVPageOrDocumentSelectController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kCell);
  // An empty footer: no separator lines below the two rows.
  tableView()->setTableFooterView(std::make_shared<UIView>(CGRectZero));
}

void SVPageOrDocumentSelectController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  // Only adds the button: clearing showsCancel_ later doesn't remove one already set.
  if (showsCancel_) navigationItem().setLeftBarButtonItem(cancel());
}

long SVPageOrDocumentSelectController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(items_.size());
}

UITableViewCellPtr SVPageOrDocumentSelectController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                   const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCell, indexPath);
  if (!cell) return cell;
  cell->textLabel()->setFont(HXItemTitleFont(16));
  cell->textLabel()->setText(items_.at(static_cast<size_t>(indexPath.row)).title);
  cell->textLabel()->setTextAlignment(NSTextAlignment::Center);
  return cell;
}

void SVPageOrDocumentSelectController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                       const NSIndexPath& indexPath) {
  // With two items, rows 0 and 1 pass; anything else is ignored without telling the delegate.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= items_.size()) return;
  if (auto delegate = delegate_.lock())
    delegate->pageOrDocumentSelectControllerDidSelectOption(*this, items_[static_cast<size_t>(indexPath.row)].option);
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}
