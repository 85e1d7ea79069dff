// Skanvo/browser/SVImportViewController.h — the "Import Files" screen: the exported documents
// (".skv") and backups (".bskv") lying in the shared folder, each a row to tick; Import hands the
// ticked files to the delegate. A file's row can be swiped away, which removes the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Skanvo/core/HXBasicItem.h"
#include "platform/base/URL.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"

class SVImportViewController;
using SVImportViewControllerPtr = std::shared_ptr<SVImportViewController>;

// One file of the list.
struct SVImportItem {
  bool selected = false;
  std::string title;  // the file's name in the shared folder
};

class SVImportViewControllerDelegate {
 public:
  virtual ~SVImportViewControllerDelegate() = default;
  virtual void importViewControllerDidFinishWithItems(SVImportViewController& screen, const std::vector<URL>& urls) = 0;
  virtual void importViewControllerDidCancel(SVImportViewController& screen) = 0;
};

class SVImportViewController : public UITableViewController {
 public:
  // initCommon: the importable files of sharedFolder() (names in byte order), none selected.
  explicit SVImportViewController(UITableViewStyle style = UITableViewStylePlain);

  // The folder the screen lists, where the user puts files to import (the phone's shared
  // Documents folder): the configuration value "import.sharedFolder" when it names a folder by
  // an absolute path, else Documents/ of the app home.
  static std::filesystem::path sharedFolder();

  void setDelegate(std::weak_ptr<SVImportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::vector<SVImportItem>& files() { return files_; }
  const HXBasicItemPtr& emptyItem() const { return emptyItem_; }
  UIBarButtonItemPtr cancelItem();
  UIBarButtonItemPtr importItem();
  UILabel* headerLabel() const { return headerLabel_.get(); }

  void userClickedCancel();
  // "Import Error" alert when nothing is ticked; otherwise the ticked files' URLs (list order)
  // go to the delegate, behind an "Importing ..." overlay on this screen.
  void userClickedImport();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Flips the row's tick.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Removes the row's file from the shared folder (errors ignored) and the row.
  void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView, UITableViewCellEditingStyle style,
                                                    const NSIndexPath& indexPath) override;

 private:
  std::weak_ptr<SVImportViewControllerDelegate> delegate_;
  std::vector<SVImportItem> files_;
  HXBasicItemPtr emptyItem_;
  UIBarButtonItemPtr cancel_, import_;
  UILabelPtr headerLabel_;
  std::shared_ptr<UIView> overlay_;
};
