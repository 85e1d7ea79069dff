/*
 * Shows a two-row table and brings both ways of choosing files to one outcome, a list of URLs
 * passed to the weakly held delegate. Row 0 pushes the in-app file list and row 1 presents the
 * system picker. This screen is the delegate of both, so their callbacks return here and are
 * forwarded. Rows are told apart by index alone, so the row count, the cell texts and the
 * selection code must change together.
 */
#include "Skanvo/browser/SVImportOptionsController.h"

#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIImage+HXBase.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "Skanvo/core/HXBasicItem.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"

namespace {

constexpr const char* kCell = "CELL_REUSE_IDENTIFIER";

// The key is also passed as the fallback value, so a text without a translation appears as its
// key.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

}  // namespace

SVImportOptionsController::SVImportOptionsController(UITableViewStyle style) : UITableViewController(style) {
  setTitle(localized("Import Options"));
}

void SVImportOptionsController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  tableView()->registerClassForCellReuseIdentifier<UITableViewCell>(kCell);
}

long SVImportOptionsController::tableViewNumberOfRowsInSection(UITableView&, long) { return 2; }

std::optional<std::string> SVImportOptionsController::tableViewTitleForHeaderInSection(UITableView&, long) {
  return localized("Import From");
}

UITableViewCellPtr SVImportOptionsController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCell);
  if (!cell) return cell;
  const bool shared = indexPath.row == 0;
  cell->textLabel()->setText(localized(shared ? "iTunes" : "Cloud"));
  // The row images are artwork of the app's bundle; a row without its image still works.
  if (auto image = HXCommonResources::imageNamed(shared ? "itunes" : "cloud2")) {
    if (auto tinted = UIImage_HXBase::imageWithTintColorHXBase(*image, UIColor::grayColor())) cell->imageView()->setImage(*tinted);
  }
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  return cell;
}

void SVImportOptionsController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  if (indexPath.row == 0) {
    auto files = std::make_shared<SVImportViewController>(UITableViewStylePlain);
    // The list holds its delegate weakly, so it does not keep this screen alive.
    files->setDelegate(sharedAs<SVImportOptionsController>());
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(files, true);
  } else if (indexPath.row == 1) {
    auto picker = std::make_shared<UIDocumentPickerViewController>(SVUTIHelper::sharedHelper().supportedUTIs(),
                                                                   UIDocumentPickerMode::Import);
    picker->setDelegate(sharedAs<SVImportOptionsController>());
    picker->setModalPresentationStyle(UIModalPresentationFormSheet);
    presentViewControllerAnimatedCompletion(picker, true, nullptr);
  }
  // Runs for either row, so the highlight is gone when the user comes back to this table.
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

// Adds no overlay here: the file list has already put up its own before it calls this.
void SVImportOptionsController::importViewControllerDidFinishWithItems(SVImportViewController&, const std::vector<URL>& urls) {
  if (auto delegate = delegate_.lock()) delegate->importOptionsControllerDidFinishWithItems(*this, urls);
}

// Cancelling only pops the list and uncovers this screen again; the delegate hears nothing.
void SVImportOptionsController::importViewControllerDidCancel(SVImportViewController&) {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// The picker delivers a single URL, wrapped in a one-element vector so that the delegate has the
// same entry point for both sources.
void SVImportOptionsController::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const URL& url) {
  overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*view(), localized("Importing ..."), false);
  if (auto delegate = delegate_.lock()) delegate->importOptionsControllerDidFinishWithItems(*this, {url});
}
