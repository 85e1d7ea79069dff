// Skanvo/settings/HXFAQViewController.h — the FAQ: a list of questions read from the help server
// (a JSON array of {"title", "url"} objects, in row order) and one row per entry; a row opens
// its page in an SVWebViewController pushed on the same navigation controller.
//
// The list is read once per screen: each appearance with an empty list reads it again (so an
// empty or failed answer is retried on the next appearance); a filled list is kept. A read that
// fails (no answer within kHXFAQTimeoutSeconds, no connection, an address that is not one, an
// HTTP error status) shows "Download Error", whose OK leaves the screen; a body that is not a
// JSON array gives an empty list and no alert. Entry addresses come from the network and are
// opened only when they are https; others are refused with an alert.
//
// Threads: the body is read and parsed off the main queue; the list, the overlay and the table
// change on the main queue only. A screen that goes away cancels its read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/core/HXBasicItem.h"
#include "platform/net/NSURLSession.h"
#include "platform/uikit/UITableViewController.h"

class HXFAQViewController;
using HXFAQViewControllerPtr = std::shared_ptr<HXFAQViewController>;

// The configuration value holding the help server's address, where the list is read.
inline constexpr const char* kHXFAQServerConfigKey = "help.serverURL";
// The longest the list's read may take, connection included (seconds).
inline constexpr double kHXFAQTimeoutSeconds = 30;

class HXFAQViewController : public UITableViewController {
 public:
  explicit HXFAQViewController(UITableViewStyle style = UITableViewStyleGrouped);
  ~HXFAQViewController() override;

  // The list's address; when unset at viewDidLoad, the configured help server's.
  const std::optional<std::string>& faqURLString() const { return faqURLString_; }
  void setFaqURLString(std::string url) { faqURLString_ = std::move(url); }
  // One row per entry: text = its "title", disclosure indicator, userInfo = the entry
  // (PlistDictionary).
  const std::vector<HXBasicItemPtr>& faqs() const { return faqs_; }
  // Whether a read of the list is under way.
  bool isDownloading() const { return task_ != nullptr; }
  // The "Downloading FAQ ..." overlay while a read runs; nullptr otherwise.
  UIViewPtr progressOverlay() const { return overlay_; }

  // The rows for a list body: one per object of a top-level JSON array, in order; none for
  // anything else (not JSON, not an array).
  static std::vector<HXBasicItemPtr> rowsForListBody(const PlistData& body);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Pushes the entry's page (its "url", titled with its "title"), or refuses an address that is
  // not https.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void showOverlay();
  void hideOverlay();
  // On the main queue: the read failed.
  void downloadFailed();

  std::optional<std::string> faqURLString_;
  std::vector<HXBasicItemPtr> faqs_;
  UIViewPtr overlay_;
  NSURLSessionDataTaskPtr task_;  // main queue only
};
