#include "Skanvo/commands/AccountsCommand.h"

#include <cstdio>
#include <optional>

#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kStepTimeout = 60;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "skanvo accounts: %s\n", message.c_str());
  return code;
}

// The words a user names a service by: the account type texts, and a few spellings people type.
std::optional<HXCloudService> serviceFromWord(const std::string& word) {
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
  return std::nullopt;
}

std::string jsonString(const std::string& text) { return PlistValue(text).toJSONString(); }

// The screens of one command run: the "Cloud Services" screen in a navigation controller.
struct Screens {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  std::shared_ptr<HXCloudAccountsViewController> accounts = std::make_shared<HXCloudAccountsViewController>();
  std::shared_ptr<UINavigationController> navigation;

  Screens() {
    navigation = std::make_shared<UINavigationController>(accounts);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    accounts->loadViewIfNeeded();
  }
  ~Screens() { window->setRootViewController(nullptr); }

  std::shared_ptr<UIAlertController> alert() const {
    return std::dynamic_pointer_cast<UIAlertController>(accounts->presentedViewController());
  }
  void tap(long section, long row) {
    accounts->tableViewDidSelectRowAtIndexPath(*accounts->tableView(), NSIndexPath::indexPathForRowInSection(row, section));
    MainRunLoop::drainUntilIdle(1);
  }
  // The row of the linked account of `service` and `email` in the accounts section, or -1.
  long accountRow(HXCloudService service, const std::string& email) const {
    auto list = accounts->cloudAccounts();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->cloudService() == service && list[i]->email() == email) return static_cast<long>(i);
    return -1;
  }
};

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
    settings->setCloudAccount(account);
    std::string folder = settings->getUploadFolderPath();
    if (folder == " ") folder.clear();
    std::string error = account->error() ? account->error()->getErrorCode() : "";
    if (json) {
      std::printf("{\"service\":%s,\"email\":%s,\"displayName\":%s,\"autoUpload\":%s,\"wifiOnly\":%s,"
                  "\"uploadFolder\":%s,\"error\":%s}\n",
                  jsonString(account->accountType()).c_str(), jsonString(account->email()).c_str(),
                  jsonString(account->displayName()).c_str(), account->shouldAutoUpload() ? "true" : "false",
                  account->onlyWifiUpload() ? "true" : "false", folder.empty() ? "null" : jsonString(folder).c_str(),
                  error.empty() ? "null" : jsonString(error).c_str());
    } else {
      std::printf("%-13s %s  auto-upload %s, Wi-Fi only %s, folder %s%s%s\n",
                  displayNameForCloudService(account->cloudService()).c_str(), account->displayName().c_str(),
                  account->shouldAutoUpload() ? "on" : "off", account->onlyWifiUpload() ? "on" : "off",
                  folder.empty() ? "(none)" : folder.c_str(), error.empty() ? "" : ", error: ", error.c_str());
    }
  }
  if (accounts.empty() && !json) std::fprintf(stderr, "No cloud account is linked. Link one with `skanvo accounts link SERVICE`.\n");
  return 0;
}

int link(const std::vector<std::string>& args) {
  if (args.empty()) return fail(2, "link needs a service: google_drive, dropbox, one_drive, one_note, box or evernote");
  auto service = serviceFromWord(args[0]);
  if (!service || *service == HXCloudService::webDAV)
    return fail(2, "'" + args[0] + "' is not a service that signs in: google_drive, dropbox, one_drive, one_note, box or evernote");
  bool replace = args.size() > 1 && args[1] == "--replace";
  if (args.size() > (replace ? 2u : 1u)) return fail(2, "unknown argument '" + args.back() + "' for link");

  Screens screens;
  std::optional<HXCloudAuthResult> result;
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                   [&](const NSNotification& n) {
                                     auto it = n.userInfo.find(kHXCloudAuthResultKey);
                                     if (it != n.userInfo.end()) result = HXCloudAuthResult::fromPlist(it->second);
                                   });
  long section = screens.accounts->accountsSectionIsVisible() ? 1 : 0;
  screens.tap(section, rawValue(*service));
  if (auto alert = screens.alert()) {
    // The one-account alert: the service keeps one linked account.
    if (!replace) {
      alert->pressActionWithTitle(alert->actions().back()->title());
      return fail(1, *alert->message() + " (run again with --replace to unlink the current account first)");
    }
    alert->pressActionAtIndex(0);
  }
  double limit = HXCloudAuthManager::redirectTimeoutSeconds() + 2 * kStepTimeout;
  if (!MainRunLoop::runUntil([&] { return !screens.accounts->isShowingSpinner(); }, limit))
    return fail(1, "the sign-in did not finish");
  MainRunLoop::drainUntilIdle(1);
  if (!result) return fail(1, "the sign-in ended without a result");
  switch (result->kind) {
    case HXCloudAuthResult::Kind::success:
      std::printf("linked %s account %s\n", displayNameForCloudService(*service).c_str(),
                  result->account->displayName().c_str());
      return 0;
    case HXCloudAuthResult::Kind::cancel:
      return fail(1, "the sign-in was cancelled");
    case HXCloudAuthResult::Kind::error:
      break;
  }
  if (auto alert = screens.alert()) alert->pressActionAtIndex(0);
  return fail(1, result->message.empty() ? "the sign-in failed" : result->message);
}

// Opens the settings screen of the account named by `args[0]` (service) and `args[1]` (e-mail).
// Answers the screen, or the exit status of a failure (after offering the "Account Error" way out
// through `onNoSession`).
struct Opened {
  std::shared_ptr<HXCloudAccountInfoViewController> settings;
  int status = 0;
};

Opened openSettings(Screens& screens, const std::vector<std::string>& args, const char* verb, bool removeWithoutSession) {
  if (args.size() < 2) return {nullptr, fail(2, std::string(verb) + " needs a service and the account's e-mail, as `skanvo accounts` lists them")};
  auto service = serviceFromWord(args[0]);
  if (!service) return {nullptr, fail(2, "'" + args[0] + "' is not a service")};
  long row = screens.accounts->accountsSectionIsVisible() ? screens.accountRow(*service, args[1]) : -1;
  if (row < 0) return {nullptr, fail(1, "no linked " + displayNameForCloudService(*service) + " account " + args[1])};
  screens.tap(0, row);
  if (auto alert = screens.alert()) {
    // No session can be made for the account: the screen offers signing in again or removing it.
    if (removeWithoutSession) {
      alert->pressActionWithTitle("Remove Account");
      MainRunLoop::drainUntilIdle(1);
      return {nullptr, 0};
    }
    alert->pressActionAtIndex(0);
    return {nullptr, fail(1, "this account cannot be reached (" + *alert->message() +
                                 "); link it again with `skanvo accounts link` or unlink it")};
  }
  auto settings = std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(screens.navigation->topViewController());
  if (!settings) return {nullptr, fail(1, "the account's settings did not open")};
  settings->loadViewIfNeeded();
  return {settings, 0};
}

int unlink(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail(2, "unlink needs a service and the account's e-mail");
  Screens screens;
  bool unlinked = false;
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudAccountUnlinkedNotification, nullptr,
                                   [&](const NSNotification&) { unlinked = true; });
  auto opened = openSettings(screens, args, "unlink", true);
  if (opened.status != 0) return opened.status;
  if (opened.settings) {
    opened.settings->tableViewDidSelectRowAtIndexPath(*opened.settings->tableView(), NSIndexPath::indexPathForRowInSection(0, 2));
    MainRunLoop::runUntil([&] { return unlinked || screens.alert() != nullptr; }, kStepTimeout);
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(opened.settings->presentedViewController()))
      return fail(1, alert->message().value_or("the account could not be unlinked"));
  }
  if (!unlinked) return fail(1, "the account could not be unlinked");
  std::printf("unlinked %s account %s\n", args[0].c_str(), args[1].c_str());
  return 0;
}

std::optional<bool> onOff(const std::string& word) {
  if (word == "on" || word == "yes" || word == "true") return true;
  if (word == "off" || word == "no" || word == "false") return false;
  return std::nullopt;
}

int set(const std::vector<std::string>& args) {
  std::optional<bool> autoUpload, wifiOnly;
  for (size_t i = 2; i < args.size(); ++i) {
    bool known = args[i] == "--auto-upload" || args[i] == "--wifi-only";
    if (!known || i + 1 >= args.size() || !onOff(args[i + 1]))
      return fail(2, "set takes --auto-upload on|off and --wifi-only on|off");
    (args[i] == "--auto-upload" ? autoUpload : wifiOnly) = onOff(args[i + 1]);
    ++i;
  }
  if (!autoUpload && !wifiOnly) return fail(2, "set needs --auto-upload on|off or --wifi-only on|off");
  Screens screens;
  auto opened = openSettings(screens, args, "set", false);
  if (!opened.settings) return opened.status;
  auto& settings = *opened.settings;
  auto toggle = [&](long row, bool value) {
    auto cell = settings.tableViewCellForRowAtIndexPath(*settings.tableView(), NSIndexPath::indexPathForRowInSection(row, 1));
    auto sw = std::dynamic_pointer_cast<UISwitch>(cell->accessoryView());
    if (!sw) return false;
    if (sw->isOn() != value) {
      sw->setOn(value);
      sw->sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
  };
  if (autoUpload && !toggle(HXCloudAccountInfoViewController::ENABLE_AUTO_UPLOAD_ROW, *autoUpload))
    return fail(1, "this account has no automatic upload");
  if (settings.navigationItem().hidesBackButton())
    return fail(1, "automatic upload needs an upload folder; choose one first");
  if (wifiOnly && !toggle(HXCloudAccountInfoViewController::ONLY_WIFI_UPLOAD_ROW, *wifiOnly))
    return fail(1, "the Wi-Fi setting shows only while automatic upload is on");
  return list({});
}

}  // namespace

int SVAccountsCommandMain(const std::vector<std::string>& args) {
  // Settings and the cloud set-up of the app's start, so saved accounts and credentials are read.
  SVAppDelegate::runClassInitializer();
  SVAppDelegate::configureCloudStorage();
  std::string verb = args.empty() || args[0].rfind("--", 0) == 0 ? "list" : args[0];
  std::vector<std::string> rest(args.begin() + (args.empty() || verb != args[0] ? 0 : 1), args.end());
  if (verb == "list") return list(rest);
  if (verb == "link") return link(rest);
  if (verb == "unlink") return unlink(rest);
  if (verb == "set") return set(rest);
  return fail(2, "unknown action '" + verb + "' (list, link, unlink or set)");
}
