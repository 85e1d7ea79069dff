// HXScanner/HXProcessingOptionsController.h — the labels of the processing options and the table
// screen on which the user picks the default enhancement.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXScanner/HXProcessingOption.h"
#include "platform/uikit/UITableViewController.h"

class HXProcessingOptionsController;

// One row of the picker.
struct HXProcessingOptionItem {
  std::string label;
  HXProcessingOption option = HXProcessingOptionDocument;
  bool selected = false;
};

class HXProcessingOptionsControllerDelegate {
 public:
  virtual ~HXProcessingOptionsControllerDelegate() = default;
  virtual void processingOptionsControllerDidPickOption(HXProcessingOptionsController& picker,
                                                       HXProcessingOption option) = 0;
};

// The picker screen: main queue only. labelForOption works on any thread.
class HXProcessingOptionsController : public UITableViewController {
 public:
  // The localized label of `option` (-1…6); nullopt for any other value.
  static std::optional<std::string> labelForOption(HXProcessingOption option);

  // Titled "Enhancement"; its rows (made on first access) are document, colour, photo, black and
  // white, whiteboard, blackboard and no enhancement, none selected.
  explicit HXProcessingOptionsController(UITableViewStyle style = UITableViewStylePlain);

  const std::vector<HXProcessingOptionItem>& items();
  HXProcessingOption selectedOption() const { return selectedOption_; }
  // Stores the option and moves the selection (and the checkmark of a shown cell) to its row.
  void setSelectedOption(HXProcessingOption option);
  std::weak_ptr<HXProcessingOptionsControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXProcessingOptionsControllerDelegate> d) { delegate_ = std::move(d); }

  void viewDidLoad() override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Selects the tapped option, checks its cell and tells the delegate; the picker stays open.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void setCheckmark(size_t index, bool on);
  std::vector<HXProcessingOptionItem> items_;
  HXProcessingOption selectedOption_ = HXProcessingOptionDocument;
  std::weak_ptr<HXProcessingOptionsControllerDelegate> delegate_;
};
