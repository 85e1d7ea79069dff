// `skanvo settings`: each leaf is pushed onto a navigation controller standing where the settings
// screen will stand, so that the screen, once there, only has to tap its row instead.
#include "Skanvo/commands/SettingsCommand.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/settings/HXFAQViewController.h"
#include "Skanvo/settings/HXFileSizeSelectController.h"
#include "Skanvo/settings/SVMoreAppsController.h"
#include "Skanvo/settings/SVTagsViewController.h"
#include "Skanvo/settings/SVIconItemProvider.h"
#include "Skanvo/settings/SVTellAFriendItemProvider.h"
#include "Skanvo/settings/SVWebViewController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

const std::string kCommand = "settings";
// A network screen's requests give up well within this; the rest is the screens' own work.
constexpr double kNetworkWaitSeconds = 60;
// Bounds the wait for an alert to close, and is added to the network wait so that a screen has
// time to handle a request that gave up late: 60 + 10 = 70 seconds at most.
constexpr double kStepSeconds = 10;

// usage and failed both print the message and hand back the exit status, so a leaf can report and
// leave in one return statement.
int usage(const std::string& message) { return SVCommandFail(kCommand, SVExitUsage, message); }
int failed(const std::string& message) { return SVCommandFail(kCommand, SVExitFailed, message); }

// The settings navigation: a window whose root navigation controller holds the place of the
// settings screen, on which each leaf is pushed as the screen's row does.
struct SettingsNavigation {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  UIViewControllerPtr settings = std::make_shared<UIViewController>();
  UINavigationControllerPtr navigation;

  SettingsNavigation() {
    settings->setTitle(NSLocalizedString("Settings", ""));
    navigation = UINavigationController::initWithRootViewController(settings);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    MainRunLoop::drainUntilIdle(1);
  }
  // Runs on every return from a leaf, early failures included, so the window lets go of the
  // navigation stack.
  ~SettingsNavigation() { window->setRootViewController(nullptr); }

  // Without animation: the command's next tap must not meet a transition under way.
  void push(const UIViewControllerPtr& leaf) {
    navigation->pushViewControllerAnimated(leaf, false);
    MainRunLoop::drainUntilIdle(1);
  }
  // The alert shown over the screens now, if any.
  std::shared_ptr<UIAlertController> alert() const {
    // The cast gives null when the topmost screen is not an alert, which lets callers test the
    // result directly in an if.
    return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
  }
};

// A missing title or message counts as empty, so an alert titled "Error" without a message gives
// "Error: ".
std::string alertText(const UIAlertController& alert) {
  return alert.title().value_or("") + ": " + alert.message().value_or("");
}

// Parses "N" (1-based, at most `count`) into a row.
std::optional<long> rowNumber(const std::string& text, long count) {
  // Allowing digits only keeps signs and spaces out, and nine of them at most reach 999999999,
  // which fits even a 32-bit long, so stol cannot throw.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  long n = std::stol(text);
  // With a count of 5, "3" becomes row 2, while "0" and "6" give nothing. A count of 0 refuses
  // every number.
  if (n < 1 || n > count) return std::nullopt;
  return n - 1;
}

// Takes "--json" out of `args`.
bool takeJSON(std::vector<std::string>& args) {
  // The flag may stand anywhere among the arguments. One occurrence is removed; a second stays in
  // and meets the leaf's own argument checks.
  auto it = std::find(args.begin(), args.end(), "--json");
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

// Hands a page to the URL opener and waits for its answer; the page's screen is pushed as the
// help screen pushes it.
int waitForOpened(const std::function<std::optional<bool>()>& answer, const std::string& address) {
  // The answer is empty while the opener is still working, then true or false. The dereference
  // below relies on this wait having ended with a value.
  if (!MainRunLoop::runUntil([&] { return answer().has_value(); }, kNetworkWaitSeconds))
    return failed("the web browser did not answer for " + address);
  if (!*answer()) return failed("no web browser could open " + address);
  std::printf("opened %s\n", address.c_str());
  return SVExitOK;
}

// ---- tags ----------------------------------------------------------------------------------

int tagsMain(std::vector<std::string> args) {
  const bool json = takeJSON(args);
  std::vector<std::string> add, remove;
  // Arguments are read in pairs, so i stands on an option at each turn: in "--add Work --remove
  // Old" it is 0, then 2.
  for (size_t i = 0; i < args.size(); i += 2) {
    if ((args[i] != "--add" && args[i] != "--remove")) return usage("tags: unknown argument '" + args[i] + "'");
    if (i + 1 >= args.size()) return usage("tags: " + args[i] + " needs a tag");
    (args[i] == "--add" ? add : remove).push_back(args[i + 1]);
  }
  // Checked before a screen exists, so an empty name or a tag on both lists ends the command with
  // the tag list untouched.
  for (const auto& tag : add) {
    if (tag.empty()) return usage("tags: a tag name cannot be empty");
    if (std::find(remove.begin(), remove.end(), tag) != remove.end())
      return usage("tags: \"" + tag + "\" is both added and removed");
  }
  SettingsNavigation screens;
  auto tags = std::make_shared<SVTagsViewController>(UITableViewStylePlain);
  screens.push(tags);
  // Removals go before additions. The row is looked up afresh for each tag because a deletion
  // moves later rows up: from A, B, C, removing A and then B deletes row 0 both times.
  for (const auto& tag : remove) {
    const auto& list = tags->tags();
    auto it = std::find(list.begin(), list.end(), tag);
    if (it == list.end()) return usage("tags: the tag list has no tag \"" + tag + "\"");
    const auto path = NSIndexPath::indexPathForRowInSection(it - list.begin(), 0);
    if (!tags->tableView()->simulateCommitEditingStyleForRowAtIndexPath(UITableViewCellEditingStyleDelete, path))
      return failed("\"" + tag + "\" could not be deleted");
  }
  // Each tag goes through the screen's own "Add Tag" alert: tap Add, fill the first text field,
  // press OK. One alert has to be gone before the next tap.
  for (const auto& tag : add) {
    if (!tags->addTagButton()->simulateTap()) return failed("the Add button did not answer");
    MainRunLoop::drainUntilIdle(1);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(tags->presentedViewController());
    // The text fields are checked here because front() on an empty list would be undefined.
    if (!alert || alert->textFields().empty()) return failed("the \"Add Tag\" alert did not open");
    alert->textFields().front()->setText(tag);
    if (!alert->pressActionWithTitle(NSLocalizedString("OK", ""))) return failed("the \"Add Tag\" alert has no OK");
    MainRunLoop::runUntil([&] { return !tags->presentedViewController(); }, kStepSeconds);
    MainRunLoop::drainUntilIdle(1);  // the alert's dismissal ends before the next tap
  }
  // Printed after the edits, so the output is the resulting list; without --add or --remove the
  // command just lists the tags.
  if (json) {
    std::printf("%s\n", nlohmann::json(tags->tags()).dump(2).c_str());
  } else {
    for (const auto& tag : tags->tags()) std::printf("%s\n", tag.c_str());
  }
  return SVExitOK;
}

// ---- file size -----------------------------------------------------------------------------

// What the settings screen does with the picker's answer: keep the chosen preset.
class FileSizeChoice : public HXFileSizeSelectControllerDelegate {
 public:
  // Stays null until the picker reports a choice, which is how fileSizeMain tells that a tap
  // really reached the delegate.
  HXFileSizeSelectItemPtr chosen;
  void fileSizeSelectControllerDidSelectItem(HXFileSizeSelectController&, const HXFileSizeSelectItemPtr& item) override {
    chosen = item;
    HXFileSizeSelectItem::storeCurrentItem(*item);
  }
};

int fileSizeMain(std::vector<std::string> args) {
  const bool json = takeJSON(args);
  // The position of a word is also the row tapped in the picker, so the order here must match the
  // picker's rows: "medium" is index 2 and taps row 2.
  static const char* const kWords[] = {"smallest", "small", "medium", "large"};
  std::optional<long> row;
  if (args.size() > 1) return usage("file-size: give at most one of smallest, small, medium, large");
  if (args.size() == 1) {
    // A lower-case copy is compared, so "Medium" is accepted too, while the error message repeats
    // the word as it was typed.
    std::string word = args[0];
    std::transform(word.begin(), word.end(), word.begin(), ::tolower);
    for (long i = 0; i < 4; ++i)
      if (word == kWords[i]) row = i;
    if (!row) return usage("file-size: unknown size '" + args[0] + "'; use one of smallest, small, medium, large");
  }
  SettingsNavigation screens;
  auto picker = std::make_shared<HXFileSizeSelectController>(UITableViewStylePlain);
  // Held in a local so that the recorded choice can be read once the tap returns.
  auto choice = std::make_shared<FileSizeChoice>();
  picker->setSelectedName(HXFileSizeSelectItem::currentItem()->name());
  picker->setDelegate(choice);
  screens.push(picker);
  if (row) {
    // Two things can go wrong: the table does not take the tap, or it takes it and the delegate
    // never hears of a choice. Both count as failure.
    if (!picker->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(*row, 0)) || !choice->chosen)
      return failed("the size could not be chosen");
  }
  // Read after the tap, so a size chosen in this run is what gets reported.
  const auto current = HXFileSizeSelectItem::currentItem();
  // Without a selected path the value is -1, which equals no row index, so no preset is shown as
  // marked.
  const long marked = picker->selectPath() ? picker->selectPath()->row : -1;
  if (json) {
    nlohmann::json presets = nlohmann::json::array();
    for (long i = 0; i < static_cast<long>(picker->items().size()); ++i) {
      auto preset = picker->presetAtRow(i);
      presets.push_back({{"name", preset->name()}, {"ppi", preset->ppi()}, {"jpegQuality", preset->jpegQuality()},
                         {"marked", i == marked}});
    }
    nlohmann::json out = {{"current", {{"name", current->name()}, {"ppi", current->ppi()}, {"jpegQuality", current->jpegQuality()}}},
                          {"presets", presets}};
    std::printf("%s\n", out.dump(2).c_str());
    return SVExitOK;
  }
  for (long i = 0; i < static_cast<long>(picker->items().size()); ++i) {
    auto preset = picker->presetAtRow(i);
    // The casts make the ppi argument match %lld whatever integer type ppi() returns.
    std::printf("%s %-9s %3lld ppi  JPEG quality %.1f\n", i == marked ? "*" : " ", preset->name().c_str(),
                static_cast<long long>(preset->ppi()), preset->jpegQuality());
  }
  std::printf("scans use: %s, %lld ppi, JPEG quality %g\n", current->name().c_str(),
              static_cast<long long>(current->ppi()), current->jpegQuality());
  return SVExitOK;
}

// ---- help ----------------------------------------------------------------------------------

int helpMain(std::vector<std::string> args) {
  const bool json = takeJSON(args);
  if (args.size() > 1) return usage("help: give at most one entry number");
  SettingsNavigation screens;
  auto faq = std::make_shared<HXFAQViewController>(UITableViewStyleGrouped);
  screens.push(faq);
  // Ends as soon as the download does, whether it worked or not. A failure is then recognised by
  // the alert the screen shows, which is why the alert is looked for before the list is read.
  MainRunLoop::runUntil([&] { return !faq->isDownloading(); }, kNetworkWaitSeconds + kStepSeconds);
  MainRunLoop::drainUntilIdle(1);
  if (faq->isDownloading()) return failed("the FAQ list did not arrive in time");
  if (auto alert = screens.alert()) {
    // The text is copied before OK is pressed, since the press closes the alert.
    const std::string text = alertText(*alert);
    (void)alert->pressActionWithTitle(NSLocalizedString("OK", ""));
    MainRunLoop::drainUntilIdle(1);
    return failed(text);
  }
  const long count = static_cast<long>(faq->faqs().size());
  if (args.empty()) {
    if (json) {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& row : faq->faqs()) {
        // The pointer form of any_cast gives null instead of throwing when a row carries something
        // else. Such a row, or one whose "url" is absent or not a string, is listed with an empty
        // url.
        const auto* entry = std::any_cast<PlistDictionary>(&row->userInfo());
        const std::string* url = entry && entry->count("url") ? entry->at("url").asString() : nullptr;
        out.push_back({{"title", row->text()}, {"url", url ? *url : std::string()}});
      }
      std::printf("%s\n", out.dump(2).c_str());
    } else if (count == 0) {
      std::fprintf(stderr, "skanvo settings: the FAQ list is empty\n");
    } else {
      for (long i = 0; i < count; ++i) std::printf("%ld. %s\n", i + 1, faq->faqs()[static_cast<size_t>(i)]->text().c_str());
    }
    return SVExitOK;
  }
  // Takes the number as the listing prints it: entry 3 is row 2 of the table.
  auto row = rowNumber(args[0], count);
  if (!row) return usage("help: no entry " + args[0] + " (the list has " + std::to_string(count) + ")");
  // The tap's own result is not used. What counts is whether a web page screen is now on top;
  // otherwise an alert, if there is one, supplies the reason.
  faq->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(*row, 0));
  MainRunLoop::drainUntilIdle(1);
  auto page = std::dynamic_pointer_cast<SVWebViewController>(screens.navigation->topViewController());
  if (!page) {
    if (auto alert = screens.alert()) {
      const std::string text = alertText(*alert);
      (void)alert->pressActionWithTitle(NSLocalizedString("OK", ""));
      return failed(text);
    }
    return failed("the page did not open");
  }
  // The view is loaded before its web view is asked for, and the address is checked because it is
  // dereferenced below.
  page->loadViewIfNeeded();
  auto web = page->webView();
  if (!web || !web->url()) return failed("the page has no address");
  std::printf("%s\n", page->title().value_or("").c_str());
  // The lambda holds its own copy of web for as long as the run loop is polled.
  return waitForOpened([web] { return web->opened(); }, web->url()->absoluteString());
}

// ---- more apps -----------------------------------------------------------------------------

int moreAppsMain(std::vector<std::string> args) {
  const bool json = takeJSON(args);
  if (args.size() > 1) return usage("more-apps: give at most one row number");
  SettingsNavigation screens;
  auto apps = std::make_shared<SVMoreAppsController>(UITableViewStylePlain);
  // Set before the push, because the push already turns the run loop and the screen's fetch may
  // start there. The ID is empty when the setting is missing.
  apps->setAppID(SKConfig::stringForKey("appStore.appID", ""));
  screens.push(apps);
  // The list first, then every lookup it sent (each gives up within its time limit).
  MainRunLoop::runUntil([&] { return !SVMoreAppsController::isFetchRunning() && apps->pendingLookups() == 0; },
                        kNetworkWaitSeconds + kStepSeconds);
  MainRunLoop::drainUntilIdle(1);
  // Both conditions are tested again because the wait may have ended on its time limit, and the
  // list can be in while lookups for single apps are still out.
  if (SVMoreAppsController::isFetchRunning() || apps->pendingLookups() > 0)
    return failed("the app list did not arrive in time");
  if (auto alert = screens.alert()) {
    const std::string text = alertText(*alert);
    (void)alert->pressActionWithTitle(NSLocalizedString("OK", ""));
    return failed(text);
  }
  const long count = static_cast<long>(apps->apps().size());
  auto table = apps->tableView();
  if (args.empty()) {
    nlohmann::json out = nlohmann::json::array();
    for (long i = 0; i < count; ++i) {
      // The controller builds the cell itself, so the name and description are those the table
      // shows. The store link is not in the cell and comes from the record of the same index.
      auto cell = apps->tableViewCellForRowAtIndexPath(*table, NSIndexPath::indexPathForRowInSection(i, 0));
      const PlistValue& record = apps->apps()[static_cast<size_t>(i)];
      const std::string* link = record["trackViewUrl"].asString();
      if (json) {
        out.push_back({{"name", cell->textLabel()->text()}, {"description", cell->detailTextLabel()->text()},
                       {"url", link ? *link : std::string()}});
      } else {
        std::string description = cell->detailTextLabel()->text();
        // Keeps the first line for the one-line listing: "Fast\nSmall" becomes "Fast". Without a
        // line break find returns npos and the whole text stays. The JSON form carries the full
        // description.
        description = description.substr(0, description.find('\n'));
        std::printf("%ld. %s — %s\n", i + 1, cell->textLabel()->text().c_str(), description.c_str());
      }
    }
    // An empty list still prints a valid empty array with --json; the plain form puts its note on
    // standard error and leaves standard output empty.
    if (json) std::printf("%s\n", out.dump(2).c_str());
    else if (count == 0) std::fprintf(stderr, "skanvo settings: no other apps to show\n");
    return SVExitOK;
  }
  auto row = rowNumber(args[0], count);
  if (!row) return usage("more-apps: no row " + args[0] + " (the list has " + std::to_string(count) + ")");
  auto application = UIApplication::sharedApplication();
  // The log's length before the tap is also the index of the entry the tap will add: with 4
  // entries logged, the new one is number 4. An unchanged length afterwards means nothing was
  // opened.
  const size_t before = application->openURLLog().size();
  table->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(*row, 0));
  MainRunLoop::drainUntilIdle(1);
  if (application->openURLLog().size() == before) {
    if (auto alert = screens.alert()) {
      const std::string text = alertText(*alert);
      (void)alert->pressActionWithTitle(NSLocalizedString("OK", ""));
      return failed(text);
    }
    return failed("the store page did not open");
  }
  const size_t index = before;
  const std::string address = application->openURLLog()[index].url.absoluteString();
  // The entry is looked up by index on every poll instead of through a kept reference, so the log
  // may grow during the wait.
  return waitForOpened([application, index] { return application->openURLLog()[index].succeeded; }, address);
}

// ---- tell a friend -------------------------------------------------------------------------

struct Target {
  // Holds the address of the type constant and reads it only on use, so the table does not depend
  // on the order in which constants are initialised at start-up.
  const char* word;
  const UIActivityType* type;
};
// Used both to match --to and to print the list of targets. The error message for an unknown
// target spells the words out separately, so a new entry has to be added there too.
const Target kTargets[] = {{"facebook", &UIActivityTypePostToFacebook}, {"twitter", &UIActivityTypePostToTwitter},
                           {"weibo", &UIActivityTypePostToWeibo},       {"tencent-weibo", &UIActivityTypePostToTencentWeibo},
                           {"mail", &UIActivityTypeMail},               {"message", &UIActivityTypeMessage}};

// The sheet the settings screen's "Tell a friend" row opens: the text, the link, the icon; the
// services that take no recommendation are left out.
UIActivityViewControllerPtr tellAFriendSheet() {
  std::vector<UIActivityItemEntry> items;
  items.emplace_back(std::make_shared<SVTellAFriendItemProvider>("Default text"));
  // All trailing slashes go, so exactly one stands before "link" in the address. With an empty
  // base, or one that makes no valid URL, the sheet carries just the text and the icon.
  std::string base = SKConfig::stringForKey("tellAFriend.linkBaseURL", "");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (auto link = base.empty() ? std::nullopt : URL::URLWithString(base + "/link?app=scanner")) items.emplace_back(*link);
  items.emplace_back(std::make_shared<SVIconItemProvider>(HXCommonResources::imageNamed("AppIcon60x60")));
  auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
  // This list also decides what tellAFriendMain refuses, since it checks the requested type
  // against the sheet's exclusions.
  sheet->setExcludedActivityTypes({UIActivityTypePrint, UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact,
                                   UIActivityTypeSaveToCameraRoll, UIActivityTypeAddToReadingList,
                                   UIActivityTypePostToFlickr, UIActivityTypePostToVimeo, UIActivityTypeAirDrop,
                                   "com.apple.UIKit.activity.OpenInIBooks", "com.apple.UIKit.activity.MarkupAsPDF"});
  return sheet;
}

int tellAFriendMain(std::vector<std::string> args) {
  const bool json = takeJSON(args);
  // Stays empty when no target is given, which later selects the listing of targets instead of
  // sharing.
  std::optional<UIActivityType> type;
  std::string shownTarget;
  if (!args.empty()) {
    if (args.size() != 2 || args[0] != "--to") return usage("tell-a-friend: use --to TARGET");
    shownTarget = args[1];
    // Words from the table win. Failing that, anything with a dot is used as an activity type
    // unchanged: "mail" gives UIActivityTypeMail, "com.example.share" stands for itself, and "fax"
    // is refused.
    for (const auto& t : kTargets)
      if (args[1] == t.word) type = *t.type;
    // Another app's share extension is named by its own activity type ("com.example.share").
    if (!type && args[1].find('.') != std::string::npos) type = args[1];
    if (!type) return usage("tell-a-friend: unknown target '" + args[1] + "'; use facebook, twitter, weibo, tencent-weibo, mail, message or an activity type");
  }
  SettingsNavigation screens;
  auto sheet = tellAFriendSheet();
  screens.settings->presentViewControllerAnimatedCompletion(sheet, true, nullptr);
  MainRunLoop::drainUntilIdle(1);
  if (!type) {
    for (const auto& t : kTargets) std::printf("%s\n", t.word);
    // The sheet is closed and the run loop drained before the navigation under it is taken down.
    sheet->cancel();
    MainRunLoop::drainUntilIdle(1);
    return SVExitOK;
  }
  // None of the table's words is excluded, so this catches an excluded type given by its full
  // name.
  const auto& excluded = sheet->excludedActivityTypes();
  if (std::find(excluded.begin(), excluded.end(), *type) != excluded.end())
    return usage("tell-a-friend: the sheet does not offer " + shownTarget);
  // Asked for with the chosen type because the text and the icon come from provider objects, which
  // can answer differently for each activity. They are collected before the activity runs and
  // printed only if the sheet accepts it.
  const auto items = sheet->itemsForActivityType(*type);
  if (!sheet->performActivity(*type)) return failed("the sheet refused " + shownTarget);
  MainRunLoop::drainUntilIdle(1);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) {
    if (const auto* text = std::get_if<std::string>(&item)) {
      // The plain form prints the text as a JSON string, so line breaks are escaped and each item
      // keeps to one line.
      if (json) out.push_back({{"text", *text}});
      else std::printf("text: %s\n", nlohmann::json(*text).dump().c_str());
    } else if (const auto* url = std::get_if<URL>(&item)) {
      if (json) out.push_back({{"link", url->absoluteString()}});
      else std::printf("link: %s\n", url->absoluteString().c_str());
    } else if (const auto* image = std::get_if<UIImagePtr>(&item); image && *image) {
      // Reached only for an image that is not null; a null image, or an item of another kind, is
      // passed over without output.
      const CGSize size = (*image)->size();
      if (json) out.push_back({{"image", {{"width", size.width}, {"height", size.height}}}});
      else std::printf("image: %gx%g\n", size.width, size.height);
    }
  }
  if (json) std::printf("%s\n", out.dump(2).c_str());
  return SVExitOK;
}

// run takes its arguments by value, so each leaf can strip --json from its own copy.
struct Leaf {
  const char* name;
  int (*run)(std::vector<std::string> args);
};
// A new screen needs an entry here and its name in the two usage messages of
// SVSettingsCommandMain, which are written out by hand.
const Leaf kLeaves[] = {{"tags", tagsMain},
                        {"file-size", fileSizeMain},
                        {"help", helpMain},
                        {"more-apps", moreAppsMain},
                        {"tell-a-friend", tellAFriendMain}};

}  // namespace

// The first argument must match a leaf's name exactly, upper and lower case included; the leaf
// gets what follows, so "tags --json" calls tagsMain with "--json" alone.
int SVSettingsCommandMain(const std::vector<std::string>& args) {
  if (args.empty()) return usage("name a screen: tags, file-size, help, more-apps or tell-a-friend");
  for (const auto& leaf : kLeaves) {
    if (args[0] == leaf.name) return leaf.run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return usage("no screen '" + args[0] + "'; use tags, file-size, help, more-apps or tell-a-friend");
}
