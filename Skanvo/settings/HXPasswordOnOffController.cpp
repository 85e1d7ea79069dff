/*
 * Runs the settings screen that turns the app passcode on or off, changes it, and holds the
 * switches for biometrics and passcode style. rebuildDataSource reads the keychain and lays out
 * the rows from what it finds; each row carries the block that fills its cell and, for password
 * rows, the segue to open. A tap runs that segue, prepareForSegueSender sets up the entry screen
 * for the task, and the entry screen answers through the delegate methods. Those that change the
 * keychain rebuild the rows and reload the table before closing the entry screen. Switch rows
 * write straight to the user defaults.
 */
#include "Skanvo/settings/HXPasswordOnOffController.h"

#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKKeychain.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

// The system font stands in when the named one cannot be had.
UIFont rowFont() { return UIFont::fontWithNameSize("OpenSans-Semibold", 16).value_or(UIFont::systemFontOfSize(16)); }

}  // namespace

HXPasswordOnOffController::HXPasswordOnOffController() : UITableViewController(UITableViewStyleGrouped) { initCommon(); }

void HXPasswordOnOffController::initCommon() {
  auto context = LAContext::create();
  NSError error;
  // The policy check is what fills in biometryType, so it has to come first; rebuildDataSource
  // below uses both results.
  useBioMetrics_ = context->canEvaluatePolicyError(LAPolicyDeviceOwnerAuthenticationWithBiometrics, &error);
  biometryType_ = context->biometryType();
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Stored rather than only registered, so the switches show what the passcode screens will use.
  if (useBioMetrics_ && defaults->objectForKey("UseTouchID").isNull()) defaults->setBoolForKey(true, "UseTouchID");
  // Only an absent value is filled in. A stored false is not null and stays, so an earlier choice
  // survives reopening the screen.
  if (defaults->objectForKey("PasswordStyle").isNull()) defaults->setBoolForKey(true, "PasswordStyle");
  rebuildDataSource();
  if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) setPreferredContentSize({400, 600});
  setTitle(NSLocalizedString("Password Lock", ""));
  // The entry screen is built inside a navigation controller of its own, and prepareForSegueSender
  // has to unwrap it from there.
  registerSegueWithIdentifier(
      kHXEnterPasswordSegue,
      [] { return std::make_shared<UINavigationController>(std::make_shared<HXShortPasswordController>()); },
      SegueKind::Present);
}

void HXPasswordOnOffController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  // Both identifiers use the same cell class but keep separate reuse pools, so a switch cell's
  // selection style does not turn up in a password row.
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kHXPasswordBasicCell);
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kHXPasswordSwitchCell);
}

// Starts from nothing each time, so rows and password_ do not mix old and new state. With a
// passcode set and Touch ID available, the sections are Turn Password Off with Change Password,
// then Use Touch ID alone. With neither, they are Turn Password On with Change Password, then
// Simple Password. With a passcode and no biometrics the second section is left out.
void HXPasswordOnOffController::rebuildDataSource() {
  sections_.clear();
  password_.reset();
  if (auto stored = SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount)) {
    // An empty stored text counts as no passcode.
    if (*stored && !(*stored)->empty()) password_ = **stored;
  } else {
    SK_LOG_ERROR("the passcode cannot be read: {}", stored.error().message);
  }
  const bool set = password_.has_value();
  // The blocks capture this without owning it. They are stored in sections_, a member, so a shared
  // pointer here would make the screen keep itself alive.
  auto passwordBlock = [this](UITableViewCell& cell, const HXPasswordRow& row) { configurePasswordCell(cell, row); };
  auto switchBlock = [this](UITableViewCell& cell, const HXPasswordRow& row) { configureSwitchCell(cell, row); };

  HXPasswordSectionItem first;
  // The first row can be tapped in both states; Change Password is enabled only when there is a
  // passcode to change.
  first.items.push_back({NSLocalizedString(set ? "Turn Password Off" : "Turn Password On", ""), kHXEnterPasswordSegue,
                         true, std::nullopt, passwordBlock});
  first.items.push_back(
      {NSLocalizedString("Change Password", ""), kHXEnterPasswordSegue, set, std::nullopt, passwordBlock});
  sections_.push_back(std::move(first));

  HXPasswordSectionItem second;
  if (useBioMetrics_) {
    second.items.push_back({NSLocalizedString(biometryType_ == LABiometryTypeFaceID ? "Use Face ID" : "Use Touch ID", ""),
                            std::nullopt, std::nullopt, std::string("UseTouchID"), switchBlock});
  }
  // The style can change only while no passcode exists: a set passcode keeps the style it was
  // typed in.
  if (!set) {
    second.items.push_back({NSLocalizedString("Simple Password", ""), std::nullopt, std::nullopt,
                            std::string("PasswordStyle"), switchBlock});
  }
  if (!second.items.empty()) sections_.push_back(std::move(second));
}

UISwitchPtr HXPasswordOnOffController::passwordType() {
  // Made on first use and kept, so table reloads go on using one switch with one handler.
  if (!passwordType_) {
    passwordType_ = std::make_shared<UISwitch>(CGRectZero);
    // The screen owns the switch and the switch owns this handler, so a strong pointer in it would
    // close a cycle.
    std::weak_ptr<HXPasswordOnOffController> weak = sharedAs<HXPasswordOnOffController>();
    passwordType_->addTargetActionForControlEvents(
        weakTarget(),
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->userToggledPasswordType(static_cast<UISwitch&>(sender));
        },
        UIControlEventValueChanged);
  }
  return passwordType_;
}

UISwitchPtr HXPasswordOnOffController::useTouchID() {
  if (!useTouchID_) {
    useTouchID_ = std::make_shared<UISwitch>(CGRectZero);
    std::weak_ptr<HXPasswordOnOffController> weak = sharedAs<HXPasswordOnOffController>();
    useTouchID_->addTargetActionForControlEvents(
        weakTarget(),
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->userToggledUseTouchID(static_cast<UISwitch&>(sender));
        },
        UIControlEventValueChanged);
  }
  return useTouchID_;
}

// Stored at once and read when the next entry screen is prepared, where on means digits and off
// means text.
void HXPasswordOnOffController::userToggledPasswordType(UISwitch& sender) {
  NSUserDefaults::standardUserDefaults()->setBoolForKey(sender.isOn(), "PasswordStyle");
}

void HXPasswordOnOffController::userToggledUseTouchID(UISwitch& sender) {
  NSUserDefaults::standardUserDefaults()->setBoolForKey(sender.isOn(), "UseTouchID");
}

void HXPasswordOnOffController::configurePasswordCell(UITableViewCell& cell, const HXPasswordRow& row) {
  cell.textLabel()->setFont(rowFont());
  cell.textLabel()->setTextAlignment(NSTextAlignment::Center);
  // A row without an enabled value is drawn as disabled, the same reading as in
  // tableViewShouldHighlightRowAtIndexPath.
  cell.textLabel()->setTextColor(row.enabled.value_or(false) ? UIColor_SVColors::documentTitleColor()
                                                             : UIColor_SVColors::documentDateColor());
  cell.textLabel()->setText(row.label);
  cell.setAccessoryType(UITableViewCellAccessoryNone);
  cell.setAccessoryView(nullptr);
}

void HXPasswordOnOffController::configureSwitchCell(UITableViewCell& cell, const HXPasswordRow& row) {
  cell.textLabel()->setFont(rowFont());
  cell.textLabel()->setText(row.label);
  cell.setSelectionStyle(UITableViewCellSelectionStyleNone);
  // The optional can be dereferenced because only rows built with a switchKey are given this
  // block.
  const std::string& key = *row.switchKey;
  UISwitchPtr control = key == "PasswordStyle" ? passwordType() : useTouchID();
  // The state is read from the defaults each time the cell is configured, so the kept switch shows
  // the stored value and not its own last position.
  control->setOn(NSUserDefaults::standardUserDefaults()->boolForKey(key));
  cell.setAccessoryView(control);
}

long HXPasswordOnOffController::numberOfSectionsInTableView(UITableView&) { return static_cast<long>(sections_.size()); }

long HXPasswordOnOffController::tableViewNumberOfRowsInSection(UITableView&, long section) {
  // An unknown section counts as empty here, whereas the cell and tap methods index with at, which
  // throws.
  if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
  return static_cast<long>(sections_[section].items.size());
}

UITableViewCellPtr HXPasswordOnOffController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPath& indexPath) {
  const HXPasswordRow& row = sections_.at(indexPath.section).items.at(indexPath.row);
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(
      row.switchKey ? kHXPasswordSwitchCell : kHXPasswordBasicCell, indexPath);
  if (row.block) row.block(*cell, row);
  return cell;
}

bool HXPasswordOnOffController::tableViewShouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // UIKit does not select a row that may not be highlighted, which keeps Change Password from
  // opening the entry screen while no passcode is set. Rows outside section 0 may highlight, but
  // they have no segue, so selecting one does nothing.
  if (indexPath.section != 0) return true;
  const auto& items = sections_.at(0).items;
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(items.size())) return false;
  return items[indexPath.row].enabled.value_or(false);
}

void HXPasswordOnOffController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  const HXPasswordRow& row = sections_.at(indexPath.section).items.at(indexPath.row);
  if (!row.segue) return;
  // The segue starts from the cell, as the storyboard's does.
  auto cell = tableView.cellForRowAtIndexPath(indexPath);
  // The cell is passed as sender because prepareForSegueSender finds the tapped row from it.
  performSegueWithIdentifierSender(*row.segue, cell.get());
}

// Chooses the entry screen's task from the tapped row and password_. The first row verifies an
// existing passcode in order to remove it, or asks for a new one when there is none; the second
// row verifies the old passcode before a change. A sender that is not a cell leaves the entry
// screen unconfigured, without delegate or limiter.
void HXPasswordOnOffController::prepareForSegueSender(UIStoryboardSegue& segue, NSObject* sender) {
  if (segue.identifier() != kHXEnterPasswordSegue) return;
  auto* cell = dynamic_cast<UITableViewCell*>(sender);
  if (!cell) return;
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(segue.destinationViewController());
  if (!navigation || navigation->viewControllers().empty()) return;
  auto screen = std::dynamic_pointer_cast<HXShortPasswordController>(navigation->viewControllers().front());
  if (!screen) return;
  screen->setDelegate(std::static_pointer_cast<HXShortPasswordControllerDelegate>(sharedAs<HXPasswordOnOffController>()));
  // The app passcode: typed attempts are counted across runs.
  screen->setAttemptLimiter(std::make_shared<HXPasscodeAttemptLimiter>());
  auto indexPath = tableView()->indexPathForCell(cell);
  const bool firstRow = indexPath && indexPath->section == 0 && indexPath->row == 0;
  if (firstRow) {
    if (password_) {
      screen->setTitle(NSLocalizedString("Turn off Password", ""));
      screen->setState(HXShortPasswordStateVerify);
      screen->setGPassword(password_);
    } else {
      screen->setTitle(NSLocalizedString("Set Password", ""));
      screen->setState(HXShortPasswordStateEnterNew);
    }
  } else if (password_) {
    screen->setTitle(NSLocalizedString("Change Password", ""));
    screen->setState(HXShortPasswordStateVerifyOld);
    screen->setGPassword(password_);
  }
  screen->setStyle(NSUserDefaults::standardUserDefaults()->boolForKey("PasswordStyle") ? HXShortPasswordStyleDigits
                                                                                         : HXShortPasswordStyleText);
}

// Gives null unless the presented controller is a navigation controller whose first screen is the
// entry screen, so an alert on show gives null too.
HXShortPasswordControllerPtr HXPasswordOnOffController::presentedPasswordController() const {
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(presentedViewController());
  if (!navigation || navigation->viewControllers().empty()) return nullptr;
  return std::dynamic_pointer_cast<HXShortPasswordController>(navigation->viewControllers().front());
}

void HXPasswordOnOffController::reportKeychainFailure(const NSError& error) {
  lastKeychainError_ = error;
  SK_LOG_ERROR("the passcode could not be changed in the keychain: {}", error.message);
  std::weak_ptr<HXPasswordOnOffController> weak = sharedAs<HXPasswordOnOffController>();
  // The alert waits for the dismissal to finish, because a screen that is still presenting one
  // controller cannot present another. The error is copied into the closure, since the reference
  // may no longer be valid by then.
  dismissViewControllerAnimatedCompletion(true, [weak, error] {
    auto self = weak.lock();
    if (!self) return;
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        NSLocalizedString("The password was not changed", ""), error.message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(NSLocalizedString("OK", ""), UIAlertActionStyleDefault,
                                                               nullptr));
    self->presentViewControllerAnimatedCompletion(alert, true, nullptr);
  });
}

void HXPasswordOnOffController::passwordControllerDidEnterNewPassword(HXShortPasswordController&,
                                                                      const std::string& password) {
  auto stored = SKKeychain::sharedKeychain().setGenericPassword(kSVPasscodeService, kSVPasscodeAccount, password);
  // The rows are rebuilt before the result is looked at, so after a failure too they follow what
  // the keychain holds.
  rebuildDataSource();
  tableView()->reloadData();
  if (!stored) {
    reportKeychainFailure(stored.error());
    return;
  }
  lastKeychainError_.reset();
  // The delegate hears of the change only once the passcode is stored, and before the dismissal
  // starts.
  if (auto d = delegate_.lock()) d->passwordOnOffControllerSettingDidChange(*this, true);
  dismissViewControllerAnimatedCompletion(true, nullptr);
}

// The first row asks for verification in order to turn the lock off, so this callback deletes the
// passcode.
void HXPasswordOnOffController::passwordControllerDidVerify(HXShortPasswordController&) {
  auto removed = SKKeychain::sharedKeychain().deleteGenericPassword(kSVPasscodeService, kSVPasscodeAccount);
  rebuildDataSource();
  tableView()->reloadData();
  if (!removed) {
    reportKeychainFailure(removed.error());
    return;
  }
  lastKeychainError_.reset();
  std::weak_ptr<HXPasswordOnOffController> weak = sharedAs<HXPasswordOnOffController>();
  // The delegate is told from a block queued on the main queue, not from within this callback. The
  // block holds the screen weakly, and if the screen is gone by then no report is made.
  DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->passwordOnOffControllerSettingDidChange(*self, false);
  });
  dismissViewControllerAnimatedCompletion(true, nullptr);
}

// Cancelling changes neither the keychain nor the rows, so there is nothing to rebuild or report.
void HXPasswordOnOffController::passwordControllerDidCancel(HXShortPasswordController&) {
  dismissViewControllerAnimatedCompletion(true, nullptr);
}
