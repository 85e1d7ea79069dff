// HXCloud/core/HXCloudWebDAVController.h — the form for a WebDAV account: user name and password, an optional
// label, the server's URL and the "Validate SSL" switch (on by default). Save checks the address
// and asks the server (PROPFIND) with the typed credentials; only when the server accepts them is
// the password kept in the keychain and the account saved (a saved account of the same user on
// the same URL is replaced), and the delegate told didSaveCloudAccount. Anything refused is
// shown in an alert and nothing is kept. Main thread only.
#pragma once

#include <memory>

#include "HXCloud/core/HXCloudAccountInfoDelegate.h"
#include "HXCloud/core/HXCloudTextFieldCell.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class HXCloudWebDAVController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  // Held strongly, as the opener hands it over.
  const std::shared_ptr<HXCloudAccountInfoDelegate>& accountInfoDelegate() const { return accountInfoDelegate_; }
  void setAccountInfoDelegate(std::shared_ptr<HXCloudAccountInfoDelegate> d) { accountInfoDelegate_ = std::move(d); }
  UITableView* tableView() const { return tableView_.get(); }
  // The fields of the rows shown so far (nullptr before a row was shown).
  UITextField* usernameTextField() const { return usernameCell_ ? usernameCell_->textField() : nullptr; }
  UITextField* passwordTextField() const { return passwordCell_ ? passwordCell_->textField() : nullptr; }
  UITextField* labelTextField() const { return labelCell_ ? labelCell_->textField() : nullptr; }
  UITextField* urlTextField() const { return urlCell_ ? urlCell_->textField() : nullptr; }
  UISwitch* validateSSLSwitch() const { return validateSSLSwitch_.get(); }
  const UIBarButtonItemPtr& saveButton() const { return saveButton_; }
  // Whether a save is waiting for the server.
  bool isSaving() const { return saving_; }

  void viewDidLoad() override;
  void saveAccount();
  void validateSSLChanged();

  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<HXCloudWebDAVController> self() { return std::static_pointer_cast<HXCloudWebDAVController>(shared_from_this()); }
  void refuse(const std::string& message);

  std::shared_ptr<HXCloudAccountInfoDelegate> accountInfoDelegate_;
  std::shared_ptr<UITableView> tableView_;
  // The rows' cells own their fields: a row made again replaces its cell and field.
  std::shared_ptr<HXCloudTextFieldCell> usernameCell_, passwordCell_, labelCell_, urlCell_;
  std::shared_ptr<UISwitch> validateSSLSwitch_;
  UIBarButtonItemPtr saveButton_;
  bool saving_ = false;
};
