// Skanvo/settings/SVTagsViewController.h — the app's one vocabulary of tag names (the user default
// "Tags") in a table, and the screen on which a document's tags are picked from it.
//
// States: 0 manage the vocabulary only (add, swipe to delete); 1 pick tags; 2 pick tags with a
// Done button that tells the delegate. Every change of the vocabulary is stored at once and has
// no undo; the picked tags change the caller's own array in place and only Done reports them.
// Tag names are exact strings (case and blanks count); the vocabulary is kept sorted ignoring
// case after every addition. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"

class SVTagsViewController;
using SVTagsViewControllerPtr = std::shared_ptr<SVTagsViewController>;

// The user default holding the vocabulary, an array of strings.
inline constexpr const char* kSVTagsDefaultsKey = "Tags";

enum : int {
  SVTagsStateManage = 0,
  SVTagsStatePick = 1,
  SVTagsStatePickWithDone = 2,
};

class SVTagsViewControllerDelegate {
 public:
  virtual ~SVTagsViewControllerDelegate() = default;
  // Done was tapped; read the picked tags from `controller.selectedTags()`.
  virtual void tagsControllerDidFinish(SVTagsViewController& controller) { (void)controller; }
};

class SVTagsViewController : public UITableViewController {
 public:
  // Reads the vocabulary (unsorted, as stored; empty without a stored value); title "Tags".
  explicit SVTagsViewController(UITableViewStyle style = UITableViewStylePlain);

  // Set the state and the selection before the view loads.
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  // The caller's list, changed in place while the user taps.
  std::shared_ptr<std::vector<std::string>> selectedTags();
  void setSelectedTags(std::shared_ptr<std::vector<std::string>> tags) { selectedTags_ = std::move(tags); }
  std::weak_ptr<SVTagsViewControllerDelegate> tagsDelegate() const { return tagsDelegate_; }
  void setTagsDelegate(std::weak_ptr<SVTagsViewControllerDelegate> d) { tagsDelegate_ = std::move(d); }
  // The vocabulary, in display order.
  const std::vector<std::string>& tags() const { return tags_; }
  void setTags(std::vector<std::string> tags) { tags_ = std::move(tags); }

  // Apply one change to the vocabulary stored under "Tags" as it is in the file now, under the
  // defaults' lock: other runs may add or remove tags meanwhile, and storing this screen's whole
  // list would undo theirs. An added tag joins the stored list (which is kept sorted as tags_ is);
  // a removed one leaves it.
  void storeAddedTags(const std::vector<std::string>& added);
  void storeRemovedTag(const std::string& removed);
  // Adds the picked tags that the vocabulary lacks (then sorts and stores it).
  void addNewTags();

  UIBarButtonItemPtr addTagButton();
  UIBarButtonItemPtr done();
  // Add: an "Add Tag" alert with one text field, OK and Cancel. OK with a name adds it to the
  // vocabulary when new and, when picking, to the picked tags; an empty field does nothing.
  void userClickedAddTag();
  // Done: tells the delegate.
  void userClickedDone();

  void viewDidLoad() override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView, UITableViewCellEditingStyle style,
                                                    const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  bool picking() const { return state_ == SVTagsStatePick || state_ == SVTagsStatePickWithDone; }
  void sortTags();
  // The OK of the "Add Tag" alert with the typed text.
  void addTagNamed(const std::string& name);

  int state_ = SVTagsStateManage;
  std::vector<std::string> tags_;
  std::shared_ptr<std::vector<std::string>> selectedTags_;
  std::weak_ptr<SVTagsViewControllerDelegate> tagsDelegate_;
  UIBarButtonItemPtr addTagButton_, done_;
};
