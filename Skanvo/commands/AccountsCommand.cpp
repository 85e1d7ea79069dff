/*
 * Runs the `skanvo accounts` actions by driving the app's own cloud screens without a user: it
 * taps rows, flips switches and fills in fields, then turns the main run loop until the screens
 * have reacted. The main function picks an action, which builds its own Screens, finds the
 * account's row and works on the settings screen or the folder picker from there. Failures are
 * read from the alerts those screens present. Results go to stdout and messages to stderr; the
 * exit status is 0 for success, 1 for a failed action, 2 for wrong arguments and 3 for a service
 * without a session maker.
 */
#include "Skanvo/commands/AccountsCommand.h"

#include <cstdio>
#include <optional>

#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudFoldersViewController.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudWebDAVController.h"
#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonHelper.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "Skanvo/core/SVTerminalText.h"

namespace {

// Seconds that one step may take before the command gives up. Longer steps build on it: saving a
// WebDAV account gets twice this, 120 seconds.
constexpr double kStepTimeout = 60;

// Prints the message and hands `code` back, so a caller can write `return fail(...)`. The text
// goes through SVTerminalText here, so callers pass it as it is.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "skanvo accounts: %s\n", SVTerminalText(message).c_str());
  return code;
}

// The words a user names a service by: the account type texts, and a few spellings people type.
std::optional<HXCloudService> serviceFromWord(const std::string& word) {
  // The account type texts come first; the table below is consulted for a word they don't cover.
  // Its entries are compared exactly, so "one-drive" matches and "One-Drive" does not.
  if (auto s = cloudServiceFromType(word)) return s;
  struct Alias {
    const char* word;
    HXCloudService service;
  } aliases[] = {{"googledrive", HXCloudService::googleDrive}, {"google-drive", HXCloudService::googleDrive},
                 {"onedrive", HXCloudService::oneDrive},       {"one-drive", HXCloudService::oneDrive},
                 {"onenote", HXCloudService::oneNote},         {"one-note", HXCloudService::oneNote},
                 {"webdav", HXCloudService::webDAV}};
  for (const auto& a : aliases)
    if (word == a.word) return a.service;
  // No match is left to the caller, which words its own message and exit status.
  return std::nullopt;
}

// Gives a quoted and escaped JSON string, so the printf formats that use it must not add quotes of
// their own.
std::string jsonString(const std::string& text) { return PlistValue(text).toJSONString(); }

// Finds an alert on whatever screen is topmost, or null when the topmost controller is something
// else. Screens::alert() is narrower: it sees what the accounts screen itself presents.
std::shared_ptr<UIAlertController> shownAlert() {
  return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
}

// The screens of one command run: the "Cloud Services" screen in a navigation controller.
struct Screens {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  std::shared_ptr<HXCloudAccountsViewController> accounts = std::make_shared<HXCloudAccountsViewController>();
  std::shared_ptr<UINavigationController> navigation;

  // The accounts screen is made the root of a key, visible window and its view is loaded before an
  // action asks it for accounts or taps its rows.
  Screens() {
    navigation = std::make_shared<UINavigationController>(accounts);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    accounts->loadViewIfNeeded();
  }
  // Takes the controllers off the window when the run ends, on early returns too.
  ~Screens() { window->setRootViewController(nullptr); }

  std::shared_ptr<UIAlertController> alert() const {
    return std::dynamic_pointer_cast<UIAlertController>(accounts->presentedViewController());
  }
  // Selects a row as a finger would, then lets the main loop run for up to a second, so an alert
  // or a pushed screen that follows is in place when the caller looks. The arguments are section
  // first, while the index path takes the row first.
  void tap(long section, long row) {
    accounts->tableViewDidSelectRowAtIndexPath(*accounts->tableView(), NSIndexPath::indexPathForRowInSection(row, section));
    MainRunLoop::drainUntilIdle(1);
  }
  // The row of the linked account of `service` and `email` in the accounts section, or -1.
  long accountRow(HXCloudService service, const std::string& email) const {
    // The position in this list doubles as the table row, so the result can go straight to tap(0,
    // row). The e-mail has to match exactly.
    auto list = accounts->cloudAccounts();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->cloudService() == service && list[i]->email() == email) return static_cast<long>(i);
    return -1;
  }
};

// Prints the linked accounts, as text or as one JSON object per line. `set` also ends here, to
// show the settings as they stand after its change.
int list(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else return fail(2, "unknown argument '" + a + "' for list");
  }
  Screens screens;
  auto accounts = screens.accounts->cloudAccounts();
  for (const auto& account : accounts) {
    // What the settings screen would show for the account.
    auto settings = std::make_shared<HXCloudAccountInfoViewController>();
    // The folder path is worked out by the settings controller, so it needs the account first; its
    // view isn't loaded for this.
    settings->setCloudAccount(account);
    std::string folder = settings->getUploadFolderPath();
    // A single space stands for no folder here. It is emptied so that JSON shows null and the text
    // shows "(none)".
    if (folder == " ") folder.clear();
    std::string error = account->error() ? account->error()->getErrorCode() : "";
    // JSON gets the raw strings, escaped by jsonString, for other programs to read; the text form
    // passes names and folders through SVTerminalText instead.
    if (json) {
      std::printf("{\"service\":%s,\"email\":%s,\"displayName\":%s,\"autoUpload\":%s,\"wifiOnly\":%s,"
                  "\"uploadFolder\":%s,\"error\":%s}\n",
                  jsonString(account->accountType()).c_str(), jsonString(account->email()).c_str(),
                  jsonString(account->displayName()).c_str(), account->shouldAutoUpload() ? "true" : "false",
                  account->onlyWifiUpload() ? "true" : "false", folder.empty() ? "null" : jsonString(folder).c_str(),
                  error.empty() ? "null" : jsonString(error).c_str());
    } else {
      std::printf("%-13s %s  auto-upload %s, Wi-Fi only %s, folder %s%s%s\n",
                  displayNameForCloudService(account->cloudService()).c_str(), SVTerminalText(account->displayName()).c_str(),
                  account->shouldAutoUpload() ? "on" : "off", account->onlyWifiUpload() ? "on" : "off",
                  folder.empty() ? "(none)" : SVTerminalText(folder).c_str(), error.empty() ? "" : ", error: ", error.c_str());
    }
  }
  // Goes to stderr, and not at all with --json, so a program reading stdout gets zero lines for
  // zero accounts. The exit status is 0 either way.
  if (accounts.empty() && !json) std::fprintf(stderr, "No cloud account is linked. Link one with `skanvo accounts link SERVICE`.\n");
  return 0;
}

// `link webdav`: the WebDAV form, filled in and saved as a user would, over the accounts screen.
int linkWebDAV(const std::vector<std::string>& args) {
  std::optional<std::string> url, user, passwordFile, label;
  bool verify = true;
  // Starts at 1 because args[0] is the service word that led here.
  for (size_t i = 1; i < args.size(); ++i) {
    const auto& a = args[i];
    // Takes the next argument as the option's value and moves `i` past it. With `link webdav
    // --url`, i is 1 and the size is 2, so it answers false and the usage message follows.
    // Whatever comes next is taken, even a word that starts with "--".
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--no-verify-certificate") verify = false;
    else if (!((a == "--url" && value(url)) || (a == "--user" && value(user)) ||
               (a == "--password-file" && value(passwordFile)) || (a == "--label" && value(label))))
      return fail(2, "link webdav takes --url URL --user NAME [--password-file FILE] [--label TEXT] [--no-verify-certificate]");
  }
  // An option that was not given stays nullopt, so this tests presence: an empty string given as
  // --url passes and is left to the form.
  if (!url || !user) return fail(2, "link webdav needs --url URL and --user NAME");
  std::optional<std::string> password;
  // The password comes from a file or a prompt, not from an argument of its own. It is read before
  // the screens are built, so a failure here ends the run with nothing opened.
  if (passwordFile) {
    auto read = SVReadPasswordFile(*passwordFile);
    if (!read) return fail(2, read.error().message);
    password = std::move(*read);
  } else {
    password = SVReadPasswordFromTerminal("Password for " + *user + " at " + *url + ": ");
    if (!password) return fail(2, "the password is asked on the terminal: run in one or give --password-file FILE");
  }

  Screens screens;
  auto form = std::make_shared<HXCloudWebDAVController>();
  // The form reports to the accounts screen through this delegate, so it is set before the form is
  // shown and saved.
  form->setAccountInfoDelegate(std::static_pointer_cast<HXCloudAccountInfoDelegate>(screens.accounts));
  screens.navigation->pushViewControllerAnimated(form, false);
  form->loadViewIfNeeded();
  auto& table = *form->tableView();
  // Asks for the cell of every row, as a table on screen would, before the text fields and the
  // switch are used.
  for (long section = 0; section < form->numberOfSectionsInTableView(table); ++section)
    for (long row = 0; row < form->tableViewNumberOfRowsInSection(table, section); ++row)
      form->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(row, section));
  form->usernameTextField()->setText(*user);
  form->passwordTextField()->setText(*password);
  form->urlTextField()->setText(*url);
  if (label) form->labelTextField()->setText(*label);
  // The switch is touched only for --no-verify-certificate; otherwise the form keeps its own
  // starting value. Setting a UISwitch from code sends no event, so the value-changed event is
  // sent by hand for the form to notice.
  if (!verify) {
    form->validateSSLSwitch()->setOn(false);
    form->validateSSLSwitch()->sendActionsForControlEvents(UIControlEventValueChanged);
  }
  form->saveButton()->simulateTap();
  // Saving goes on while the run loop turns. The wait ends when the form is no longer saving,
  // whether that went well or not; the checks below tell which.
  if (!MainRunLoop::runUntil([&] { return !form->isSaving(); }, 2 * kStepTimeout)) return fail(1, "the server did not answer");
  MainRunLoop::drainUntilIdle(1);
  // The message is copied before the alert's action is pressed, and is then reported as the
  // reason.
  if (auto alert = shownAlert()) {
    std::string message = alert->message().value_or("the account was not saved");
    alert->pressActionAtIndex(0);
    return fail(1, message);
  }
  // A saved form leaves the navigation stack. One that is still on top without an alert counts as
  // not saved.
  if (screens.navigation->topViewController() == form) return fail(1, "the account was not saved");
  std::printf("linked WebDAV account %s at %s\n", SVTerminalText(*user).c_str(), SVTerminalText(*url).c_str());
  return 0;
}

// Links an account by tapping the service's row and waiting for the sign-in to come back as a
// notification. WebDAV has no such sign-in and goes through its form instead.
int link(const std::vector<std::string>& args) {
  if (args.empty()) return fail(2, "link needs a service: google_drive, dropbox, one_drive, one_note, box, evernote or webdav");
  auto service = serviceFromWord(args[0]);
  // An empty optional compares unequal to a service, so this test can come before the one for an
  // unknown word.
  if (service == HXCloudService::webDAV) return linkWebDAV(args);
  if (!service)
    return fail(2, "'" + args[0] + "' is not a service: google_drive, dropbox, one_drive, one_note, box, evernote or webdav");
  // --replace counts only directly after the service. `link box --replace` has two arguments and
  // passes; `link box --replace x` has three, over the limit of two, and "x" is named as unknown.
  bool replace = args.size() > 1 && args[1] == "--replace";
  if (args.size() > (replace ? 2u : 1u)) return fail(2, "unknown argument '" + args.back() + "' for link");
  // Checked before any screen exists, so a service without app credentials ends with the missing
  // configuration names instead of a sign-in that could not work.
  if (auto missing = SVAppDelegate::missingCloudCredentials(*service); !missing.empty()) {
    std::string names;
    for (const auto& key : missing) names += (names.empty() ? "" : ", ") + key;
    return fail(1, displayNameForCloudService(*service) + " cannot be linked: this installation has no app credentials "
                   "for it (configuration values not set: " + names + "; the README lists them)");
  }

  Screens screens;
  std::optional<HXCloudAuthResult> result;
  // Registered before the tap, so a result posted while the tap is still being handled is caught
  // too. The block writes to `result`, which is declared first and so outlives the observer.
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                   [&](const NSNotification& n) {
                                     auto it = n.userInfo.find(kHXCloudAuthResultKey);
                                     if (it != n.userInfo.end()) result = HXCloudAuthResultFromPlist(it->second);
                                   });
  // The services are in section 0 until the accounts section takes that place and moves them to
  // section 1. Within the section, a service's raw enum value is its row.
  long section = screens.accounts->accountsSectionIsVisible() ? 1 : 0;
  screens.tap(section, rawValue(*service));
  if (auto alert = screens.alert()) {
    // The one-account alert: the service keeps one linked account.
    if (!replace) {
      // Without --replace the alert's last action is pressed and the run ends with the alert's own
      // message. With it, the first action below lets the replacement go ahead.
      alert->pressActionWithTitle(alert->actions().back()->title());
      return fail(1, *alert->message() + " (run again with --replace to unlink the current account first)");
    }
    alert->pressActionAtIndex(0);
  }
  // Allows the whole time the browser redirect may take, plus two steps of 60 seconds for the
  // requests around it.
  double limit = HXCloudAuthManager::redirectTimeoutSeconds() + 2 * kStepTimeout;
  if (!MainRunLoop::runUntil([&] { return !screens.accounts->isShowingSpinner(); }, limit))
    return fail(1, "the sign-in did not finish");
  // One more turn of the loop, so a notification or alert that comes right after the spinner goes
  // is seen below.
  MainRunLoop::drainUntilIdle(1);
  // Stays empty when no notification carried a result; the spinner going away is no proof of
  // success by itself.
  if (!result) return fail(1, "the sign-in ended without a result");
  if (result->ok()) {
    std::printf("linked %s account %s\n", displayNameForCloudService(*service).c_str(),
                SVTerminalText(result->value()->displayName()).c_str());
    return 0;
  }
  // A cancelled sign-in gets a message of its own and is sorted out before the general failure.
  if (HXCloudSignInWasCancelled(*result)) return fail(1, "the sign-in was cancelled");
  if (auto alert = screens.alert()) alert->pressActionAtIndex(0);
  return fail(1, result->error().message.empty() ? "the sign-in failed" : result->error().message);
}

// Opens the settings screen of the account named by `args[0]` (service) and `args[1]` (e-mail).
// Answers the screen, or the exit status of a failure (after offering the "Account Error" way out
// through `onNoSession`).
struct Opened {
  // Null together with status 0 means the account was removed by way of the alert, so there is no
  // screen left to open. In the other null cases the status is not 0.
  std::shared_ptr<HXCloudAccountInfoViewController> settings;
  int status = 0;
};

// `verb` is used only in the usage message. `removeWithoutSession` decides what happens when the
// accounts screen answers the tap with an alert: true presses "Remove Account", which `unlink`
// wants; false closes the alert and fails, as `set` and `folder` need the settings screen.
Opened openSettings(Screens& screens, const std::vector<std::string>& args, const char* verb, bool removeWithoutSession) {
  if (args.size() < 2) return {nullptr, fail(2, std::string(verb) + " needs a service and the account's e-mail, as `skanvo accounts` lists them")};
  auto service = serviceFromWord(args[0]);
  if (!service) return {nullptr, fail(2, "'" + args[0] + "' is not a service")};
  // Linked accounts fill section 0, but only while that section is shown. When it is hidden, -1
  // leads to the "no linked" message instead of a tap on a service's row.
  long row = screens.accounts->accountsSectionIsVisible() ? screens.accountRow(*service, args[1]) : -1;
  if (row < 0) return {nullptr, fail(1, "no linked " + displayNameForCloudService(*service) + " account " + args[1])};
  screens.tap(0, row);
  if (auto alert = screens.alert()) {
    // No session can be made for the account: the screen offers signing in again or removing it.
    if (removeWithoutSession) {
      alert->pressActionWithTitle("Remove Account");
      MainRunLoop::drainUntilIdle(1);
      // The removal can be refused in turn, and that second alert may belong to another screen, so
      // the topmost one is looked at.
      if (auto refused = shownAlert()) {
        std::string message = refused->message().value_or("the account could not be unlinked");
        refused->pressActionAtIndex(0);
        return {nullptr, fail(1, message)};
      }
      // Says that the removal was not refused. Whether it took place is for the caller to check,
      // as `unlink` does with its notification.
      return {nullptr, 0};
    }
    // Neither choice: "Link Account" would start a sign-in that outlives the command.
    alert->dismissViewControllerAnimatedCompletion(false, nullptr);
    // The alert is already dismissed here, but `alert` still holds it, so its message can be read.
    return {nullptr, fail(1, "this account cannot be reached (" + *alert->message() +
                                 "); link it again with `skanvo accounts link` or unlink it")};
  }
  // The tap should have pushed the settings screen. The cast gives null if something else is on
  // top.
  auto settings = std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(screens.navigation->topViewController());
  if (!settings) return {nullptr, fail(1, "the account's settings did not open")};
  // Callers work on the table at once, so the view is loaded before the screen is handed over.
  settings->loadViewIfNeeded();
  return {settings, 0};
}

// Removes an account either from its settings screen or, when no session can be made, from the
// alert that openSettings answers. Both ways are judged by the same unlinked notification.
int unlink(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail(2, "unlink needs a service and the account's e-mail");
  Screens screens;
  bool unlinked = false;
  // In place before openSettings, because the "Remove Account" way may post the notification
  // inside that call.
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudAccountUnlinkedNotification, nullptr,
                                   [&](const NSNotification&) { unlinked = true; });
  auto opened = openSettings(screens, args, "unlink", true);
  if (opened.status != 0) return opened.status;
  if (opened.settings) {
    // Row 0 of section 2 is the settings screen's unlink row.
    opened.settings->tableViewDidSelectRowAtIndexPath(*opened.settings->tableView(), NSIndexPath::indexPathForRowInSection(0, 2));
    // Ends at the notification, at an alert on the accounts screen or after 60 seconds. The answer
    // is not used, since `unlinked` below also covers running out of time.
    MainRunLoop::runUntil([&] { return unlinked || screens.alert() != nullptr; }, kStepTimeout);
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(opened.settings->presentedViewController()))
      return fail(1, alert->message().value_or("the account could not be unlinked"));
  }
  // Both ways meet here: without the notification the command does not claim success, even if no
  // alert was shown.
  if (!unlinked) return fail(1, "the account could not be unlinked");
  std::printf("unlinked %s account %s\n", SVTerminalText(args[0]).c_str(), SVTerminalText(args[1]).c_str());
  return 0;
}

// The exit status and message when no session of `service` can exist in this program: the
// account is linked, but `what` needs the service's connection.
int noSessionInThisBuild(HXCloudService service, const std::string& what) {
  const std::string name = displayNameForCloudService(service);
  return fail(3, name + " accounts are not available in this build (its connection to " + name +
                     " is not part of it yet), so " + what);
}

// Keeps "not a known word" (nullopt) apart from "off" (false). Callers must test has-a-value
// first, as `set` does.
std::optional<bool> onOff(const std::string& word) {
  if (word == "on" || word == "yes" || word == "true") return true;
  if (word == "off" || word == "no" || word == "false") return false;
  return std::nullopt;
}

// Changes the automatic upload switches of one account. The options are read in full before a
// screen is opened, so a wrong word changes nothing.
int set(const std::vector<std::string>& args) {
  std::optional<bool> autoUpload, wifiOnly;
  // args[0] and args[1] are the service and the e-mail, so options start at 2. Getting past the
  // check after this loop takes an option and its value, hence at least four arguments, which
  // makes the later uses of args[0] and args[1] valid.
  for (size_t i = 2; i < args.size(); ++i) {
    bool known = args[i] == "--auto-upload" || args[i] == "--wifi-only";
    if (!known || i + 1 >= args.size() || !onOff(args[i + 1]))
      return fail(2, "set takes --auto-upload on|off and --wifi-only on|off");
    (args[i] == "--auto-upload" ? autoUpload : wifiOnly) = onOff(args[i + 1]);
    ++i;
  }
  if (!autoUpload && !wifiOnly) return fail(2, "set needs --auto-upload on|off or --wifi-only on|off");
  Screens screens;
  // Looks for a linked account whose service has no session maker. An unknown service or e-mail
  // falls through, so openSettings can report it in its own words.
  if (auto service = serviceFromWord(args[0]);
      service && screens.accountRow(*service, args[1]) >= 0 && !HXCloudSessionFactory::hasSessionMaker(*service))
    return noSessionInThisBuild(*service, "their automatic upload cannot be set");
  auto opened = openSettings(screens, args, "set", false);
  if (!opened.settings) return opened.status;
  auto& settings = *opened.settings;
  // Brings the switch in the given row of section 1 to `value`. Answers false when the row's cell
  // has no switch, which each caller turns into its own message.
  auto toggle = [&](long row, bool value) {
    auto cell = settings.tableViewCellForRowAtIndexPath(*settings.tableView(), NSIndexPath::indexPathForRowInSection(row, 1));
    auto sw = std::dynamic_pointer_cast<UISwitch>(cell->accessoryView());
    if (!sw) return false;
    // A switch that already stands right is left alone, so no event is sent and repeating a
    // command does not set off the screen's reaction again.
    if (sw->isOn() != value) {
      sw->setOn(value);
      sw->sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
  };
  // Automatic upload comes first because the Wi-Fi row is there only while it is on.
  // `--auto-upload on --wifi-only on` therefore works in one run, whichever option is written
  // first.
  if (autoUpload && !toggle(HXCloudAccountInfoViewController::ENABLE_AUTO_UPLOAD_ROW, *autoUpload))
    return fail(1, "this account has no automatic upload");
  // The settings screen hides its back button while it still waits for an upload folder, so this
  // is how the missing folder is noticed.
  if (settings.navigationItem().hidesBackButton())
    return fail(1, "automatic upload needs an upload folder; choose one first");
  if (wifiOnly && !toggle(HXCloudAccountInfoViewController::ONLY_WIFI_UPLOAD_ROW, *wifiOnly))
    return fail(1, "the Wi-Fi setting shows only while automatic upload is on");
  return list({});
}

// --- Remote folders, through the folder picker ----------------------------------------------------

// The path's folder names: "/A/B", "A/B/" and "A//B" all name A then B; "" and "/" the top.
std::vector<std::string> pathNames(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// Waits until the picker's listing or folder request has answered. Answers the failure the picker
// shows, if any (its alert is then dismissed), or nullopt.
std::optional<std::string> waitForPicker(HXCloudFoldersViewController& picker) {
  // A request started by the last tap gets the chance to show its spinner first. Without this
  // turn, the wait below could end before the request has begun.
  MainRunLoop::drainUntilIdle(1);
  if (!MainRunLoop::runUntil([&] { return !picker.isShowingSpinner(); }, kStepTimeout)) return "the service did not answer";
  MainRunLoop::drainUntilIdle(1);
  if (auto alert = shownAlert()) {
    // Title and message are joined as "title: message" and copied before the alert's action is
    // pressed.
    std::string message = alert->title().value_or("") + ": " + alert->message().value_or("");
    alert->pressActionAtIndex(0);
    MainRunLoop::drainUntilIdle(1);
    return message;
  }
  return std::nullopt;
}

// Whether a tap on a row of the current level walks into it (else it ticks it).
bool tapWalksInto(const FoldersDataSourceDelegate& source, const HXCloudFilePtr& folder) {
  if (dynamic_cast<const EvernoteDataSourceDelegate*>(&source)) return false;
  if (dynamic_cast<const OneNoteDataSourceDelegate*>(&source))
    return source.currentFolderInfo().folder->isRootFolder() || folder->isOneNoteNotebook().value_or(false);
  return true;
}

// Taps the row named `name` in the picker's current level. Answers an error text, or nullopt.
std::optional<std::string> tapFolderNamed(HXCloudFoldersViewController& picker, const std::string& name,
                                          const std::string& where) {
  const auto& source = *picker.foldersDataSourceDelegate();
  // A copy, not a reference, so the rows stay as they were while the tap may load another level
  // into the picker.
  const auto contents = source.currentFolderInfo().contents;
  for (size_t row = 0; row < contents.size(); ++row) {
    // Names must match exactly. Of several folders with the same name, the first row is tapped.
    if (contents[row]->name() != name) continue;
    picker.tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(static_cast<long>(row), 0));
    return waitForPicker(picker);
  }
  // `where` is empty at the top level, which is shown as "/".
  return "no folder '" + name + "' in " + (where.empty() ? "/" : where);
}

// Walks the picker down `names` (the last one ticked instead when it cannot be walked into and
// `tickLast`). Answers an error text, or nullopt.
std::optional<std::string> walkPicker(HXCloudFoldersViewController& picker, const std::vector<std::string>& names,
                                      bool tickLast) {
  std::string where;
  for (size_t i = 0; i < names.size(); ++i) {
    // Read anew for each name, because the tap before it has changed the current level.
    const auto& source = *picker.foldersDataSourceDelegate();
    HXCloudFilePtr target;
    for (const auto& folder : source.currentFolderInfo().contents)
      if (folder->name() == names[i]) target = folder;
    // A folder that can only be ticked is accepted just as the last name, and only with
    // `tickLast`. A name that isn't found leaves `target` null and is reported by the tap below.
    if (target && !tapWalksInto(source, target) && !(tickLast && i + 1 == names.size()))
      return "'" + names[i] + "' in " + (where.empty() ? "/" : where) + " holds no folders of its own";
    if (auto failed = tapFolderNamed(picker, names[i], where)) return failed;
    where += "/" + names[i];
  }
  return std::nullopt;
}


// Lists the folders at a path by walking the same picker the app uses. Nothing is chosen: the
// picker is cancelled at the end.
int folders(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> words;
  for (const auto& a : args) {
    // --json may stand anywhere. Other words starting with "--" are refused, and the rest are
    // service, e-mail and path, in that order.
    if (a == "--json") json = true;
    else if (a.rfind("--", 0) == 0) return fail(2, "unknown argument '" + a + "' for folders");
    else words.push_back(a);
  }
  if (words.size() < 2 || words.size() > 3) return fail(2, "folders needs a service, the account's e-mail and optionally a PATH");
  auto service = serviceFromWord(words[0]);
  if (!service) return fail(2, "'" + words[0] + "' is not a service");
  Screens screens;
  long row = screens.accountRow(*service, words[1]);
  if (row < 0) return fail(1, "no linked " + displayNameForCloudService(*service) + " account " + words[1]);
  // Tested once the account is known to be linked, so exit status 3 refers to an account that
  // exists.
  if (!HXCloudSessionFactory::hasSessionMaker(*service))
    return noSessionInThisBuild(*service, "their folders cannot be listed");
  // The account list and the table rows share their order, so `row` serves as the index here.
  auto made = HXCloudSessionFactory::makeCloudSession(screens.accounts->cloudAccounts()[static_cast<size_t>(row)]);
  if (!made) return fail(1, made.error().message);
  auto session = *made;
  // Two ways to fail: an error, handled above, or success with a null session, which means the
  // account has to be linked again.
  if (!session) return fail(1, "this account cannot be reached; link it again with `skanvo accounts link`");
  // As the share screen opens it: the picker alone over the accounts.
  auto picker = std::make_shared<HXCloudFoldersViewController>();
  picker->setCloudSession(session);
  picker->setIsUpload(true);
  screens.navigation->pushViewControllerAnimated(picker, false);
  picker->loadViewIfNeeded();
  // The first level is loaded by a request too, so it must have answered before the walk looks for
  // names.
  if (auto failed = waitForPicker(*picker)) return fail(1, *failed);
  auto names = pathNames(words.size() > 2 ? words[2] : "");
  // `tickLast` is false because the last folder must be entered for its contents to be listed. A
  // folder that can only be ticked gives an error instead.
  if (auto failed = walkPicker(*picker, names, false)) return fail(1, *failed);
  std::string where;
  // Built from the split names, so the printed paths are uniform: for "A//B/" a child C has the
  // path "/A/B/C".
  for (const auto& n : names) where += "/" + n;
  for (const auto& folder : picker->foldersDataSourceDelegate()->currentFolderInfo().contents) {
    if (json) std::printf("{\"name\":%s,\"path\":%s}\n", jsonString(folder->name()).c_str(), jsonString(where + "/" + folder->name()).c_str());
    else std::printf("%s\n", SVTerminalText(folder->name()).c_str());
  }
  picker->didTapCancelButton();
  return 0;
}

// Whether the saved account of `service` and `email` uploads automatically.
bool uploadsAutomatically(HXCloudService service, const std::string& email) {
  for (const auto& account : HXCloudUserDefaults::loadAccounts({service}).value_or(std::vector<HXCloudAccountPtr>{}))
    if (account->cloudService() == service && account->email() == email) return account->shouldAutoUpload();
  return false;
}

// Waits until the browser's moves of remote copies (and whatever else of its cloud work is under
// way) have come back and keeps their statuses. Answers the failures to report, one per document.
std::vector<std::string> finishMoves(SVRootDocumentController& browser, const HXCloudAccount& account) {
  std::vector<std::string> failures;
  // Lets moves that the folder change has set off start first, so they are counted in
  // cloudWorkInFlight() below.
  MainRunLoop::drainUntilIdle(1);
  // Room for one upload and one further operation at their own limits, plus a step of 60 seconds.
  const double limit = HXCloudTimeLimits::uploadSeconds() + HXCloudTimeLimits::operationSeconds() + kStepTimeout;
  if (browser.cloudWorkInFlight() > 0)
    std::fprintf(stderr, "skanvo accounts: moving the uploaded copies to the new folder ...\n");
  // Running out of time is noted as one failure and the work goes on, so statuses that did arrive
  // are still reported and saved.
  if (!MainRunLoop::runUntil([&] { return browser.cloudWorkInFlight() == 0; }, limit))
    failures.push_back("the service did not answer every move in time");
  auto helper = SVDocumentHelper::sharedHelper();
  // An empty block run in sync on the status queue: the records are read after the status changes
  // queued before it.
  helper->uploadStatusQueue()->sync([] {});
  MainRunLoop::drainUntilIdle(1);
  for (const auto& entry : browser.fileList()) {
    const auto url = entry->url();
    if (!url) continue;
    auto record = helper->uploadStatusInfoForFileNameCloudAccount(url->lastPathComponent(), account);
    if (!record) continue;
    // Gives the text stored under a key, or an empty string when the key is missing or holds
    // something other than a string.
    auto text = [&](const char* key) {
      auto it = record->find(key);
      return it != record->end() && it->second.asString() ? *it->second.asString() : std::string();
    };
    // Only a failed status is reported; documents without a record for this account were skipped
    // above.
    if (text(kHXUploadStatusStatus) != kHXUploadStatusFailed) continue;
    // A known error code is printed as its description with the code in brackets; an unknown one
    // is printed as it is stored.
    auto code = HXCloudError::errorCodeFromString(text(kHXUploadStatusError));
    failures.push_back("\"" + entry->fileName() + "\" is not in the new folder: " +
                       (code ? HXCloudError(*code).localizedDescription() + " (" + text(kHXUploadStatusError) + ")"
                             : text(kHXUploadStatusError)));
  }
  // Saved after the wait and the queue's turn, so the new statuses are included. A failed save is
  // reported like a failed move.
  if (!SVBrowserSession::saveUploadRecords()) failures.push_back("the upload statuses could not be saved");
  return failures;
}

// Chooses an account's upload folder through settings and picker. It may switch automatic upload
// on for the time being to reach the folder row, so once the settings are open, an early end has
// to go through `leave`, which puts the switch back.
int folder(const std::vector<std::string>& args) {
  if (args.size() != 3) return fail(2, "folder needs a service, the account's e-mail and the folder's PATH");
  auto service = serviceFromWord(args[0]);
  if (!service) return fail(2, "'" + args[0] + "' is not a service");
  if (*service == HXCloudService::oneNote) return fail(1, "OneNote accounts have no automatic upload, so no upload folder");
  // In the app the document browser is there to move the uploaded copies when an account that
  // uploads automatically gets another folder; the run starts it for that case.
  std::unique_ptr<SVBrowserSession> documents;
  // Made before Screens, and declared before it, so the document browser is there when the folder
  // changes and is destroyed after the screens are.
  if (uploadsAutomatically(*service, args[1]) && HXCloudSessionFactory::hasSessionMaker(*service))
    documents = std::make_unique<SVBrowserSession>();
  Screens screens;
  if (screens.accountRow(*service, args[1]) >= 0 && !HXCloudSessionFactory::hasSessionMaker(*service))
    return noSessionInThisBuild(*service, "their upload folder cannot be chosen");
  auto opened = openSettings(screens, args, "folder", false);
  if (!opened.settings) return opened.status;
  auto& settings = *opened.settings;
  // Fetches the cell on each call, since flipping the switch changes which rows the table shows.
  auto autoUploadSwitch = [&] {
    auto cell = settings.tableViewCellForRowAtIndexPath(
        *settings.tableView(), NSIndexPath::indexPathForRowInSection(HXCloudAccountInfoViewController::ENABLE_AUTO_UPLOAD_ROW, 1));
    return std::dynamic_pointer_cast<UISwitch>(cell->accessoryView());
  };
  auto flip = [&](bool on) {
    auto sw = autoUploadSwitch();
    if (!sw) return;
    sw->setOn(on);
    sw->sendActionsForControlEvents(UIControlEventValueChanged);
  };
  // The folder row shows only while automatic upload is on: switch it on to reach the row, and
  // back off afterwards, as a user would.
  bool wasOn = settings.cloudAccount()->shouldAutoUpload();
  // `wasOn` was read before this flip and so holds the user's own setting, which the later code
  // puts back.
  if (!wasOn) flip(true);
  settings.tableView()->simulateTapRowAtIndexPath(
      NSIndexPath::indexPathForRowInSection(HXCloudAccountInfoViewController::DEFAULT_UPLOAD_FOLDER_ROW, 1));
  auto picker = std::dynamic_pointer_cast<HXCloudFoldersViewController>(screens.navigation->topViewController());
  // Closes the picker if it is still on top, then restores the switch, then reports. The loop
  // turns in between, so the settings screen is back before its switch is used.
  auto leave = [&](int status, const std::string& message) {
    if (picker && screens.navigation->topViewController() == picker) picker->didTapCancelButton();
    MainRunLoop::drainUntilIdle(1);
    if (!wasOn) flip(false);
    return fail(status, message);
  };
  if (!picker) return leave(1, "the folder picker did not open");
  picker->loadViewIfNeeded();
  if (auto failed = waitForPicker(*picker)) return leave(1, *failed);
  // With `tickLast`, a last folder that can't be entered, such as an Evernote notebook, is ticked
  // and can still be chosen.
  if (auto failed = walkPicker(*picker, pathNames(args[2]), true)) return leave(1, *failed);
  // Confirms the choice. A picker that accepts it leaves the navigation stack, so one still on top
  // below has refused the folder, as it does for the top of an account.
  picker->didTapFoldersToolbar();
  MainRunLoop::drainUntilIdle(1);
  if (screens.navigation->topViewController() == picker) {
    bool ticks = dynamic_cast<OneNoteDataSourceDelegate*>(picker->foldersDataSourceDelegate().get()) != nullptr;
    return leave(1, ticks ? "choose a notebook (or a section of one) as the upload folder"
                          : "the top of this " + displayNameForCloudService(*service) +
                                " account cannot be the upload folder; choose a folder in it");
  }
  // Switched back before the wait below, so that a settings write still running after this change
  // is waited for as well.
  if (!wasOn) flip(false);
  MainRunLoop::runUntil([&] { return !settings.isWritingSettingsFile(); }, kStepTimeout);
  MainRunLoop::drainUntilIdle(1);
  // Printed ahead of the remaining checks: the folder is chosen here even if the service fails to
  // confirm it or a copy can't be moved. Those cases still end with status 1.
  std::printf("upload folder of %s account %s: %s\n", displayNameForCloudService(*service).c_str(),
              SVTerminalText(args[1]).c_str(), SVTerminalText(settings.getUploadFolderPath()).c_str());
  if (auto alert = shownAlert()) {
    std::string message = alert->message().value_or("");
    alert->pressActionAtIndex(0);
    return fail(1, message);
  }
  // The wait above ends without a word when its time is up, so a write still under way is
  // recognised here.
  if (settings.isWritingSettingsFile()) return fail(1, "the upload folder is chosen here, but the service did not confirm keeping it");
  // The browser exists only for an account that was uploading automatically at the start. For
  // others there are no copies to move and the command is done.
  if (documents && documents->browser()) {
    auto failures = finishMoves(*documents->browser(), *settings.cloudAccount());
    for (const auto& failure : failures) std::fprintf(stderr, "skanvo accounts: %s\n", SVTerminalText(failure).c_str());
    if (!failures.empty()) return 1;
  }
  return 0;
}

}  // namespace

// Picks the action from the first argument and passes on what follows it.
int SVAccountsCommandMain(const std::vector<std::string>& args) {
  // Settings and the cloud set-up of the app's start, so saved accounts and credentials are read.
  SVAppDelegate::runClassInitializer();
  SVAppDelegate::configureCloudStorage();
  // No argument, or an option in first place, means `list`, so `skanvo accounts --json` works
  // without naming the action.
  std::string verb = args.empty() || args[0].rfind("--", 0) == 0 ? "list" : args[0];
  // The first argument is dropped only if it was the verb. For "--json" alone the verb is "list",
  // which differs from args[0], so nothing is skipped and `list` still receives the option.
  std::vector<std::string> rest(args.begin() + (args.empty() || verb != args[0] ? 0 : 1), args.end());
  if (verb == "list") return list(rest);
  if (verb == "link") return link(rest);
  if (verb == "unlink") return unlink(rest);
  if (verb == "set") return set(rest);
  if (verb == "folders") return folders(rest);
  if (verb == "folder") return folder(rest);
  return fail(2, "unknown action '" + verb + "' (list, link, unlink, set, folders or folder)");
}
