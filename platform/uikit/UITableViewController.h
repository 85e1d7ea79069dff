// platform/uikit/UITableViewController.h — a screen whose view is a table it serves as data
// source and delegate.
#pragma once

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit UITableViewController(UITableViewStyle style = UITableViewStylePlain) : style_(style) {}

  // The table (loads the view).
  UITableView* tableView();
  UITableViewPtr tableViewPtr();
  // Replaces the table (and the view).
  void setTableView(UITableViewPtr tableView);
  // The table's pull-to-refresh control (UIScrollView::refreshControl); nullptr when none.
  UIRefreshControlPtr refreshControl() { return tableView()->refreshControl(); }
  void setRefreshControl(UIRefreshControlPtr control) { tableView()->setRefreshControl(std::move(control)); }
  bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
  void setClearsSelectionOnViewWillAppear(bool v) { clearsSelectionOnViewWillAppear_ = v; }

  // Makes a table of the controller's style the size of the screen, with this controller as
  // its data source and delegate.
  void loadView() override;
  // Reloads the table the first time it appears and clears the selection when asked to.
  void viewWillAppear(bool animated) override;
  void setEditingAnimated(bool editing, bool animated) override;

  long tableViewNumberOfRowsInSection(UITableView&, long) override { return 0; }
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return nullptr; }

 private:
  UITableViewStyle style_;
  UITableViewPtr tableView_;
  bool clearsSelectionOnViewWillAppear_ = true;
  bool reloadedOnce_ = false;
};
