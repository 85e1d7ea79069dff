// HXScanner/HXDefaultPaperSizeController.h — the scanner's paper sizes (labels, sizes in inches,
// the matching of a measured page shape to a standard size) and the table screen on which the
// user picks the default paper size.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HXScanner/HXPaperSize.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/UITableViewController.h"

class HXDefaultPaperSizeController;

// One row of the picker.
struct HXDefaultPaperSizeItem {
  std::string label;
  HXPaperSize size = HXPaperSizeAuto;
  bool selected = false;
};

class HXDefaultPaperSizeControllerDelegate {
 public:
  virtual ~HXDefaultPaperSizeControllerDelegate() = default;
  virtual void defaultPaperSizeControllerDidPickSize(HXDefaultPaperSizeController& picker, HXPaperSize size) = 0;
};

// The picker screen: main queue only. The class functions work on any thread.
class HXDefaultPaperSizeController : public UITableViewController {
 public:
  // The localized label of `size`; any value outside 0…8 has the label of "None".
  static std::string labelForSize(HXPaperSize size);
  // The size in inches (width, height), upright; (0, 0) for automatic and for values outside
  // 1…8. The receipts have a width and a height of 0.
  static CGSize sizeForSize(HXPaperSize size);
  // width / height of sizeForSize(size); not a number for sizes without both dimensions.
  static double aspectForSize(HXPaperSize size);
  // The standard size whose shape lies within 5 % of `aspect` (width / height; a landscape
  // aspect is compared upright): Letter, else Legal, else A4, else automatic (0).
  static HXPaperSize closestSizeForAspect(double aspect);

  // Titled "Paper Size", with the nine sizes 0…8 as rows, none selected.
  explicit HXDefaultPaperSizeController(UITableViewStyle style = UITableViewStylePlain);

  const std::vector<HXDefaultPaperSizeItem>& items() const { return items_; }
  HXPaperSize selectedSize() const { return selectedSize_; }
  // Stores the size and moves the checkmark to the first row of that size.
  void setSelectedSize(HXPaperSize size);
  std::weak_ptr<HXDefaultPaperSizeControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXDefaultPaperSizeControllerDelegate> d) { delegate_ = std::move(d); }

  void viewDidLoad() override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Selects the tapped size and tells the delegate; the picker stays open.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void reloadRow(size_t index);
  std::vector<HXDefaultPaperSizeItem> items_;
  HXPaperSize selectedSize_ = HXPaperSizeAuto;
  std::weak_ptr<HXDefaultPaperSizeControllerDelegate> delegate_;
};
