/*
 * Maps enhancement options to localized labels and runs the table that offers them. items_ holds
 * the rows and their selected flags, and cells take their text and checkmark from it. A tap clears
 * the old selection, records the new one and then tells the delegate, whereas setSelectedOption
 * changes the selection without telling anyone. Methods that index items_ directly call items()
 * first, because the rows are not built until then.
 */
#include "HXScanner/HXProcessingOptionsController.h"

#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

std::optional<std::string> HXProcessingOptionsController::labelForOption(HXProcessingOption option) {
  switch (option) {
    case HXProcessingOptionUnset: return HXScannerLocalizedString("Processing Unset");
    case HXProcessingOptionDocument: return HXScannerLocalizedString("ProcessingOptions.Document");
    case HXProcessingOptionPhoto: return HXScannerLocalizedString("Photo");
    case HXProcessingOptionBlackAndWhite: return HXScannerLocalizedString("Black & White");
    case HXProcessingOptionWhiteboard: return HXScannerLocalizedString("Whiteboard");
    case HXProcessingOptionBlackboard: return HXScannerLocalizedString("Blackboard");
    case HXProcessingOptionNone: return HXScannerLocalizedString("No Enhancement");
    case HXProcessingOptionColor: return HXScannerLocalizedString("Color");
    default: return std::nullopt;
  }
}

namespace {
constexpr const char* kOptionsCellIdentifier = "ProcessingOptionsCell";
// The named font may not be available, in which case the system font of the same size is used.
UIFont rowFont() {
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 16)) return *font;
  return UIFont::systemFontOfSize(16);
}
}  // namespace

HXProcessingOptionsController::HXProcessingOptionsController(UITableViewStyle style) : UITableViewController(style) {
  setTitle(HXScannerLocalizedString("ProcessingOptions.Title.Enhancement"));
}

const std::vector<HXProcessingOptionItem>& HXProcessingOptionsController::items() {
  // Rows follow display order, not option numbers: row 1 is HXProcessingOptionColor, whose value
  // is 6. Always go from a row to its option through the item.
  if (items_.empty()) {
    for (HXProcessingOption option : {HXProcessingOptionDocument, HXProcessingOptionColor, HXProcessingOptionPhoto,
                                      HXProcessingOptionBlackAndWhite, HXProcessingOptionWhiteboard,
                                      HXProcessingOptionBlackboard, HXProcessingOptionNone}) {
      items_.push_back({labelForOption(option).value_or(""), option, false});
    }
  }
  return items_;
}

void HXProcessingOptionsController::setCheckmark(size_t index, bool on) {
  // Asking for tableView() before the view is loaded could load it just to set a mark. Rows
  // without a cell need nothing here, as they get their mark from the selected flag when their
  // cell is made.
  if (!isViewLoaded()) return;
  if (auto cell = tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(static_cast<long>(index), 0))) {
    cell->setAccessoryType(on ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
  }
}

void HXProcessingOptionsController::setSelectedOption(HXProcessingOption option) {
  // Stored even when no row carries it: HXProcessingOptionUnset, for instance, leaves every row
  // unselected.
  selectedOption_ = option;
  items();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) {
      items_[i].selected = false;
      setCheckmark(i, false);
    }
  }
  for (auto& item : items_) {
    if (item.option == option) {
      item.selected = true;
      break;
    }
  }
}

void HXProcessingOptionsController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  // Must use the same identifier as the dequeue call, and must happen before the first cell is
  // requested.
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kOptionsCellIdentifier);
}

long HXProcessingOptionsController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(items().size());
}

UITableViewCellPtr HXProcessingOptionsController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kOptionsCellIdentifier, indexPath);
  const HXProcessingOptionItem& item = items().at(static_cast<size_t>(indexPath.row));
  cell->textLabel()->setText(item.label);
  cell->textLabel()->setFont(rowFont());
  // Set in both cases because a reused cell may still show the checkmark of another row.
  cell->setAccessoryType(item.selected ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
  return cell;
}

void HXProcessingOptionsController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                     const NSIndexPath& indexPath) {
  items();
  const size_t row = static_cast<size_t>(indexPath.row);
  // A negative row turns into a huge size_t in the cast above, so this one test rejects it too.
  if (row >= items_.size()) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) {
      items_[i].selected = false;
      setCheckmark(i, false);
    }
  }
  items_[row].selected = true;
  selectedOption_ = items_[row].option;
  tableView.deselectRowAtIndexPathAnimated(indexPath, false);
  setCheckmark(row, true);
  // Called last, so a delegate that reads selectedOption() or items() sees the new choice. The
  // reference is weak, and a delegate that is gone is skipped.
  if (auto delegate = delegate_.lock()) delegate->processingOptionsControllerDidPickOption(*this, selectedOption_);
}
