/*
 * Supplies rows and handles taps for table views that browse cloud folders and choose where to
 * upload. Each opened folder is a level on folderInfoStack_, from which the rows, the path and the
 * current folder are read. A tap that opens a folder only asks the session to load it; the new
 * level appears once navigateToFoldersInFolder is called with the contents, and navigateBack
 * removes it. In the base class the folder on show is the upload target, while the OneNote class
 * needs a ticked row, held in selectedFolder_. The Evernote class ticks rows and opens none.
 */
#include "HXCloud/core/FoldersDataSourceDelegate.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudString.h"
#include "platform/graphics/UIColor.h"

namespace {

constexpr const char* kReuse = "reuse";
constexpr CGFloat kHeaderHeight = 24;

// The lowered name in canonical composed form, for ordering by code points.
icu::UnicodeString sortKey(const std::string& name) {
  icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(name);
  // The root locale keeps the order independent of the user's language; Turkish rules, for
  // example, would lower "I" to a dotless letter.
  lowered.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If the normalizer is unavailable the lowered name still gives a usable order. Only names that
  // spell an accent in different ways may then sort apart.
  if (U_FAILURE(status)) return lowered;
  // Composing makes "é" stored as one code point equal to "e" followed by a combining accent, so
  // both spellings get the same key.
  icu::UnicodeString composed = nfc->normalize(lowered, status);
  return U_FAILURE(status) ? lowered : composed;
}

}  // namespace

// Sorts in place by a key worked out once per folder, not once per comparison. A null entry gets
// the empty name and so comes before every named folder.
void HXCloudSortFolders(std::vector<HXCloudFilePtr>& folders) {
  std::vector<std::pair<icu::UnicodeString, HXCloudFilePtr>> keyed;
  keyed.reserve(folders.size());
  for (auto& folder : folders) keyed.emplace_back(sortKey(folder ? folder->name() : std::string()), folder);
  // The stable sort keeps "Docs" and "docs", which share a key, in the order they came. Code point
  // order differs from plain UTF-16 order for characters stored as surrogate pairs.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first.compareCodePointOrder(b.first) < 0; });
  for (std::size_t i = 0; i < folders.size(); ++i) folders[i] = std::move(keyed[i].second);
}

// --- FoldersDataSourceDelegate -----------------------------------------------------------------

FoldersDataSourceDelegate::FoldersDataSourceDelegate(HXCloudSessionPtr cloudSession)
    : cloudSession_(std::move(cloudSession)) {}

// With no level on the stack this falls back to the session's root folder, or to a null folder
// without a session, so callers must check the folder. The result is a copy and changing it does
// not alter the stack.
FolderInfo FoldersDataSourceDelegate::currentFolderInfo() const {
  if (const FolderInfo* top = folderInfoStack_.top()) return *top;
  return FolderInfo{"", cloudSession_ ? cloudSession_->rootFolder() : nullptr, {}};
}

std::string FoldersDataSourceDelegate::currentFolderName() const {
  auto folder = currentFolderInfo().folder;
  return folder ? folder->name() : std::string();
}

std::string FoldersDataSourceDelegate::collectionName() const { return HXCloudString::NEW_FOLDER(); }

// A missing folder counts as the root, so the answer is also defined before anything has been
// loaded.
bool FoldersDataSourceDelegate::showingRoot() const {
  auto folder = currentFolderInfo().folder;
  return !folder || folder->isRootFolder();
}

void FoldersDataSourceDelegate::loadFoldersIn(const HXCloudFilePtr& folder) {
  if (!cloudSession_ || !folder) return;
  // The spinner is requested before the load starts, and only when there is a session and a
  // folder, so it is never shown for a load that was not issued.
  if (auto delegate = foldersDelegate()) delegate->shouldDisplaySpinner();
  cloudSession_->loadFolders(folder);
}

void FoldersDataSourceDelegate::navigateToFoldersInFolder(std::vector<HXCloudFilePtr> folders,
                                                          const HXCloudFilePtr& folder) {
  HXCloudSortFolders(folders);
  // The parent's name has to be read before the push, while the top of the stack is still the
  // level the user comes from. The first level takes the name of the session's root.
  std::string parentName;
  if (const FolderInfo* top = folderInfoStack_.top()) parentName = top->folder ? top->folder->name() : "";
  else if (cloudSession_) parentName = cloudSession_->rootFolder()->name();
  folderInfoStack_.push(FolderInfo{parentName, folder, std::move(folders)});
}

void FoldersDataSourceDelegate::navigateBack() { folderInfoStack_.pop(); }

// Takes the top level off, adds the folder, sorts again and puts the level back. Rows can shift:
// adding "b" to "a" and "c" moves "c" from row 1 to row 2. If no level is open the new folder is
// not recorded.
void FoldersDataSourceDelegate::didAddChildFolder(const HXCloudFilePtr& childFolder) {
  auto level = folderInfoStack_.pop();
  if (!level) return;
  level->contents.push_back(childFolder);
  HXCloudSortFolders(level->contents);
  folderInfoStack_.push(std::move(*level));
}

std::optional<FolderInfo> FoldersDataSourceDelegate::getUploadFolder() const { return currentFolderInfo(); }

// The root adds nothing to the path, so the levels root, "Work" and "Bills" give "/Work/Bills",
// and the root alone gives an empty string.
std::string FoldersDataSourceDelegate::getCurrentPath() const {
  std::string path;
  for (const auto& level : folderInfoStack_.array)
    if (level.folder && !level.folder->isRootFolder()) path += "/" + level.folder->name();
  return path;
}

HXCloudFilePtr FoldersDataSourceDelegate::folderAtRow(long row) const {
  const FolderInfo* top = folderInfoStack_.top();
  // The row is signed and must be checked before the cast, because a negative value would turn
  // into a huge index. Callers get null for a row that does not exist.
  if (!top || row < 0 || row >= static_cast<long>(top->contents.size())) return nullptr;
  return top->contents[static_cast<std::size_t>(row)];
}

long FoldersDataSourceDelegate::numberOfSectionsInTableView(UITableView&) { return 1; }

long FoldersDataSourceDelegate::tableViewNumberOfRowsInSection(UITableView&, long section) {
  const FolderInfo* top = folderInfoStack_.top();
  return section == 0 && top ? static_cast<long>(top->contents.size()) : 0;
}

UITableViewCellPtr FoldersDataSourceDelegate::folderCell(UITableView& tableView, const HXCloudFilePtr& folder,
                                                         const std::string& image) {
  // A reused cell still carries the text, image and checkmark of its former row, so all of them
  // are set again below. Callers that want a checkmark must add it after this returns.
  auto cell = tableView.dequeueReusableCellWithIdentifier(kReuse);
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kReuse);
  cell->textLabel()->setText(folder ? folder->name() : "");
  cell->imageView()->setImage(HXCloudBundleImage(image));
  cell->imageView()->setTintColor(UIColor::grayColor());
  cell->setAccessoryType(UITableViewCellAccessoryNone);
  return cell;
}

UITableViewCellPtr FoldersDataSourceDelegate::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) {
  return folderCell(tableView, indexPath.section == 0 ? folderAtRow(indexPath.row) : nullptr, "folder");
}

void FoldersDataSourceDelegate::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  // Deselecting first removes the highlight even when the tap leads to nothing, such as a row that
  // no longer exists.
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (indexPath.section != 0) return;
  if (auto folder = folderAtRow(indexPath.row)) loadFoldersIn(folder);
}

// --- OneNoteDataSourceDelegate -----------------------------------------------------------------

OneNoteDataSourceDelegate::OneNoteDataSourceDelegate(HXCloudSessionPtr cloudSession)
    : FoldersDataSourceDelegate(std::move(cloudSession)) {
  // Without a session or an account uploadFolder_ keeps its default, and navigateToFoldersInFolder
  // skips the preselection when it is unset.
  if (this->cloudSession() && this->cloudSession()->cloudAccount())
    uploadFolder_ = initUploadFolderFromDictionary(this->cloudSession()->cloudAccount()->uploadFolderInfo());
}

// Searches the level on show for selectedFolder_ instead of storing a row, so the answer stays
// right when didAddChildFolder sorts the rows anew. It compares pointers, and a selection that
// belongs to another level yields nothing.
std::optional<NSIndexPath> OneNoteDataSourceDelegate::selectedIndexPath() const {
  const FolderInfo* top = folderInfoStack_.top();
  if (!selectedFolder_ || !top) return std::nullopt;
  auto found = std::find(top->contents.begin(), top->contents.end(), selectedFolder_);
  if (found == top->contents.end()) return std::nullopt;
  return NSIndexPath::indexPathForRowInSection(static_cast<long>(found - top->contents.begin()), 0);
}

std::string OneNoteDataSourceDelegate::collectionName() const {
  return showingRoot() ? HXCloudString::NEW_NOTEBOOK() : HXCloudString::NEW_SECTION();
}

// The delegate is told of the deselection before the load begins. selectedFolder_ itself is kept,
// but selectedIndexPath no longer reports it once a level without that folder is on top.
void OneNoteDataSourceDelegate::loadFoldersIn(const HXCloudFilePtr& folder) {
  if (auto delegate = foldersDelegate()) delegate->didDeselectUploadFolder();
  FoldersDataSourceDelegate::loadFoldersIn(folder);
}

void OneNoteDataSourceDelegate::navigateToFoldersInFolder(std::vector<HXCloudFilePtr> folders,
                                                          const HXCloudFilePtr& folder) {
  FoldersDataSourceDelegate::navigateToFoldersInFolder(std::move(folders), folder);
  // Without an id to look for there is nothing to match; going on could tick a folder merely
  // because its id is missing too.
  if (!uploadFolder_ || !uploadFolder_->id()) return;
  // The base call has just pushed a level, so top() is not null here, and its contents are already
  // sorted.
  for (const auto& candidate : folderInfoStack_.top()->contents) {
    // Matching goes by id because a load may deliver new objects for the same folder. The loaded
    // object is the one stored, since selectedIndexPath later looks for that very pointer.
    if (candidate && candidate->id() == uploadFolder_->id()) {
      selectedFolder_ = candidate;
      if (auto delegate = foldersDelegate()) delegate->didSelectUploadFolder();
      return;
    }
  }
}

void OneNoteDataSourceDelegate::navigateBack() {
  FoldersDataSourceDelegate::navigateBack();
  // The selection is cleared before the delegate is told, so a delegate that asks for the upload
  // folder in its callback gets none.
  selectedFolder_ = nullptr;
  if (auto delegate = foldersDelegate()) delegate->didDeselectUploadFolder();
}

// Returns nothing until a row in the level on show is ticked, whereas the base class offers the
// open folder itself.
std::optional<FolderInfo> OneNoteDataSourceDelegate::getUploadFolder() const {
  if (!selectedIndexPath()) return std::nullopt;
  return FolderInfo{currentFolderInfo().parentName, selectedFolder_, {}};
}

std::string OneNoteDataSourceDelegate::getCurrentPath() const {
  std::string path = FoldersDataSourceDelegate::getCurrentPath();
  // With "Work" open and "Ideas" ticked this gives "/Work/Ideas". A non-empty selectedIndexPath
  // also guarantees that selectedFolder_ is not null.
  if (selectedIndexPath()) path += "/" + selectedFolder_->name();
  return path;
}

UITableViewCellPtr OneNoteDataSourceDelegate::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) {
  auto folder = indexPath.section == 0 ? folderAtRow(indexPath.row) : nullptr;
  auto cell = folderCell(tableView, folder, "notebook");
  auto ticked = selectedIndexPath();
  // folderCell has already cleared the checkmark, so only the ticked row gets one, even when the
  // cell was reused.
  if (folder && ticked && ticked->row == indexPath.row) cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
  return cell;
}

std::optional<std::string> OneNoteDataSourceDelegate::tableViewTitleForHeaderInSection(UITableView&, long section) {
  if (section != 0) return std::nullopt;
  return showingRoot() ? HXCloudString::NOTEBOOKS() : HXCloudString::SECTIONS();
}

CGFloat OneNoteDataSourceDelegate::tableViewHeightForHeaderInSection(UITableView&, long) { return kHeaderHeight; }

// Keeps at most one row ticked. Tapping the ticked row clears it and stops there; tapping another
// row moves the tick and reports a selection.
void OneNoteDataSourceDelegate::toggleTick(UITableView& tableView, const NSIndexPath& indexPath) {
  auto tapped = folderAtRow(indexPath.row);
  if (!tapped) return;
  if (auto ticked = selectedIndexPath()) {
    // The table has no cell for a row scrolled out of view. Skipping it does no harm, because
    // tableViewCellForRowAtIndexPath sets the checkmark from the selection when the row is built
    // again.
    if (auto cell = tableView.cellForRowAtIndexPath(*ticked)) cell->setAccessoryType(UITableViewCellAccessoryNone);
    if (selectedFolder_ == tapped) {
      selectedFolder_ = nullptr;
      if (auto delegate = foldersDelegate()) delegate->didDeselectUploadFolder();
      return;
    }
  }
  // The new selection is stored before the delegate hears of it, so getUploadFolder and
  // getCurrentPath already reflect it in that callback.
  selectedFolder_ = tapped;
  if (auto cell = tableView.cellForRowAtIndexPath(indexPath)) cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
  if (auto delegate = foldersDelegate()) delegate->didSelectUploadFolder();
}

void OneNoteDataSourceDelegate::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (indexPath.section != 0) return;
  auto tapped = folderAtRow(indexPath.row);
  if (!tapped) return;
  // At the root every row opens. Deeper down only notebooks open and other rows are ticked; when
  // it is not known whether a folder is a notebook, it is treated as not being one.
  if (showingRoot() || tapped->isOneNoteNotebook().value_or(false)) {
    loadFoldersIn(tapped);
    return;
  }
  toggleTick(tableView, indexPath);
}

// Nothing is opened here, whatever the level. toggleTick checks the row itself, so a tap beyond
// the list has no effect.
void EvernoteDataSourceDelegate::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (indexPath.section == 0) toggleTick(tableView, indexPath);
}
