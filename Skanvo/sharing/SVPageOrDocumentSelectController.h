// Skanvo/sharing/SVPageOrDocumentSelectController.h — the "Select Page" screen the share flow
// pushes when the user shares from inside a document: "All Pages" or "Current Page Only" (the
// pages selected on the document screen). The answer goes to the delegate, which pops the screen.
// Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"

// Which pages a share from inside a document sends.
enum SVPageOrDocumentOption : long {
  SVPageOrDocumentOptionSelectedPages = 0,
  SVPageOrDocumentOptionAllPages = 1,
};

struct SVPageOrDocumentSelectItem {
  std::string title;
  long option = SVPageOrDocumentOptionAllPages;
  static SVPageOrDocumentSelectItem itemWithTitleAndOption(std::string title, long option) {
    return {std::move(title), option};
  }
};

class SVPageOrDocumentSelectController;
using SVPageOrDocumentSelectControllerPtr = std::shared_ptr<SVPageOrDocumentSelectController>;

class SVPageOrDocumentSelectControllerDelegate {
 public:
  virtual ~SVPageOrDocumentSelectControllerDelegate() = default;
  virtual void pageOrDocumentSelectControllerDidSelectOption(SVPageOrDocumentSelectController& screen, long option) = 0;
  virtual void pageOrDocumentSelectControllerDidCancel(SVPageOrDocumentSelectController& /*screen*/) {}
};

class SVPageOrDocumentSelectController : public UITableViewController {
 public:
  // initCommon: the title "Select Page", the two rows, no Cancel button.
  explicit SVPageOrDocumentSelectController(UITableViewStyle style = UITableViewStylePlain);

  const std::vector<SVPageOrDocumentSelectItem>& items() const { return items_; }
  bool showsCancel() const { return showsCancel_; }
  // Takes effect when the screen next appears.
  void setShowsCancel(bool shows) { showsCancel_ = shows; }
  void setDelegate(std::weak_ptr<SVPageOrDocumentSelectControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // The system Cancel item, made on first use.
  UIBarButtonItemPtr cancel();
  void userClickedCancel();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Tells the delegate the row's option, then deselects the row.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void initCommon();
  std::vector<SVPageOrDocumentSelectItem> items_;
  bool showsCancel_ = false;
  UIBarButtonItemPtr cancel_;
  std::weak_ptr<SVPageOrDocumentSelectControllerDelegate> delegate_;
};
