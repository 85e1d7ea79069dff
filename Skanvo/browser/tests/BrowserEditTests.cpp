/*
 * These tests run the browser's changing commands (delete, duplicate, rename, import and
 * conversion of older entries) against real files in a home made for the test. Packages are
 * written first and the browser is built afterwards, because its list is read when the view loads.
 * The commands are called directly on the controller, with the row looked up by name at the moment
 * of the call, since an earlier command may have moved or removed rows. Results are then checked
 * in up to three places that must agree: the browser's list, the files on disk and the upload
 * records of the shared helper.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVLegacyStore.h"
#include "platform/uikit/UIApplication.h"

namespace {

using namespace browser_fixture;
using legacy_fixture::LegacyStoreBuilder;

// A zip archive at `path`; each entry is (name, bytes, Unix mode or 0 for the default).
struct Entry {
  // Written to the archive exactly as given, so a test can store paths such as
  // "../../escaped.txt".
  std::string name;
  std::string bytes;
  // The full Unix mode including the file type bits: 0120777 is a symbolic link, 0020666 a
  // character device.
  unsigned mode = 0;
};
// The entries must stay alive until zip_close, because libzip reads the buffers only then. An
// ASSERT in here leaves this helper but not the test that called it.
void writeZip(const fs::path& path, const std::vector<Entry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE drops what an existing archive held, so the import test can write "Bad.skv" again
  // for each case without entries of the case before.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    // The final 0 tells libzip not to free the bytes, which still belong to the entry.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << entry.name;
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes: 0120777 is 0xA1FF,
    // stored as 0xA1FF0000.
    if (entry.mode) zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, entry.mode << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// The files of a package as zip entries under "<name>.skanvo/".
std::vector<Entry> packageEntries(const fs::path& package) {
  std::vector<Entry> entries;
  // Folders themselves are skipped, so an empty folder of the package does not reach the archive.
  for (const auto& item : fs::recursive_directory_iterator(package)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The package's own folder name is put in front of the relative path, giving for example
    // "Letter.skanvo/index.json".
    entries.push_back({(package.filename() / fs::relative(item.path(), package)).string(), bytes});
  }
  return entries;
}

// GoogleTest builds a new fixture object for each test, so `home` and the packages in it are not
// shared between tests.
class BrowserEdit : public ::testing::Test {
 protected:
  URL make(const std::string& name, int pages = 1) { return makePackage({name, pages}, home.scratch()); }
  // Returns the first row with exactly this name, or -1. Callers that cast the result to size_t
  // need the name to be listed, as -1 would turn into a huge index.
  static long rowOf(const SVRootDocumentControllerPtr& browser, const std::string& name) {
    for (size_t i = 0; i < browser->fileList().size(); ++i)
      if (browser->fileList()[i]->fileName() == name) return static_cast<long>(i);
    return -1;
  }
  static PlistArray statusFor(const std::string& account) {
    return {PlistDictionary{{"accountId", account}, {"accountType", "dropbox"}, {"status", "successful"}}};
  }
  // Records are keyed by the file name with its extension. The empty block waits its turn on the
  // status queue, so an update queued before it has run when this returns.
  static void setStatus(const std::string& fileName) {
    auto helper = SVDocumentHelper::sharedHelper();
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(fileName, statusFor("me@example.com"), nullptr);
    helper->uploadStatusQueue()->sync([] {});
  }
  // Waits on the queue first, so that a removal or move still queued there is seen by the lookup.
  static bool hasStatus(const std::string& fileName) {
    auto helper = SVDocumentHelper::sharedHelper();
    helper->uploadStatusQueue()->sync([] {});
    return helper->uploadStatusInfoListForFileName(fileName).has_value();
  }
  TempHome home;
};

// Covers the whole round of edit mode: selecting, clearing, a delete that partly fails, and what
// has to disappear together with a package.
TEST_F(BrowserEdit, EditModeDeletesSelectedPackagesWithTheirCachesAndRecords) {
  make("Keep");
  make("Gone A");
  make("Gone B");
  make("Vanished");
  setStatus("Gone A.skanvo");
  auto browser = makeBrowser();
  // Asking for the cells starts the loading of the tiles, which produces the previews needed
  // below. Documents are in section 1; section 0 holds the header.
  for (long row = 0; row < 4; ++row)
    (void)browser->collectionViewCellForItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(row, 1));
  MainRunLoop::drainUntilIdle(5);
  // The entry and its preview URL are kept in locals, so the preview's path can still be checked
  // after the entry has left the list.
  const auto goneEntry = browser->fileList()[static_cast<size_t>(rowOf(browser, "Gone A"))];
  const auto preview = goneEntry->previewURL();
  ASSERT_TRUE(preview && fs::exists(preview->path()));

  browser->userClickedEdit();
  EXPECT_FALSE(browser->showHeader());
  // Hiding the header empties section 0 but does not remove it, so document rows keep section 1 in
  // edit mode.
  EXPECT_EQ(browser->collectionViewNumberOfItemsInSection(*browser->collectionView(), 0), 0);
  browser->userClickedSelectAll();
  EXPECT_EQ(browser->numSelectedItems(), 4u);
  EXPECT_TRUE(browser->trashItem()->isEnabled());
  browser->userClickedClear();
  EXPECT_EQ(browser->numSelectedItems(), 0u);
  EXPECT_FALSE(browser->trashItem()->isEnabled());
  // "Keep" is the one package left unselected, and so shows that delete touches the selection
  // only.
  for (const char* name : {"Gone A", "Gone B", "Vanished"}) {
    const auto path = NSIndexPath::indexPathForItemInSection(rowOf(browser, name), 1);
    browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(), path);
  }
  // A package that cannot be removed (here: gone behind the browser's back) stays listed.
  fs::remove_all(documentsFolder() / "Vanished.skanvo");
  // The result lists the entries that could not be removed. One failure does not stop the others:
  // "Gone A" still goes while "Vanished" is reported.
  auto failures = browser->userConfirmedDelete();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first->fileName(), "Vanished");
  // Of four packages two were removed, which leaves "Keep" and "Vanished".
  EXPECT_EQ(names(browser->fileList()).size(), 2u);
  EXPECT_NE(rowOf(browser, "Vanished"), -1);
  EXPECT_EQ(browser->numSelectedItems(), 0u) << "leaving edit mode clears the selection";
  EXPECT_FALSE(browser->isEditingDocuments());
  EXPECT_TRUE(browser->showHeader());
  EXPECT_FALSE(fs::exists(documentsFolder() / "Gone A.skanvo"));
  EXPECT_FALSE(fs::exists(preview->path()));
  EXPECT_FALSE(fs::exists(SVListCacheFolder("FileRep") / "Gone A.skanvo"));
  EXPECT_FALSE(hasStatus("Gone A.skanvo")) << "a later document of the name must not inherit the records";
  EXPECT_TRUE(fs::exists(documentsFolder() / "Keep.skanvo"));

  // The tile menu's Delete removes the records too.
  setStatus("Keep.skanvo");
  ASSERT_TRUE(browser->deleteAction(NSIndexPath::indexPathForItemInSection(rowOf(browser, "Keep"), 1)));
  EXPECT_FALSE(hasStatus("Keep.skanvo"));
  EXPECT_EQ(rowOf(browser, "Keep"), -1);
}

// The copy's number is added to the source's whole name, starting at 2 and going up until the name
// is free.
TEST_F(BrowserEdit, DuplicatesTakeTheNextFreeNumber) {
  make("Report", 2);
  setStatus("Report.skanvo");
  auto browser = makeBrowser();
  struct Case {
    const char* source;
    // The second copy of "Report" finds (2) taken and gets (3). "Report (2)" counts as a plain
    // name, so its copy is "Report (2) (2)", not "Report (4)".
    const char* copy;
  } cases[] = {{"Report", "Report (2)"}, {"Report", "Report (3)"}, {"Report (2)", "Report (2) (2)"}};
  // The order of the cases matters: each copy stays on disk and in the list, and the third case
  // duplicates what the first one made.
  for (const auto& c : cases) {
    auto copy = browser->duplicateAction(NSIndexPath::indexPathForItemInSection(rowOf(browser, c.source), 1));
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(copy->lastPathComponent(), std::string(c.copy) + ".skanvo");
    EXPECT_NE(rowOf(browser, c.copy), -1);
    EXPECT_TRUE(fs::exists(fs::path(copy->path()) / "index.json"));
  }
  EXPECT_FALSE(hasStatus("Report (2).skanvo")) << "no upload status is copied";
  // Duplicating leaves the scan time set, a value the rating prompt also reads.
  EXPECT_GT(NSUserDefaults::standardUserDefaults()->doubleForKey(kSVLastScanTimestampKey), 0);
}

// The rule is a static function that looks at the folder itself, so no browser is needed. "Other"
// is refused because a package of that name exists. With the 7 characters of ".skanvo", 240
// letters make 247 bytes and 250 make 257, on either side of the usual 255-byte limit for file
// names.
TEST_F(BrowserEdit, TheNamingRule) {
  URL url = make("Existing");
  make("Other");
  struct Case {
    std::string name;
    bool allowed;
  } cases[] = {
      {"New name", true},         {"Ünïcødé – ok", true},     {"a;b", false},  {"a/b", false},        {"a:b", false},
      {"mail@home", false},       {"x*", false},               {"it's", false}, {"...", false},        {".", false},
      {"tab\there", false},       {"bell\x07", false},        {"Other", false}, {std::string(250, 'n'), false},
      {std::string(240, 'n'), true},
  };
  for (const auto& c : cases) {
    // Just the first 20 bytes go into the message, which keeps the very long names readable.
    EXPECT_EQ(SVRootDocumentController::shouldRenameFileAtURLToName(url, c.name), c.allowed) << c.name.substr(0, 20);
  }
}

TEST_F(BrowserEdit, RenameMovesThePackageEntryAndRecords) {
  make("Alpha");
  make("Beta");
  setStatus("Alpha.skanvo");
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, kSVSortOptionKey);  // by name
  auto browser = makeBrowser();
  auto renamed = browser->renameEntryAtRowToName(rowOf(browser, "Alpha"), "Zulu");
  ASSERT_TRUE(renamed) << renamed.error().message;
  // "Alpha" stood before "Beta" and "Zulu" stands after it, so this also shows that the list is
  // sorted again after a rename.
  EXPECT_EQ(names(browser->fileList()), (std::vector<std::string>{"Beta", "Zulu"}));
  EXPECT_TRUE(fs::exists(documentsFolder() / "Zulu.skanvo" / "index.json"));
  EXPECT_FALSE(fs::exists(documentsFolder() / "Alpha.skanvo"));
  // The cached entry is named after the package and has to move with it.
  EXPECT_FALSE(fs::exists(SVListCacheFolder("FileRep") / "Alpha.skanvo"));
  EXPECT_TRUE(fs::exists(SVListCacheFolder("FileRep") / "Zulu.skanvo"));
  MainRunLoop::drainUntilIdle(5);
  EXPECT_TRUE(hasStatus("Zulu.skanvo"));
  EXPECT_FALSE(hasStatus("Alpha.skanvo"));

  // "Beta" is taken. The refusal comes back as an error, and the package keeps its current name.
  auto refused = browser->renameEntryAtRowToName(rowOf(browser, "Zulu"), "Beta");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cannot use this name. Please choose a different one.");
  EXPECT_TRUE(fs::exists(documentsFolder() / "Zulu.skanvo"));
}

// Covers a name clash, archives that must be refused without leaving anything behind, and a backup
// holding several documents.
TEST_F(BrowserEdit, ImportChecksEveryEntryAndNamesCopies) {
  URL original = make("Letter", 2);
  const auto letter = packageEntries(original.path());
  auto browser = makeBrowser();
  const fs::path in = home.scratch();

  // "Letter" is still in the documents folder, so the import must pick a free name and leave the
  // original alone.
  writeZip(in / "Letter.skv", letter);
  auto first = importAndWait(browser, {URL::fileURLWithPath((in / "Letter.skv").string())});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().lastPathComponent(), "Letter (2).skanvo");
  EXPECT_NE(rowOf(browser, "Letter (2)"), -1);

  // `what` labels the case in failure output. `reason` is a part of the expected message, except
  // for "not allowed", which means that the message is not compared.
  struct Bad {
    const char* what;
    std::vector<Entry> entries;
    const char* reason;
  };
  // Where a harmless index.json comes before the bad entry, the case also shows that one bad entry
  // rejects the whole archive and not just itself.
  std::vector<Bad> bad = {
      {"zip slip", {{"Evil.skanvo/index.json", "{}"}, {"../../escaped.txt", "x"}}, "not allowed"},
      {"absolute", {{"/tmp/absolute.txt", "x"}}, "not a relative path"},
      {"link", {{"Evil.skanvo/index.json", "{}"}, {"Evil.skanvo/link", "/etc/passwd", 0120777}}, "symbolic link"},
      {"device", {{"Evil.skanvo/dev", "", 0020666}}, "device"},
      {"no document", {{"readme.txt", "hello"}}, "the entry \"readme.txt\" is not part of a document"},
      {"a file where the package belongs", {{"Letter.skanvo", "hello"}}, "holds no document"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    writeZip(in / "Bad.skv", b.entries);
    auto refused = importAndWait(browser, {URL::fileURLWithPath((in / "Bad.skv").string())});
    ASSERT_FALSE(refused);
    if (std::string(b.reason) != "not allowed") {
      EXPECT_NE(refused.error().message.find(b.reason), std::string::npos) << refused.error().message;
    }
    EXPECT_FALSE(fs::exists(documentsFolder() / "Evil.skanvo"));
    EXPECT_FALSE(fs::exists(home.home() / "escaped.txt"));
    EXPECT_FALSE(browser->isImporting()) << "every path finishes the run";
    // rfind with start 0 can match at the beginning only, so 0 means the name starts with
    // "import-". No such working item may be left in the temporary folder after a refusal.
    for (const auto& item : fs::directory_iterator(AppHome::temporaryDirectory()))
      EXPECT_NE(item.path().filename().string().rfind("import-", 0), 0u) << item.path();
  }
  EXPECT_EQ(browser->progressOverlay(), nullptr);

  // A backup of three documents yields three packages.
  make("B1");
  make("B2");
  make("B3");
  for (const char* name : {"B1", "B2", "B3"}) {
    writeZip(in / (std::string(name) + ".skv"), packageEntries(documentsFolder() / (std::string(name) + ".skanvo")));
    // The package is removed once it is zipped, which frees its name, so the restored one comes
    // back as "B1" and not "B1 (2)".
    fs::remove_all(documentsFolder() / (std::string(name) + ".skanvo"));
  }
  std::vector<Entry> backup;
  for (const char* name : {"B1", "B2", "B3"}) {
    std::ifstream file(in / (std::string(name) + ".skv"), std::ios::binary);
    // A .bskv file is a zip whose entries are .skv files, so the bytes of each finished archive
    // become one entry.
    backup.push_back({std::string(name) + ".skv", std::string((std::istreambuf_iterator<char>(file)), {})});
  }
  writeZip(in / "All.bskv", backup);
  auto restored = importAndWait(browser, {URL::fileURLWithPath((in / "All.bskv").string())});
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->size(), 3u);
  for (const char* name : {"B1", "B2", "B3"}) EXPECT_NE(rowOf(browser, name), -1) << name;
}

TEST_F(BrowserEdit, OlderDocumentsAreRefusedByCommandsButDeletedAndUpdated) {
  auto delegate = std::make_shared<SVAppDelegate>();
  UIApplication::sharedApplication()->setDelegate(delegate);
  {
    // The builder lives in its own block, so it is destroyed before the browser reads the store.
    LegacyStoreBuilder store(SVLegacyStore::storePath());
    const fs::path folder = AppHome::libraryDirectory() / "Store";
    // The folder names must match the ids given to the store below: document "d1", page "p1",
    // image "e".
    for (const char* doc : {"d1", "d2"}) {
      legacy_fixture::writeFile(folder / doc / "p1" / "e" / "full.jpg", legacy_fixture::jpegBytes(40, 60, 200));
      legacy_fixture::writeFile(folder / doc / "p1" / "e" / "display.jpg", legacy_fixture::jpegBytes(10, 15));
    }
    auto first = store.document("Old letter", "d1", NSDate{1'600'000'000});
    store.page(first, 1, "p1", std::nullopt, legacy_fixture::img("e", 40, 60));
    auto second = store.document("Old bill", "d2", NSDate{1'500'000'000});
    store.page(second, 1, "p1", std::nullopt, legacy_fixture::img("e", 40, 60));
  }
  // Must be set before makeBrowser, which builds the list while loading the view.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, kSVShowsLegacyFilesKey);
  auto browser = makeBrowser();
  ASSERT_EQ(browser->fileList().size(), 2u);
  // Duplicate and rename both return an error for an entry of the older store.
  EXPECT_FALSE(browser->duplicateAction(NSIndexPath::indexPathForItemInSection(rowOf(browser, "Old letter"), 1)));
  EXPECT_FALSE(browser->renameEntryAtRowToName(rowOf(browser, "Old letter"), "New"));

  // The outer optional tells whether the callback has run, the inner Result whether the conversion
  // worked.
  std::optional<Result<URL>> converted;
  auto entry = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(browser->fileList()[static_cast<size_t>(rowOf(browser, "Old letter"))]);
  browser->updateLegacyFile(entry, [&](Result<URL> result) { converted = std::move(result); });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return converted.has_value(); }, 60));
  ASSERT_TRUE(*converted) << converted->error().message;
  EXPECT_TRUE(fs::exists(fs::path((*converted)->path()) / "index.json"));
  EXPECT_NE(rowOf(browser, "Old letter"), -1) << "the older entry stays listed";
  // Two older entries plus the new package make three, so the conversion adds an entry and
  // replaces none.
  EXPECT_EQ(browser->fileList().size(), 3u);

  // Deleting the older entry removes it from the store only; the converted package stays.
  browser->userClickedEdit();
  browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(),
                                                  NSIndexPath::indexPathForItemInSection(rowOf(browser, "Old bill"), 1));
  EXPECT_TRUE(browser->userConfirmedDelete().empty());
  // Reading the list again shows that the entry is gone from the store and not just from the list
  // in memory.
  browser->updateFileList();
  EXPECT_EQ(rowOf(browser, "Old bill"), -1);
  EXPECT_TRUE(fs::exists((*converted)->path()));
  // The application object is shared by the whole process, so the delegate is taken out again at
  // the end.
  UIApplication::sharedApplication()->setDelegate(nullptr);
}

}  // namespace
