/*
 * Shows the linked cloud accounts above the services that can be linked, and handles opening,
 * linking and unlinking them. No account list is kept in memory: the table and the actions read
 * the saved accounts again through cloudAccounts, so a change must reach HXCloudUserDefaults
 * before the table is reloaded. Tapping a service starts a sign-in whose outcome comes back as a
 * notification, not a return value, and authNotificationPosted then saves the account and removes
 * the spinner. Tapping an account pushes its settings screen, which reports back through the
 * delegate methods at the end. If no session can be made, an alert offers linking again or
 * removal.
 */
#include "HXCloud/core/HXCloudAccountsViewController.h"

#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudOAuth2.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonHelper.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// The services a user can link here, in row order: every service but WebDAV.
constexpr long kServiceRows = 6;
// Shared by account and service cells. Both are built anew for each request, so the identifier
// never brings back a cell with old content.
constexpr const char* kReuse = "reuse";

// Unlinking an account no session can sign out: its tokens leave the keychain first, so that
// nothing of the account's authorization stays behind. False, with an alert saying why, when the
// keychain cannot be changed; the account then stays linked.
bool deleteAuthorization(const HXCloudAccount& account) {
  auto deleted = HXCloudDeleteTokens(account.key());
  if (deleted) return true;
  HXCommonHelper::showTitleWithMessage(HXCloudString::UNLINK_ACCOUNT_ERROR(),
                                       "The account's sign-in could not be removed from the keychain: " +
                                           deleted.error().message);
  return false;
}

}  // namespace

HXCloudAccountsViewController::HXCloudAccountsViewController()
    : linkAccountCell_(std::make_shared<HXCloudButtonCell>(UITableViewCellStyle::Default, "ButtonTableViewCell")) {
  linkAccountCell_->titleLabel()->setText(HXCloudString::LINK_ACCOUNT());
}

// A failed load gives an empty list, so callers cannot tell it from having no accounts. Each call
// loads again, so code that acts later, such as an alert button, should look its account up afresh
// instead of relying on an earlier row number.
std::vector<HXCloudAccountPtr> HXCloudAccountsViewController::cloudAccounts() const {
  std::vector<HXCloudService> all(kHXCloudAllServices.begin(), kHXCloudAllServices.end());
  return HXCloudUserDefaults::loadAccounts(all).value_or(std::vector<HXCloudAccountPtr>{});
}

void HXCloudAccountsViewController::viewDidLoad() {
  auto me = self();
  tableView_ = HXCloudAddFullSizeTable(*view(), me);
  tableView_->registerClassForCellReuseIdentifier<HXCloudButtonCell>("ButtonTableViewCell");
  setTitle(HXCloudString::CLOUD_SERVICES());
  // The tint colour comes from the view, so it is set here and not in the constructor, where the
  // cell is made.
  linkAccountCell_->titleLabel()->setTextColor(view()->tintColor());
  // The button handler and the observer outlive this method, so they hold the screen weakly. A
  // strong pointer stored in objects the screen itself owns would keep it alive for ever.
  std::weak_ptr<HXCloudAccountsViewController> weak = me;
  if (showCancelButton_) {
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](auto&) {
      if (auto screen = weak.lock()) screen->userClickedCancel();
    }));
  }
  authObservation_ = NotificationObservation(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                             [weak](const NSNotification& n) {
                                               if (auto screen = weak.lock()) screen->authNotificationPosted(n);
                                             });
}

void HXCloudAccountsViewController::showSpinner() {
  // At most one overlay exists. A second call while it is up does nothing, so a single hideSpinner
  // is enough however often sign-in was started.
  if (spinner_) return;
  spinner_ = HXCloudAddProgressOverlay(*view(), HXCloudString::LOADING_ACCOUNT());
}

void HXCloudAccountsViewController::hideSpinner() {
  if (!spinner_) return;
  spinner_->removeFromSuperview();
  spinner_ = nullptr;
}

void HXCloudAccountsViewController::userClickedCancel() { dismissController(); }

void HXCloudAccountsViewController::dismissController() {
  if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
}

// --- Table -----------------------------------------------------------------------------------

long HXCloudAccountsViewController::numberOfSectionsInTableView(UITableView&) {
  // With the accounts visible, section 0 holds them and section 1 the services; otherwise the
  // services move up to section 0. The other table methods therefore test visibility and section
  // together, and treat everything else as a service row.
  return accountsSectionIsVisible() ? 2 : 1;
}

long HXCloudAccountsViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
  if (accountsSectionIsVisible() && section == 0) return static_cast<long>(cloudAccounts().size());
  return kServiceRows;
}

UITableViewCellPtr HXCloudAccountsViewController::tableViewCellForRowAtIndexPath(UITableView&,
                                                                                 const NSIndexPath& indexPath) {
  if (accountsSectionIsVisible() && indexPath.section == 0) {
    auto accounts = cloudAccounts();
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, kReuse);
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    // The row count and this cell come from separate loads of the saved list. If the list shrank
    // in between, the row gets a blank cell instead of reading past the end: with 2 accounts left,
    // row 2 stops here.
    if (indexPath.row < 0 || indexPath.row >= static_cast<long>(accounts.size())) return cell;
    const auto& account = accounts[static_cast<size_t>(indexPath.row)];
    cell->textLabel()->setText(displayNameForCloudService(account->cloudService()));
    cell->detailTextLabel()->setText(account->displayName());
    cell->detailTextLabel()->setTextColor(UIColor::darkGrayColor());
    // An account with a stored error shows a red error image in place of its service's image,
    // whatever the kind of error.
    if (account->error()) {
      cell->imageView()->setImage(HXCloudAccountErrorImage());
      cell->imageView()->setTintColor(UIColor::redColor());
    } else {
      cell->imageView()->setImage(imageForCloudService(account->cloudService()));
    }
    return cell;
  }
  auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kReuse);
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  // The row number is used directly as the service's raw value, so row 2 shows the service with
  // raw value 2. The linkable services must therefore hold the raw values 0 to 5. The second test
  // refuses row 6 and above even where a service has that value.
  if (auto service = cloudServiceFromRawValue(indexPath.row); service && indexPath.row < kServiceRows) {
    cell->textLabel()->setText(displayNameForCloudService(*service));
    cell->imageView()->setImage(imageForCloudService(*service));
  }
  return cell;
}

std::optional<std::string> HXCloudAccountsViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
  if (accountsSectionIsVisible() && section == 0) return HXCloudString::ACCOUNTS();
  return HXCloudString::LINK_ACCOUNT();
}

void HXCloudAccountsViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (accountsSectionIsVisible() && indexPath.section == 0) {
    selectAccountRow(indexPath.row);
    return;
  }
  // Same mapping and same limit as in the cell method; the two must change together, or a tap
  // would start a different service than the row shows.
  if (auto service = cloudServiceFromRawValue(indexPath.row); service && indexPath.row < kServiceRows)
    selectServiceRow(*service);
}

// --- Rows ------------------------------------------------------------------------------------

void HXCloudAccountsViewController::selectAccountRow(long row) {
  auto accounts = cloudAccounts();
  if (row < 0 || row >= static_cast<long>(accounts.size())) return;
  auto account = accounts[static_cast<size_t>(row)];
  // Three outcomes are told apart: a session opens the settings screen, success with a null
  // session means the account must be linked again, and an error carries its own message into the
  // alert.
  auto made = HXCloudSessionFactory::makeCloudSession(account);
  if (auto session = made ? *made : nullptr) {
    auto settings = std::make_shared<HXCloudAccountInfoViewController>();
    settings->setCloudSession(session);
    settings->setAccountInfoDelegate(std::static_pointer_cast<HXCloudAccountInfoDelegate>(self()));
    settings->setCloudAccount(account);
    // An account without an error counts as authorized, and an authentication error as not
    // authorized, which makes the settings screen show its banner. Other errors leave the value
    // unset, meaning unknown, so no banner appears on loading.
    if (!account->error()) settings->setAccountIsAuthorized(true);
    else if (account->error()->errorCode() == HXCloudError::ErrorCode::authentication) settings->setAccountIsAuthorized(false);
    if (auto* navigation = navigationController()) navigation->pushViewControllerAnimated(settings, true);
    return;
  }
  // A keychain that cannot be read, or that lost the account's secret, is said as such: it is no
  // answer of the service.
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      "Account Error",
      made ? "An authentication error has occured with your account. Please link " + account->email() + " to Skanvo."
           : made.error().message,
      UIAlertControllerStyleAlert);
  std::weak_ptr<HXCloudAccountsViewController> weak = self();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Link Account", UIAlertActionStyleDefault,
                                                              [weak, account](UIAlertAction&) {
                                                                if (weak.lock()) HXCloudAuthManager::sharedInstance()
                                                                    .authorizeFromViewControllerCloudService(weak.lock(), account->cloudService());
                                                              }));
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
      "Remove Account", UIAlertActionStyleDestructive, [weak, account](UIAlertAction&) {
        auto screen = weak.lock();
        if (!screen) return;
        // The same user id can belong to accounts of two services: match the service too.
        for (const auto& saved : screen->cloudAccounts()) {
          if (saved->userId() == account->userId() && saved->cloudService() == account->cloudService()) {
            // Stopping here keeps the account saved and sends no unlink notification, so the list
            // still matches the tokens left in the keychain.
            if (!deleteAuthorization(*saved)) return;
            HXCloudUserDefaults::removeCloudAccount(saved.get());
            break;
          }
        }
        if (screen->tableView_) screen->tableView_->reloadData();
        screen->postUnlinked(account);
      }));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// OneDrive and Evernote allow one linked account each. If one is saved, the user must unlink it
// before signing in again; the other services go straight to sign-in. A failed load counts as no
// account.
void HXCloudAccountsViewController::selectServiceRow(HXCloudService service) {
  if (service == HXCloudService::oneDrive || service == HXCloudService::evernote) {
    auto saved = HXCloudUserDefaults::loadAccounts({service});
    bool hasOne = false;
    for (const auto& account : saved.value_or(std::vector<HXCloudAccountPtr>{}))
      hasOne |= account->cloudService() == service;
    if (hasOne) {
      presentOneAccountAlert(service);
      return;
    }
  }
  startSignIn(service);
}

void HXCloudAccountsViewController::startSignIn(HXCloudService service) {
  // The overlay goes up before sign-in starts and stays until authNotificationPosted takes it
  // down.
  showSpinner();
  HXCloudAuthManager::sharedInstance().authorizeFromViewControllerCloudService(self(), service);
}

void HXCloudAccountsViewController::presentOneAccountAlert(HXCloudService service) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      HXCloudString::ADD_ACCOUNT_ERROR(), HXCloudString::MAX_ACCOUNTS_FOR_SERVICE_ERROR(), UIAlertControllerStyleAlert);
  std::weak_ptr<HXCloudAccountsViewController> weak = self();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
      HXCloudString::UNLINK_ACCOUNT(), UIAlertActionStyleDestructive, [weak, service](UIAlertAction&) {
        auto screen = weak.lock();
        if (!screen) return;
        HXCloudAccountPtr account;
        // The account is looked up when the button is pressed, not when the alert is built. If it
        // has gone by then, nothing is unlinked and no sign-in starts.
        for (const auto& saved : screen->cloudAccounts()) {
          if (saved->cloudService() == service) {
            account = saved;
            break;
          }
        }
        if (!account) return;
        // With a session, the session removes the authorization; the callback does nothing but
        // hold the session, keeping it alive until the answer. The saved account is removed
        // without waiting for that answer. Without a session the tokens are deleted directly, and
        // a failure there ends the whole action, including the new sign-in.
        if (auto session = HXCloudSessionFactory::initCloudSession(account))
          session->removeAuthorization([session](const HXCloudAccountPtr&, const std::optional<NSError>&) {});
        else if (!deleteAuthorization(*account))
          return;
        HXCloudUserDefaults::removeCloudAccount(account.get());
        if (screen->tableView_) screen->tableView_->reloadData();
        screen->postUnlinked(account);
        screen->startSignIn(service);
      }));
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCloudString::CANCEL(), UIAlertActionStyleCancel, nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void HXCloudAccountsViewController::postUnlinked(const HXCloudAccountPtr& account) {
  NSNotificationCenter::defaultCenter().postNotificationName(HXCloudAccountUnlinkedNotification, self(),
                                                             {{"account", account->toDict()}});
}

// --- Sign-in result --------------------------------------------------------------------------

void HXCloudAccountsViewController::authNotificationPosted(const NSNotification& notification) {
  auto it = notification.userInfo.find(kHXCloudAuthResultKey);
  // A missing key and an unreadable value both become an empty result, which skips both branches
  // below and only hides the spinner.
  auto result = it == notification.userInfo.end() ? std::nullopt : HXCloudAuthResultFromPlist(it->second);
  if (result && result->ok() && result->value()) {
    const auto& added = result->value();
    // Linking an account again replaces the saved entry with the same service and e-mail. The old
    // entry goes before the new one is saved, so the account is not listed twice. The same e-mail
    // at another service is left alone.
    for (const auto& saved : cloudAccounts()) {
      if (saved->cloudService() == added->cloudService() && saved->email() == added->email()) {
        HXCloudUserDefaults::removeCloudAccount(saved.get());
        break;
      }
    }
    HXCloudUserDefaults::saveCloudAccount(*added);
    // With linked accounts hidden there is no list to return to, so a successful sign-in closes
    // the screen.
    if (hideLinkedAccounts_) {
      dismissController();
    } else {
      if (tableView_) tableView_->reloadData();
      if (auto* navigation = navigationController()) {
        // Sign-in may have been started from an account's settings screen. If that screen is on
        // top, its table header, where the sign-in banner sits, is cleared and its rows are
        // reloaded. Its table is null until its view has loaded.
        if (auto settings = std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(navigation->topViewController())) {
          if (settings->tableView()) {
            settings->tableView()->setTableHeaderView(nullptr);
            settings->tableView()->reloadData();
          }
        }
      }
    }
  } else if (result && !result->ok() && !HXCloudSignInWasCancelled(*result)) {
    HXCommonHelper::showTitleWithMessage(HXCloudString::ADD_ACCOUNT_ERROR(), result->error().message);
  }
  // Runs for success, failure, cancellation and unreadable results alike, as the overlay would
  // otherwise stay over the screen.
  hideSpinner();
}

// --- Account settings screen -----------------------------------------------------------------

void HXCloudAccountsViewController::didSaveCloudAccount(const HXCloudAccountPtr&) {
  // Nothing is stored here; the reload shows what is already saved, and then the settings screen
  // is popped.
  if (tableView_) tableView_->reloadData();
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Unlike the save and unlink callbacks, this one stores the account itself and leaves the settings
// screen open. Saving comes first because the reload reads the stored accounts.
void HXCloudAccountsViewController::didUpdateCloudAccount(const HXCloudAccountPtr& account) {
  HXCloudUserDefaults::saveCloudAccount(*account);
  if (tableView_) tableView_->reloadData();
}

// The account is not removed from the saved list here, so it must already be gone when this is
// called; otherwise the reload shows its row again.
void HXCloudAccountsViewController::didUnlinkAccount(const HXCloudAccountPtr& account) {
  if (tableView_) tableView_->reloadData();
  postUnlinked(account);
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
