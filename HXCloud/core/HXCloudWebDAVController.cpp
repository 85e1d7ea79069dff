/*
 * Runs the form that links a WebDAV server. The table callback creates the rows and remembers
 * their fields; saving reads those fields, checks them locally, and tries them on the server
 * through a temporary session. The answer is brought back to the main queue, where either the
 * refusal is shown or the password, then the account, is stored and the delegate told. One flag,
 * set while the server is being asked, keeps a second save from starting.
 */
#include "HXCloud/core/HXCloudWebDAVController.h"

#include <cctype>

#include "HXCloud/core/HXCloudFoldersViewController.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVSession.h"
#include "HXCommon/HXCommonHelper.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/NSURLSession.h"

void HXCloudWebDAVController::viewDidLoad() {
  tableView_ = HXCloudAddFullSizeTable(*view(), self());
  setTitle(std::string("WebDAV"));
  // The form owns the button and the button holds the handler, so a strong capture would form a
  // cycle and keep the form alive.
  std::weak_ptr<HXCloudWebDAVController> weak = self();
  saveButton_ = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemSave, weak,
                                                                         [weak](UIBarButtonItem&) {
                                                                           if (auto form = weak.lock()) form->saveAccount();
                                                                         });
  navigationItem().setRightBarButtonItem(saveButton_);
}

long HXCloudWebDAVController::numberOfSectionsInTableView(UITableView&) { return 3; }

long HXCloudWebDAVController::tableViewNumberOfRowsInSection(UITableView&, long section) {
  switch (section) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 2;
    default: return 0;
  }
}

// Section 0 holds the credentials, 1 the label, 2 the address and the certificate switch. The
// members follow the cell made last, so saving reads the fields of that cell; these positions must
// agree with the row counts above.
UITableViewCellPtr HXCloudWebDAVController::tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  auto field = [](const char* title, const char* placeholder) {
    auto cell = std::make_shared<HXCloudTextFieldCell>(std::string(title));
    cell->textField()->setPlaceholder(placeholder);
    return cell;
  };
  if (indexPath.section == 0 && indexPath.row == 0) return usernameCell_ = field("Username", "Required");
  if (indexPath.section == 0 && indexPath.row == 1) {
    passwordCell_ = field("Password", "Required");
    passwordCell_->textField()->setSecureTextEntry(true);
    return passwordCell_;
  }
  if (indexPath.section == 1 && indexPath.row == 0) return labelCell_ = field("Label", "Optional");
  if (indexPath.section == 2 && indexPath.row == 0) return urlCell_ = field("URL", "Enter a URL");
  // An index path outside the known rows still gets a plain, empty cell.
  auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
  if (indexPath.section == 2 && indexPath.row == 1) {
    cell->textLabel()->setText("Validate SSL");
    // A new row starts checked: checking certificates is the safe default.
    validateSSLSwitch_ = std::make_shared<UISwitch>();
    validateSSLSwitch_->setOn(true);
    std::weak_ptr<HXCloudWebDAVController> weak = self();
    validateSSLSwitch_->addTargetActionForControlEvents(weak, [weak](UIControl&) {
      if (auto form = weak.lock()) form->validateSSLChanged();
    }, UIControlEventValueChanged);
    cell->setAccessoryView(validateSSLSwitch_);
  }
  return cell;
}

void HXCloudWebDAVController::validateSSLChanged() {}

// Ends a save attempt whether it failed before or after the server was asked: clearing the flag
// and enabling the button let the user correct the form and try again.
void HXCloudWebDAVController::refuse(const std::string& message) {
  saving_ = false;
  if (saveButton_) saveButton_->setEnabled(true);
  HXCommonHelper::showTitleWithMessage(HXCloudString::ADD_ACCOUNT_ERROR(), message);
}

void HXCloudWebDAVController::saveAccount() {
  // The fields are null until their rows have been made, so saving does nothing before then. The
  // flag also covers calls that do not come through the disabled button.
  if (saving_ || !usernameTextField() || !passwordTextField() || !urlTextField()) return;
  std::string username = usernameTextField()->text();
  std::string password = passwordTextField()->text();
  std::string address = urlTextField()->text();
  if (username.empty()) return refuse("Enter the user name of the WebDAV account.");
  auto url = URL::URLWithString(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
    return refuse("Enter the server's address as a URL starting with https://.");
  // Basic authorization carries the password readable to anyone on the way: only over TLS, or to
  // this machine itself.
  if (url->scheme() == "http" && !SKIsLoopbackHost(url->host()))
    return refuse("The password would travel unencrypted: use an https:// address.");

  auto account = std::make_shared<HXCloudWebDAVAccount>(username, address, "");
  if (labelTextField() && !labelTextField()->text().empty()) account->setLabel(labelTextField()->text());
  // The switch is read at this moment, not when it changes. If its row was never made,
  // certificates are checked.
  account->setValidatesCertificate(!validateSSLSwitch_ || validateSSLSwitch_->isOn());
  // Passing the typed password keeps the session from looking in the keychain, where it is put
  // only after the server has accepted it.
  auto session = HXCloudWebDAVSession::initWithCloudAccount(account, password);
  if (!session) return refuse("Enter the server's address as a URL starting with https://.");
  // Set only once the local checks have passed and a request is about to start; from here the
  // answer must clear it.
  saving_ = true;
  if (saveButton_) saveButton_->setEnabled(false);
  std::weak_ptr<HXCloudWebDAVController> weak = self();
  session->checkServer([weak, session, account, password](const HXCloudErrorPtr& error) {
    // The answer may come on another thread, while the form, its flag and the alert belong to the
    // main one. If the form has gone by then, nothing is stored.
    DispatchQueue::main()->async([weak, account, password, error] {
      auto form = weak.lock();
      if (!form) return;
      if (error) return form->refuse(HXCloudFoldersViewController::messageForError(error));
      // The same user on the same server is one account: the new one takes its place.
      for (const auto& saved : HXCloudUserDefaults::loadAccounts({HXCloudService::webDAV}).value_or(std::vector<HXCloudAccountPtr>{})) {
        auto dav = std::dynamic_pointer_cast<HXCloudWebDAVAccount>(saved);
        if (dav && dav->username() == account->username() && dav->url() == account->url()) {
          HXCloudWebDAVSession::removePassword(*dav);
          HXCloudUserDefaults::removeCloudAccount(dav.get());
        }
      }
      // The password goes first: a session made later from a saved account treats a missing
      // keychain item as an error, so an account must not be saved without one.
      if (!HXCloudWebDAVSession::storePassword(*account, password))
        return form->refuse("The password could not be kept in the keychain; nothing was saved.");
      HXCloudUserDefaults::saveCloudAccount(*account);
      // The form is idle again before the delegate hears of the account, so a delegate that
      // inspects or closes it finds no save pending.
      form->saving_ = false;
      if (form->saveButton_) form->saveButton_->setEnabled(true);
      if (form->accountInfoDelegate_) form->accountInfoDelegate_->didSaveCloudAccount(account);
    });
  });
}
