// Skanvo/browser/SVImportOptionsController.h — the "Import Options" screen the settings push: where
// to import from. "iTunes" opens the "Import Files" list of the shared folder; "Cloud" opens the
// system's file picker. What is chosen goes to the delegate (the settings, which hand it to the
// browser's importFiles).
#pragma once

#include <memory>
#include <vector>

#include "Skanvo/browser/SVImportViewController.h"
#include "platform/uikit/UIDocumentPickerViewController.h"

class SVImportOptionsController;

class SVImportOptionsDelegate {
 public:
  virtual ~SVImportOptionsDelegate() = default;
  virtual void importOptionsControllerDidFinishWithItems(SVImportOptionsController& screen, const std::vector<URL>& urls) = 0;
};

class SVImportOptionsController : public UITableViewController,
                                  public SVImportViewControllerDelegate,
                                  public UIDocumentPickerDelegate {
 public:
  // The title "Import Options".
  explicit SVImportOptionsController(UITableViewStyle style = UITableViewStyleGrouped);

  void setDelegate(std::weak_ptr<SVImportOptionsDelegate> delegate) { delegate_ = std::move(delegate); }

  void viewDidLoad() override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Row 0 pushes the "Import Files" screen; row 1 presents the file picker for the two document
  // types.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void importViewControllerDidFinishWithItems(SVImportViewController& screen, const std::vector<URL>& urls) override;
  void importViewControllerDidCancel(SVImportViewController& screen) override;
  void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker, const URL& url) override;

 private:
  std::weak_ptr<SVImportOptionsDelegate> delegate_;
  std::shared_ptr<UIView> overlay_;
};
