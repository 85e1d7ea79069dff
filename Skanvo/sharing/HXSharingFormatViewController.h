// Skanvo/sharing/HXSharingFormatViewController.h — the "Select Format" screen: one row per share
// format (0 the single-document archive, 1 PDF, 2 JPEG), the current one ticked. A tap ticks the
// row and tells the delegate; the screen stores nothing and stays until the user goes back.
// Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Skanvo/core/HXBasicItem.h"
#include "platform/uikit/UITableViewController.h"

// The share format ("SharingFormat"): what documents leave the app as.
enum SVShareFormat : long {
  SVShareFormatPackage = 0,  // the single-document archive ".skv"
  SVShareFormatPDF = 1,
  SVShareFormatJPEG = 2,     // one page: a JPEG; several: a zip of JPEGs
};

class HXSharingFormatViewController;
using HXSharingFormatViewControllerPtr = std::shared_ptr<HXSharingFormatViewController>;

class HXSharingFormatViewControllerDelegate {
 public:
  virtual ~HXSharingFormatViewControllerDelegate() = default;
  virtual void sharingFormatControllerDidSelectFormat(HXSharingFormatViewController& screen, long format) = 0;
};

class HXSharingFormatViewController : public UITableViewController {
 public:
  // The three rows in format order, none ticked; the title "Select Format".
  explicit HXSharingFormatViewController(UITableViewStyle style = UITableViewStylePlain);

  // "Skanvo" for 0 (never translated), the localised "PDF" and "JPEG" for 1 and 2, "Invalid
  // Format" for anything else.
  static std::string labelForFormat(long format);

  const std::vector<HXBasicItemPtr>& items() const { return items_; }
  long selectedFormat() const { return selectedFormat_; }
  // Ticks the row of `format` and no other (no row for a format outside 0 to 2).
  void setSelectedFormat(long format);
  void setDelegate(std::weak_ptr<HXSharingFormatViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void viewDidLoad() override;
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Moves the tick to the tapped row and tells the delegate its format, every time (a tap on
  // the ticked row too).
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::vector<HXBasicItemPtr> items_;
  long selectedFormat_ = 0;
  std::weak_ptr<HXSharingFormatViewControllerDelegate> delegate_;
};
