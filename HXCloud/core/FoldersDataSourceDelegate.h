// HXCloud/core/FoldersDataSourceDelegate.h — what the folder picker has listed of one account, one
// level per folder walked into, and what a tap on a row means. Three kinds, chosen by service:
// - FoldersDataSourceDelegate walks an ordinary folder tree (Dropbox, Box, Google Drive, OneDrive);
//   the folder being shown is what can be confirmed.
// - OneNoteDataSourceDelegate walks notebooks, then their sections, and lets the user tick one
//   section.
// - EvernoteDataSourceDelegate lists the notebooks only and lets the user tick one.
// Each is the picker's table data source and delegate, asks the session for listings, and tells
// the picker through FoldersDelegate when to show its overlay and whether something is chosen.
// The results of the session do not come here: the picker hands them on (navigateToFoldersInFolder,
// didAddChildFolder). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/core/HXCloudStack.h"
#include "platform/uikit/UITableView.h"

// One level of the walk.
struct FolderInfo {
  std::string parentName;  // the folder shown when this level was entered (first level: the root's name)
  HXCloudFilePtr folder;   // the folder this level lists
  std::vector<HXCloudFilePtr> contents;  // the folders inside it, sorted (HXCloudSortFolders)
};

// Implemented by the folder picker.
class FoldersDelegate {
 public:
  virtual ~FoldersDelegate() = default;
  // Something can be confirmed now.
  virtual void didSelectUploadFolder() {}
  // Nothing is chosen.
  virtual void didDeselectUploadFolder() {}
  // A listing has been asked for.
  virtual void shouldDisplaySpinner() {}
};

// Sorts folders by their lower-cased names (full Unicode case mapping, compared in canonical
// form); equal lowered names keep the service's order.
void HXCloudSortFolders(std::vector<HXCloudFilePtr>& folders);

class FoldersDataSourceDelegate : public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit FoldersDataSourceDelegate(HXCloudSessionPtr cloudSession);
  ~FoldersDataSourceDelegate() override = default;

  std::shared_ptr<FoldersDelegate> foldersDelegate() const { return foldersDelegate_.lock(); }
  void setFoldersDelegate(std::weak_ptr<FoldersDelegate> d) { foldersDelegate_ = std::move(d); }
  const HXCloudStack<FolderInfo>& folderInfoStack() const { return folderInfoStack_; }
  const HXCloudSessionPtr& cloudSession() const { return cloudSession_; }

  // The current level's parentName ("" before the first listing).
  std::string parentFolderName() const { return currentFolderInfo().parentName; }
  // The name of the folder shown.
  std::string currentFolderName() const;
  // The top level, or (before the first listing) one with the session's root folder, no contents.
  FolderInfo currentFolderInfo() const;
  // The title of the new-folder button and alert.
  virtual std::string collectionName() const;

  // Asks the session for the folders in `folder` (the overlay first).
  virtual void loadFoldersIn(const HXCloudFilePtr& folder);
  // A listing arrived: pushes a level with the folders sorted.
  virtual void navigateToFoldersInFolder(std::vector<HXCloudFilePtr> folders, const HXCloudFilePtr& folder);
  // Pops the current level, when there is one.
  virtual void navigateBack();
  // A folder was created in the current level: it joins the listing in its sorted place.
  void didAddChildFolder(const HXCloudFilePtr& childFolder);
  // What confirming gives now: for the plain tree the current level (never none).
  virtual std::optional<FolderInfo> getUploadFolder() const;
  // "/A/B" for the walk root → A → B; "" at the root.
  virtual std::string getCurrentPath() const;

  // Table: one section with a row per folder of the current level.
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 protected:
  // The folder at `row` of the current level; nullptr outside it.
  HXCloudFilePtr folderAtRow(long row) const;
  bool showingRoot() const;
  // A cell from the table's "reuse" queue showing `folder` with `image` (else "folder").
  UITableViewCellPtr folderCell(UITableView& tableView, const HXCloudFilePtr& folder, const std::string& image);

  HXCloudStack<FolderInfo> folderInfoStack_;

 private:
  std::weak_ptr<FoldersDelegate> foldersDelegate_;
  HXCloudSessionPtr cloudSession_;
};

// Notebooks, then their sections; one section can be ticked. The tick follows its folder (a
// folder added above it does not move it), and the account's present upload folder is ticked
// when its level is listed.
class OneNoteDataSourceDelegate : public FoldersDataSourceDelegate {
 public:
  explicit OneNoteDataSourceDelegate(HXCloudSessionPtr cloudSession);

  // The row of the ticked folder in the current level; nullopt when none is ticked there.
  std::optional<NSIndexPath> selectedIndexPath() const;
  // The account's upload folder when the data source was made (nullptr without a complete one).
  const HXCloudFilePtr& uploadFolder() const { return uploadFolder_; }

  std::string collectionName() const override;
  void loadFoldersIn(const HXCloudFilePtr& folder) override;
  void navigateToFoldersInFolder(std::vector<HXCloudFilePtr> folders, const HXCloudFilePtr& folder) override;
  void navigateBack() override;
  // None without a tick; else the current level's parentName with the ticked folder.
  std::optional<FolderInfo> getUploadFolder() const override;
  // The walk's path, then "/" and the ticked folder's name.
  std::string getCurrentPath() const override;

  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, long section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 protected:
  // Ticks the row (or, when it holds the ticked folder, clears the tick).
  void toggleTick(UITableView& tableView, const NSIndexPath& indexPath);

 private:
  HXCloudFilePtr selectedFolder_;  // the ticked folder itself, not its row
  HXCloudFilePtr uploadFolder_;
};

// The notebooks only: every tap ticks or unticks; it never walks deeper.
class EvernoteDataSourceDelegate : public OneNoteDataSourceDelegate {
 public:
  using OneNoteDataSourceDelegate::OneNoteDataSourceDelegate;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
};
