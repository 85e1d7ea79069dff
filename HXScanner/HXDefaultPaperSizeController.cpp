/*
 * Offers the scanner's paper sizes as a checkmark list and answers questions about a size: its
 * label, inches and aspect, and which standard size a measured shape comes close to. The size
 * value doubles as the index into one table, read through a bounds-checked lookup. The screen
 * copies the labels into items_ when it is built; setSelectedSize and a tap both change items_ and
 * selectedSize_, then reload the affected rows, whose cells are filled from items_. Of the two,
 * the tap alone reports to the delegate.
 */
#include "HXScanner/HXDefaultPaperSizeController.h"

#include <cmath>

#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/base/Log.h"

namespace {

struct PaperSizeRow {
  const char* labelKey;
  double width;
  double height;
};

// Indexed by the HXPaperSize value, so the order of the rows must follow those values. A 0 marks a
// dimension the size leaves open.
constexpr PaperSizeRow kPaperSizes[] = {
    {"PaperSize.Auto", 0, 0},       {"Letter", 8.5, 11},
    {"A4", 8.3, 11.7},              {"Legal", 8.5, 14},
    {"A5", 5.8, 8.3},               {"A3", 11.7, 16.5},
    {"Business Card", 2.0, 3.5},    {"Receipt (narrow)", 2.25, 0},
    {"Receipt (wide)", 3.125, 0},
};

const PaperSizeRow* rowForSize(HXPaperSize size) {
  if (size < 0 || size >= static_cast<int>(std::size(kPaperSizes))) return nullptr;
  return &kPaperSizes[size];
}

}  // namespace

std::string HXDefaultPaperSizeController::labelForSize(HXPaperSize size) {
  const PaperSizeRow* row = rowForSize(size);
  return HXScannerLocalizedString(row ? row->labelKey : "None");
}

CGSize HXDefaultPaperSizeController::sizeForSize(HXPaperSize size) {
  const PaperSizeRow* row = rowForSize(size);
  if (!row) return CGSizeZero;
  return CGSizeMake(row->width, row->height);
}

// Automatic divides 0 by 0, which is not a number, and a receipt divides 2.25 by 0, which is
// infinity, so a useful result needs a size with both dimensions.
double HXDefaultPaperSizeController::aspectForSize(HXPaperSize size) {
  CGSize s = sizeForSize(size);
  return s.width / s.height;
}

HXPaperSize HXDefaultPaperSizeController::closestSizeForAspect(double aspect) {
  // A landscape 1.294 becomes 0.773, Letter's own ratio. The accepted ranges are about 0.734 to
  // 0.811 for Letter, 0.577 to 0.637 for Legal and 0.674 to 0.745 for A4: 0.74 gives Letter, 0.70
  // gives A4, and 0.65 falls through to automatic, as does a value that is not a number.
  double a = aspect > 1 ? 1 / aspect : aspect;
  double letter = aspectForSize(HXPaperSizeLetter);
  double legal = aspectForSize(HXPaperSizeLegal);
  double a4 = aspectForSize(HXPaperSizeA4);
  SK_LOG_INFO("aspect = {:f}, letterAspect = {:f}, tol = {:f}", a, letter, 0.05 * letter);
  // Letter before Legal before A4: where the Letter and A4 ranges overlap, Letter wins.
  if (std::fabs(a - letter) < 0.05 * letter) return HXPaperSizeLetter;
  if (std::fabs(a - legal) < 0.05 * legal) return HXPaperSizeLegal;
  if (std::fabs(a - a4) < 0.05 * a4) return HXPaperSizeA4;
  return HXPaperSizeAuto;
}

namespace {
constexpr const char* kPaperSizeCellIdentifier = "PaperSizeCell";
UIFont rowFont() {
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 16)) return *font;
  return UIFont::systemFontOfSize(16);
}
}  // namespace

HXDefaultPaperSizeController::HXDefaultPaperSizeController(UITableViewStyle style) : UITableViewController(style) {
  setTitle(HXScannerLocalizedString("Paper Size"));
  for (HXPaperSize size = 0; size <= HXPaperSizeReceiptWide; ++size) items_.push_back({labelForSize(size), size, false});
}

void HXDefaultPaperSizeController::reloadRow(size_t index) {
  // Before the view is loaded there is no row to refresh; the cells read items_ when they are
  // made.
  if (!isViewLoaded()) return;
  tableView()->reloadRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(static_cast<long>(index), 0)},
                                                      UITableViewRowAnimationNone);
}

void HXDefaultPaperSizeController::setSelectedSize(HXPaperSize size) {
  // A size that has no row is still stored, and then no row keeps a checkmark.
  selectedSize_ = size;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) {
      items_[i].selected = false;
      reloadRow(i);
    }
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].size == size) {
      items_[i].selected = true;
      reloadRow(i);
      break;
    }
  }
}

void HXDefaultPaperSizeController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kPaperSizeCellIdentifier);
}

long HXDefaultPaperSizeController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(items_.size());
}

UITableViewCellPtr HXDefaultPaperSizeController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kPaperSizeCellIdentifier, indexPath);
  const HXDefaultPaperSizeItem& item = items_.at(static_cast<size_t>(indexPath.row));
  cell->textLabel()->setText(item.label);
  cell->textLabel()->setFont(rowFont());
  // Cells are reused, so the checkmark has to be taken off as well as put on.
  cell->setAccessoryType(item.selected ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
  return cell;
}

void HXDefaultPaperSizeController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  if (row >= items_.size()) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) {
      items_[i].selected = false;
      reloadRow(i);
    }
  }
  items_[row].selected = true;
  selectedSize_ = items_[row].size;
  reloadRow(row);
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  // The state is already up to date here, so the delegate may read it from the picker. Tapping the
  // selected row again reports it again.
  if (auto delegate = delegate_.lock()) delegate->defaultPaperSizeControllerDidPickSize(*this, selectedSize_);
}
