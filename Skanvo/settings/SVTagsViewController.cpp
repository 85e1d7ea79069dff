/*
 * Shows the tag names kept in user defaults as a list that can be added to and deleted from, and
 * lets the user tick them when picking() is true. The constructor reads the stored list into tags_
 * once; after that each change is made to tags_ first and then to the stored list by
 * storeAddedTags or storeRemovedTag. Ticks live in the vector behind selectedTags, which is handed
 * out as a shared pointer. Table updates come last, because the table reads tags_ and the
 * selection.
 */
#include "Skanvo/settings/SVTagsViewController.h"

#include <algorithm>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIFont.h"
#include "platform/locale/NSBundle.h"
#include "platform/locale/NSStringCompare.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr const char* kCellIdentifier = "Cell";

// Compares exactly, so "Work" and "work" are two tags, although tagOrder treats them as equal.
bool contains(const std::vector<std::string>& list, const std::string& tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

// Case-insensitive, not locale-dependent: the same list sorts the same way everywhere.
bool tagOrder(const std::string& a, const std::string& b) {
  return NSStringCompare::foldedText(a, false) < NSStringCompare::foldedText(b, false);
}

}  // namespace

SVTagsViewController::SVTagsViewController(UITableViewStyle style) : UITableViewController(style) {
  if (auto stored = NSUserDefaults::standardUserDefaults()->arrayForKey(kSVTagsDefaultsKey)) {
    // Anything but text in the stored list is not a tag name; it is left out rather than shown.
    for (const auto& value : *stored)
      if (const std::string* name = value.asString()) tags_.push_back(*name);
  }
  setTitle(NSLocalizedString("Tags", ""));
  setEdgesForExtendedLayout(UIRectEdgeNone);
}

std::shared_ptr<std::vector<std::string>> SVTagsViewController::selectedTags() {
  if (!selectedTags_) selectedTags_ = std::make_shared<std::vector<std::string>>();
  return selectedTags_;
}

void SVTagsViewController::storeAddedTags(const std::vector<std::string>& added) {
  // The new names are merged into the value passed in, not written over it from tags_, so entries
  // that tags_ does not hold, such as values that are not text, survive. With "b" and 7 stored,
  // adding "a" gives "a", "b", 7.
  NSUserDefaults::standardUserDefaults()->updateObjectForKey(kSVTagsDefaultsKey, [added](const PlistValue& current) {
    PlistArray stored = current.asArray() ? *current.asArray() : PlistArray{};
    bool changed = false;
    for (const auto& tag : added) {
      if (std::find(stored.begin(), stored.end(), PlistValue(tag)) != stored.end()) continue;
      stored.emplace_back(tag);
      changed = true;
    }
    if (!changed) return current;
    // Entries that are not text are no tags, but they are not this screen's to drop: they keep
    // their order after the names.
    std::stable_sort(stored.begin(), stored.end(), [](const PlistValue& a, const PlistValue& b) {
      const std::string* x = a.asString();
      const std::string* y = b.asString();
      // Text against 7 is true, 7 against text is false. Two values that are not text compare
      // equal, which keeps the ordering valid and lets the stable sort leave them as they were.
      if (!x || !y) return x && !y;
      return tagOrder(*x, *y);
    });
    return PlistValue(std::move(stored));
  });
}

void SVTagsViewController::storeRemovedTag(const std::string& removed) {
  NSUserDefaults::standardUserDefaults()->updateObjectForKey(kSVTagsDefaultsKey, [removed](const PlistValue& current) {
    const PlistArray* stored = current.asArray();
    if (!stored) return current;
    PlistArray kept = *stored;
    std::erase(kept, PlistValue(removed));
    return PlistValue(std::move(kept));
  });
}

// Names that differ only in case tie, and the stable sort keeps their order: "Work" added after
// "work" stays behind it.
void SVTagsViewController::sortTags() { std::stable_sort(tags_.begin(), tags_.end(), tagOrder); }

// Gives a row to each picked tag that has none, so that it can be seen and unticked.
void SVTagsViewController::addNewTags() {
  std::vector<std::string> added;
  for (const auto& tag : *selectedTags()) {
    if (contains(tags_, tag) || contains(added, tag)) continue;
    tags_.push_back(tag);
    added.push_back(tag);
  }
  if (added.empty()) return;
  sortTags();
  storeAddedTags(added);
}

UIBarButtonItemPtr SVTagsViewController::addTagButton() {
  if (!addTagButton_) {
    // The controller owns the button and the button its handler, so a strong capture would keep
    // the controller alive for good.
    std::weak_ptr<SVTagsViewController> weak = sharedAs<SVTagsViewController>();
    addTagButton_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemAdd, [weak](UIBarButtonItem&) {
      if (auto self = weak.lock()) self->userClickedAddTag();
    });
  }
  return addTagButton_;
}

UIBarButtonItemPtr SVTagsViewController::done() {
  if (!done_) {
    std::weak_ptr<SVTagsViewController> weak = sharedAs<SVTagsViewController>();
    done_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemDone, [weak](UIBarButtonItem&) {
      if (auto self = weak.lock()) self->userClickedDone();
    });
  }
  return done_;
}

void SVTagsViewController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  if (state_ == SVTagsStatePickWithDone) {
    navigationItem().setRightBarButtonItem(done());
    navigationItem().setLeftBarButtonItem(addTagButton());
  } else {
    navigationItem().setRightBarButtonItem(addTagButton());
  }
  // The selection has to be in place before the view loads: a tag put into it later gets no row
  // from here.
  if (picking()) addNewTags();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kCellIdentifier);
}

void SVTagsViewController::userClickedAddTag() {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      NSLocalizedString("Add Tag", ""), NSLocalizedString("Enter tag name", ""), UIAlertControllerStyleAlert);
  alert->addTextFieldWithConfigurationHandler([](UITextField&) {});
  std::weak_ptr<SVTagsViewController> weak = sharedAs<SVTagsViewController>();
  std::weak_ptr<UIAlertController> weakAlert = alert;
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
      NSLocalizedString("OK", ""), UIAlertActionStyleDefault, [weak, weakAlert](UIAlertAction&) {
        auto self = weak.lock();
        auto alert = weakAlert.lock();
        if (!self || !alert || alert->textFields().empty()) return;
        self->addTagNamed(alert->textFields().front()->text());
      }));
  alert->addAction(
      UIAlertAction::actionWithTitleStyleHandler(NSLocalizedString("Cancel", ""), UIAlertActionStyleCancel, nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// A new name is inserted as a row; a known name that was not picked is reloaded to show its tick;
// a known and picked name changes nothing. Outside picking the selection is left alone.
void SVTagsViewController::addTagNamed(const std::string& name) {
  if (name.empty()) return;
  bool rowAdded = false, selectionChanged = false;
  if (!contains(tags_, name)) {
    tags_.push_back(name);
    sortTags();
    storeAddedTags({name});
    rowAdded = true;
  }
  if (picking() && !contains(*selectedTags(), name)) {
    selectedTags()->push_back(name);
    selectionChanged = true;
  }
  // Looked up after sorting, since the new name was pushed to the end: "b" added to "a" and "c"
  // lands in row 1. The selection is already updated, so the inserted cell is drawn with its tick.
  const auto row = static_cast<long>(std::find(tags_.begin(), tags_.end(), name) - tags_.begin());
  const auto path = NSIndexPath::indexPathForRowInSection(row, 0);
  if (rowAdded) {
    tableView()->insertRowsAtIndexPathsWithRowAnimation({path}, UITableViewRowAnimationAutomatic);
  } else if (selectionChanged) {
    tableView()->reloadRowsAtIndexPathsWithRowAnimation({path}, UITableViewRowAnimationAutomatic);
  }
}

void SVTagsViewController::userClickedDone() {
  // Only reports; taking the screen away is left to the delegate.
  if (auto d = tagsDelegate_.lock()) d->tagsControllerDidFinish(*this);
}

long SVTagsViewController::tableViewNumberOfRowsInSection(UITableView&, long) { return static_cast<long>(tags_.size()); }

UITableViewCellPtr SVTagsViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                        const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 16)) cell->textLabel()->setFont(*font);
  const std::string& tag = tags_.at(static_cast<size_t>(indexPath.row));
  cell->textLabel()->setText(tag);
  if (picking()) {
    cell->setAccessoryType(contains(*selectedTags(), tag) ? UITableViewCellAccessoryCheckmark
                                                          : UITableViewCellAccessoryNone);
  }
  return cell;
}

bool SVTagsViewController::tableViewShouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) {
  // A row that cannot be highlighted cannot be selected, so outside picking a tap does nothing.
  return picking();
}

bool SVTagsViewController::tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }

void SVTagsViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView,
                                                                        UITableViewCellEditingStyle style,
                                                                        const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyleDelete) return;
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= tags_.size()) return;
  // A copy, because the erase below would leave a reference on another tag or past the end.
  const std::string tag = tags_[static_cast<size_t>(indexPath.row)];
  // The tag leaves the selection as well; left there, addNewTags would bring it back when a
  // picking screen next loads with that selection.
  if (picking()) std::erase(*selectedTags(), tag);
  tags_.erase(tags_.begin() + indexPath.row);
  storeRemovedTag(tag);
  tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimationAutomatic);
}

void SVTagsViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  if (!picking()) return;
  auto cell = tableView.cellForRowAtIndexPath(indexPath);
  // The row's tag; the cell shows the same text when it is on screen.
  const std::string tag = cell ? cell->textLabel()->text() : tags_.at(static_cast<size_t>(indexPath.row));
  // A reference to the shared vector, so toggling changes what other holders of it see. The reload
  // at the end redraws the tick from it.
  auto& selected = *selectedTags();
  if (contains(selected, tag)) {
    std::erase(selected, tag);
  } else {
    selected.push_back(tag);
  }
  tableView.reloadRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimationAutomatic);
}
