// Skanvo/sharing/HXShareSelectController.cpp — see HXShareSelectController.h.
#include "Skanvo/sharing/HXShareSelectController.h"

#include <mutex>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIImage+HXBase.h"
#include "Skanvo/core/HXButtonItem.h"
#include "Skanvo/core/HXRightDetailItem.h"
#include "Skanvo/core/UITableView+HXBase.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// These are logical numbers, not table positions: with the format row hidden, table section 0 is
// kTargetSection. Convert with sectionForIndexPath before comparing.
enum : long { kFormatSection = 0, kTargetSection = 1, kCloudSection = 2 };

// The key is also passed as the fallback value, so text without a translation comes back
// unchanged. indexPathOfRowWithText relies on this when it is given an account's name.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

std::mutex gProviderMutex;  // guards gKeychainRows
HXShareSelectController::KeychainRowsProvider gKeychainRows;

}  // namespace

HXShareSelectController::HXShareSelectController(UITableViewStyle style) : UITableViewController(style) {
  iconTintColor_ = UIColor::blackColor();
  setTitle(localized("Share and Print"));
}

// The provider is shared by all instances. Setting a new one affects only later builds; a screen
// whose rows already exist keeps them until its sections are dropped.
void HXShareSelectController::setKeychainRowsProvider(KeychainRowsProvider provider) {
  std::lock_guard lock(gProviderMutex);
  gKeychainRows = std::move(provider);
}

// Falls back to the untinted image when there is no tint colour or tinting fails, so a row then
// loses its colour but not its icon. A null image is passed through as null.
UIImagePtr HXShareSelectController::tinted(const UIImagePtr& image) const {
  if (!image || !iconTintColor_) return image;
  auto tinted = UIImage_HXBase::imageWithTintColorHXBase(*image, *iconTintColor_);
  return tinted ? *tinted : image;
}

// Sections are pushed in the order of the k…Section constants, because sectionForIndexPath works
// out the logical number from position alone. The result is collected in a local vector and stored
// in sections_ at the end, replacing what was there.
void HXShareSelectController::buildSections() {
  std::vector<HXSectionItemPtr> sections;
  if (showSharingFormat_) {
    auto row = std::make_shared<HXRightDetailImageItem>(localized("Sharing Format"));
    // The label is fixed when the row is built. A later pick is written into this same row by
    // sharingFormatControllerDidSelectFormat, without a rebuild.
    row->setSubtitle(HXSharingFormatViewController::labelForFormat(format_));
    row->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    sections.push_back(std::make_shared<HXSectionItem>("", std::vector<HXBasicItemPtr>{row}));
  }
  // Array order is row order. Each text is both the label's key and the means by which
  // tableViewDidSelectRowAtIndexPath recognises the row, so a new target needs an entry in the
  // picks table there too.
  struct Target {
    bool shown;
    const char* text;
    const char* image;
    bool rightDetail;
  } targets[] = {
      {showEmail_, kHXShareEmailText, "mail", false},          {showEmailSelf_, kHXShareEmailSelfText, "emailself", false},
      {showOpenIn_, kHXShareOpenInText, "openin", true},       {showPrint_, kHXSharePrintText, "print", false},
      {showFax_, kHXShareFaxText, "fax", false},               {showPhotoLibrary_, kHXSharePhotoLibraryText, "photos", false},
      {showiTunes_, kHXShareiTunesText, "itunes", false},      {showDocumentMenu_, kHXShareDocumentMenuText, "cloud2", true},
  };
  std::vector<HXBasicItemPtr> rows;
  for (const auto& t : targets) {
    if (!t.shown) continue;
    const UIImagePtr image = tinted(HXCommonResources::imageNamed(t.image));
    if (t.rightDetail) {
      auto row = std::make_shared<HXRightDetailImageItem>(localized(t.text));
      row->setImage(image);
      rows.push_back(row);
    } else {
      auto row = std::make_shared<HXBasicImageItem>(localized(t.text));
      row->setImage(image);
      rows.push_back(row);
    }
  }
  // Pushed even when no target is shown, because the cloud section's number depends on it: with
  // the format row hidden, cloud is table section 1, and 1 + 1 gives kCloudSection.
  sections.push_back(std::make_shared<HXSectionItem>("", rows));
  if (showCloud_) {
    std::vector<HXBasicItemPtr> accounts;
    for (const auto& account : HXCloudUserDefaults::loadAllAccounts(false)) {
      auto row = std::make_shared<HXBasicImageItem>(account->displayName());
      row->setImage(tinted(account->accountIcon()));
      // The type stored in userInfo tells the tap handler which kind of account the row stands
      // for: a cloud account pointer here, a PlistDictionary for the keychain rows below.
      row->setUserInfo(account);
      accounts.push_back(row);
    }
    KeychainRowsProvider provider;
    {
      // The provider is copied under the lock and called after its release. std::mutex is not
      // recursive, so a provider that called setKeychainRowsProvider while the lock was held would
      // deadlock.
      std::lock_guard lock(gProviderMutex);
      provider = gKeychainRows;
    }
    if (provider) {
      for (auto& keychain : provider()) {
        auto row = std::make_shared<HXBasicImageItem>(keychain.label);
        row->setImage(tinted(keychain.icon));
        row->setUserInfo(keychain.lookup);
        accounts.push_back(row);
      }
    }
    // This row carries no userInfo and is recognised by its text alone.
    accounts.push_back(std::make_shared<HXButtonItem>(localized(kHXShareAddAccountText)));
    sections.push_back(std::make_shared<HXSectionItem>(localized("Cloud Storage"), accounts));
  }
  sections_ = std::move(sections);
}

const std::vector<HXSectionItemPtr>& HXShareSelectController::sections() {
  // Once built, the rows ignore changes to the show flags until sections_ is reset. The returned
  // reference must not be kept across a reset or rebuild.
  if (!sections_) buildSections();
  return *sections_;
}

UIBarButtonItemPtr HXShareSelectController::cancel() {
  if (!cancel_) {
    // The controller owns the button and the button owns the handler, so a strong pointer here
    // would form a cycle and keep the screen alive for good.
    auto weak = std::weak_ptr<HXShareSelectController>(sharedAs<HXShareSelectController>());
    cancel_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](UIBarButtonItem&) {
      if (auto self = weak.lock()) self->userClickedCancel();
    });
    cancel_->setAccessibilityIdentifier("HXShareVCCancelButtonAccessibilityIdentifier");
  }
  return cancel_;
}

void HXShareSelectController::userClickedCancel() {
  if (auto d = delegate_.lock()) d->shareSelectControllerDidCancel(*this);
}

long HXShareSelectController::sectionForIndexPath(const NSIndexPath& indexPath) const {
  // With the format row hidden, table sections 0 and 1 become 1 (targets) and 2 (cloud), while 2
  // becomes 3 and so gives -1. The flag is read now but the sections are cached, so it must not
  // change between the build and this call.
  const long section = indexPath.section + (showSharingFormat_ ? 0 : 1);
  return section > kCloudSection || section < 0 ? -1 : section;
}

// Returns nullptr for an index path outside the built table, so callers test the item and need no
// bounds checks of their own. The pointer is returned by value and keeps the item alive even if
// sections_ is reset meanwhile.
HXBasicItemPtr HXShareSelectController::itemAt(const NSIndexPath& indexPath) {
  const auto& all = sections();
  if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= all.size()) return nullptr;
  const auto& items = all[static_cast<size_t>(indexPath.section)]->items();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= items.size()) return nullptr;
  return items[static_cast<size_t>(indexPath.row)];
}

std::optional<NSIndexPath> HXShareSelectController::indexPathOfRowWithText(const std::string& text) {
  const std::string wanted = localized(text);
  const auto& all = sections();
  for (size_t s = 0; s < all.size(); ++s) {
    const auto& items = all[s]->items();
    for (size_t r = 0; r < items.size(); ++r) {
      // The first match in table order wins, so an account whose name equals a shown target's
      // label yields the target row, not the account's.
      if (items[r]->text() == wanted)
        return NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s));
    }
  }
  return std::nullopt;
}

void HXShareSelectController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  // Cells are dequeued by the item's cell class, so the class of each item kind that buildSections
  // creates has to be registered before the first dequeue. A new kind of row needs its line here.
  UITableView_HXBase::registerClass(*tableView(), HXBasicImageItem::cellClassForItem());
  UITableView_HXBase::registerClass(*tableView(), HXButtonItem::cellClassForItem());
  UITableView_HXBase::registerClass(*tableView(), HXRightDetailImageItem::cellClassForItem());
  navigationItem().setLeftBarButtonItem(cancel());
}

void HXShareSelectController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  // Makes the table ask for its counts and cells again on each appearance, which also brings in
  // rows rebuilt after sections_ was dropped.
  tableView()->reloadData();
}

long HXShareSelectController::numberOfSectionsInTableView(UITableView&) { return static_cast<long>(sections().size()); }

long HXShareSelectController::tableViewNumberOfRowsInSection(UITableView&, long section) {
  const auto& all = sections();
  if (section < 0 || static_cast<size_t>(section) >= all.size()) return 0;
  return static_cast<long>(all[static_cast<size_t>(section)]->items().size());
}

UITableViewCellPtr HXShareSelectController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                           const NSIndexPath& indexPath) {
  auto item = itemAt(indexPath);
  if (!item) return nullptr;
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(item->cellClassForThisItem(), indexPath);
  if (cell) item->configureCell(*cell);
  return cell;
}

std::optional<std::string> HXShareSelectController::tableViewTitleForHeaderInSection(UITableView&, long section) {
  const auto& all = sections();
  if (section < 0 || static_cast<size_t>(section) >= all.size()) return std::nullopt;
  return all[static_cast<size_t>(section)]->title();
}

void HXShareSelectController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  auto item = itemAt(indexPath);
  auto delegate = delegate_.lock();
  const long section = sectionForIndexPath(indexPath);
  if (item && section == kCloudSection) {
    // Checked before the userInfo casts, since this row has nothing to cast. When the delegate
    // accepts, only the cached rows are dropped; sections() builds them again at its next read,
    // for example during the reload in viewWillAppear.
    if (item->text() == localized(kHXShareAddAccountText)) {
      if (delegate && delegate->shareSelectControllerDidPickAddAccount(*this)) sections_.reset();
    } else if (const auto* account = std::any_cast<HXCloudAccountPtr>(&item->userInfo()); account && *account) {
      if (delegate) delegate->shareSelectControllerDidSelectCloudAccount(*this, *account);
    } else if (const auto* lookup = std::any_cast<PlistDictionary>(&item->userInfo())) {
      if (delegate) delegate->shareSelectControllerDidPickKeychainItem(*this, *lookup);
    }
  } else if (item && section == kTargetSection && delegate) {
    using Pick = void (HXShareSelectControllerDelegate::*)(HXShareSelectController&);
    // Rows are matched by text because hidden targets shift the row numbers: row 0 is e-mail when
    // showEmail_ is on, but e-mail to myself when only that flag is off.
    const std::pair<const char*, Pick> picks[] = {
        {kHXShareEmailText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickEmail},
        {kHXShareEmailSelfText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickEmailSelf},
        {kHXShareOpenInText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickOpenIn},
        {kHXSharePrintText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickPrint},
        {kHXShareFaxText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickFax},
        {kHXSharePhotoLibraryText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickPhotoLibrary},
        {kHXShareiTunesText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickiTunes},
        {kHXShareDocumentMenuText, &HXShareSelectControllerDelegate::shareSelectControllerDidPickDocumentMenu},
    };
    for (const auto& [text, pick] : picks) {
      if (item->text() == localized(text)) {
        ((*delegate).*pick)(*this);
        break;
      }
    }
  } else if (item && section == kFormatSection) {
    // A new format screen is made for each tap and given the current format before it is pushed,
    // so the right row is ticked when it first appears. Without a navigation controller nothing is
    // pushed.
    auto formats = std::make_shared<HXSharingFormatViewController>(UITableViewStylePlain);
    formats->setDelegate(std::static_pointer_cast<HXSharingFormatViewControllerDelegate>(sharedAs<HXShareSelectController>()));
    formats->setSelectedFormat(format_);
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(formats, true);
  }
  // Reached from every branch, including taps that matched nothing, so the highlight does not stay
  // on the row.
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void HXShareSelectController::sharingFormatControllerDidSelectFormat(HXSharingFormatViewController&, long format) {
  // Stored before anything else, so a delegate that reads format() during its callback gets the
  // new value, and so does buildSections if itemAt has to build the rows now.
  format_ = format;
  if (showSharingFormat_) {
    // The format section comes first whenever it is shown and has a single row, so its path is
    // fixed.
    const auto path = NSIndexPath::indexPathForRowInSection(0, 0);
    if (auto row = std::dynamic_pointer_cast<HXRightDetailItem>(itemAt(path))) {
      row->setSubtitle(HXSharingFormatViewController::labelForFormat(format));
      // Updating the item does not repaint a cell already on screen, so that cell is configured
      // again. The view check comes first because asking for the table could load the view early;
      // a cell made later takes its subtitle from the item.
      if (isViewLoaded()) {
        if (auto cell = tableView()->cellForRowAtIndexPath(path)) row->configureCell(*cell);
      }
    }
  }
  if (auto d = delegate_.lock()) d->shareSelectControllerDidSelectFormat(*this, format);
}
