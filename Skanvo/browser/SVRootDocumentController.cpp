// The browser, in the order of its concerns:
//   set-up and lifecycle        initCommon, viewDidLoad, appearance, size transitions
//   the list                    updateFileList (cache and rebuild paths, older store), sorting
//   collection view             cells, flow-layout arithmetic, selection, tile menu, segues
//   empty-list hint
//   header and search           sort moves, grid/list, search bar, the match rule
//   rating prompt
//   edit mode                   bar items, select all/clear, deletion, duplication
//   renaming
//   importing                   importFiles (one overlay, one group, "import.serial.queue")
//   older documents             the update prompt and the conversion
//
// Layout arithmetic of section 1 (documents): with W the collection view's width, w the cell's
// width and d the inter-item spacing (50, or 30 on a phone whose shorter side is at most 320),
// n = max(floor(W / (w + d)), 1) columns and side insets m = floor((W − w·n − d·(n − 1)) / 2);
// m may be negative when a cell is wider than the view.
#include "Skanvo/browser/SVRootDocumentController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXScanner/UIBarButtonItem+HXScanner.h"
#include "Skanvo/browser/SVDocumentArchive.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/Document.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/NSManagedObject+HXBase.h"
#include "Skanvo/core/NSString+HXBase.h"
#include "Skanvo/core/NSString+SVCoreDataAdditions.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "Skanvo/core/SVDocumentName.h"
#include "Skanvo/core/SVLegacyConversion.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "Skanvo/settings/HXFileSizeSelectItem.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/document/NSFileWrapper.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/locale/NSLocale.h"
#include "platform/locale/NSStringCompare.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

using namespace UIColor_SVColors;

// Kept without the dot; code that builds or compares file names adds it.
constexpr const char* kPackageExtension = "skanvo";
// Lets positionHelpViews find the arrow among the collection view's subviews.
constexpr long kHelpArrowTag = 3456;
constexpr double kRatingScanWindow = 3600;          // one hour after the last new document
constexpr double kRatingPromptInterval = 604800;    // seven days between prompts
constexpr int kMinimumScansForRating = 2;
constexpr const char* kUpdateFormatMessage =
    "The selected files were created with a previous version of Skanvo.  Update format to view and edit.";
constexpr const char* kDefaultsChangedNotification = "NSUserDefaultsDidChangeNotification";

std::mutex hooksMutex;  // guards the three hooks below
SVRootDocumentController::ScannerFactory scannerFactory;
SVRootDocumentController::DocumentScreenFactory documentScreenFactory;
std::function<double()> testClock;
// Atomic because it is counted up and read without the mutex.
std::atomic<int> ratingRequests{0};

std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

// Replaces one occurrence only and returns the text unchanged when the token is missing, as a
// translation without the mark would have it.
std::string replaceFirst(std::string format, const std::string& token, const std::string& value) {
  auto at = format.find(token);
  if (at != std::string::npos) format.replace(at, token.size(), value);
  return format;
}

// The clock is copied under the lock and called after its release, so a clock that sets a hook
// itself cannot lock up on the same mutex. Without a test clock the system time counts.
double nowSince1970() {
  std::function<double()> clock;
  {
    std::lock_guard lock(hooksMutex);
    clock = testClock;
  }
  return clock ? clock() : NSDate::now().timeIntervalSince1970;
}

// Null when there is no delegate or it is of another class, so callers have to check before they
// use it.
std::shared_ptr<SVAppDelegate> appDelegate() {
  return std::dynamic_pointer_cast<SVAppDelegate>(UIApplication::sharedApplication()->delegate());
}

// Doubled braces stand for literal ones in the format, so a size of 320 by 480 reads "{320, 480}"
// and a rectangle at the origin reads "{{0, 0}, {320, 480}}".
std::string describeSize(CGSize size) { return fmt::format("{{{:g}, {:g}}}", size.width, size.height); }
std::string describeRect(CGRect rect) {
  return fmt::format("{{{{{:g}, {:g}}}, {}}}", rect.origin.x, rect.origin.y, describeSize(rect.size));
}

fs::path cacheFolder(const char* name) { return SVListCacheFolder(name); }

NSError browserError(long code, const std::string& message) { return NSError(kSVBrowserErrorDomain, code, message); }

// Removes `path` only when it lies inside `folder` (a cached preview named by an archive from
// outside must never reach another file).
void removeInsideFolder(const std::optional<URL>& url, const fs::path& folder) {
  if (!url) return;
  // Normalising works on the text alone and resolves ".." steps before the comparison. With the
  // folder /c/previews, "/c/previews/a.png" has it as parent and may go, while
  // "/c/previews/../a.png" becomes "/c/a.png", whose parent is /c, and is left alone.
  const fs::path path = fs::path(url->path()).lexically_normal();
  const fs::path base = folder.lexically_normal();
  // Only direct children of the folder pass; a file in a subfolder has a different parent and
  // stays too.
  if (path.parent_path() != base || path.filename().empty() || path.filename() == "..") {
    SK_LOG_WARN("cached preview outside the preview folder left alone: {}", path.string());
    return;
  }
  // The second test catches a link whose target is gone, which an existence check that follows
  // links would miss.
  if (NSFileManager::fileExistsAtPath(path) || fs::is_symlink(path)) (void)NSFileManager::removeItemAtPath(path);
}

// The package folder's own modification date (the file version date of the platform).
std::optional<NSDate> packageDate(const fs::path& path) {
  auto attributes = NSFileManager::attributesOfItemAtPath(path);
  if (!attributes) return std::nullopt;
  return attributes->modificationDate;
}

// True when the package's folder date is not the one its cached entry was made with. Saving a
// package replaces its index, which dates the folder anew.
bool isStale(const SVFileRepresentation& entry, const fs::path& package) {
  const auto cached = entry.modificationDate();
  const auto current = packageDate(package);
  // When a date is missing on one side only, the entry counts as stale; when both are missing
  // there is nothing to tell them apart and the cached entry stands.
  if (!cached || !current) return cached.has_value() != current.has_value();
  // Differences of up to a millisecond do not count, so rounding on the way through the archive
  // does not throw away a good entry.
  return std::abs(cached->timeIntervalSince1970 - current->timeIntervalSince1970) > 0.001;
}

// Null for a missing file, unreadable data or an object of another class alike; the callers then
// build the entry afresh, so a damaged cache costs time and nothing else.
SVFileRepresentationPtr unarchiveEntry(const fs::path& file) {
  auto data = NSFileManager::contentsAtPath(file);
  if (!data) return nullptr;
  auto object = NSKeyedUnarchiver::unarchiveObjectWithData(*data);
  if (!object) return nullptr;
  return std::dynamic_pointer_cast<SVFileRepresentation>(*object);
}

// Gives the package folder `date` as its modification time (errors ignored).
void setFolderDate(const URL& url, const NSDate& date) {
  using namespace std::chrono;
  // The date is in seconds since 1970 as a floating-point number, while the file clock may count
  // from another epoch; from_sys does the conversion between the two clocks.
  const auto since = duration_cast<system_clock::duration>(duration<double>(date.timeIntervalSince1970));
  std::error_code error;
  fs::last_write_time(url.path(), fs::file_time_type::clock::from_sys(system_clock::time_point(since)), error);
}

}  // namespace

// =============================================================================================
// Set-up and lifecycle

SVRootDocumentController::SVRootDocumentController()
    : UICollectionViewController(std::make_shared<UICollectionViewFlowLayout>()) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  showHeader_ = true;
  // Remembered so that the observer below can tell a real change of this setting from a change of
  // some other one.
  showsLegacy_ = defaults->boolForKey(kSVShowsLegacyFilesKey);
  // Clearing removes the cache folders themselves, so it has to come before the loop that creates
  // them.
  clearCaches();
  for (const char* folder : {kSVFileRepresentationPreviewFolderName, kSVFileRepresentationArchiveFolderName,
                             kSVLegacyPreviewFolderName, kSVLegacyFileRepFolderName}) {
    (void)NSFileManager::createDirectoryAtPath(cacheFolder(folder), true);
  }
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      kDefaultsChangedNotification, nullptr, [this](const NSNotification&) {
        const bool value = NSUserDefaults::standardUserDefaults()->boolForKey(kSVShowsLegacyFilesKey);
        // The notification speaks for all defaults, and updateFileList writes defaults itself.
        // Without this comparison such a write could come back here and start another build.
        if (value == showsLegacy_) return;
        showsLegacy_ = value;
        updateFileList();
      });
  // A shared pointer to nothing whose deleter does the work: when the controller goes, its last
  // copy goes, and the observer is removed. That matters because the observer holds a bare pointer
  // to this controller.
  defaultsObserver_ = std::shared_ptr<void>(nullptr, [token](void*) {
    NSNotificationCenter::defaultCenter().removeObserver(token);
  });
  setEdgesForExtendedLayout(UIRectEdgeNone);
  // A missing key is turned into true, so the block below runs once on a new installation and
  // stores false for the starts that follow.
  if (defaults->objectForKey(kSVClearExcludeFromBackupKey).isNull()) defaults->setBoolForKey(true, kSVClearExcludeFromBackupKey);
  if (defaults->boolForKey(kSVClearExcludeFromBackupKey)) {
    // The platform's backup flag has no meaning here; the pass only records that it ran.
    NSUserDefaults::standardUserDefaults()->setBoolForKey(false, kSVClearExcludeFromBackupKey);
  }
}

SVRootDocumentController::~SVRootDocumentController() = default;

// Acts only in the first run of a version, so entries archived by an earlier one are not read back
// by changed code. Without an application delegate the caches stay.
void SVRootDocumentController::clearCaches() {
  auto delegate = appDelegate();
  if (!delegate || !delegate->isFirstRunForVersion()) return;
  for (const char* folder : {kSVLegacyFileRepFolderName, kSVLegacyPreviewFolderName,
                             kSVFileRepresentationPreviewFolderName, kSVFileRepresentationArchiveFolderName}) {
    if (NSFileManager::fileExistsAtPath(cacheFolder(folder))) (void)NSFileManager::removeItemAtPath(cacheFolder(folder));
  }
}

void SVRootDocumentController::setScannerControllerFactory(ScannerFactory factory) {
  std::lock_guard lock(hooksMutex);
  scannerFactory = std::move(factory);
}

// Replaces the factory for the whole process; a screen that is being made at that moment still
// uses the copy taken before.
void SVRootDocumentController::setDocumentScreenFactory(DocumentScreenFactory factory) {
  std::lock_guard lock(hooksMutex);
  documentScreenFactory = std::move(factory);
}

// Collects the scanner's settings from the defaults, apart from resolution and JPEG quality, which
// come from the currently chosen file size preset. Batch mode is on whatever the defaults say, and
// the timestamp switch maps to date style 1 or 0.
SVScannerSettings SVRootDocumentController::scannerSettingsForSourceType(int sourceType) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  SVScannerSettings settings;
  settings.sourceType = sourceType;
  settings.imageStabilization = defaults->boolForKey("EnableImageStabilization");
  settings.processingOption = static_cast<int>(defaults->integerForKey("SVDefaultProcessingOption"));
  settings.dateStyle = defaults->boolForKey("EnableTimestamp") ? 1 : 0;
  settings.batchMode = true;
  settings.paperSize = static_cast<int>(defaults->integerForKey("DefaultPaperSize"));
  auto preset = HXFileSizeSelectItem::currentItem();
  settings.ppi = preset->ppi();
  settings.jpegQuality = preset->jpegQuality();
  return settings;
}

// The result tells whether the scanner is really on screen. It is false when no factory is set,
// when the factory makes nothing, and when the presentation was not accepted, which the comparison
// in the last line finds out.
bool SVRootDocumentController::presentScannerControllerAnimatedCompletion(int sourceType, bool animated,
                                                                          std::function<void()> completion) {
  // Copied under the lock and called outside it, because making the scanner runs code that may use
  // the hooks itself.
  ScannerFactory factory;
  {
    std::lock_guard lock(hooksMutex);
    factory = scannerFactory;
  }
  if (!factory) {
    SK_LOG_ERROR("the scanner screen is not available");
    return false;
  }
  auto self = sharedAs<SVRootDocumentController>();
  auto scanner = factory(scannerSettingsForSourceType(sourceType), self);
  if (!scanner) return false;
  scanner->setModalPresentationStyle(UIModalPresentationFullScreen);
  presentViewControllerAnimatedCompletion(scanner, animated, std::move(completion));
  return presentedViewController() == scanner;
}

// Takes the scan's result, good or bad, and keeps it before anything else happens. A failed scan
// still reloads the list but opens and uploads nothing; a good one is listed, opened as a new
// document and then uploaded, in that order.
void SVRootDocumentController::scanDidFinish(Result<URL> document) {
  lastScannedDocument_ = std::move(document);
  // The scan's own upload follows the list; the pass the new list starts must not send it too.
  const bool upload = *lastScannedDocument_ && autoUploadEnabled();
  // The name is entered before the reload, because the reload may start an automatic upload pass.
  if (upload) scansUploading_.insert((*lastScannedDocument_)->lastPathComponent());
  reloadDocuments();
  if (!*lastScannedDocument_) return;  // nothing was made: nothing to open
  const URL scanned = **lastScannedDocument_;
  const std::string name = scanned.lastPathComponent();
  // The new document's row is known only after the reload has sorted the list, so it is searched
  // for by file name. The sender built here carries the new-document mark, which a tap on a tile
  // does not.
  for (size_t row = 0; row < fileList_.size(); ++row) {
    const auto& url = fileList_[row]->url();
    if (!url || url->lastPathComponent() != name) continue;
    checkAndPerformSegueWithIdentifierSender(
        kSVShowDocumentSegue,
        SVShowDocumentSender::dictionary(NSIndexPath::indexPathForItemInSection(static_cast<long>(row), 1), true));
    break;
  }
  if (upload) uploadScannedDocument(scanned);
}

UIViewPtr SVRootDocumentController::titleImageView() {
  return std::make_shared<UIImageView>(HXCommonResources::imageNamed("skanvo_logo"));
}

// The two identifiers must match those that collectionViewCellForItemAtIndexPath asks for, and be
// registered before the first reload.
void SVRootDocumentController::setUpCollectionView() {
  UICollectionView* collection = collectionView();
  collection->setAccessibilityIdentifier("RootDocumentVCCollectionViewAccessibilityIdentifier");
  collection->registerClassForCellWithReuseIdentifier<SVDocumentItemCell>("SVDocumentItemCell");
  collection->registerClassForCellWithReuseIdentifier<SVRootDocumentHeaderView>("HeaderCell");
}

// The order counts: cells are registered and accounts loaded before the first build of the list,
// which reloads the collection view and may start uploads.
void SVRootDocumentController::viewDidLoad() {
  UICollectionViewController::viewDidLoad();
  isFirstLoadThisSession_ = true;
  setUpCollectionView();
  registerCloudObservers();
  // Before the first build, so that the first build can start automatic uploads.
  enabledCloudAccounts_ = HXCloudUserDefaults::loadAllAccounts(true);
  updateFileList();
  collectionView()->setBackgroundColor(collectionViewBackgroundColor());
  view()->setBackgroundColor(collectionViewBackgroundColor());
  collectionView()->setAlwaysBounceVertical(true);
  collectionView()->setAllowsMultipleSelection(true);
  // The header's width is taken from this size, not from the view, so it needs a value before the
  // first layout; later ones come from the size transition.
  viewSize_ = collectionView()->frame().size;
  setTitle(std::string("Skanvo"));
  navigationItem().setTitleView(titleImageView());
  applyNormalModeBars();
  isEditing_ = false;
  showHeader_ = true;
}

// Puts the bars into normal mode, with settings on the left and select on the right. Edit mode
// replaces all three sets of items.
void SVRootDocumentController::applyNormalModeBars() {
  navigationItem().setRightBarButtonItem(editItem());
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForNormalMode());
  setToolbarItems(toolbarItemsForNormalMode());
}

void SVRootDocumentController::viewWillAppear(bool animated) {
  UICollectionViewController::viewWillAppear(animated);
  SVAppDelegate::configureAppearance();
  // The hint is taken down and built again at each appearance, so it fits the current width.
  // Taking it down also turns scrolling and the select button back on, which is what a list that
  // has been filled in the meantime needs.
  removeHelpViews();
  if (fileList_.empty()) addHelpViews();
}

void SVRootDocumentController::viewDidAppear(bool animated) {
  UICollectionViewController::viewDidAppear(animated);
  if (shouldShowRatingPrompt()) {
    // The time is stored along with the request, so the next appearance finds a recent prompt and
    // stays quiet for seven days.
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(nowSince1970(), kSVLastRatingPromptTimestampKey);
    // The system decides whether its review prompt really shows; here the request is recorded.
    ++ratingRequests;
    SK_LOG_INFO("review prompt requested");
  }
  isFirstLoadThisSession_ = false;
}

void SVRootDocumentController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  UICollectionViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  // Stored before the layout is invalidated, because the layout asks for the header size again and
  // reads it from here.
  viewSize_ = size;
  collectionView()->collectionViewLayout()->invalidateLayout();
  coordinator.animateAlongsideTransitionCompletion(
      [this, size] {
        if (searchBar_) {
          CGRect frame = searchBar_->frame();
          // A bar with x above 0 is parked beyond the right edge and has to stay outside the new
          // width; a bar in use stays at 0. Turning from 320 to 480 points moves a parked bar from
          // 320 to 480, where otherwise it would show over the right part of the screen.
          const double x = frame.origin.x > 0 ? size.width : 0;
          searchBar_->setFrame(CGRectMake(x, UIApplication::sharedApplication()->statusBarFrame().size.height, size.width,
                                          frame.size.height));
        }
        positionHelpViews();
      },
      nullptr);
}

// =============================================================================================
// The list

void SVRootDocumentController::updateFileList() {
  // Builds the list from nothing in two parts, first the packages in the documents folder and
  // then, if wanted, the documents of the older store, and sorts them together at the end. Entries
  // come from the cache where it still fits. Rows held from before a build mean nothing after it.
  fileList_.clear();
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Read once here because both parts need it; it is reset only after the two are done, so each
  // cached entry is dropped once.
  const bool clearCache = defaults->boolForKey(kSVShouldClearThumbCacheKey);
  const fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  const fs::path archives = cacheFolder(kSVFileRepresentationArchiveFolderName);
  const fs::path previews = cacheFolder(kSVFileRepresentationPreviewFolderName);
  auto names = NSFileManager::contentsOfDirectoryAtPath(documents);
  if (names) {
    for (const auto& name : *names) {
      const fs::path package = documents / name;
      // The comparison is exact, so the extension in capital letters does not count as a package.
      if (package.extension() != std::string(".") + kPackageExtension) continue;
      bool isDirectory = false;
      // A link is turned away even if it leads to a folder, so what is listed lies in the
      // documents folder itself. A plain file with the right extension is turned away too.
      if (fs::is_symlink(package) || !NSFileManager::fileExistsAtPath(package, &isDirectory) || !isDirectory) {
        SK_LOG_WARN("not a document package, left out of the list: {}", name);
        continue;
      }
      const fs::path cacheFile = archives / name;
      SVFileRepresentationPtr entry;
      bool cleared = false;
      if (NSFileManager::fileExistsAtPath(cacheFile)) {
        entry = unarchiveEntry(cacheFile);
        // A package changed since its entry was cached (by a command that ended before its
        // refresh reached the list, or by another program) gets a fresh entry and preview.
        if (clearCache || (entry && isStale(*entry, package))) {
          // The entry can be null here: with the clear flag set, the branch is also entered for an
          // archive that could not be read.
          if (entry) removeInsideFolder(entry->previewURL(), previews);
          (void)NSFileManager::removeItemAtPath(cacheFile);
          // Needed because the entry that was read is still there; the mark makes the next test
          // replace it.
          cleared = true;
        }
      }
      // A fresh entry is made when there was no cache file, when it could not be read or was
      // dropped above, and also when it holds no URL or an entry of the older format, neither of
      // which fits a package.
      if (!entry || cleared || !entry->url() || std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
        entry = std::make_shared<SVFileRepresentation>(package.stem().string(),
                                                       URL::fileURLWithPath(package.string(), true));
        // The folder's date is the one isStale compares with, so the next build accepts this
        // cached entry as long as the package is unchanged.
        entry->setModificationDate(packageDate(package));
        if (auto archived = entry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
      }
      fileList_.push_back(entry);
    }
  }

  if (showsLegacy_) {
    if (auto delegate = appDelegate()) {
      // Without the older store's file there is nothing to read (and nothing to warn about).
      auto context = NSFileManager::fileExistsAtPath(SVLegacyStore::storePath()) ? delegate->managedObjectContext() : nullptr;
      if (context) {
        Document::registerClass();
        const fs::path legacyArchives = cacheFolder(kSVLegacyFileRepFolderName);
        const fs::path legacyPreviews = cacheFolder(kSVFileRepresentationPreviewFolderName);
        // The store's objects are used on their context's own queue. The call returns when the
        // block has ended, so the block may use the locals by reference and the entries are all in
        // the list before it is sorted.
        context->performBlockAndWait([&] {
          NSFetchRequest request = NSFetchRequest::fetchRequestWithEntityName("Document");
          // The final sort is stable, so entries that compare equal there keep this order among
          // themselves.
          request.sortDescriptors = {{"modified", false}};
          auto documentsFound = context->executeFetchRequest(request);
          if (!documentsFound) {
            SK_LOG_WARN("older documents could not be read: {}", documentsFound.error().message);
            return;
          }
          for (const auto& object : *documentsFound) {
            auto document = std::dynamic_pointer_cast<Document>(object);
            if (!document) continue;
            auto pages = document->objectsForKey("Pages");
            // An older document without pages is left out, as there would be nothing to show or
            // convert.
            if (!pages || pages->empty()) continue;
            // The stored object's id names the cache file, since an older document has no package
            // name. An id that does not make an acceptable path leaves the document out.
            const std::string hex = NSManagedObject_HXBase::hexID(*document);
            auto cacheFile = AppHome::checkedJoin(legacyArchives, hex);
            if (!cacheFile) continue;
            SVFileRepresentationPtr entry;
            if (NSFileManager::fileExistsAtPath(*cacheFile)) {
              entry = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(unarchiveEntry(*cacheFile));
              // The entry was read only to find its preview file; it is then dropped so that the
              // next block makes a new one.
              if (clearCache) {
                if (entry) removeInsideFolder(entry->previewURL(), legacyPreviews);
                (void)NSFileManager::removeItemAtPath(*cacheFile);
                entry = nullptr;
              }
            }
            if (!entry) {
              auto made = std::make_shared<SVLegacyFileRepresentation>(*document);
              auto data = NSKeyedArchiver::archivedDataWithRootObject(*made);
              // A failed write is only logged: the entry just made is used either way and will be
              // made again in the next build.
              if (auto written = NSFileManager::writeScratchDataAtomically(*cacheFile, data); !written)
                SK_LOG_DEBUG("older entry not cached: {}", written.error().message);
              entry = made;
            }
            fileList_.push_back(entry);
          }
        });
      }
      // The older store is closed after every build.
      delegate->setManagedObjectContext(nullptr);
      // The coordinator and model go together with the context, so that the next use has to set up
      // the whole stack again.
      delegate->setPersistentStoreCoordinator(nullptr);
      delegate->setManagedObjectModel(nullptr);
    }
  }

  fileList_ = sortedFileList();
  defaults->setBoolForKey(false, kSVShouldClearThumbCacheKey);
  if (isViewLoaded()) collectionView()->reloadData();
  // Without an account that uploads automatically a pass would only open documents for nothing.
  if (autoUploadEnabled() && startsAutomaticUploads_) handleAutoUploadsWithForceUploadForCloudAccounts(false, std::nullopt);
}

// Option 0 sorts by date with the newest first and 2 with the oldest first; 1 sorts by name
// upwards, and any other value by name downwards. An entry without a date counts as 1970, so it
// comes last under 0 and first under 2.
std::vector<SVFileRepresentationPtr> SVRootDocumentController::sortedListForOption(std::vector<SVFileRepresentationPtr> list,
                                                                                   long option) {
  if (option == 0 || option == 2) {
    const bool ascending = option == 2;
    // The comparisons are strict, as the sort requires: two entries with equal dates compare false
    // both ways and keep their former order.
    std::stable_sort(list.begin(), list.end(), [ascending](const auto& a, const auto& b) {
      const double da = a->modificationDate() ? a->modificationDate()->timeIntervalSince1970 : 0;
      const double db = b->modificationDate() ? b->modificationDate()->timeIntervalSince1970 : 0;
      return ascending ? da < db : da > db;
    });
  } else {
    const bool ascending = option == 1;
    std::stable_sort(list.begin(), list.end(), [ascending](const auto& a, const auto& b) {
      // The comparison follows the user's language and ignores case, and its sign gives the order,
      // so "apple" and "Apple" count as equal names here.
      const int order = NSStringCompare::localizedCaseInsensitiveCompare(a->fileName(), b->fileName());
      return ascending ? order < 0 : order > 0;
    });
  }
  return list;
}

std::vector<SVFileRepresentationPtr> SVRootDocumentController::sortedFileList() {
  auto defaults = NSUserDefaults::standardUserDefaults();
  // The first use stores option 0, so the setting has a definite value from then on.
  if (defaults->objectForKey(kSVSortOptionKey).isNull()) defaults->setIntegerForKey(0, kSVSortOptionKey);
  return sortedListForOption(fileList_, defaults->integerForKey(kSVSortOptionKey));
}

// Compares normalised paths as text without touching the disk, so it also finds the entry of a
// package that has just been moved or removed. Returns null when no entry matches, which includes
// entries hidden by a running search.
SVFileRepresentationPtr SVRootDocumentController::entryForURL(const URL& url) const {
  const fs::path wanted = fs::path(url.path()).lexically_normal();
  for (const auto& entry : fileList_) {
    if (auto entryURL = entry->url(); entryURL && fs::path(entryURL->path()).lexically_normal() == wanted) return entry;
  }
  return nullptr;
}

// Looks for the very same object, not one with an equal name. An entry kept from before a rebuild
// is therefore not found, even if its document is listed again.
std::optional<long> SVRootDocumentController::rowOfEntry(const SVFileRepresentation* entry) const {
  for (size_t i = 0; i < fileList_.size(); ++i) {
    if (fileList_[i].get() == entry) return static_cast<long>(i);
  }
  return std::nullopt;
}

std::vector<URL> SVRootDocumentController::documentURLs() const {
  std::vector<URL> urls;
  for (const auto& entry : fileList_) {
    if (auto url = entry->url()) urls.push_back(*url);
  }
  return urls;
}

// =============================================================================================
// Collection view

long SVRootDocumentController::collectionViewNumberOfItemsInSection(UICollectionView&, long section) {
  // The header is an item of its own. Whoever changes showHeader_ must insert or delete item 0 of
  // section 0 with it, or the count no longer matches what the collection view expects.
  if (section == 0) return showHeader_ ? 1 : 0;
  return static_cast<long>(fileList_.size());
}

UICollectionViewCellPtr SVRootDocumentController::collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                                       const NSIndexPath& indexPath) {
  if (indexPath.section == 0 && showHeader_) {
    // The header is taken from the reuse pool once and kept, so later requests get the same view
    // with its state and only lay it out again.
    if (!headerView_) {
      headerView_ = std::dynamic_pointer_cast<SVRootDocumentHeaderView>(
          collectionView.dequeueReusableCellWithReuseIdentifierForIndexPath("HeaderCell", indexPath));
      headerView_->setDelegate(std::dynamic_pointer_cast<SVRootDocumentHeaderViewDelegate>(sharedAs<SVRootDocumentController>()));
    }
    headerView_->setNeedsLayout();
    return headerView_;
  }
  // The checked access throws on a row beyond the list instead of reading past its end.
  const auto& entry = fileList_.at(static_cast<size_t>(indexPath.item()));
  auto cell = std::dynamic_pointer_cast<SVDocumentItemCell>(
      collectionView.dequeueReusableCellWithReuseIdentifierForIndexPath("SVDocumentItemCell", indexPath));
  cell->setDelegate(std::dynamic_pointer_cast<SVDocumentItemCellDelegate>(sharedAs<SVRootDocumentController>()));
  cell->setName(entry->fileName());
  cell->setModified(entry->modificationDate());
  cell->setSelected(entry->selected());
  // A negative count is raised to 0 first; -1 converted to an unsigned number would show as an
  // enormous page count.
  cell->setNumPages(static_cast<unsigned long long>(std::max(0L, entry->pageCnt())));
  cell->setPasswordProtected(entry->passwordProtected());
  // A reused cell still holds the picture of another document; it is cleared so that this one does
  // not appear under the wrong preview until its own is set.
  cell->setPreview(nullptr);
  cell->setGridLayout(NSUserDefaults::standardUserDefaults()->boolForKey(kSVShowGridLayoutKey));
  cell->setIsShared(entry->isShared());
  const std::string fileName = entry->url() ? entry->url()->lastPathComponent() : std::string();
  // Upload records are kept by file name, not by entry, and only the accounts loaded in
  // viewDidLoad or later put into this member count for the status.
  const int status = SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName(enabledCloudAccounts_, fileName);
  cell->setUploadStatus(status);
  cell->updateUploadStatusImage(status);
  entry->configureCellShouldShowCloudIcon(cell, showCloudIcon());
  return cell;
}

// One source for cell size, spacing and insets, so the three answers given to the layout fit
// together. With a width of 768, cells of 150 and gaps of 50, 768 / 200 gives 3 columns, and (768
// - 450 - 100) / 2 leaves 109 on each side.
SVRootDocumentController::LayoutMetrics SVRootDocumentController::documentLayoutMetrics() const {
  auto* self = const_cast<SVRootDocumentController*>(this);
  const CGRect bounds = self->collectionView()->bounds();
  const bool grid = NSUserDefaults::standardUserDefaults()->boolForKey(kSVShowGridLayoutKey);
  LayoutMetrics metrics{};
  metrics.itemSize = SVDocumentItemCell::cellSizeForGridLayout(grid);
  // The shorter side decides, so turning the phone does not change the spacing: 320 by 480 gives
  // 30 both ways, 375 by 667 gives 50.
  metrics.interItemSpacing = isPad() ? 50 : (std::min(bounds.size.width, bounds.size.height) > 320 ? 50 : 30);
  metrics.lineSpacing = grid ? 20 : 5;
  const double width = bounds.size.width, cell = metrics.itemSize.width, spacing = metrics.interItemSpacing;
  // Each column is counted with a gap of its own, the last one too. At a width of 750, cells of
  // 150 and gaps of 50 this gives 3 columns, and the remaining space goes into the insets.
  const double fitting = std::floor(width / (cell + spacing));
  // At least one column, even if no cell fits. A width of 300 with cells of 320 and gaps of 30
  // gives 0 and is raised to 1; the side inset then becomes (300 - 320) / 2 = -10, which centres
  // the wide cell.
  metrics.columns = fitting < 1 ? 1 : static_cast<unsigned long>(fitting);
  const double n = static_cast<double>(metrics.columns);
  const double side = std::floor((width - cell * n - spacing * (n - 1)) / 2);
  metrics.insets = UIEdgeInsetsMake(20, side, 0, side);
  return metrics;
}

std::optional<CGSize> SVRootDocumentController::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv,
                                                                                          UICollectionViewLayout&,
                                                                                          const NSIndexPath& ip) {
  SK_LOG_DEBUG("collection view frame in size for item at index path {}:  {}", ip.description(),
               describeRect(cv.frame()));
  SK_LOG_DEBUG("stored view size in size for item at index path {}:  {}", ip.description(), describeSize(viewSize_));
  // The header spans the stored size, which already holds the new width during a size change,
  // while the documents are measured by the view's bounds.
  if (ip.section == 0) return CGSizeMake(viewSize_.width, isPad() ? 80 : 40);
  return documentLayoutMetrics().itemSize;
}

std::optional<CGFloat> SVRootDocumentController::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    UICollectionView& cv, UICollectionViewLayout&, long section) {
  SK_LOG_DEBUG("collection view frame in item spacing for section {}:  {}", section, describeRect(cv.frame()));
  SK_LOG_DEBUG("stored view size in item spacing for section {}:  {}", section, describeSize(viewSize_));
  if (section == 0) return 20.0;
  return documentLayoutMetrics().interItemSpacing;
}

std::optional<UIEdgeInsets> SVRootDocumentController::collectionViewLayoutInsetForSectionAtIndex(UICollectionView& cv,
                                                                                                UICollectionViewLayout&,
                                                                                                long section) {
  SK_LOG_DEBUG("collection view frame in inset for section {}:  {}", section, describeRect(cv.frame()));
  SK_LOG_DEBUG("stored view size in inset for section {}:  {}", section, describeSize(viewSize_));
  if (section == 0) return UIEdgeInsetsZero;
  return documentLayoutMetrics().insets;
}

std::optional<CGFloat> SVRootDocumentController::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    UICollectionView& cv, UICollectionViewLayout&, long section) {
  SK_LOG_DEBUG("collection view frame in line spacing for section {}:  {}", section, describeRect(cv.frame()));
  // The same two values as lineSpacing in documentLayoutMetrics, and used for the header section
  // as well; a change belongs in both places.
  return NSUserDefaults::standardUserDefaults()->boolForKey(kSVShowGridLayoutKey) ? 20.0 : 5.0;
}

// Brings the delete and share buttons and the title in line with the number of selected entries;
// to be called after each change of an entry's selected mark.
void SVRootDocumentController::refreshSelectionState() {
  const bool any = numSelectedItems() > 0;
  trashItem()->setEnabled(any);
  actionItem()->setEnabled(any);
  setTitle(selectedDocumentTitle());
}

// A tap means two things: in edit mode it marks the entry, otherwise it opens the document or, for
// the older format, offers the update. Select All calls this directly too, so it checks the
// section and row itself.
void SVRootDocumentController::collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  if (ip.section != 1 || ip.item() < 0 || static_cast<size_t>(ip.item()) >= fileList_.size()) return;
  // A copy of the pointer, so the entry lives on even if what follows rebuilds the list.
  const auto entry = fileList_[static_cast<size_t>(ip.item())];
  if (isEditing_) {
    entry->setSelected(true);
    refreshSelectionState();
    return;
  }
  if (auto legacy = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
    SKAnalytics::sharedInstance().logEvent("legacy_files_found");
    presentUpdateFormatPromptForFileWithMessage(legacy, localized(kUpdateFormatMessage));
    cv.deselectItemAtIndexPathAnimated(ip, true);
    return;
  }
  checkAndPerformSegueWithIdentifierSender(kSVShowDocumentSegue, SVShowDocumentSender::indexPath(ip));
  // Multiple selection is allowed in this view, so a tile left selected would take the next tap as
  // a deselection and not open. The branch for older documents deselects for the same reason.
  cv.deselectItemAtIndexPathAnimated(ip, false);
}

// The counterpart of the selection in edit mode. Outside that mode nothing is marked, so there is
// nothing to take back.
void SVRootDocumentController::collectionViewDidDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) {
  if (!isEditing_ || ip.section != 1 || ip.item() < 0 || static_cast<size_t>(ip.item()) >= fileList_.size()) return;
  if (auto cell = cv.cellForItemAtIndexPath(ip)) cell->setNeedsDisplay();
  fileList_[static_cast<size_t>(ip.item())]->setSelected(false);
  refreshSelectionState();
}

// Carries out the tile's menu. Delete and duplicate return a result that goes no further than the
// log here.
void SVRootDocumentController::collectionViewPerformActionForItemAtIndexPath(SVDocumentItemAction action,
                                                                           const NSIndexPath& indexPath) {
  switch (action) {
    case SVDocumentItemAction::Delete:
      if (auto deleted = deleteAction(indexPath); !deleted) SK_LOG_ERROR("{}", deleted.error().message);
      break;
    case SVDocumentItemAction::Duplicate:
      if (auto copied = duplicateAction(indexPath); !copied) SK_LOG_ERROR("{}", copied.error().message);
      break;
    case SVDocumentItemAction::Rename:
      // A tile that is scrolled out of sight has no cell, and the rename overlay needs one to
      // start its animation from, so nothing happens then.
      if (auto cell = std::dynamic_pointer_cast<SVDocumentItemCell>(collectionView()->cellForItemAtIndexPath(indexPath)))
        documentItemCellDidClickName(*cell);
      break;
  }
}

// --- Segues

bool SVRootDocumentController::shouldPerformShowDocumentSegue(const SVShowDocumentSender& sender) {
  using Kind = SVShowDocumentSender::Kind;
  // The four checks build on each other: kind of sender, path, row, URL. The caller uses the path,
  // the row and the URL without testing them again, so none of them may be dropped here.
  if (sender.kind != Kind::IndexPath && sender.kind != Kind::Dictionary) {
    SK_LOG_WARN("sender for ShowDocument segue is unexpected class:  {}",
                sender.kind == Kind::None ? std::string("nil") : sender.otherClassName);
    return false;
  }
  if (!sender.path) {
    SK_LOG_WARN("Segueing to Document VC, but index path for document is nil!");
    return false;
  }
  const long row = sender.path->item();
  if (row < 0 || static_cast<size_t>(row) >= fileList_.size()) {
    SK_LOG_WARN("Segueing to Document VC, but index path for document is not valid!");
    return false;
  }
  const auto& entry = fileList_[static_cast<size_t>(row)];
  if (!entry->url()) {
    SK_LOG_WARN("Segueing to Document VC, but URL for document is nil!");
    SK_LOG_WARN("File representation for object = {{fileName = {}; isLegacy = {}; pageCnt = {}}}", entry->fileName(),
                std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry) != nullptr, entry->pageCnt());
    return false;
  }
  return true;
}

// For the document segue the screen comes from the registered factory, and true means that it was
// shown; other identifiers go to the ordinary segue mechanism. The factory is copied under the
// lock and called after it, as with the scanner.
bool SVRootDocumentController::checkAndPerformSegueWithIdentifierSender(const std::string& identifier,
                                                                       const SVShowDocumentSender& sender) {
  if (identifier == kSVShowDocumentSegue) {
    if (!shouldPerformShowDocumentSegue(sender)) return false;
    DocumentScreenFactory factory;
    {
      std::lock_guard lock(hooksMutex);
      factory = documentScreenFactory;
    }
    if (!factory) {
      SK_LOG_WARN("the document screen is not available");
      return false;
    }
    const auto& entry = fileList_[static_cast<size_t>(sender.path->item())];
    auto document = std::make_shared<SVDocument>(*entry->url());
    // Only a sender of the dictionary kind can mark the document as new; a plain index path opens
    // it as an existing one whatever newDoc holds.
    auto screen = factory(document, sender.kind == SVShowDocumentSender::Kind::Dictionary && sender.newDoc,
                          sharedAs<SVRootDocumentController>());
    if (!screen) return false;
    showViewControllerSender(screen, nullptr);
    return true;
  }
  if (identifier == kSVShowSettingsSegue) return performSegueWithIdentifierSender(identifier, nullptr);
  return performSegueWithIdentifierSender(identifier, nullptr);
}

// =============================================================================================
// The empty-list hint

UILabel* SVRootDocumentController::helpLabel() {
  // Made on demand and thrown away by removeHelpViews, so the font size is chosen again for the
  // width at the next showing.
  if (!helpLabel_) {
    helpLabel_ = std::make_shared<UILabel>();
    double size = 22;
    // Japanese text gets a smaller size, 13 points on views up to 320 wide and 17 above, in place
    // of 22.
    if (NSLocale::currentLanguageCode() == "ja") size = view()->bounds().size.width <= 320 ? 13 : 17;
    // If the named font is not installed, the system font of the same size takes its place.
    helpLabel_->setFont(UIFont::fontWithNameSize("TheGirlNextDoor", size).value_or(UIFont::systemFontOfSize(size)));
    helpLabel_->setTextColor(emptyMessageColor());
    helpLabel_->setTextAlignment(NSTextAlignment::Center);
    helpLabel_->setNumberOfLines(0);
    helpLabel_->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    helpLabel_->setBackgroundColor(UIColor::clearColor());
    helpLabel_->setText(localized("Tap here to scan document."));
    helpLabel_->layer()->setShadowOpacity(0.3);
    helpLabel_->layer()->setShadowRadius(2);
    helpLabel_->layer()->setShadowColor(emptyMessageColor());
    helpLabel_->layer()->setShadowOffset(CGSizeZero);
  }
  return helpLabel_.get();
}

void SVRootDocumentController::addHelpViews() {
  UILabel* label = helpLabel();
  // The width set here is what the text wraps at, with 50 points left free on each side; sizeToFit
  // then cuts the box to the wrapped lines. The order cannot be turned round.
  label->setBounds(CGRectMake(0, 0, view()->bounds().size.width - 100, 200));
  label->sizeToFit();
  collectionView()->addSubview(helpLabel_);
  // With an empty list there is nothing to select; removeHelpViews turns the button on again.
  editItem()->setEnabled(false);
  UIImagePtr arrow = HXCommonResources::imageNamed("arrow");
  auto arrowView = std::make_shared<UIImageView>(arrow);
  arrowView->setTintColor(emptyMessageColor());
  arrowView->setTag(kHelpArrowTag);
  // Without the image the arrow view stays empty and has no size, but it is still added, since its
  // presence is what isShowingHelp and positionHelpViews go by.
  if (arrow) arrowView->setBounds(CGRectMake(0, 0, arrow->size().width, arrow->size().height));
  helpArrow_ = arrowView;
  collectionView()->addSubview(arrowView);
  collectionView()->setScrollEnabled(false);
  positionHelpViews();
}

// Stacks the hint upwards from the toolbar: a gap of 20, the arrow, another 20, the label. It
// works on the views already there, so it can be called again after each size change, and it does
// nothing while no hint is up.
void SVRootDocumentController::positionHelpViews() {
  if (!isViewLoaded()) return;
  UIView* arrow = collectionView()->viewWithTag(kHelpArrowTag);
  if (!arrow) return;
  const double width = view()->bounds().size.width;
  // Stands in for the toolbar's top edge when there is no navigation controller or it has no
  // toolbar.
  double toolbarY = view()->bounds().size.height;
  double barsHeight = UIApplication::sharedApplication()->statusBarFrame().size.height;
  if (auto* navigation = navigationController()) {
    if (navigation->toolbar()) toolbarY = navigation->toolbar()->frame().origin.y;
    if (navigation->navigationBar()) barsHeight += navigation->navigationBar()->frame().size.height;
  }
  const double arrowHeight = arrow->bounds().size.height;
  // The toolbar's position is measured from the top of the screen, the arrow's from below the
  // bars, hence the subtraction. With the toolbar at 600, bars of 64 and an arrow 60 high, the
  // centre is at 600 - 64 - 20 - 30 = 486 and its top at 456. A label 40 high then has its centre
  // at 456 - 20 - 20 = 416.
  arrow->setCenter(CGPointMake(width / 2, toolbarY - barsHeight - 20 - arrowHeight / 2));
  if (helpLabel_) {
    const double labelHeight = helpLabel_->bounds().size.height;
    helpLabel_->setCenter(CGPointMake(width / 2, arrow->frame().origin.y - 20 - labelHeight / 2));
  }
}

// Undoes the whole of addHelpViews, including the locks on scrolling and on the select button. It
// may be called when no hint is shown, as viewWillAppear does.
void SVRootDocumentController::removeHelpViews() {
  if (helpLabel_) helpLabel_->removeFromSuperview();
  if (helpArrow_) helpArrow_->removeFromSuperview();
  helpLabel_.reset();
  helpArrow_.reset();
  if (isViewLoaded()) collectionView()->setScrollEnabled(true);
  editItem()->setEnabled(true);
}

// An arrow that is still held but no longer on a view does not count as shown.
bool SVRootDocumentController::isShowingHelp() const { return helpArrow_ && helpArrow_->superviewRaw(); }

// =============================================================================================
// Header, sorting and search

void SVRootDocumentController::headerViewDidSelectSortOption(SVRootDocumentHeaderView&, int option) {
  // The old order is kept so that tiles can slide to their new places instead of being reloaded.
  // The chosen option is not stored here, while sortedFileList goes by the stored one.
  const std::vector<SVFileRepresentationPtr> old = fileList_;
  fileList_ = sortedListForOption(fileList_, option);
  // Keyed by the object's address; the copy in old keeps the entries alive, so no address can be
  // used twice.
  std::map<const SVFileRepresentation*, long> oldIndex;
  for (size_t i = 0; i < old.size(); ++i) oldIndex[old[i].get()] = static_cast<long>(i);
  collectionView()->performBatchUpdatesCompletion(
      [&] {
        for (size_t i = 0; i < fileList_.size(); ++i) {
          // In a batch the source row refers to the order before it and the target row to the
          // order after it, so the moves do not affect each other. From A, B, C to C, A, B the
          // moves are 2 to 0, 0 to 1 and 1 to 2.
          const long from = oldIndex[fileList_[i].get()];
          if (from != static_cast<long>(i)) {
            collectionView()->moveItemAtIndexPathToIndexPath(NSIndexPath::indexPathForItemInSection(from, 1),
                                                             NSIndexPath::indexPathForItemInSection(static_cast<long>(i), 1));
          }
        }
      },
      nullptr);
}

void SVRootDocumentController::headerViewDidTapGrid(SVRootDocumentHeaderView&) {
  // Written before the reload, because both the cells and the layout metrics read the setting from
  // the defaults.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, kSVShowGridLayoutKey);
  setToolbarItems(toolbarItemsForNormalMode());
  collectionView()->reloadData();
}

void SVRootDocumentController::headerViewDidTapList(SVRootDocumentHeaderView&) {
  NSUserDefaults::standardUserDefaults()->setBoolForKey(false, kSVShowGridLayoutKey);
  setToolbarItems(toolbarItemsForNormalMode());
  collectionView()->reloadData();
}

// The bar is made one screen width to the right of the view and stays there until the search
// button brings it in.
UISearchBar* SVRootDocumentController::searchBar() {
  if (!searchBar_) {
    const double width = UIScreen::mainScreen().bounds().size.width;
    searchBar_ = std::make_shared<UISearchBar>(CGRectMake(width, 0, width, 44));
    searchBar_->setAccessibilityIdentifier("SVRootVCSearchBarAccessibilityIdentifier");
    view()->addSubview(searchBar_);
    searchBar_->setDelegate(std::dynamic_pointer_cast<UISearchBarDelegate>(sharedAs<SVRootDocumentController>()));
    searchBar_->setShowsCancelButton(true);
    searchBar_->setBackgroundColor(searchBarColor());
    searchBar_->setTintColor(searchBarTintColor());
  }
  return searchBar_.get();
}

void SVRootDocumentController::headerViewDidTapSearch(SVRootDocumentHeaderView&) {
  const CGRect frame = collectionView()->frame();
  const double statusBar = UIApplication::sharedApplication()->statusBarFrame().size.height;
  UISearchBar* bar = searchBar();
  const double barHeight = bar->frame().size.height;
  // Slides the search bar in where the navigation bar was and takes the header away in the same
  // animation.
  collectionView()->performBatchUpdatesCompletion(
      [&] {
        bar->setFrame(CGRectMake(0, statusBar, UIScreen::mainScreen().bounds().size.width, barHeight));
        if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true);
        // The list gives up the height of the status bar and the search bar: 600 points become 536
        // with 20 and 44, starting at 64. Cancelling adds the same amount back, so the two sums
        // have to agree.
        collectionView()->setFrame(CGRectMake(0, statusBar + barHeight, frame.size.width,
                                              frame.size.height - (statusBar + barHeight)));
        // The flag changes inside the batch together with the deletion, so the count for section 0
        // falls from 1 to 0 just as the item goes.
        showHeader_ = false;
        collectionView()->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(0, 0)});
      },
      [weak = std::weak_ptr<SVRootDocumentController>(sharedAs<SVRootDocumentController>())](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->setNeedsStatusBarAppearanceUpdate();
        // The full list is set aside here; from now on fileList_ holds only the matches, and every
        // filter pass starts from this copy.
        self->masterList_ = self->fileList_;
        self->searchBar()->setText("");
        self->searchBar()->becomeFirstResponder();
      });
}

// A match is the text anywhere in the name or in the tags, without regard to case or accents, so
// "cafe" finds "Café". An entry without tags is judged by its name alone.
bool SVRootDocumentController::entryMatchesSearchText(const SVFileRepresentation& entry, const std::string& text) {
  if (NSStringCompare::containsIgnoringCaseAndDiacritics(entry.fileName(), text)) return true;
  return entry.tags() && NSStringCompare::containsIgnoringCaseAndDiacritics(*entry.tags(), text);
}

void SVRootDocumentController::filterFileListWithText(const std::optional<std::string>& text) {
  // Filtering starts from the full list where there is one, so deleting a letter brings entries
  // back that an earlier pass left out. The reference may point to fileList_ itself, which is why
  // the matches are gathered in a separate list and assigned only after the loop.
  const auto& all = masterList_ ? *masterList_ : fileList_;
  std::vector<SVFileRepresentationPtr> filtered;
  const std::string needle = text.value_or("");
  // The match folds the search text once per entry; the list stays small enough for that.
  for (const auto& entry : all) {
    // No text means no filter: all entries pass.
    if (needle.empty() || entryMatchesSearchText(*entry, needle)) filtered.push_back(entry);
  }
  fileList_ = std::move(filtered);
  if (isViewLoaded()) collectionView()->reloadData();
}

void SVRootDocumentController::searchBarTextDidChange(UISearchBar&, const std::string& searchText) {
  filterFileListWithText(searchText.empty() ? std::nullopt : std::optional<std::string>(searchText));
}

bool SVRootDocumentController::textFieldShouldClear() {
  filterFileListWithText(std::nullopt);
  return true;
}

// Reverses headerViewDidTapSearch: bars and frame inside the batch, the full list in its
// completion.
void SVRootDocumentController::searchBarCancelButtonClicked(UISearchBar& bar) {
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double statusBar = UIApplication::sharedApplication()->statusBarFrame().size.height;
  const double barHeight = bar.frame().size.height;
  const CGRect frame = collectionView()->frame();
  collectionView()->performBatchUpdatesCompletion(
      [&] {
        // Parked at the longer side of the screen, so the bar stays out of sight in either
        // orientation.
        bar.setFrame(CGRectMake(std::max(screen.size.width, screen.size.height), statusBar, screen.size.width, barHeight));
        if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false);
        // With the figures from the search's start, 536 + 44 + 20 gives the 600 points back.
        collectionView()->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height + barHeight + statusBar));
        showHeader_ = true;
        collectionView()->insertItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(0, 0)});
      },
      [weak = std::weak_ptr<SVRootDocumentController>(sharedAs<SVRootDocumentController>())](bool) {
        auto self = weak.lock();
        if (!self) return;
        // This copies the full list back into fileList_ and must come before the reset in the next
        // line; the other way round, the last matches would remain as the whole list.
        self->filterFileListWithText(std::nullopt);
        self->masterList_.reset();
        if (self->searchBar_) self->searchBar_->resignFirstResponder();
      });
}

// =============================================================================================
// Rating prompt

double SVRootDocumentController::currentTime() { return nowSince1970(); }

// An empty function brings the system time back.
void SVRootDocumentController::setClockForTesting(std::function<double()> clock) {
  std::lock_guard lock(hooksMutex);
  testClock = std::move(clock);
}

int SVRootDocumentController::ratingPromptRequests() { return ratingRequests.load(); }

// Three conditions must hold together: a new document within the last hour, enough scans in all,
// and no prompt in the last seven days. Both stored times use 0 for "not yet". The limits
// themselves still pass: a scan 3600 seconds ago counts, and so does a prompt exactly 604800
// seconds ago.
bool SVRootDocumentController::shouldShowRatingPrompt() const {
  auto defaults = NSUserDefaults::standardUserDefaults();
  const double now = nowSince1970();
  const double lastScan = defaults->doubleForKey(kSVLastScanTimestampKey);
  if (lastScan == 0 || now - lastScan > kRatingScanWindow) return false;
  if (defaults->integerForKey(kSVNumberOfScansKey) < kMinimumScansForRating) return false;
  const double lastPrompt = defaults->doubleForKey(kSVLastRatingPromptTimestampKey);
  return lastPrompt == 0 || now - lastPrompt >= kRatingPromptInterval;
}

// =============================================================================================
// Edit mode, deletion, duplication

bool SVRootDocumentController::isPad() {
  return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

// The bar items are made once and kept, so that changing the enabled state reaches the item on the
// bar. The handler holds the browser weakly, because the browser owns the item and a strong
// pointer would keep both alive for good.
UIBarButtonItemPtr SVRootDocumentController::actionItem() {
  if (!action_) {
    std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
    action_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemAction, [weak](UIBarButtonItem& item) {
      if (auto self = weak.lock()) self->userClickedAction(self->action_);
      (void)item;
    });
    action_->setEnabled(false);
  }
  return action_;
}

// Opens the scanner with source type 0. The button style comes from the scanner's own helper.
UIBarButtonItemPtr SVRootDocumentController::addItem() {
  if (!add_) {
    std::weak_ptr<SVRootDocumentController> weak = std::dynamic_pointer_cast<SVRootDocumentController>(shared_from_this());
    add_ = UIBarButtonItem_HXScanner::scanButtonWithColorAndBorderColorTargetAction(
        localized("Scan"), barButtonItemColor(), doneButtonColor(), weak, [weak](UIControl&) {
          if (auto self = weak.lock()) self->presentScannerControllerAnimatedCompletion(0, true, nullptr);
        });
    add_->setAccessibilityIdentifier("SVRootVCScanButtonAccessibilityIdentifier");
  }
  return add_;
}

UIBarButtonItemPtr SVRootDocumentController::faxItem() {
  if (!faxButton_) {
    std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
    faxButton_ = UIBarButtonItem::itemWithImage(HXCommonResources::imageNamed("fax"), UIBarButtonItemStylePlain,
                                                [weak](UIBarButtonItem&) {
                                                  if (auto self = weak.lock()) self->userClickedFax();
                                                });
  }
  return faxButton_;
}

UIBarButtonItemPtr SVRootDocumentController::wifiItem() {
  if (!wifi_) {
    std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
    wifi_ = UIBarButtonItem::itemWithImage(HXCommonResources::imageNamed("wifi"), UIBarButtonItemStylePlain,
                                           [weak](UIBarButtonItem&) {
                                             if (auto self = weak.lock()) self->userDidTapWifi();
                                           });
    wifi_->setAccessibilityIdentifier("WifiButtonAccessibilityIdentifier");
  }
  return wifi_;
}

UIBarButtonItemPtr SVRootDocumentController::trashItem() {
  if (!trash_) {
    trash_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemTrash, [this](UIBarButtonItem&) { userClickedDelete(); });
    trash_->setAccessibilityIdentifier("SVRootVCDeleteButtonAccessibilityIdentifier");
    trash_->setEnabled(false);
  }
  return trash_;
}

UIBarButtonItemPtr SVRootDocumentController::settingsItem() {
  if (!settings_) {
    settings_ = UIBarButtonItem::itemWithImage(HXCommonResources::imageNamed("gear"), UIBarButtonItemStylePlain,
                                               [this](UIBarButtonItem&) { userClickedSettings(); });
    settings_->setAccessibilityIdentifier("SettingsButtonAccessibilityIdentifier");
  }
  return settings_;
}

UIBarButtonItemPtr SVRootDocumentController::doneItem() {
  if (!done_) done_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem&) { userClickedDone(); });
  return done_;
}

UIBarButtonItemPtr SVRootDocumentController::editItem() {
  if (!edit_) {
    edit_ = UIBarButtonItem::itemWithTitle(localized("Select"), UIBarButtonItemStylePlain,
                                           [this](UIBarButtonItem&) { userClickedEdit(); });
    edit_->setAccessibilityIdentifier("SVRootVCSelectButtonAccessibilityIdentifier");
  }
  return edit_;
}

std::vector<UIBarButtonItemPtr> SVRootDocumentController::leftBarButtonItemsForNormalMode() { return {settingsItem()}; }

// Both buttons start disabled, since edit mode begins with nothing selected; refreshSelectionState
// enables them with the first mark.
std::vector<UIBarButtonItemPtr> SVRootDocumentController::leftBarButtonItemsForEditMode() {
  trashItem()->setEnabled(false);
  actionItem()->setEnabled(false);
  return {trashItem(), actionItem()};
}

std::vector<UIBarButtonItemPtr> SVRootDocumentController::toolbarItemsForNormalMode() {
  auto space = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr);
  // The same flexible space stands on both sides of the scan button and shares out the free width.
  return {faxItem(), space, addItem(), space, wifiItem()};
}

std::vector<UIBarButtonItemPtr> SVRootDocumentController::toolbarItemsForEditMode() {
  auto selectAll = UIBarButtonItem::itemWithTitle(localized("Select All"), UIBarButtonItemStylePlain,
                                                  [this](UIBarButtonItem&) { userClickedSelectAll(); });
  selectAll->setAccessibilityIdentifier("SVRootVCSelectAllButtonAccessibilityIdentifier");
  auto space = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr);
  auto clear = UIBarButtonItem::itemWithTitle(localized("Clear"), UIBarButtonItemStylePlain,
                                              [this](UIBarButtonItem&) { userClickedClear(); });
  return {selectAll, space, clear};
}

std::string SVRootDocumentController::editModeTitle() const {
  return isPad() ? localized("Select a Document") : std::string();
}

// Phones show no title here. On a pad, three marked entries give "3 Documents Selected", and none
// gives the invitation to select.
std::string SVRootDocumentController::selectedDocumentTitle() const {
  if (!isPad()) return std::string();
  const unsigned long count = numSelectedItems();
  if (count == 0) return editModeTitle();
  return replaceFirst(localized("%lu Documents Selected"), "%lu", std::to_string(count));
}

// Counts the listed entries only, so during a search the ones filtered out are not included.
unsigned long SVRootDocumentController::numSelectedItems() const {
  return static_cast<unsigned long>(std::count_if(fileList_.begin(), fileList_.end(), [](const auto& e) { return e->selected(); }));
}

// The entries come in the order of the list, not in the order they were tapped.
std::vector<SVFileRepresentationPtr> SVRootDocumentController::selectedItems() const {
  std::vector<SVFileRepresentationPtr> selected;
  for (const auto& entry : fileList_) {
    if (entry->selected()) selected.push_back(entry);
  }
  return selected;
}

void SVRootDocumentController::userClickedEdit() {
  setToolbarItems(toolbarItemsForEditMode());
  // A running search has already taken the header away; deleting it a second time would not match
  // the item count.
  if (showHeader_) {
    showHeader_ = false;
    collectionView()->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(0, 0)});
  }
  navigationItem().setRightBarButtonItem(doneItem());
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode());
  navigationItem().setTitleView(nullptr);
  setTitle(editModeTitle());
  // From here on, taps on tiles mark entries instead of opening them.
  isEditing_ = true;
}

// Leaves edit mode, and userConfirmedDelete ends with it as well. While something is presented,
// such as the share screen, the first call only dismisses that and edit mode stays.
void SVRootDocumentController::userClickedDone() {
  if (presentedViewController()) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
    return;
  }
  collectionView()->performBatchUpdatesCompletion(
      [this] {
        if (!showHeader_) {
          showHeader_ = true;
          collectionView()->insertItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(0, 0)});
        }
      },
      nullptr);
  // The batch's end: done at once so that a command sees normal mode when this returns.
  for (const auto& entry : fileList_) entry->setSelected(false);
  navigationItem().setRightBarButtonItem(editItem());
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForNormalMode());
  navigationItem().setTitleView(titleImageView());
  setTitle(std::string("Skanvo"));
  isEditing_ = false;
  setToolbarItems(toolbarItemsForNormalMode());
  // The cells read the selected mark from their entries, so this reload removes the highlight
  // after the marks were cleared above.
  collectionView()->reloadData();
}

void SVRootDocumentController::userClickedSettings() {
  checkAndPerformSegueWithIdentifierSender(kSVShowSettingsSegue, SVShowDocumentSender{});
}

void SVRootDocumentController::userClickedSelectAll() {
  for (size_t i = 0; i < fileList_.size(); ++i) {
    const auto path = NSIndexPath::indexPathForItemInSection(static_cast<long>(i), 1);
    // Selecting in code does not call the delegate, so the method is called by hand in the next
    // line to set the entry's mark, the buttons and the title.
    collectionView()->selectItemAtIndexPathAnimatedScrollPosition(path, false, UICollectionViewScrollPositionNone);
    collectionViewDidSelectItemAtIndexPath(*collectionView(), path);
  }
}

void SVRootDocumentController::userClickedClear() {
  for (size_t i = 0; i < fileList_.size(); ++i) {
    const auto path = NSIndexPath::indexPathForItemInSection(static_cast<long>(i), 1);
    collectionView()->deselectItemAtIndexPathAnimated(path, false);
    // Called by hand for the same reason as in Select All.
    collectionViewDidDeselectItemAtIndexPath(*collectionView(), path);
  }
}

// Asks before anything is deleted, naming the number of selected entries; the deletion itself is
// in userConfirmedDelete. A second tap on the button while the sheet is up closes it.
void SVRootDocumentController::userClickedDelete() {
  if (presentedViewController()) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
    return;
  }
  auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(std::nullopt, std::nullopt,
                                                                                UIAlertControllerStyleActionSheet);
  sheet->addAction(std::make_shared<UIAlertAction>(localized("Cancel"), UIAlertActionStyleCancel, nullptr));
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  sheet->addAction(std::make_shared<UIAlertAction>(
      replaceFirst(localized("Delete %lu Documents"), "%lu", std::to_string(numSelectedItems())),
      UIAlertActionStyleDestructive, [weak](UIAlertAction&) {
        if (auto self = weak.lock()) (void)self->userConfirmedDelete();
      }));
  // On a pad the sheet appears as a popover and needs something to point at; on a phone there is
  // no popover controller and the line does nothing.
  if (auto* popover = sheet->popoverPresentationController()) popover->setBarButtonItem(trashItem());
  presentViewControllerAnimatedCompletion(sheet, true, nullptr);
}

// Removes the preview and the archived entry. The archive is found through the package's file
// name, or through the stored id for an older document, so this has to run before the entry is
// given another URL. Missing files are passed over.
void SVRootDocumentController::removeCachesOfEntry(const SVFileRepresentation& entry) {
  const bool legacy = dynamic_cast<const SVLegacyFileRepresentation*>(&entry) != nullptr;
  removeInsideFolder(entry.previewURL(), cacheFolder(kSVFileRepresentationPreviewFolderName));
  if (legacy) {
    const auto& hex = static_cast<const SVLegacyFileRepresentation&>(entry).hexID();
    if (auto file = AppHome::checkedJoin(cacheFolder(kSVLegacyFileRepFolderName), hex); file && NSFileManager::fileExistsAtPath(*file))
      (void)NSFileManager::removeItemAtPath(*file);
    return;
  }
  if (auto url = entry.url()) {
    if (auto file = AppHome::checkedJoin(cacheFolder(kSVFileRepresentationArchiveFolderName), url->lastPathComponent());
        file && NSFileManager::fileExistsAtPath(*file))
      (void)NSFileManager::removeItemAtPath(*file);
  }
}

// Looks the object up again by its id, because the list's entry holds no live object and the store
// is closed after each build. The work runs on the context's queue and is waited for, so outcome
// is set when the method returns.
Result<void> SVRootDocumentController::deleteLegacyEntry(const SVLegacyFileRepresentation& entry) {
  auto delegate = appDelegate();
  auto context = delegate ? delegate->managedObjectContext() : nullptr;
  if (!context) return browserError(SVBrowserMoveFailedError, "The older documents' store could not be opened.");
  Result<void> outcome;
  Document::registerClass();
  context->performBlockAndWait([&] {
    // The document may have gone from the store since the list was built; that is reported as its
    // own error and nothing is deleted.
    auto object = std::dynamic_pointer_cast<Document>(NSString_SVCoreDataAdditions::hexToObjectWithContext(entry.hexID(), *context));
    if (!object) {
      outcome = browserError(SVBrowserNoSuchEntryError, "The older document " + entry.fileName() + " is no longer stored.");
      return;
    }
    outcome = object->deleteDocument();
  });
  return outcome;
}

// Deletes the selected entries one by one and goes on after a failure. An entry whose document
// could not be deleted keeps its tile and caches and is returned with its error. With rows 1 and 3
// selected and a failure at 3, only row 1 goes and the result holds one pair.
std::vector<std::pair<SVFileRepresentationPtr, NSError>> SVRootDocumentController::userConfirmedDelete() {
  std::vector<std::pair<SVFileRepresentationPtr, NSError>> failures;
  std::vector<SVFileRepresentation*> collected;
  std::vector<NSIndexPath> paths;
  // The copy keeps the entries alive, so the plain pointers collected below stay valid while the
  // list is being cleared.
  const auto walk = fileList_;
  for (size_t i = 0; i < walk.size(); ++i) {
    const auto& entry = walk[i];
    if (!entry->selected()) continue;
    if (auto legacy = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
      if (auto deleted = deleteLegacyEntry(*legacy); !deleted) {
        failures.emplace_back(entry, deleted.error());
        continue;
      }
      removeCachesOfEntry(*entry);
    } else {
      auto url = entry->url();
      // An entry without a URL is turned into a failure here, which is why the URL can be used
      // without a test after the check below.
      auto removed = url ? NSFileManager::removeItemAtPath(url->path())
                         : Result<void>(browserError(SVBrowserNoSuchEntryError, "The entry has no package."));
      if (!removed) {
        SK_LOG_WARN("Unsuccessful delete for non-legacy file with path:  {}", url ? url->path() : std::string("nil"));
        failures.emplace_back(entry, removed.error());
        continue;
      }
      removeCachesOfEntry(*entry);
      SVDocumentHelper::sharedHelper()->removeAllUploadStatusForFileName(url->lastPathComponent());
    }
    collected.push_back(entry.get());
    // The rows are those of the list before the deletion, which is how the collection view reads
    // them in a common delete; they must not be lowered for the tiles removed before them.
    paths.push_back(NSIndexPath::indexPathForItemInSection(static_cast<long>(i), 1));
  }
  if (!collected.empty()) {
    // The list is shortened in one go before the collection view is told, so the new count fits
    // the number of deleted tiles.
    std::erase_if(fileList_, [&](const auto& entry) {
      return std::find(collected.begin(), collected.end(), entry.get()) != collected.end();
    });
    collectionView()->deleteItemsAtIndexPaths(paths);
    if (fileList_.empty()) addHelpViews();
  }
  userClickedDone();
  lastDeleteFailures_ = failures;
  return failures;
}

// Deletes a single tile's document from its menu, without asking. The caches, upload records and
// tile go only after the document itself is gone; on an error the list stays as it was.
Result<void> SVRootDocumentController::deleteAction(const NSIndexPath& indexPath) {
  if (indexPath.section != 1 || indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= fileList_.size()) {
    return browserError(SVBrowserNoSuchEntryError, "There is no document at that place in the list.");
  }
  const auto entry = fileList_[static_cast<size_t>(indexPath.item())];
  if (auto legacy = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
    if (auto deleted = deleteLegacyEntry(*legacy); !deleted) return deleted.error();
    removeCachesOfEntry(*entry);
  } else {
    auto url = entry->url();
    if (!url) return browserError(SVBrowserNoSuchEntryError, "The entry " + entry->fileName() + " has no package.");
    if (auto removed = NSFileManager::removeItemAtPath(url->path()); !removed) {
      SK_LOG_ERROR("Failed to delete file at url {}", url->absoluteString());
      return browserError(SVBrowserMoveFailedError, "The document " + entry->fileName() + " could not be deleted: " +
                                                        removed.error().message);
    }
    removeCachesOfEntry(*entry);
    // A later document of the same name must not inherit this one's upload records.
    SVDocumentHelper::sharedHelper()->removeAllUploadStatusForFileName(url->lastPathComponent());
  }
  fileList_.erase(fileList_.begin() + indexPath.item());
  collectionView()->deleteItemsAtIndexPaths({indexPath});
  if (fileList_.empty()) addHelpViews();
  return {};
}

// Copies a package under a free name into the documents folder and returns the copy's URL. Refused
// without a copy are a bad row, an older document, an entry without a package and a name that the
// current rules do not allow.
Result<URL> SVRootDocumentController::duplicateAction(const NSIndexPath& indexPath) {
  if (indexPath.section != 1 || indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= fileList_.size()) {
    return browserError(SVBrowserNoSuchEntryError, "There is no document at that place in the list.");
  }
  const auto entry = fileList_[static_cast<size_t>(indexPath.item())];
  if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
    showAlert(localized("Update Format"), localized(kUpdateFormatMessage));
    return browserError(SVBrowserLegacyEntryError, "The document " + entry->fileName() +
                                                       " was made by an older version of Skanvo; update it first.");
  }
  auto url = entry->url();
  if (!url) return browserError(SVBrowserNoSuchEntryError, "The entry " + entry->fileName() + " has no package.");
  // The copy is named after the document: a name that an earlier version let through is not
  // handed on.
  if (auto named = SVCheckDocumentName(url->URLByDeletingPathExtension().lastPathComponent()); !named) {
    return browserError(SVBrowserNameRefusedError, named.error().message + " Rename the document before duplicating it.");
  }
  const fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  // The copy is of what the last change saved: no other run changes the package meanwhile.
  auto lock = SVDocumentLock::lockPackageAtURL(*url);
  // The lock is held in a local object until the method returns, so it covers the whole copy.
  if (!lock) {
    return browserError(SVBrowserMoveFailedError,
                        "The document " + entry->fileName() + " could not be duplicated: " + lock.error().message);
  }
  // Another run may take the free name first (two duplicates at once): the copy never replaces,
  // so the next is tried. The half copy a kill leaves is named for this run and cleared at the
  // next start.
  NSFileCopyOptions options;
  // The lock file belongs to the original; copied along, it would lie in the new package without
  // anyone holding it.
  options.leaveOut = {kSVDocumentLockFileName};
  options.namedForThisRun = true;
  // The helper proposes names and calls the function for each until one works; the copying itself
  // happens in the function, and the result is the name that was used.
  auto name = HXMakeItemUnderUniqueFileName(url->lastPathComponent(), folder.string(), [&](const fs::path& path) {
    return NSFileManager::copyItemAtPathToPath(url->path(), path, options);
  });
  if (!name) {
    SK_LOG_ERROR("Failed to duplicate file at url {}", url->absoluteString());
    return browserError(SVBrowserMoveFailedError, "The document " + entry->fileName() + " could not be duplicated: " +
                                                      name.error().message);
  }
  // The copy gets its tile through a full build, so the row passed in may belong to another
  // document afterwards.
  updateFileList();
  // A duplicate counts as a new document for the rating prompt's one-hour window.
  NSUserDefaults::standardUserDefaults()->setDoubleForKey(nowSince1970(), kSVLastScanTimestampKey);
  return URL::fileURLWithPath((folder / *name).string(), true);
}

void SVRootDocumentController::showAlert(const std::string& title, const std::string& message) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, UIAlertControllerStyleAlert);
  alert->addAction(std::make_shared<UIAlertAction>(localized("OK"), UIAlertActionStyleDefault, nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// =============================================================================================
// Renaming

bool SVRootDocumentController::shouldRenameFileAtURLToName(const URL& url, const std::string& name) {
  // Two checks on the text come first: the naming rules, and that cleaning the name as a file name
  // changes nothing. A name that would need cleaning is refused, not quietly altered.
  if (!SVCheckDocumentName(name) || NSString_HXBase::validFilename(name) != name) return false;
  const std::string fileName = name + "." + kPackageExtension;
  const fs::path folder = fs::path(url.path()).parent_path();
  // The limit is in bytes and covers the extension too: of 255 bytes, ".skanvo" takes 7 and leaves
  // 248 for the name, and an accented letter takes more than one. If the file system gives no
  // limit, 255 is assumed.
  const long maxName = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (fileName.size() > static_cast<size_t>(maxName > 0 ? maxName : 255)) return false;
  std::error_code error;
  // Looks at the item itself and not through links, so a link whose target is gone still counts as
  // a taken name.
  if (fs::exists(fs::symlink_status(folder / fileName, error))) return false;
  // "Café" typed with a composed or a decomposed é is one name to the user: either spelling of
  // an existing name is a clash.
  for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
    if (NSStringCompare::equalsCanonically(item->path().filename().string(), fileName)) return false;
  return true;
}

// Opens the rename overlay over a tile. An older document gets the update prompt instead, since it
// has no package to rename.
void SVRootDocumentController::documentItemCellDidClickName(SVDocumentItemCell& cell) {
  // The header is hidden in edit mode and during a search, so this keeps renaming to the plain
  // list.
  if (!showHeader_) return;
  auto indexPath = collectionView()->indexPathForCell(&cell);
  if (!indexPath || indexPath->item() < 0 || static_cast<size_t>(indexPath->item()) >= fileList_.size()) return;
  const auto entry = fileList_[static_cast<size_t>(indexPath->item())];
  if (auto legacy = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
    SKAnalytics::sharedInstance().logEvent("legacy_files_found");
    presentUpdateFormatPromptForFileWithMessage(legacy, localized(kUpdateFormatMessage));
    return;
  }
  renameView_ = std::make_shared<SVRenameView>(view()->bounds());
  renameView_->setPreviewImage(cell.preview());
  // The cell's centre is converted to the coordinates of the browser's view, where the overlay
  // lies, so the preview starts its flight from the tile.
  renameView_->setPreviewStartCenter(cell.convertPointToView(cell.previewCenter(), view()));
  renameView_->setPreviewStartBounds(cell.previewBounds());
  renameView_->setCurrentName(cell.name());
  renameView_->setDelegate(std::dynamic_pointer_cast<SVRenameViewDelegate>(sharedAs<SVRootDocumentController>()));
  // The overlay carries the row of its document; checking and renaming both take it from there, so
  // it has to be updated if the tile moves.
  renameView_->setItemIndexPath(*indexPath);
  view()->addSubview(renameView_);
  // The list and the bar items are out of reach while the overlay is open; closeRenameView brings
  // them back.
  collectionView()->setHidden(true);
  navigationItem().setRightBarButtonItem(nullptr);
  navigationItem().setLeftBarButtonItems({});
  renameView_->setOpenAnimations();
  renameView_->showView();
  renameView_->becomeFirstResponder();
}

// Tells the overlay whether the typed name may be accepted, with the same rule that
// renameEntryAtRowToName applies again before it moves anything.
bool SVRootDocumentController::renameViewShouldReturnWithText(SVRenameView& view, const std::string& text) {
  const long row = view.itemIndexPath().item();
  if (row < 0 || static_cast<size_t>(row) >= fileList_.size()) return false;
  auto url = fileList_[static_cast<size_t>(row)]->url();
  return url && shouldRenameFileAtURLToName(*url, text);
}

// Moves the package first and changes the rest only if that worked: the cached archive, the entry,
// the tile, the upload records and last the cloud copies. The returned URL means that the local
// rename is done; the cloud part goes on after the return and does not affect the result.
Result<URL> SVRootDocumentController::renameEntryAtRowToName(long row, const std::string& name) {
  if (row < 0 || static_cast<size_t>(row) >= fileList_.size()) {
    return browserError(SVBrowserNoSuchEntryError, "There is no document at that place in the list.");
  }
  const auto entry = fileList_[static_cast<size_t>(row)];
  if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) {
    return browserError(SVBrowserLegacyEntryError, "The document " + entry->fileName() +
                                                       " was made by an older version of Skanvo; update it first.");
  }
  auto oldURL = entry->url();
  if (!oldURL) return browserError(SVBrowserNoSuchEntryError, "The entry " + entry->fileName() + " has no package.");
  // An unchanged name is a success without any work. The check that follows would refuse it,
  // because the package itself already has that name.
  if (name == entry->fileName()) return *oldURL;
  if (!shouldRenameFileAtURLToName(*oldURL, name)) {
    return browserError(SVBrowserNameRefusedError, localized("Cannot use this name. Please choose a different one."));
  }
  const auto date = entry->modificationDate();
  // The extension is joined as text, so a name that contains a dot stays whole: "a.b" becomes
  // "a.b.skanvo".
  const fs::path newPath = fs::path(oldURL->path()).parent_path() / (name + "." + kPackageExtension);
  if (auto moved = NSFileManager::moveItemAtPathToPath(oldURL->path(), newPath); !moved) {
    return browserError(SVBrowserMoveFailedError, "The document " + entry->fileName() + " could not be renamed: " +
                                                      moved.error().message);
  }
  const URL newURL = URL::fileURLWithPath(newPath.string(), true);
  // The archive is filed under the old file name; it goes now, while the old URL is at hand, and
  // the entry is written under the new name below.
  if (auto file = AppHome::checkedJoin(cacheFolder(kSVFileRepresentationArchiveFolderName), oldURL->lastPathComponent());
      file && NSFileManager::fileExistsAtPath(*file))
    (void)NSFileManager::removeItemAtPath(*file);
  entry->setFileName(name);
  entry->setUrl(newURL);
  entry->setModificationDate(date);
  if (auto archived = entry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
  resortAndMoveTile(entry, row);
  // The sort may have moved the entry, so its row is looked up again for scrolling and for the
  // overlay.
  const long newRow = rowOfEntry(entry.get()).value_or(row);
  if (isViewLoaded()) {
    collectionView()->scrollToItemAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForItemInSection(newRow, 1),
                                                                      UICollectionViewScrollPositionBottom, false);
  }
  // The closing animation looks up the tile by this path; with the old row the preview would fly
  // to another document.
  if (renameView_) renameView_->setItemIndexPath(NSIndexPath::indexPathForItemInSection(newRow, 1));
  // The upload records follow at once, so that no later document of the old name inherits them,
  // whether or not the renamed package opens.
  SVDocumentHelper::sharedHelper()->updateKeyWithNewKeyCompletionHandler(oldURL->lastPathComponent(),
                                                                         newURL.lastPathComponent(), nullptr);
  auto document = std::make_shared<SVDocument>(newURL);
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  const URL oldCopy = *oldURL;
  // The remote copies' rename is cloud work from here on: a run that waits for the browser's
  // cloud work must not find it idle while the package opens and the rename is handed over.
  auto passes = passesInFlight_;
  ++*passes;
  // The handler holds the document, which keeps it alive until it has been opened. It also holds
  // the counter itself and not the browser's member, so counting down works even if the browser is
  // gone.
  document->openWithCompletionHandler([weak, document, oldCopy, newURL, passes](bool opened) {
    if (opened) {
      if (auto self = weak.lock()) self->renameDocumentInCloudOldURLNewURL(document, oldCopy, newURL);
      SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, nullptr);
    }
    // Reached whether the package opened or not, so each count up above has its count down.
    --*passes;
  });
  return newURL;
}

// Keeps the result for later reading and shows an alert only when the move itself failed. Other
// refusals close the overlay without a message.
void SVRootDocumentController::renameViewDidFinishWithText(SVRenameView& view, const std::string& text) {
  auto renamed = renameEntryAtRowToName(view.itemIndexPath().item(), text);
  lastRenameResult_ = renamed;
  if (!renamed && renamed.error().code == SVBrowserMoveFailedError) {
    HXCommonHelper::showTitleWithMessage(localized("Rename Error"), renamed.error().message);
  }
  closeRenameView(view);
}

void SVRootDocumentController::renameViewDidCancel(SVRenameView& view) { closeRenameView(view); }

// Shared by finishing and cancelling. It restores the list and the normal bar items, and lets the
// preview fly back if the tile has a cell at the moment.
void SVRootDocumentController::closeRenameView(SVRenameView& view) {
  navigationItem().setRightBarButtonItem(nullptr);
  if (auto cell = std::dynamic_pointer_cast<SVDocumentItemCell>(collectionView()->cellForItemAtIndexPath(view.itemIndexPath()))) {
    view.setCloseAnimationsToBoundsAndCenter(cell->previewBounds(), cell->convertPointToView(cell->previewCenter(), this->view()));
  }
  view.removeFromSuperview();
  collectionView()->setHidden(false);
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForNormalMode());
  navigationItem().setRightBarButtonItem(editItem());
  if (renameView_.get() == &view) {
    // The overlay is closed from inside its own field's callbacks: it lives on until they return.
    DispatchQueue::main()->async([keep = std::move(renameView_)] {});
  }
}

// =============================================================================================
// Importing

HXProgressOverlayView* SVRootDocumentController::progressOverlay() const { return overlay_.get(); }

// Moves an unpacked package into the documents folder under a free name and returns its place
// there. It does not touch the list; the callers add the entry or rebuild.
Result<URL> SVRootDocumentController::importSVDocumentAtURL(const URL& packageURL) {
  const fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  // Another run may take the free name first: the move never replaces, so the next is tried.
  auto name = HXMakeItemUnderUniqueFileName(packageURL.lastPathComponent(), folder.string(), [&](const fs::path& path) {
    return NSFileManager::moveItemAtPathToPath(packageURL.path(), path);
  });
  if (name) {
    // The package's own folders were flushed as it was unpacked; its new name is flushed here.
    if (auto synced = SKFileIO::syncDirectory(folder); !synced) return synced.error();
    return URL::fileURLWithPath((folder / *name).string(), true);
  }
  // This error is left over only when the names that were tried were all taken, and it gets a
  // message of its own. Other errors are passed on as they came.
  if (name.error().code != NSFileWriteFileExistsError) return name.error();
  return browserError(SVBrowserMoveFailedError, "No free name was found for " + packageURL.lastPathComponent() + ".");
}

// Reports once on each path. A wrong file type or a failed unpacking is reported at once on the
// calling queue, a placed package later on the main queue. The unpacking runs on the calling
// queue, and importFiles calls from the background for that reason.
void SVRootDocumentController::importSkvFileAtURLWithCompletion(const URL& url, std::function<void(Result<URL>)> completion) {
  auto finish = [completion](Result<URL> result) {
    if (completion) completion(std::move(result));
  };
  if (!SVUTIHelper::sharedHelper().urlConformsToSkvUTI(url)) {
    finish(browserError(SVBrowserImportError, "The file " + url.lastPathComponent() + " is not a Skanvo document (.skv)."));
    return;
  }
  auto package = SVDocumentFromZip(url);
  if (!package) {
    finish(package.error());
    return;
  }
  placeUnpackedPackage(*package, finish);
}

void SVRootDocumentController::placeUnpackedPackage(const URL& package, std::function<void(Result<URL>)> completion) {
  DispatchQueue::main()->async([package, completion = std::move(completion)] {
    // The move runs on the main queue, so packages unpacked side by side by one run are placed one
    // after another.
    auto moved = importSVDocumentAtURL(package);
    // The unpacking folder held only the package; nothing of it stays either way.
    (void)NSFileManager::removeItemAtPath(fs::path(package.path()).parent_path());
    completion(std::move(moved));
  });
}

// Imports documents and backups together and reports one outcome. Each file is unpacked on a
// background queue, the packages are placed on the main queue, and the results are gathered on the
// run's serial queue. When the group is empty, the new documents are opened once for their import
// date, the list is rebuilt and the completion is called. An empty list of files ends with an
// empty outcome.
void SVRootDocumentController::importFiles(const std::vector<URL>& files, std::function<void(SVImportOutcome)> completion) {
  struct Run {
    DispatchGroupPtr group = std::make_shared<DispatchGroup>();
    DispatchQueuePtr queue = DispatchQueue::makeSerial(kSVImportQueueLabel);
    SVImportOutcome outcome;  // changed only on `queue`
  };
  auto run = std::make_shared<Run>();
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  ++importRunsInFlight_;
  DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    // An overlay that is already up, from another run or a conversion, is left in place and
    // shared.
    if (!self || self->overlay_ || !self->isViewLoaded()) return;
    self->overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*self->view(), localized("Importing ..."), true);
  });
  // Each call answers one enter of the group. It leaves only after the result is stored, so the
  // end of the group means that the outcome is complete.
  auto record = [run](Result<URL> result) {
    run->queue->async([run, result = std::move(result)] {
      if (result) run->outcome.imported.push_back(*result);
      else run->outcome.failures.push_back(result.error());
      run->group->leave();
    });
  };
  auto& uti = SVUTIHelper::sharedHelper();
  for (const URL& file : files) {
    // Entered before the work is handed to the queue, or the group could look empty before the
    // first file had started.
    run->group->enter();
    const bool backup = uti.urlConformsToBackupOfSkvsUTI(file);
    DispatchQueue::global(DispatchQoS::Default)->async([weak, file, backup, run, record] {
      auto self = weak.lock();
      if (!self) {
        // The group still has to be left when the browser is gone, so the file is recorded as a
        // failure instead of being dropped.
        record(browserError(SVBrowserImportError, "The import was cancelled."));
        return;
      }
      if (!backup) {
        self->importSkvFileAtURLWithCompletion(file, record);
        return;
      }
      // Every document of a backup is checked before any is kept.
      auto packages = SVDocumentsFromBackup(file);
      if (!packages) {
        record(packages.error());
        return;
      }
      for (const URL& package : *packages) {
        // The backup's own count is still open while its packages are entered, so the group cannot
        // run empty in between. A backup of three documents brings the count from 1 to 4; one
        // leave is for the backup and three come from record.
        run->group->enter();
        placeUnpackedPackage(package, record);
      }
      // The backup itself counts as finished once its entries are under way.
      run->queue->async([run] { run->group->leave(); });
    });
  }
  run->group->notify(DispatchQueue::main(), [weak, run, completion] {
    SVImportOutcome outcome;
    // Runs behind the blocks already on the serial queue, so the copy is taken after the last
    // change.
    run->queue->sync([&] { outcome = run->outcome; });
    // Ends the run on the main queue. The list is rebuilt before the completion is called, so the
    // caller finds the new documents in it.
    auto finish = [weak, completion](SVImportOutcome outcome) {
      auto self = weak.lock();
      if (self) {
        self->updateFileList();
        if (!self->fileList_.empty()) self->removeHelpViews();
      }
      // A caller that takes the outcome reports the refusals itself; otherwise the log is where
      // they are seen.
      for (const auto& failure : outcome.failures) {
        if (completion) SK_LOG_INFO("import: {}", failure.message);
        else SK_LOG_ERROR("import: {}", failure.message);
      }
      // The caller hears the outcome before the run counts as ended, so whoever waits for
      // isImporting() to turn false finds it recorded.
      if (completion) completion(std::move(outcome));
      // The overlay goes only with the last of several runs.
      if (self && --self->importRunsInFlight_ == 0 && self->overlay_) {
        self->overlay_->hideAnimated(true);
        self->overlay_.reset();
      }
    };
    // Each package whose index records an import date gets it as its folder's date; the run ends
    // when every document has been opened and closed again.
    auto remaining = std::make_shared<size_t>(outcome.imported.size());
    auto shared = std::make_shared<SVImportOutcome>(std::move(outcome));
    // Without imported documents none of the handlers below would be called, so the run is ended
    // here.
    if (*remaining == 0) {
      finish(std::move(*shared));
      return;
    }
    for (const URL& url : shared->imported) {
      auto document = std::make_shared<SVDocument>(url);
      document->openWithCompletionHandler([document, url, remaining, shared, finish](bool opened) {
        if (opened) {
          // Done before the list is rebuilt, so the new entry takes the import date over from the
          // folder and is sorted by it.
          if (auto date = document->modifiedDateAtImport()) setFolderDate(url, *date);
        }
        // Closing is asked for even if the document did not open, because the count goes down in
        // its handler.
        SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(
            document, [remaining, shared, finish](bool) {
              // The count changes only on the main queue and needs no lock. The loop above runs
              // there as well, so the outcome is not moved away while the loop is still reading
              // it.
              DispatchQueue::main()->async([remaining, shared, finish] {
                if (--*remaining == 0) finish(std::move(*shared));
              });
            });
      });
    }
  });
}

// =============================================================================================
// Documents of older versions

void SVRootDocumentController::presentUpdateFormatPromptForFileWithMessage(const SVLegacyFileRepresentationPtr& entry,
                                                                         const std::string& message) {
  SKAnalytics::sharedInstance().logEvent("update_legacy_prompted");
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(localized("Update Format"), message,
                                                                                UIAlertControllerStyleAlert);
  // With an entry the user can start the conversion from here. Without one, as for a selection of
  // several older files, there is no single document to convert and the alert only informs.
  if (entry) {
    alert->addAction(std::make_shared<UIAlertAction>(localized("Later"), UIAlertActionStyleCancel, nullptr));
    std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
    alert->addAction(std::make_shared<UIAlertAction>(localized("Update now"), UIAlertActionStyleDefault,
                                                     [weak, entry](UIAlertAction&) {
                                                       SKAnalytics::sharedInstance().logEvent("update_legacy_tapped");
                                                       if (auto self = weak.lock()) self->updateLegacyFile(entry);
                                                     }));
  } else {
    alert->addAction(std::make_shared<UIAlertAction>(localized("OK"), UIAlertActionStyleDefault, nullptr));
  }
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// Converts an older document into a package in three steps: read and convert on a background
// queue, move the package into place on the main queue, then list and open it. The completion is
// called once on the main queue, with the new URL or an error. The older document itself is not
// deleted here.
void SVRootDocumentController::updateLegacyFile(const SVLegacyFileRepresentationPtr& entry,
                                                std::function<void(Result<URL>)> completion) {
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  if (isViewLoaded() && !overlay_) {
    overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*view(), localized("Updating format..."), true);
  }
  // The id is taken here, so the background block needs no access to the entry.
  const std::string hex = entry->hexID();
  ++conversionsInFlight_;
  // The caller's completion is wrapped: the count goes down and the result is stored before the
  // caller hears of it, on whichever path the conversion ends.
  completion = [weak, completion](Result<URL> result) {
    if (auto self = weak.lock()) {
      --self->conversionsInFlight_;
      self->lastConversion_ = result;
    }
    if (completion) completion(std::move(result));
  };
  DispatchQueue::global(DispatchQoS::Default)->async([weak, hex, completion] {
    // Carries plain values from the background to the main queue; the stored objects stay behind
    // with their context. An empty package means failure, and problem then says why.
    struct Converted {
      std::optional<URL> package;
      std::optional<NSDate> modified;
      bool missingEnhanced = false;
      std::string problem;
    } converted;
    // A store stack of this conversion's own: never the application delegate's.
    SVLegacyStore store;
    auto context = store.managedObjectContext();
    if (!context) {
      converted.problem = "The older documents' store could not be opened.";
    } else {
      Document::registerClass();
      context->performBlockAndWait([&] {
        auto object = std::dynamic_pointer_cast<Document>(NSString_SVCoreDataAdditions::hexToObjectWithContext(hex, *context));
        if (!object) {
          SK_LOG_ERROR("com.halvorix.skanvo.convert_legacy_failed 0: no stored document {}", hex);
          converted.problem = "The older document is no longer stored.";
          return;
        }
        // Read while the stored object is at hand, since the new entry is to keep the document's
        // own date and not that of the conversion.
        converted.modified = object->valueForKey("modified").asDate();
        auto package = SVLegacyConversion::documentFromDocumentMissingEnhanced(*object, &converted.missingEnhanced);
        if (!package) {
          SK_LOG_ERROR("com.halvorix.skanvo.convert_legacy_failed 1: {}", package.error().message);
          converted.problem = package.error().message;
          return;
        }
        // Only the URL leaves the block; the package still lies where the conversion wrote it and
        // is moved later on the main queue.
        converted.package = (*package)->fileURL();
      });
    }
    DispatchQueue::main()->async([weak, converted, completion] {
      auto self = weak.lock();
      if (!self) {
        completion(browserError(SVBrowserConversionError, "The browser went away."));
        return;
      }
      // While an import is running, the overlay is left for that run to take down.
      if (self->overlay_ && self->importRunsInFlight_ == 0) {
        self->overlay_->hideAnimated(true);
        self->overlay_.reset();
      }
      std::optional<URL> placed;
      if (converted.package) {
        if (auto moved = importSVDocumentAtURL(*converted.package)) placed = *moved;
      }
      // Covers both a failed conversion and a converted package that could not be moved into the
      // documents folder. The caller's error names the cause where the conversion gave one.
      if (!placed) {
        SK_LOG_WARN("Legacy file row not found");
        self->showAlert(localized("Import Error"), localized("Skanvo could not convert this document."));
        completion(browserError(SVBrowserConversionError, "The document could not be converted" +
                                                              (converted.problem.empty() ? std::string(".") : ": " + converted.problem)));
        return;
      }
      auto newEntry = std::make_shared<SVFileRepresentation>(fs::path(placed->path()).stem().string(), *placed);
      newEntry->setModificationDate(converted.modified);
      if (auto archived = newEntry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
      // The new entry is added to the list directly and sorted in, without a full build; the older
      // document's entry stays beside it.
      self->fileList_.push_back(newEntry);
      self->fileList_ = self->sortedFileList();
      if (self->isViewLoaded()) self->collectionView()->reloadData();
      // Looked up after the sort, because the entry was appended at the end and may now stand
      // anywhere.
      const auto path = NSIndexPath::indexPathForItemInSection(self->rowOfEntry(newEntry.get()).value_or(0), 1);
      // If originals had to stand in for enhanced images, the user reads that first and the
      // document opens with the OK button. Otherwise it opens at once. The completion does not
      // wait for the button.
      if (converted.missingEnhanced) {
        auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
            localized("Import Warning"),
            localized("Skanvo detected missing enhanced images in the backup and restored the originals in their place.  "
                      "Please re-enhance pages as needed."),
            UIAlertControllerStyleAlert);
        alert->addAction(std::make_shared<UIAlertAction>(localized("OK"), UIAlertActionStyleDefault, [weak, path](UIAlertAction&) {
          if (auto self = weak.lock()) self->checkAndPerformSegueWithIdentifierSender(kSVShowDocumentSegue, SVShowDocumentSender::indexPath(path));
        }));
        self->presentViewControllerAnimatedCompletion(alert, true, nullptr);
      } else {
        self->checkAndPerformSegueWithIdentifierSender(kSVShowDocumentSegue, SVShowDocumentSender::indexPath(path));
      }
      completion(*placed);
    });
  });
}
