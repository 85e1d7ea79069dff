/*
 * Lists the importable files of one folder, lets the user tick or delete them, and passes the
 * ticked ones to the delegate as URLs. The constructor reads the folder once into files_, and the
 * table callbacks work from that vector, with the row number as index. When it is empty the table
 * still shows one placeholder row, so the callbacks treat that case separately. Import copies the
 * ticked names, builds the URLs on a background queue and returns to the main queue for the
 * overlay and the delegate call.
 */
#include "Skanvo/browser/SVImportViewController.h"

#include <algorithm>

#include "HXCommon/HXCommonHelper.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileCell = "Cell";
constexpr const char* kHeaderText =
    "To import a Skanvo file (.skv or .bskv), copy it to the application using iTunes file sharing.  Files you "
    "copy will appear in this menu.";

std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

}  // namespace

// Evaluated afresh on each call: when listing, deleting and importing. A configured value counts
// only if it is absolute and an existing directory; a relative one such as "imports" is logged and
// the Documents folder is used instead.
fs::path SVImportViewController::sharedFolder() {
  if (auto configured = SKConfig::stringForKey("import.sharedFolder"); configured && !configured->empty()) {
    const fs::path folder(*configured);
    bool isDirectory = false;
    if (folder.is_absolute() && NSFileManager::fileExistsAtPath(folder, &isDirectory) && isDirectory) return folder;
    SK_LOG_WARN("import.sharedFolder {} is no folder given by an absolute path; using the app's Documents folder",
                *configured);
  }
  return AppHome::documentDirectory();
}

// The list is a snapshot: files copied into the folder later do not show up until a new screen is
// constructed.
SVImportViewController::SVImportViewController(UITableViewStyle style)
    : UITableViewController(style), emptyItem_(std::make_shared<HXBasicItem>(localized("No files found."))) {
  auto& uti = SVUTIHelper::sharedHelper();
  const fs::path folder = sharedFolder();
  // A listing that fails counts as an empty folder, so the user sees the placeholder row and no
  // error.
  std::vector<std::string> names = NSFileManager::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{});
  // The file system lists in no particular order; names in byte order keep the rows stable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const URL url = URL::fileURLWithPath((folder / name).string());
    if (uti.urlConformsToSkvUTI(url) || uti.urlConformsToBackupOfSkvsUTI(url)) files_.push_back({false, name});
  }
  setTitle(localized("Import Files"));
  auto title = std::make_shared<UILabel>(CGRectMake(0, 0, 10000, 44));
  title->setText(localized("Import Files"));
  title->setTextColor(UIColor_SVColors::barButtonItemColor());
  title->setBackgroundColor(UIColor::clearColor());
  title->setFont(HXItemTitleFont(18));
  title->setTextAlignment(NSTextAlignment::Center);
  title->setAdjustsFontSizeToFitWidth(true);
  navigationItem().setTitleView(title);
}

UIBarButtonItemPtr SVImportViewController::cancelItem() {
  if (!cancel_) {
    // The button belongs to this screen and its handler belongs to the button, so a strong pointer
    // in the handler would form a cycle and keep the screen alive.
    std::weak_ptr<SVImportViewController> weak = sharedAs<SVImportViewController>();
    cancel_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](auto&) {
      if (auto self = weak.lock()) self->userClickedCancel();
    });
  }
  return cancel_;
}

UIBarButtonItemPtr SVImportViewController::importItem() {
  if (!import_) {
    std::weak_ptr<SVImportViewController> weak = sharedAs<SVImportViewController>();
    import_ = UIBarButtonItem::itemWithTitle(localized("Import"), UIBarButtonItemStylePlain, [weak](auto&) {
      if (auto self = weak.lock()) self->userClickedImport();
    });
    import_->setAccessibilityIdentifier("ImportVCImportButtonAccessibilityIdentifier");
  }
  return import_;
}

// Both cell kinds are registered here because the table may need either: file rows normally, the
// placeholder once the list is empty.
void SVImportViewController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kFileCell);
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(HXBasicItem::cellClassForItem());
  navigationItem().setLeftBarButtonItem(cancelItem());
  navigationItem().setRightBarButtonItem(importItem());
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, tableView()->bounds().size.width, 120));
  header->setBackgroundColor(UIColor::lightGrayColor());
  tableView()->setTableHeaderView(header);
}

void SVImportViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  UIViewPtr header = tableView()->tableHeaderView();
  if (!header) return;
  // The screen can appear more than once; the label is created the first time and only laid out
  // again afterwards.
  if (!headerLabel_) {
    headerLabel_ = std::make_shared<UILabel>(CGRectZero);
    header->addSubview(headerLabel_);
  }
  const CGRect area = header->bounds();
  // Leaves a margin of 10 on each side: a header 320 wide and 120 high gives a label of 300 by
  // 100, centred at (160, 60).
  headerLabel_->setBounds(CGRectMake(0, 0, area.size.width - 20, area.size.height - 20));
  headerLabel_->setCenter(CGPointMake(area.size.width / 2, area.size.height / 2));
  headerLabel_->setBackgroundColor(UIColor::lightGrayColor());
  headerLabel_->setFont(HXItemTitleFont(16));
  headerLabel_->setNumberOfLines(0);
  headerLabel_->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
  headerLabel_->setText(localized(kHeaderText));
  headerLabel_->sizeToFit();
  // sizeToFit shrinks the label to its text, which can shift its centre, so it is centred a second
  // time.
  headerLabel_->setCenter(CGPointMake(area.size.width / 2, area.size.height / 2));
}

// An empty list still reports one row, for the placeholder; row counts of 0 never occur.
long SVImportViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return files_.empty() ? 1 : static_cast<long>(files_.size());
}

UITableViewCellPtr SVImportViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  // Must come before files_ is indexed: with no files the table still asks for row 0, which has no
  // element behind it.
  if (files_.empty()) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(emptyItem_->cellClassForThisItem());
    if (cell) emptyItem_->configureCell(*cell);
    return cell;
  }
  auto cell = tableView.dequeueReusableCellWithIdentifier(kFileCell);
  if (!cell) return cell;
  const auto& item = files_[static_cast<size_t>(indexPath.row)];
  cell->textLabel()->setFont(HXItemTitleFont(16));
  cell->textLabel()->setText(item.title);
  cell->setAccessoryType(item.selected ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
  return cell;
}

// Together with the highlight and will-select callbacks below, this keeps the placeholder row
// inert: it cannot be swiped, highlighted or selected.
bool SVImportViewController::tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return !files_.empty(); }

bool SVImportViewController::tableViewShouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return !files_.empty();
}

std::optional<NSIndexPath> SVImportViewController::tableViewWillSelectRowAtIndexPath(UITableView&,
                                                                                     const NSIndexPath& indexPath) {
  if (files_.empty()) return std::nullopt;
  return indexPath;
}

void SVImportViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= files_.size()) return;
  auto& item = files_[static_cast<size_t>(indexPath.row)];
  item.selected = !item.selected;
  // The checkmark is set only when a cell is configured, so the row has to be reloaded for the new
  // state to show.
  tableView.reloadRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimationAutomatic);
}

void SVImportViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView,
                                                                          UITableViewCellEditingStyle style,
                                                                          const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyleDelete || indexPath.row < 0 ||
      static_cast<size_t>(indexPath.row) >= files_.size()) {
    return;
  }
  // Copied, not referenced, because the erase below moves later elements down. With a.skv, b.skv
  // and c.skv, erasing row 1 leaves c.skv at that index, and a reference would then name the wrong
  // file to remove.
  const std::string title = files_[static_cast<size_t>(indexPath.row)].title;
  files_.erase(files_.begin() + indexPath.row);
  // The name came from the folder's listing; the checked join still keeps it inside the folder.
  if (auto path = AppHome::checkedJoin(sharedFolder(), title)) (void)NSFileManager::removeItemAtPath(*path);
  // Going from two files to one, the row count drops from 2 to 1, which matches one deleted row.
  // Going from one to none, it stays at 1 because the placeholder takes over, so a row deletion
  // would contradict the count and the table is reloaded instead.
  if (!files_.empty()) tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimationFade);
  else tableView.reloadData();
}

void SVImportViewController::userClickedCancel() {
  if (auto delegate = delegate_.lock()) delegate->importViewControllerDidCancel(*this);
}

void SVImportViewController::userClickedImport() {
  // Ticked names are gathered before any queue is involved, so the background block works on its
  // own copy and never touches files_.
  std::vector<std::string> titles;
  for (const auto& item : files_) {
    if (item.selected) titles.push_back(item.title);
  }
  if (titles.empty()) {
    HXCommonHelper::showTitleWithMessage(
        localized("Import Error"), localized("No files selected.  Tap on a file to select it, and then tap the import button."));
    return;
  }
  std::weak_ptr<SVImportViewController> weak = sharedAs<SVImportViewController>();
  // The block may outlive the screen, hence the weak pointer. It needs no instance for its work,
  // since sharedFolder() is static.
  DispatchQueue::global(DispatchQoS::Default)->async([weak, titles] {
    const fs::path folder = sharedFolder();
    std::vector<URL> urls;
    for (const auto& title : titles) {
      // A name that cannot be joined to the folder is left out silently, so there can be fewer
      // URLs than ticked names.
      if (auto path = AppHome::checkedJoin(folder, title)) urls.push_back(URL::fileURLWithPath(path->string()));
    }
    // Views and the delegate are used on the main queue only. If the screen has gone by then, the
    // import is dropped without a call.
    DispatchQueue::main()->async([weak, urls] {
      auto self = weak.lock();
      if (!self) return;
      self->overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*self->view(), localized("Importing ..."), true);
      // The overlay is put up first, so it is already in place while the delegate handles the
      // files.
      if (auto delegate = self->delegate_.lock()) delegate->importViewControllerDidFinishWithItems(*self, urls);
    });
  });
}
