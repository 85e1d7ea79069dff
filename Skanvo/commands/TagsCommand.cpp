/*
 * Lists a document's tags, after adding or removing some through the tag picker when asked. The
 * arguments are split into tags to add, tags to remove and the rest, which names the document.
 * Removals are tapped first, then additions, and one tap on Done leads to a single save for all of
 * them. The list printed at the end is read from the document, not from the arguments.
 */
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/InfoScreenSteps.h"
#include "platform/uikit/UIAlertController.h"
#include "Skanvo/core/SVTerminalText.h"

namespace {

bool contains(const std::vector<std::string>& list, const std::string& tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

// The tag's row in the picker: tapped to pick or unpick it.
bool tapTag(SVTagsViewController& picker, const std::string& tag) {
  // The position in the picker's tag list is also the row number. False means that the tag is not
  // listed or that the tap did not land.
  const auto& tags = picker.tags();
  const auto it = std::find(tags.begin(), tags.end(), tag);
  if (it == tags.end()) return false;
  const auto path = NSIndexPath::indexPathForRowInSection(it - tags.begin(), 0);
  // The row is brought into view and laid out first, so that there is a cell to tap even far down
  // a long list.
  picker.tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(path, UITableViewScrollPositionMiddle, false);
  picker.tableView()->layoutIfNeeded();
  return picker.tableView()->simulateTapRowAtIndexPath(path).has_value();
}

// The Add button, the name typed into the alert, OK.
bool addNewTag(SVTagsViewController& picker, const std::string& tag) {
  if (!picker.addTagButton()->simulateTap()) return false;
  MainRunLoop::drainUntilIdle(1);
  auto alert = std::dynamic_pointer_cast<UIAlertController>(picker.presentedViewController());
  if (!alert || alert->textFields().empty()) return false;
  alert->textFields().front()->setText(tag);
  if (!alert->pressActionWithTitle("OK")) return false;
  // Waits for the alert to go away, so that the next tag's tap reaches the picker and not the
  // alert.
  MainRunLoop::runUntil([&] { return !picker.presentedViewController(); }, 10);
  MainRunLoop::drainUntilIdle(1);
  return true;
}

}  // namespace

int SVTagsCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "tags";
  std::vector<std::string> args = arguments, add, remove;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--add" || args[i] == "--remove") {
      if (i + 1 >= args.size()) return SVCommandFail(command, SVExitUsage, args[i] + " needs a tag");
      (args[i] == "--add" ? add : remove).push_back(args[i + 1]);
      // Takes out the option and its tag without moving i, because the next argument slides into
      // this place: "--add Work Letter" becomes "Letter" with i still 0.
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else {
      ++i;
    }
  }
  for (const auto& tag : add) {
    if (tag.empty()) return SVCommandFail(command, SVExitUsage, "a tag name cannot be empty");
    if (contains(remove, tag)) return SVCommandFail(command, SVExitUsage, "\"" + tag + "\" is both added and removed");
  }
  SVDocumentCommandOptions options;
  // A plain listing changes nothing, so the document is opened for changes only when a tag is
  // added or removed.
  options.changesDocument = !add.empty() || !remove.empty();
  auto opened = SVOpenOneDocumentScreen(command, args, true, options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto info = SVOpenInfoScreen(*screen->controller);
  if (!info) return SVCommandFail(command, SVExitFailed, "the information screen did not open");

  if (!add.empty() || !remove.empty()) {
    // Checked for every tag before the picker opens, so a wrong name ends the run with no tag
    // touched.
    for (const auto& tag : remove)
      if (!contains(*info->tags(), tag)) return SVCommandFail(command, SVExitUsage, "the document has no tag \"" + tag + "\"");
    if (!info->addTags()->simulateTap()) return SVCommandFail(command, SVExitFailed, "the tag picker did not open");
    MainRunLoop::runUntil([&] { return info->tagsPicker() && info->tagsPicker()->isViewLoaded(); }, 10);
    auto picker = info->tagsPicker();
    if (!picker) return SVCommandFail(command, SVExitFailed, "the tag picker did not open");
    MainRunLoop::drainUntilIdle(1);
    for (const auto& tag : remove) {
      if (!tapTag(*picker, tag)) return SVCommandFail(command, SVExitFailed, "\"" + tag + "\" could not be unpicked");
    }
    for (const auto& tag : add) {
      // A tap toggles, so tapping a tag that is already picked would take it off.
      if (contains(*picker->selectedTags(), tag)) continue;
      // A tag the picker knows is tapped; a new one has to be created through the Add button.
      const bool done = contains(picker->tags(), tag) ? tapTag(*picker, tag) : addNewTag(*picker, tag);
      if (!done) return SVCommandFail(command, SVExitFailed, "\"" + tag + "\" could not be picked");
    }
    if (!picker->done()->simulateTap()) return SVCommandFail(command, SVExitFailed, "the tag picker did not close");
    if (auto saved = SVWaitForInfoSave(*screen); !saved)
      return SVCommandFail(command, SVExitFailed,
                           "the document could not be saved; its tags are as they were: " + saved.error().message);
  }

  const std::vector<std::string> tags = screen->controller->doc()->tags();
  if (options.json) {
    std::printf("%s\n", nlohmann::json(tags).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    for (const auto& tag : tags) std::printf("%s\n", SVTerminalText(tag).c_str());
  }
  return SVExitOK;
}
