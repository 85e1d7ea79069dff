// HXCloud/core/HXCloudAccountsViewController.h — the "Cloud Services" screen: the linked accounts
// and the six services that can be linked (WebDAV is never listed). Starts sign-ins, keeps OneDrive
// and Evernote to one account each, offers a way out for an account whose session cannot be made,
// and announces every account it removes with "HXCloudAccountUnlinkedNotification".
//
// The screen keeps no copy of the accounts: every table call reads the saved accounts afresh.
// Everything runs on the main thread.
#pragma once

#include <memory>

#include "HXCloud/core/HXCloudAccountInfoDelegate.h"
#include "HXCloud/core/HXCloudButtonCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

// Posted synchronously on the main thread with the screen as object; userInfo "account": the
// removed account's dictionary (HXCloudAccount::toDict; notifications carry property lists).
inline constexpr const char* HXCloudAccountUnlinkedNotification = "HXCloudAccountUnlinkedNotification";

class HXCloudAccountsViewController : public UIViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public HXCloudAccountInfoDelegate {
 public:
  HXCloudAccountsViewController();

  UITableView* tableView() const { return tableView_.get(); }
  HXCloudButtonCell* linkAccountCell() const { return linkAccountCell_.get(); }
  // The saved accounts of every service, in the saved accounts' order.
  std::vector<HXCloudAccountPtr> cloudAccounts() const;
  bool hasLinkedAccounts() const { return !cloudAccounts().empty(); }
  bool accountsSectionIsVisible() const { return hasLinkedAccounts() && !hideLinkedAccounts_; }
  bool hideLinkedAccounts() const { return hideLinkedAccounts_; }
  void setHideLinkedAccounts(bool hide) { hideLinkedAccounts_ = hide; }
  // Read when the view loads: set it before the screen is shown.
  bool showCancelButton() const { return showCancelButton_; }
  void setShowCancelButton(bool show) { showCancelButton_ = show; }

  void viewDidLoad() override;
  // The progress overlay ("Retrieving Account Information") over the screen's view.
  void showSpinner();
  void hideSpinner();
  bool isShowingSpinner() const { return spinner_ != nullptr; }
  void authNotificationPosted(const NSNotification& notification);
  void userClickedCancel();
  void dismissController();

  // Table.
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // Account settings screen.
  void didSaveCloudAccount(const HXCloudAccountPtr& account) override;
  void didUpdateCloudAccount(const HXCloudAccountPtr& account) override;
  void didUnlinkAccount(const HXCloudAccountPtr& account) override;

 private:
  std::shared_ptr<HXCloudAccountsViewController> self() { return std::static_pointer_cast<HXCloudAccountsViewController>(shared_from_this()); }
  void selectAccountRow(long row);
  void selectServiceRow(HXCloudService service);
  void presentOneAccountAlert(HXCloudService service);
  void postUnlinked(const HXCloudAccountPtr& account);
  void startSignIn(HXCloudService service);

  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<HXCloudButtonCell> linkAccountCell_;
  bool hideLinkedAccounts_ = false;
  bool showCancelButton_ = false;
  UIViewPtr spinner_;
  NotificationObservation authObservation_;
};
