// The tag vocabulary screen as the document information screen uses it (picking, adding, deleting,
// the stored list) and the passcode screen's new-password entry.
#include <gtest/gtest.h>

#include "Skanvo/settings/HXShortPasswordController.h"
#include "Skanvo/settings/SVTagsViewController.h"
#include "Skanvo/settings/tests/PasscodeFixture.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/AudioServices.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Reads the vocabulary from the stored defaults, not from the picker, so a check on it shows that
// a change was saved and not just displayed.
std::vector<std::string> storedTags() {
  std::vector<std::string> tags;
  // An absent key gives an empty list, so a store never written to and an empty one look the same
  // to the tests.
  if (auto stored = NSUserDefaults::standardUserDefaults()->arrayForKey(kSVTagsDefaultsKey))
    for (const auto& v : *stored) tags.push_back(*v.asString());
  return tags;
}

// The tests call this before show(), so that the picker opens on these names.
void storeTags(const std::vector<std::string>& tags) {
  PlistArray array;
  for (const auto& t : tags) array.emplace_back(t);
  NSUserDefaults::standardUserDefaults()->setObjectForKey(array, kSVTagsDefaultsKey);
}

class TagsScreen : public ::testing::Test {
 protected:
  // The picker in a window, as the information screen presents it.
  SVTagsViewControllerPtr show(int state, std::vector<std::string> picked) {
    // The fixture and the picker share this one vector, so whatever the picker picks or unpicks
    // can be read from selected_ directly.
    selected_ = std::make_shared<std::vector<std::string>>(std::move(picked));
    picker_ = std::make_shared<SVTagsViewController>(UITableViewStylePlain);
    // State and selection are in place before the window shows the picker, because opening it
    // already merges the picked tags into the vocabulary.
    picker_->setState(state);
    picker_->setSelectedTags(selected_);
    window_->setRootViewController(UINavigationController::initWithRootViewController(picker_));
    window_->makeKeyAndVisible();
    picker_->tableView()->layoutIfNeeded();
    MainRunLoop::drainUntilIdle(1);
    return picker_;
  }
  // Adds a tag the way a user does, through the button and the alert's text field. A failed ASSERT
  // here leaves only this helper; the calling test goes on to its own checks.
  void addTag(const std::string& name) {
    ASSERT_TRUE(picker_->addTagButton()->simulateTap());
    MainRunLoop::drainUntilIdle(1);
    // The cast gives null both when nothing is presented and when something other than an alert
    // is, so the next check covers both.
    auto alert = std::dynamic_pointer_cast<UIAlertController>(picker_->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Add Tag");
    alert->textFields().front()->setText(name);
    ASSERT_TRUE(alert->pressActionWithTitle("OK"));
    MainRunLoop::drainUntilIdle(1);
  }
  // Lays the table out first so that the cell shows the latest change. A row without a cell counts
  // as unchecked.
  bool checked(long row) {
    picker_->tableView()->layoutIfNeeded();
    auto cell = picker_->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
    return cell && cell->accessoryType() == UITableViewCellAccessoryCheckmark;
  }

  // Declared first, so it is built before the window and the picker and destroyed after them.
  TempHome home_;
  std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>();
  SVTagsViewControllerPtr picker_;
  std::shared_ptr<std::vector<std::string>> selected_;
};

TEST_F(TagsScreen, AddingToAnEmptyVocabularyStoresJustThatName) {
  show(SVTagsStateManage, {});
  EXPECT_TRUE(picker_->tags().empty());
  addTag("Receipts");
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"Receipts"}));
  EXPECT_TRUE(selected_->empty()) << "managing the list picks nothing";
}

// "beta" must land between "Alpha" and "Gamma", where a plain byte comparison would put it last,
// since lowercase letters follow uppercase ones in ASCII.
TEST_F(TagsScreen, NewNamesAreSortedIgnoringCaseAndKeptExact) {
  storeTags({"Alpha", "Gamma"});
  show(SVTagsStatePickWithDone, {});
  addTag("beta");
  EXPECT_EQ(picker_->tags(), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ(picker_->tableView()->numberOfRowsInSection(0), 3);
  EXPECT_TRUE(checked(1)) << "the new row at index 1 is picked";
  // Differs from "beta" only in case and is still a tag of its own: sorting ignores case, but
  // telling names apart does not.
  addTag("Beta");
  addTag("   ");
  addTag("");
  // The three spaces are kept untrimmed and sort first, while the empty name adds nothing: two
  // stored names plus four attempts give five entries.
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"   ", "Alpha", "beta", "Beta", "Gamma"}));
  // The selection keeps the order of picking and is not sorted like the vocabulary.
  EXPECT_EQ(*selected_, (std::vector<std::string>{"beta", "Beta", "   "}));
}

// Adding a name that is already listed makes no second row; it acts as a tap that picks the
// existing one, here row 1.
TEST_F(TagsScreen, AddingAKnownTagPicksItsRow) {
  storeTags({"Home", "Work"});
  show(SVTagsStatePickWithDone, {});
  addTag("Work");
  EXPECT_EQ(picker_->tags().size(), 2u);
  EXPECT_TRUE(checked(1));
  EXPECT_EQ(*selected_, (std::vector<std::string>{"Work"}));
}

// The merge happens on opening, before any tap. "Taxes" sorts ahead of "Work", so the two picked
// tags are rows 0 and 1.
TEST_F(TagsScreen, ADocumentTagMissingFromTheVocabularyJoinsItWhenThePickerOpens) {
  storeTags({"Work"});
  show(SVTagsStatePickWithDone, {"Taxes", "Work"});
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"Taxes", "Work"}));
  EXPECT_TRUE(checked(0));
  EXPECT_TRUE(checked(1));
}

TEST_F(TagsScreen, TappingTogglesAndDeletingAPickedTagUnpicksIt) {
  storeTags({"Home", "Taxes", "Work"});
  show(SVTagsStatePickWithDone, {"Work"});
  // Copies the selection at the moment the picker finishes, so it stays empty until Done is
  // tapped.
  struct Delegate : SVTagsViewControllerDelegate {
    std::vector<std::string> reported;
    void tagsControllerDidFinish(SVTagsViewController& c) override { reported = *c.selectedTags(); }
  };
  auto delegate = std::make_shared<Delegate>();
  picker_->setTagsDelegate(delegate);
  // Row 0 is "Home" and is picked once; row 1 is "Taxes" and is tapped twice, so it ends unpicked.
  // "Home" is appended after the "Work" that was there from the start.
  picker_->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
  picker_->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
  picker_->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
  EXPECT_EQ(*selected_, (std::vector<std::string>{"Work", "Home"}));
  // Row 2 is "Work", which is both stored and picked, so the deletion has to take it out of both
  // lists.
  ASSERT_TRUE(picker_->tableView()->simulateCommitEditingStyleForRowAtIndexPath(
      UITableViewCellEditingStyleDelete, NSIndexPath::indexPathForRowInSection(2, 0)));
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"Home", "Taxes"}));
  ASSERT_TRUE(picker_->done()->simulateTap());
  EXPECT_EQ(delegate->reported, (std::vector<std::string>{"Home"}));
}

TEST_F(TagsScreen, TagsAnotherRunChangedWhileTheScreenWasOpenStay) {
  storeTags({"Home", "Work"});
  show(SVTagsStateManage, {});
  // Another run of the program, sharing the app home, adds one tag and deletes another.
  NSUserDefaults otherRun(NSUserDefaults::standardUserDefaults()->filePath());
  // The screen opened with Home and Work; the store now holds Home and Taxes. Writing back the
  // list the screen opened with would revive "Work" and lose "Taxes".
  otherRun.setObjectForKey(PlistArray{"Home", "Taxes"}, kSVTagsDefaultsKey);

  addTag("Receipts");
  ASSERT_TRUE(picker_->tableView()->simulateCommitEditingStyleForRowAtIndexPath(
      UITableViewCellEditingStyleDelete, NSIndexPath::indexPathForRowInSection(0, 0)));  // "Home"
  // Each change has to be applied to what is stored at that moment: adding gives Home, Receipts,
  // Taxes, and deleting "Home" leaves these two.
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"Receipts", "Taxes"}));
}

TEST_F(TagsScreen, ManagingTheListPicksNothingButDeletes) {
  storeTags({"Home", "Work"});
  show(SVTagsStateManage, {});
  // In this state the row refuses the tap, which is why the selection below stays empty.
  EXPECT_FALSE(picker_->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
  EXPECT_TRUE(selected_->empty());
  EXPECT_EQ(picker_->navigationItem().rightBarButtonItem(), picker_->addTagButton());
  ASSERT_TRUE(picker_->tableView()->simulateCommitEditingStyleForRowAtIndexPath(
      UITableViewCellEditingStyleDelete, NSIndexPath::indexPathForRowInSection(0, 0)));
  EXPECT_EQ(storedTags(), (std::vector<std::string>{"Work"}));
}

TEST_F(TagsScreen, EachStateHasItsButtonsAndRows) {
  storeTags({"Home", "Work"});
  struct Case {
    int state;
    bool done;       // Done on the right, Add on the left
    bool picks;      // rows highlight, carry check marks and toggle
  } cases[] = {{SVTagsStateManage, false, false}, {SVTagsStatePick, false, true}, {SVTagsStatePickWithDone, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Every pass gets a new picker and a new selection of just "Work", so a tap in one case does
    // not carry over to the next. The stored tags stay the same, as toggling does not change them.
    show(c.state, {"Work"});
    auto& item = picker_->navigationItem();
    EXPECT_EQ(item.rightBarButtonItem(), c.done ? picker_->done() : picker_->addTagButton());
    EXPECT_EQ(item.leftBarButtonItem(), c.done ? picker_->addTagButton() : nullptr);
    const auto home = NSIndexPath::indexPathForRowInSection(0, 0);
    EXPECT_EQ(picker_->tableViewShouldHighlightRowAtIndexPath(*picker_->tableView(), home), c.picks);
    // "Work" is row 1 and is selected in all three cases, yet the managing state must not show a
    // check mark for it.
    EXPECT_EQ(checked(1), c.picks);
    // The simulated tap returns an empty result when the row cannot be selected.
    EXPECT_EQ(picker_->tableView()->simulateTapRowAtIndexPath(home).has_value(), c.picks);
    EXPECT_EQ(*selected_, c.picks ? (std::vector<std::string>{"Work", "Home"}) : (std::vector<std::string>{"Work"}));
  }
}

// ---- the passcode screen taking a new password ------------------------------------------------

struct PasscodeDelegate : HXShortPasswordControllerDelegate {
  // Keeps every reported password in order, so a test can tell one report from two.
  std::vector<std::string> entered;
  int verified = 0;
  void passwordControllerDidEnterNewPassword(HXShortPasswordController&, const std::string& p) override {
    entered.push_back(p);
  }
  void passwordControllerDidVerify(HXShortPasswordController&) override { ++verified; }
};

TEST(PasscodeScreen, ANewPasswordIsTakenWhenBothEntriesAgree) {
  TempHome home;
  // The record of played sounds is not owned by this test, so it is emptied first; otherwise
  // sounds from earlier tests could fail the check below.
  AudioServicesClearPlayedSystemSounds();
  auto screen = std::make_shared<HXShortPasswordController>();
  auto delegate = std::make_shared<PasscodeDelegate>();
  screen->setDelegate(delegate);
  screen->setState(HXShortPasswordStateEnterNew);
  screen->setStyle(HXShortPasswordStyleText);
  PresentingWindow shown;
  shown.present(screen);
  EXPECT_EQ(screen->promptLabel()->text(), "Enter a password");

  // The first entry is accepted but only remembered: the prompt asks for it again and the delegate
  // hears nothing yet.
  EXPECT_TRUE(screen->enterPassword("first"));
  EXPECT_EQ(screen->promptLabel()->text(), "Re-enter your password");
  // A wrong confirmation goes back to the very start, not to another try at confirming "first".
  EXPECT_FALSE(screen->enterPassword("frist"));
  EXPECT_EQ(screen->state(), HXShortPasswordStateEnterNew);
  EXPECT_EQ(screen->promptLabel()->text(), "Enter a password");
  EXPECT_EQ(screen->noteLabel()->text(), "Passwords did not match. Try again.");
  EXPECT_TRUE(AudioServicesPlayedSystemSounds().empty()) << "a mismatch of the confirmation does not vibrate";
  EXPECT_TRUE(delegate->entered.empty());

  // Counts as a fresh first entry and is not compared with "first"; the second call confirms it.
  EXPECT_TRUE(screen->enterPassword("second"));
  EXPECT_TRUE(screen->enterPassword("second"));
  // The password was typed twice but is reported once, and the abandoned "first" not at all.
  EXPECT_EQ(delegate->entered, (std::vector<std::string>{"second"}));
  EXPECT_EQ(screen->state(), HXShortPasswordStateConfirm);
  EXPECT_EQ(screen->gPassword(), std::nullopt) << "the kept first entry is cleared";
  // Choosing a new password does not count as verifying an existing one.
  EXPECT_EQ(delegate->verified, 0);
}

}  // namespace
