// UITableViewController and UICollectionViewController.
#include "platform/uikit/UICollectionViewController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewController.h"

// Goes through tableViewPtr(), so it may load the view.
UITableView* UITableViewController::tableView() { return tableViewPtr().get(); }

UITableViewPtr UITableViewController::tableViewPtr() {
  loadViewIfNeeded();
  return tableView_;
}

// A table view set before loading is the one loadView installs, with its data source and delegate
// left as they are.
void UITableViewController::setTableView(UITableViewPtr tableView) {
  tableView_ = tableView;
  setView(tableView);
}

void UITableViewController::loadView() {
  if (!tableView_) {
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), style_);
    auto self = sharedAs<UITableViewController>();
    // The controller inherits from several bases, so the casts pick the matching base subobject
    // for each role.
    tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
  }
  setView(tableView_);
}

void UITableViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (!reloadedOnce_) {
    // Set before the reload, so a nested appearance call cannot start a second first-time reload.
    reloadedOnce_ = true;
    tableView()->reloadData();
  }
  if (clearsSelectionOnViewWillAppear_)
    for (auto& ip : tableView()->indexPathsForSelectedRows()) tableView()->deselectRowAtIndexPathAnimated(ip, animated);
}

// Reaching the table through tableView() loads the view if it isn't loaded yet, so the editing
// state has a table to apply to.
void UITableViewController::setEditingAnimated(bool editing, bool animated) {
  UIViewController::setEditingAnimated(editing, animated);
  tableView()->setEditingAnimated(editing, animated);
}

UICollectionView* UICollectionViewController::collectionView() { return collectionViewPtr().get(); }

// loadView assigns collectionView_, so the loading has to come before the member is read.
UICollectionViewPtr UICollectionViewController::collectionViewPtr() {
  loadViewIfNeeded();
  return collectionView_;
}

void UICollectionViewController::setCollectionView(UICollectionViewPtr cv) {
  collectionView_ = cv;
  setView(cv);
}

// Creates the collection view just once; a later load installs the same object again.
void UICollectionViewController::loadView() {
  if (!collectionView_) {
    collectionView_ = std::make_shared<UICollectionView>(UIScreen::mainScreen().bounds(), layout_);
    auto self = sharedAs<UICollectionViewController>();
    collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
  }
  setView(collectionView_);
}

void UICollectionViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Runs on each appearance, not only the first, and passes the transition's animated flag on to
  // each deselection.
  if (clearsSelectionOnViewWillAppear_)
    for (auto& ip : collectionView()->indexPathsForSelectedItems())
      collectionView()->deselectItemAtIndexPathAnimated(ip, animated);
}
