// The document screen's information screen (tags, password, the text of every page), its share
// set-up and the rename from the title.
#include <filesystem>

#include "HXCommon/HXCommonHelper.h"
#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/core/SVNavigationController.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIGestureRecognizer.h"

namespace fs = std::filesystem;

namespace {

// Opens the information screen, prepares and reports shares, and renames the document from its
// title. Edits made in the information screen go into doc_ and are saved at once, while sharing
// fills the common sharing manager before the target picker appears. A rename runs in a fixed
// order: the title turns into a text field, the delegate approves the name, the document is
// closed, its package moved, and a new document object opened at the resulting address.
// renameCompleted() is the shared way out for finished and cancelled renames and puts the normal
// bar back.
constexpr const char* kShowDocumentInfoSegue = "ShowDocumentInfo";
// The rename field is told apart from other fields the screen may hold by this tag.
constexpr long kRenameFieldTag = 123;
constexpr const char* kSharingFormatKey = "SharingFormat";
constexpr const char* kPackageExtension = "skanvo";

}  // namespace

// The closures hold the screen weakly: the screen owns the label, the label its recognizer and the
// recognizer the action, so a strong capture would keep the screen alive for good.
void SVDocumentViewController::setUpInfoAndTitleTap() {
  registerSegueWithIdentifier(kShowDocumentInfoSegue, [] { return std::make_shared<SVDocumentInfoController>(); });
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  auto tap = std::make_shared<UITapGestureRecognizer>();
  tap->addAction([weak](UIGestureRecognizer&) { if (auto self = weak.lock()) self->userTappedNavBar(); });
  // A label ignores touches by default, so the tap would not arrive without this.
  titleLabel_->setUserInteractionEnabled(true);
  titleLabel_->addGestureRecognizer(tap);
}

// ---- information screen ----------------------------------------------------------------------

void SVDocumentViewController::userClickedProperties() {
  // A true answer from dismissPresented() ends the command here; the other bar commands below
  // start with the same check.
  if (dismissPresented()) return;
  SVSharingManager::sharedManager()->dismissAllPopovers();
  performSegueWithIdentifierSender(kShowDocumentInfoSegue, nullptr);
}

// Fills the new controller before it is shown. Segues with another identifier pass through
// untouched, and without a document the controller stays unfilled.
void SVDocumentViewController::prepareForSegueSender(UIStoryboardSegue& segue, NSObject*) {
  if (segue.identifier() != kShowDocumentInfoSegue) return;
  auto info = std::dynamic_pointer_cast<SVDocumentInfoController>(segue.destinationViewController());
  if (!info || !doc_) return;
  info->setTitle(defaultTitle());
  info->setDelegate(std::static_pointer_cast<SVDocumentInfoControllerDelegate>(sharedAs<SVDocumentViewController>()));
  info->setName(defaultTitle());
  info->setTags(doc_->tags());
  info->setPreview(doc_->previewPageAtIndex(0));
  auto password = doc_->password();
  // An empty password is handed on as no password, so the information screen has a single form of
  // "not set" to deal with.
  info->setPassword(password && !password->empty() ? password : std::nullopt);
}

void SVDocumentViewController::infoControllerDidUpdateTags(SVDocumentInfoController&,
                                                           const std::vector<std::string>& tags) {
  doc_->setTags(tags);
  saveDocumentWithCompletionHandler(nullptr);
}

void SVDocumentViewController::infoControllerDidUpdatePassword(SVDocumentInfoController&, const std::string& password) {
  doc_->setPassword(password);
  saveDocumentWithCompletionHandler(nullptr);
}

void SVDocumentViewController::infoControllerDidOCRDocument(SVDocumentInfoController&,
                                                            SVDocumentInfoOCRTableViewController& list) {
  // Passes on to the overload that takes only the list; the information controller itself is not
  // needed for the work.
  infoControllerDidOCRDocument(list);
}

// ---- sharing ---------------------------------------------------------------------------------

void SVDocumentViewController::userClickedShare() {
  // The sharing manager is one shared object, so the fields set below must be given anew for this
  // share, or values from the previous one would remain in it.
  if (dismissPresented() || !doc_) return;
  auto manager = SVSharingManager::sharedManager();
  manager->dismissAllPopovers();
  manager->beginShare();
  manager->setFileURL(doc_->fileURL());
  manager->setDelegate(std::static_pointer_cast<SVSharingManagerDelegate>(sharedAs<SVDocumentViewController>()));
  manager->setPageShareMode(false);
  manager->setFiles(std::nullopt);
  manager->setIsBackupExport(false);
  manager->setButtonItem(share());
  manager->setActiveController(sharedAs<SVDocumentViewController>());

  auto targets = std::make_shared<HXShareSelectController>(UITableViewStyleGrouped);
  targets->setIconTintColor(UIColor::grayColor());
  // The picker starts with the format number kept in the user defaults under this key.
  targets->setFormat(NSUserDefaults::standardUserDefaults()->integerForKey(kSharingFormatKey));
  switch (state_) {
    case SVDocumentViewModeSelection: {
      // In the order the pages were picked, not page order.
      std::vector<long> pages;
      for (const auto& path : selectedPaths_) pages.push_back(path.row);
      manager->setPagesToSend(pages);
      manager->setPageShareMode(false);
      break;
    }
    // Only the page on view is sent. Page share mode is turned on when the document has more pages
    // than that one: a single-page document gets false, a three-page document true.
    case SVDocumentViewModeFullPage:
      manager->setPagesToSend(std::vector<long>{currentIndex()});
      manager->setPageShareMode(doc_->numberOfPages() > 1);
      break;
    default:
      // No page list is set here, unlike the two cases above, which name their pages explicitly.
      manager->setPagesToSend(std::nullopt);
      manager->setPageShareMode(false);
      break;
  }
  targets->setShowPhotoLibrary(true);
  targets->setShowEmailSelf(true);
  targets->setShowFax(true);
  targets->setDelegate(manager);
  SVNavigationController::presentFormSheetFrom(*this, targets);
}

void SVDocumentViewController::sharingManagerUploadDidFinish(SVSharingManager& manager) {
  changed_ = true;
  std::vector<URL> shared;
  // An explicit file list wins over the single document address. With neither present the delegate
  // still gets the call, with an empty list.
  if (manager.files()) {
    shared = *manager.files();
  } else if (manager.fileURL()) {
    shared.push_back(*manager.fileURL());
  }
  if (auto d = delegate_.lock()) d->documentViewControllerDidShareDocuments(*this, shared);
}

void SVDocumentViewController::dismissFaxInfoController() { dismissViewControllerAnimatedCompletion(true, nullptr); }

// ---- renaming from the title -----------------------------------------------------------------

void SVDocumentViewController::userTappedNavBar() {
  if (dismissPresented()) return;
  // The grid takes no touches while the name is edited; renameCompleted() turns it on again, so a
  // path that ends the rename has to go through there.
  collectionView()->setUserInteractionEnabled(false);
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  navigationItem().setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
      UIBarButtonSystemItemDone, weak, [weak](auto&) { if (auto self = weak.lock()) self->userClickedRenameDone(); }));
  auto cancel = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
      UIBarButtonSystemItemCancel, weak, [weak](auto&) { if (auto self = weak.lock()) self->userClickedRenameCancel(); });
  cancel->setAccessibilityIdentifier("DocumentRenameCancelAccessibilityIdentifier");
  navigationItem().setLeftBarButtonItems({cancel});
  if (!renameField_) renameField_ = std::make_shared<UITextField>();
  renameField_->setText(titleLabel_->text());
  renameField_->setTag(kRenameFieldTag);
  // As the field's delegate the screen learns when editing ends, which textFieldDidEndEditing()
  // treats like a tap on Done.
  renameField_->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(sharedAs<SVDocumentViewController>()));
  renameField_->setTextColor(titleLabel_->textColor());
  navigationItem().setTitleView(renameField_);
  UIView::animateWithDurationAnimationsCompletion(
      0.2, [weak] { if (auto self = weak.lock()) self->collectionView()->setAlpha(0.3); },
      [weak](bool) {
        // The keyboard is asked for only after the grid has dimmed. A quick cancel may already
        // have dropped the field by then, hence the second check.
        auto self = weak.lock();
        if (self && self->renameField_) self->renameField_->becomeFirstResponder();
      });
}

void SVDocumentViewController::textFieldDidEndEditing(UITextField& textField) {
  // The tag keeps other text fields that report to this screen from starting a rename.
  if (textField.tag() == kRenameFieldTag) userClickedRenameDone();
}

void SVDocumentViewController::userClickedRenameDone() {
  if (!renameField_) return;
  newDoc_ = false;
  // The delegate goes first, because the end of editing would otherwise call this method a second
  // time while the rename is already under way.
  renameField_->setDelegate(std::weak_ptr<UITextFieldDelegate>());
  const std::string name = renameField_->text();
  if (name.empty()) return;
  // An unchanged name takes the cancel path: nothing is closed or moved, and the bar returns to
  // normal.
  if (name == defaultTitle()) {
    userClickedRenameCancel();
    return;
  }
  auto d = delegate_.lock();
  if (!d) return;
  // The delegate can turn the name down before anything on disk is touched; the field then stays
  // in place with the typed text.
  if (!d->documentViewcontrollerShouldRenameDocument(*this, name)) {
    HXCommonHelper::showTitleWithMessage("", NSLocalizedString("Cannot use this name. Please choose a different one.", ""));
    return;
  }
  doc_->setIsShared(false);
  // Taken as a copy now, since the closure needs the old address after the document has been
  // closed and for the way back if the move fails.
  const URL oldURL = doc_->fileURL();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  beginOperation();
  // The move waits for the close, so that the document is not open on the package while its folder
  // changes its name.
  doc_->closeWithCompletionHandler([weak, oldURL, name](bool) {
    auto self = weak.lock();
    if (!self) return;
    self->endOperation();
    // The name was typed: it may name a file of the package's own folder only.
    auto newPath = AppHome::checkedJoin(fs::path(oldURL.path()).parent_path(), name + "." + kPackageExtension);
    // A name refused by checkedJoin() becomes the same kind of result as a failed move, so one
    // branch below handles both. Typing "Invoice" for /Docs/Old.skanvo gives /Docs/Invoice.skanvo.
    Result<void> moved = newPath ? NSFileManager::moveItemAtPathToPath(oldURL.path(), *newPath)
                                 : Result<void>(newPath.error());
    if (!moved) {
      // The package, its list entry and its upload records stay under the old name.
      self->lastRenameError_ = "The document \"" + self->defaultTitle() + "\" could not be renamed: " +
                               moved.error().message;
      SK_LOG_ERROR("{}", *self->lastRenameError_);
      HXCommonHelper::showTitleWithMessage(NSLocalizedString("Rename Error", ""), *self->lastRenameError_);
      // The document was closed for the move, so even a failed rename has to open it again, at its
      // old address.
      self->reopenAfterRenameAtURL(oldURL);
      return;
    }
    self->lastRenameError_.reset();
    const URL newURL = URL::fileURLWithPath(newPath->string(), true);
    // The delegate hears of the new address before the document is opened there, and only after
    // the move has succeeded.
    if (auto d = self->delegate_.lock()) d->documentViewControllerDidRenameFileWithURLToNewURL(*self, oldURL, newURL);
    self->reopenAfterRenameAtURL(newURL);
  });
}

void SVDocumentViewController::reopenAfterRenameAtURL(const URL& url) {
  // A new document object replaces the closed one. It must be in place before renameCompleted(),
  // which reads defaultTitle() again for the label.
  setDoc(std::make_shared<SVDocument>(url));
  useDocument();
  renameCompleted();
}

void SVDocumentViewController::userClickedRenameCancel() {
  // Without this, taking the field out of the bar could end its editing and turn the cancel into a
  // rename.
  if (renameField_) renameField_->setDelegate(std::weak_ptr<UITextFieldDelegate>());
  renameCompleted();
}

void SVDocumentViewController::renameCompleted() {
  navigationItem().setLeftBarButtonItems({home()});
  navigationItem().setRightBarButtonItem(edit());
  titleLabel_->setText(defaultTitle());
  navigationItem().setTitleView(titleLabel_);
  collectionView()->setAlpha(1);
  collectionView()->setUserInteractionEnabled(true);
  if (renameField_) {
    renameField_->removeFromSuperview();
    // Dropping the field makes the next tap on the title build a fresh one, with its delegate set
    // again.
    renameField_.reset();
  }
  if (shouldCloseAfterRename_) {
    // Cleared before the delegate is called, so that the request to close is carried out once and
    // does not linger for a later rename.
    shouldCloseAfterRename_ = false;
    if (auto d = delegate_.lock()) d->documentViewControllerWithChange(*this, changed_);
  }
}
