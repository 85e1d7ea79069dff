// The folder picker and its data sources, driven as a user taps them, against the scripted
// cloud service; and the account settings screen that opens the picker and keeps its choice.
#include <gtest/gtest.h>

#include "HXCloud/core/FoldersDataSourceDelegate.h"
#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudFoldersViewController.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "HXCommon/HXCommonHelper.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Folder = HXCloudScriptedService::Folder;

std::vector<std::string> names(const std::vector<HXCloudFilePtr>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f->name());
  return out;
}

// The id lets a test tell apart folders whose names differ only in case, and is what the scripted
// service lists by.
HXCloudFilePtr folder(const std::string& name, const std::string& id) {
  auto f = HXCloudFile::make(name, true, false);
  f->setId(id);
  return f;
}

// What a bar item reads: the title of its button, or its own.
std::string barTitle(const UIBarButtonItemPtr& item) {
  // A null item reads as an empty title, so a missing button shows up as a failed comparison and
  // not as a crash.
  if (!item) return "";
  if (auto button = std::dynamic_pointer_cast<UIButton>(item->customView())) return button->currentTitle().value_or("");
  return item->title().value_or("");
}

// The queue is drained first, so an alert that is presented from a queued block is already on top.
// Null when the topmost screen is something other than an alert.
std::shared_ptr<UIAlertController> shownAlert() {
  MainRunLoop::drainUntilIdle(1);
  return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
}

// A failed ASSERT here leaves this helper, not the test that called it. The drain lets the work
// behind the action finish before the caller looks at the screen.
void press(const std::shared_ptr<UIAlertController>& alert, size_t index) {
  ASSERT_TRUE(alert->pressActionAtIndex(index));
  MainRunLoop::drainUntilIdle(1);
}

// Stands in for the screen that opened the picker. It only records: nothing is popped, so the
// picker stays on screen after a choice or a cancel and a test can go on using it.
struct Recorder : HXCloudFoldersDelegate {
  std::optional<PlistDictionary> chosen;
  int cancels = 0;
  // Null before a cancel and also after a cancel without an error, so read it together with the
  // count.
  HXCloudErrorPtr cancelError;
  void didSelectUploadFolder(const PlistDictionary& info, const HXCloudAccountPtr&) override { chosen = info; }
  void didCancelFolderSelection(const HXCloudErrorPtr& error) override {
    cancels++;
    cancelError = error;
  }
};

// A picker on screen in a navigation controller, over a plain root screen.
struct PickerOnScreen {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<HXCloudFoldersViewController> picker = std::make_shared<HXCloudFoldersViewController>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  // The session, delegate and upload flag are set before the push, so the picker has them when its
  // view loads. The constructor returns after the first listing has settled; a test that wants
  // that listing to fail must script the answer before it builds this.
  explicit PickerOnScreen(HXCloudAccountPtr account, bool isUpload = false) {
    navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    picker->setCloudSession(HXCloudSessionFactory::initCloudSession(account));
    picker->setFoldersDelegate(recorder);
    picker->setIsUpload(isUpload);
    navigation->pushViewControllerAnimated(picker, false);
    picker->loadViewIfNeeded();
    settle();
  }
  // Runs before the members are destroyed, so the screens leave the window while they are still
  // alive.
  ~PickerOnScreen() { window->setRootViewController(nullptr); }

  // Until the picker's overlay is gone and the main queue is idle.
  void settle() {
    // An expectation, not an assertion: a spinner that stays past the limit fails the test but the
    // following steps still run. The drain afterwards picks up blocks queued as the overlay went
    // away.
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return !picker->isShowingSpinner(); }, 10));
    MainRunLoop::drainUntilIdle(1);
  }
  // Read from the data source and not from table cells, so the order is that of the listing the
  // picker holds.
  std::vector<std::string> rows() const { return names(picker->foldersDataSourceDelegate()->currentFolderInfo().contents); }
  // The row counts in the sorted listing, not in the order in which the service was given its
  // folders.
  void tapRow(long row) {
    picker->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
    settle();
  }
  std::string title() const { return picker->title().value_or(""); }
  std::string backTitle() { return barTitle(picker->navigationItem().leftBarButtonItem()); }
  std::shared_ptr<UIAlertController> alert() const { return shownAlert(); }
  // Goes through the naming alert as a user would: open it, fill its text field, press its first
  // action. A second alert, for a bad name or a refused folder, is left on screen for the caller
  // to read and dismiss.
  void addFolder(const std::string& name) {
    picker->newCollection();
    auto shown = alert();
    ASSERT_NE(shown, nullptr);
    shown->textFields().front()->setText(name);
    press(shown, 0);
    settle();
  }
};

}  // namespace

// Checks the order without a screen or session. "Alpha" (id 2) is handed in before "alpha" (id 1);
// both lower to the same name, so the sort has to be stable to keep them that way. "Éclair" ends
// up after "Gamma", so accented letters are not folded to their plain ones.
TEST(FoldersDataSource, SortsByLoweredNameKeepingTheServiceOrderForEqualNames) {
  FoldersDataSourceDelegate source(nullptr);
  auto first = folder("alpha", "1"), second = folder("Alpha", "2");
  source.navigateToFoldersInFolder({folder("beta", "3"), second, first, folder("Gamma", "4"), folder("Éclair", "5")},
                                   folder("X", "x"));
  auto contents = source.currentFolderInfo().contents;
  EXPECT_EQ(names(contents), (std::vector<std::string>{"Alpha", "alpha", "beta", "Gamma", "Éclair"}));
  // Compares pointers: the listing holds the record that was handed in, not a copy of it.
  EXPECT_EQ(contents[0], second);
  // A folder added later goes in by the same rule, between "beta" and "Gamma", and leaves the
  // equal pair in its order.
  source.didAddChildFolder(folder("Delta", "6"));
  EXPECT_EQ(names(source.currentFolderInfo().contents),
            (std::vector<std::string>{"Alpha", "alpha", "beta", "Delta", "Gamma", "Éclair"}));
}

// Goes down two levels, confirms, then comes all the way back up. Going down costs one listing per
// level, three with the root; going back reuses what was loaded, so the count has to stay at
// three.
TEST(FolderPicker, WalksBackWithoutNewListingsAndConfirmsTheFolderShownWithItsPath) {
  TempHome home;
  HXCloudScriptedService service;
  service.setFolders("root", {{"Scans", "s"}, {"archive", "a"}});
  service.setFolders("s", {{"Receipts", "r"}});
  auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::box);
  PickerOnScreen screen(account);

  EXPECT_EQ(screen.title(), "Box");
  EXPECT_EQ(screen.backTitle(), "Box");  // at the top the back button reads the root's own name
  // Scripted as Scans, archive. A plain byte comparison would keep "Scans" first, as capitals sort
  // before small letters; lowering the names puts "archive" on row 0 and Scans on row 1, the row
  // tapped next.
  EXPECT_EQ(screen.rows(), (std::vector<std::string>{"archive", "Scans"}));
  EXPECT_EQ(barTitle(screen.picker->toolBarButton()), HXCloudString::SELECT_DEFAULT_FOLDER());
  EXPECT_FALSE(screen.navigation->isToolbarHidden());
  screen.tapRow(1);
  EXPECT_EQ(screen.title(), "Scans");
  EXPECT_EQ(screen.backTitle(), "Box");
  // Nothing is scripted under Receipts, yet its empty listing is still requested and is the third
  // call.
  screen.tapRow(0);
  EXPECT_EQ(screen.title(), "Receipts");
  EXPECT_EQ(screen.backTitle(), "Scans");
  EXPECT_EQ(service.callsOf("loadFolders").size(), 3u);

  screen.picker->didTapFoldersToolbar();
  ASSERT_TRUE(screen.recorder->chosen);
  // The path joins the names of the levels walked and leaves out the root's own name: Box, Scans,
  // Receipts gives "/Scans/Receipts".
  EXPECT_EQ(*screen.recorder->chosen, (PlistDictionary{{kHXUploadFolderId, std::string("r")},
                                                       {kHXUploadFolderName, std::string("Receipts")},
                                                       {kHXUploadFolderPath, std::string("/Scans/Receipts")}}));
  EXPECT_TRUE(screen.navigation->isToolbarHidden());

  screen.picker->didTapBackButton();
  EXPECT_EQ(screen.title(), "Scans");
  screen.picker->didTapBackButton();
  EXPECT_EQ(screen.title(), "Box");
  EXPECT_EQ(screen.rows(), (std::vector<std::string>{"archive", "Scans"}));
  // Still three: both steps back were served from the listings already held.
  EXPECT_EQ(service.callsOf("loadFolders").size(), 3u);
  EXPECT_EQ(screen.recorder->cancels, 0);
  // There is no level above the root, so this tap ends the selection. The delegate is told of a
  // cancel with a null error, which sets it apart from a failed listing.
  screen.picker->didTapBackButton();
  EXPECT_EQ(screen.recorder->cancels, 1);
  EXPECT_EQ(screen.recorder->cancelError, nullptr);

  // Cleared so that the assertion below can't pass on the earlier choice of Receipts.
  screen.recorder->chosen.reset();
  screen.picker->didTapFoldersToolbar();  // the root of Box has an id: it can be chosen
  ASSERT_TRUE(screen.recorder->chosen);
  // At the root no level has been walked, so the path is empty.
  EXPECT_EQ(screen.recorder->chosen->at(kHXUploadFolderPath), PlistValue(std::string()));
}

// The same toolbar action that confirms the root of Box does nothing here: the delegate hears of
// no choice. The upload flag passed to the screen changes the button's title.
TEST(FolderPicker, DropboxRootCannotBeConfirmedAndTheUploadButtonReadsUpload) {
  TempHome home;
  HXCloudScriptedService service;
  PickerOnScreen screen(std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::dropbox), true);
  EXPECT_EQ(barTitle(screen.picker->toolBarButton()), HXCloudString::UPLOAD());
  screen.picker->didTapFoldersToolbar();
  EXPECT_FALSE(screen.recorder->chosen);
}

// Follows a new folder through its three outcomes: a name refused before any call, a folder
// created and sorted in, and a refusal by the service.
TEST(FolderPicker, NewFolderIsCheckedThenJoinsTheListingInItsPlace) {
  TempHome home;
  HXCloudScriptedService service;
  service.setFolders("root", {{"alpha", "a"}, {"gamma", "g"}});
  PickerOnScreen screen(std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::googleDrive));
  EXPECT_EQ(screen.picker->newCollectionButton()->titleForState(UIControlStateNormal), HXCloudString::NEW_FOLDER());

  // An empty name and one with a slash. Each leaves an alert that must be dismissed before the
  // next round, or it would cover the next naming alert.
  for (const char* bad : {"", "a/b"}) {
    screen.addFolder(bad);
    auto shown = screen.alert();
    ASSERT_NE(shown, nullptr) << bad;
    EXPECT_EQ(shown->title(), HXCloudString::CREATE_FOLDER_ALERT());
    press(shown, 0);
  }
  // Both names were turned down locally, without a call to the service.
  EXPECT_TRUE(service.callsOf("upload").empty());

  screen.addFolder("Beta");
  auto uploads = service.callsOf("upload");
  // A folder is created through the service's upload call, under the folder shown and without
  // overwriting.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].parentId, "root");
  EXPECT_FALSE(uploads[0].overwriteExistingFile);
  // "Beta" lowers to "beta" and lands between alpha and gamma, with no fresh listing needed to see
  // it.
  EXPECT_EQ(screen.rows(), (std::vector<std::string>{"alpha", "Beta", "gamma"}));

  HXCloudScriptedService::Answer refused;
  refused.outcome = HXCloudScriptedService::Outcome::fail;
  refused.error = HXCloudError::ErrorCode::storageQuotaReached;
  // Scripted only now, so the root listing and the creation of Beta above could succeed.
  service.setDefaultAnswer(refused);
  screen.addFolder("Delta");
  auto shown = screen.alert();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->title(), HXCloudString::CREATE_FOLDER_ALERT());
  EXPECT_EQ(shown->message(), HXCloudString::STORAGE_QUOTA_REACHED());
  // The refused Delta must not appear: a folder joins the listing only once the service has
  // accepted it.
  EXPECT_EQ(screen.rows(), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
}

// Two steps that must stay in order: the alert shows first, with the delegate not yet told, and
// dismissing it reports the cancel with the original error.
TEST(FolderPicker, AFailedListingIsShownThenReportedWithItsError) {
  // Pairs an error code with the text shown for it. Two codes can share a text, as the monthly
  // quota reads like the storage quota, so the code is checked on the delegate as well.
  struct Case {
    HXCloudError::ErrorCode code;
    std::string message;
  } cases[] = {{HXCloudError::ErrorCode::monthlyQuotaReached, HXCloudString::STORAGE_QUOTA_REACHED()},
               {HXCloudError::ErrorCode::fileConflict, HXCloudString::GENERIC_ERROR()},
               {HXCloudError::ErrorCode::authentication, HXCloudString::AUTHENTICATION_ERROR()},
               {HXCloudError::ErrorCode::connection, HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR()}};
  for (const auto& c : cases) {
    TempHome home;
    HXCloudScriptedService service;
    HXCloudScriptedService::Answer failing;
    failing.outcome = HXCloudScriptedService::Outcome::fail;
    failing.error = c.code;
    // Has to come before the screen is built, since its constructor already runs the first
    // listing.
    service.setDefaultAnswer(failing);
    PickerOnScreen screen(std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::oneDrive));
    auto shown = screen.alert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), HXCloudString::LOAD_FOLDERS_ERROR());
    EXPECT_EQ(shown->message(), c.message);
    EXPECT_EQ(screen.recorder->cancels, 0);
    press(shown, 0);
    EXPECT_EQ(screen.recorder->cancels, 1);
    ASSERT_NE(screen.recorder->cancelError, nullptr);
    // The delegate gets the precise code even where the alert used the generic text, as for
    // fileConflict.
    EXPECT_EQ(screen.recorder->cancelError->errorCode(), c.code);
  }
}

// Loaded without a session, the table has no rows, and a section index out of range also answers
// 0.
TEST(FolderPicker, WithoutASessionShowsNothingAndListsNothing) {
  TempHome home;
  auto picker = std::make_shared<HXCloudFoldersViewController>();
  picker->loadViewIfNeeded();
  auto& table = *picker->tableView();
  EXPECT_EQ(picker->foldersDataSourceDelegate()->tableViewNumberOfRowsInSection(table, 0), 0);
  EXPECT_EQ(picker->foldersDataSourceDelegate()->tableViewNumberOfRowsInSection(table, 5), 0);
  // There is no result to compare: these pass if the three actions return without a session to
  // work on.
  picker->didTapFoldersToolbar();
  picker->didTapBackButton();
  picker->newCollection();
}

// Notebooks and sections behave differently: a tap on a notebook walks into it, a tap on a section
// toggles a tick. At most one section is ticked, and the toolbar button is enabled exactly while
// one is.
TEST(FolderPicker, OneNoteTicksOneSectionAndTheTickFollowsItsFolder) {
  TempHome home;
  HXCloudScriptedService service;
  // The third value marks an entry as a notebook; the sections below are given without it.
  service.setFolders("", {{"Work", "nb1", true}, {"Home", "nb2", true}});
  service.setFolders("nb1", {{"Meetings", "s1"}, {"Travel", "s2"}});
  auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::oneNote);
  PickerOnScreen screen(account);
  // The cast checks which data source the picker chose for this service and gives access to the
  // tick.
  auto source = std::dynamic_pointer_cast<OneNoteDataSourceDelegate>(screen.picker->foldersDataSourceDelegate());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->tableViewTitleForHeaderInSection(*screen.picker->tableView(), 0), HXCloudString::NOTEBOOKS());
  EXPECT_EQ(source->collectionName(), HXCloudString::NEW_NOTEBOOK());

  // Sorted, the notebooks read Home, Work, so row 1 is Work although it was scripted first.
  screen.tapRow(1);  // Work: walks into the notebook
  EXPECT_EQ(screen.title(), "Work");
  EXPECT_EQ(source->collectionName(), HXCloudString::NEW_SECTION());
  EXPECT_FALSE(screen.picker->toolBarButton()->isEnabled());
  // Called directly, past the disabled button: the action itself also has to refuse when nothing
  // is ticked.
  screen.picker->didTapFoldersToolbar();
  EXPECT_FALSE(screen.recorder->chosen);

  screen.tapRow(1);  // Travel: ticked
  EXPECT_TRUE(screen.picker->toolBarButton()->isEnabled());
  EXPECT_EQ(source->selectedIndexPath()->row, 1);
  screen.tapRow(1);  // again: unticked
  EXPECT_FALSE(source->selectedIndexPath());
  EXPECT_FALSE(screen.picker->toolBarButton()->isEnabled());
  screen.tapRow(0);
  screen.tapRow(1);  // the tick moves to Travel
  EXPECT_EQ(source->selectedIndexPath()->row, 1);

  // A section added above the ticked one: the tick stays on Travel, now one row lower.
  screen.addFolder("Agenda");
  EXPECT_EQ(screen.rows(), (std::vector<std::string>{"Agenda", "Meetings", "Travel"}));
  EXPECT_EQ(source->selectedIndexPath()->row, 2);
  screen.picker->didTapFoldersToolbar();
  ASSERT_TRUE(screen.recorder->chosen);
  // What is chosen is the ticked section, not the notebook shown, and the path ends with it.
  EXPECT_EQ(screen.recorder->chosen->at(kHXUploadFolderName), PlistValue(std::string("Travel")));
  EXPECT_EQ(screen.recorder->chosen->at(kHXUploadFolderPath), PlistValue(std::string("/Work/Travel")));

  screen.picker->didTapBackButton();  // back to the notebooks: no tick
  EXPECT_FALSE(source->selectedIndexPath());
  EXPECT_FALSE(screen.picker->toolBarButton()->isEnabled());
}

// The upload folder saved on the account is found again by the picker: when the listing that
// contains it arrives, its row is ticked and the choice can be confirmed without a tap.
TEST(FolderPicker, TheAccountsFolderIsTickedWhenItsLevelIsListed) {
  TempHome home;
  HXCloudScriptedService service;
  service.setFolders("", {{"Personal", "n1"}, {"Receipts", "n2"}});
  struct Case {
    HXCloudService service;
    PlistDictionary info;
    // Rows to tap before the level with the saved folder is shown. Empty here, because Receipts is
    // in the first listing.
    std::vector<long> walk;
    std::string path;
  } cases[] = {
      {HXCloudService::evernote, {{kHXUploadFolderId, std::string("n2")}, {kHXUploadFolderName, std::string("Receipts")},
                                  {kHXUploadFolderPath, std::string("/Receipts")}}, {}, "/Receipts"},
  };
  for (const auto& c : cases) {
    auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", c.service);
    // Set before the screen exists, as the first listing is where the tick is placed.
    account->setUploadFolderInfo(c.info);
    PickerOnScreen screen(account);
    for (long row : c.walk) screen.tapRow(row);
    EXPECT_TRUE(screen.picker->toolBarButton()->isEnabled());
    screen.picker->didTapFoldersToolbar();
    ASSERT_TRUE(screen.recorder->chosen);
    EXPECT_EQ(screen.recorder->chosen->at(kHXUploadFolderPath), PlistValue(c.path));
    // Evernote never walks deeper: a tap only moves the tick.
    screen.tapRow(0);
    // One listing in total. The service is shared by the whole loop, so this number fits a table
    // of one case; a further case would add its own listings to the count.
    EXPECT_EQ(service.callsOf("loadFolders").size(), 1u);
  }
}

namespace {

// The linked-accounts screen with the settings screen of `account` pushed over it.
struct SettingsOnScreen {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  std::shared_ptr<HXCloudAccountsViewController> accounts = std::make_shared<HXCloudAccountsViewController>();
  std::shared_ptr<UINavigationController> navigation = std::make_shared<UINavigationController>(accounts);
  std::shared_ptr<HXCloudAccountInfoViewController> settings;

  // Opens the settings the way a user would, by selecting the account's row. The account is saved
  // before the selection, and in a fresh home it is the sole one, hence row 0. Build a TempHome
  // first, or the account goes into whatever settings are current.
  explicit SettingsOnScreen(const HXCloudAccountPtr& account) {
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    accounts->loadViewIfNeeded();
    HXCloudUserDefaults::saveCloudAccount(*account);
    accounts->tableViewDidSelectRowAtIndexPath(*accounts->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    settings = std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(navigation->topViewController());
    EXPECT_NE(settings, nullptr);
    settings->loadViewIfNeeded();
  }
  ~SettingsOnScreen() { window->setRootViewController(nullptr); }

  // Taps the default upload folder row and waits for the first listing. If no picker opened it
  // reports the failure and returns null, after waiting out the limit, so callers must check the
  // result.
  std::shared_ptr<HXCloudFoldersViewController> openPicker() {
    settings->tableView()->simulateTapRowAtIndexPath(
        NSIndexPath::indexPathForRowInSection(HXCloudAccountInfoViewController::DEFAULT_UPLOAD_FOLDER_ROW, 1));
    auto picker = std::dynamic_pointer_cast<HXCloudFoldersViewController>(navigation->topViewController());
    EXPECT_NE(picker, nullptr);
    if (picker) picker->loadViewIfNeeded();
    // The result is ignored on purpose of use: callers judge the state themselves, and a failing
    // listing is a valid outcome for some of them.
    MainRunLoop::runUntil([&] { return picker && !picker->isShowingSpinner(); }, 10);
    MainRunLoop::drainUntilIdle(1);
    return picker;
  }
};

}  // namespace

// Chooses twice on the same account, first the root of Box and then Scans, to compare a first
// choice with a change of folder. Each choice must save the folder, post a notification and upload
// the settings file.
TEST(AccountSettingsFolder, ChoosingAFolderSavesItPostsItAndWritesTheSettingsFile) {
  TempHome home;
  HXCloudScriptedService service;
  service.setFolders("root", {{"Scans", "s"}});
  auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::box);
  account->setShouldAutoUpload(true);
  // An earlier missing-folder error; choosing a folder has to clear it, as checked on the saved
  // account below.
  account->setError(HXCloudError::make(HXCloudError::ErrorCode::missingFolder));
  SettingsOnScreen screen(account);
  std::vector<PlistDictionary> posted;
  NotificationObservation observer(NSNotificationCenter::defaultCenter(), HXCloudSelectedUploadFolderNotification, nullptr,
                                   [&](const NSNotification& n) { posted.push_back(n.userInfo); });

  for (int round = 0; round < 2; ++round) {
    auto picker = screen.openPicker();
    ASSERT_NE(picker, nullptr);
    // Only the second round walks into Scans; the first confirms the root as it stands.
    if (round == 1) picker->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
    // The tap starts another listing, so the confirmation must wait until Scans is the folder
    // shown.
    MainRunLoop::runUntil([&] { return !picker->isShowingSpinner(); }, 10);
    MainRunLoop::drainUntilIdle(1);
    picker->didTapFoldersToolbar();
    // Choosing closes the picker and brings back the very same settings screen, which the next
    // round needs.
    EXPECT_EQ(screen.navigation->topViewController(), screen.settings);
  }
  auto saved = HXCloudUserDefaults::loadAllAccounts(false);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->uploadFolderInfo()->at(kHXUploadFolderPath), PlistValue(std::string("/Scans")));
  EXPECT_EQ(saved[0]->error(), nullptr);
  // The settings screen puts the service's name in front of the saved path "/Scans".
  EXPECT_EQ(screen.settings->getUploadFolderPath(), "/Box/Scans");

  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].at("moveFiles"), PlistValue(false));
  // The first choice has no folder to move files from, so the key is absent instead of empty.
  EXPECT_EQ(posted[0].count("fromFolder"), 0u);
  EXPECT_EQ(posted[1].at("moveFiles"), PlistValue(true));
  // Both folders travel as dictionaries in the saved form, so the same helper restores them: from
  // the root chosen in round 0 to Scans.
  EXPECT_EQ(initUploadFolderFromDictionary(*posted[1].at("fromFolder").asDictionary())->id(), "root");
  EXPECT_EQ(initUploadFolderFromDictionary(*posted[1].at("toFolder").asDictionary())->id(), "s");

  ASSERT_TRUE(service.waitForCalls(5, 10));  // 3 listings, 2 settings files
  std::vector<HXCloudScriptedService::Call> files;
  // Creating a folder also arrives as an upload call, so the settings files are picked out by
  // name.
  for (const auto& call : service.callsOf("upload"))
    if (call.fileName == kHXCloudSettingsFileName) files.push_back(call);
  ASSERT_EQ(files.size(), 2u);
  // The second file replaces the first, and neither choice of folder moves it: it is sent without
  // a parent id.
  EXPECT_TRUE(files[1].overwriteExistingFile);
  EXPECT_EQ(files[1].parentId, std::nullopt);
}

// The settings file is a follow-up to the choice, not a condition for it: when its upload fails
// the user is told, but the folder stays saved.
TEST(AccountSettingsFolder, ARefusedSettingsFileIsReportedAndTheFolderStaysChosen) {
  TempHome home;
  HXCloudScriptedService service;
  auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::box);
  account->setShouldAutoUpload(true);
  SettingsOnScreen screen(account);
  // Opened while the service still answers normally. With the refusal scripted first, the listing
  // would fail and no folder could be chosen.
  auto picker = screen.openPicker();
  ASSERT_NE(picker, nullptr);
  HXCloudScriptedService::Answer refused;
  refused.outcome = HXCloudScriptedService::Outcome::fail;
  refused.error = HXCloudError::ErrorCode::connection;
  service.setDefaultAnswer(refused);
  picker->didTapFoldersToolbar();
  std::shared_ptr<UIAlertController> alert;
  // The upload answers some time after the tap, so the alert is polled for; each try drains the
  // main queue and looks at the topmost screen.
  MainRunLoop::runUntil([&] { return (alert = shownAlert()) != nullptr; }, 10);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), HXCloudString::UPLOAD_SETTINGS());
  // The text is searched for within the message, which may say more than the connection error.
  EXPECT_NE(alert->message()->find(HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR()), std::string::npos);
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false)[0]->uploadFolderInfo());
}

// The refusal is scripted before the picker opens, so this time the listing itself fails.
// Dismissing the alert returns to the settings, where the error is saved on the account and shown
// as the table's header.
TEST(AccountSettingsFolder, AnAuthenticationFailureMarksTheAccountAndShowsTheBanner) {
  TempHome home;
  HXCloudScriptedService service;
  auto account = std::make_shared<HXCloudAccount>("u1", "ann@example.com", HXCloudService::box);
  account->setShouldAutoUpload(true);
  SettingsOnScreen screen(account);
  HXCloudScriptedService::Answer refused;
  refused.outcome = HXCloudScriptedService::Outcome::fail;
  refused.error = HXCloudError::ErrorCode::authentication;
  service.setDefaultAnswer(refused);
  auto picker = screen.openPicker();
  ASSERT_NE(picker, nullptr);
  auto alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  press(alert, 0);
  EXPECT_EQ(screen.navigation->topViewController(), screen.settings);
  EXPECT_NE(screen.settings->tableView()->tableHeaderView(), nullptr);
  auto saved = HXCloudUserDefaults::loadAllAccounts(false);
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_NE(saved[0]->error(), nullptr);
  EXPECT_EQ(saved[0]->error()->errorCode(), HXCloudError::ErrorCode::authentication);
}
