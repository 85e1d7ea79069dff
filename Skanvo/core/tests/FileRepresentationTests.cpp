/*
 * Checks the entries that stand for documents in a list: their defaults, their archived form and
 * how they fill a cell. New packages are read asynchronously and then served from the cache
 * folders, so those tests run the main run loop until the result arrives. Entries for older
 * documents are built from a legacy store and fill the cell at once. The fixtures put the
 * documents, the caches and the store into a temporary home.
 */
#include <gtest/gtest.h>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVLegacyFileRepresentation.h"
#include "Skanvo/core/SVLegacyStore.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "Skanvo/core/tests/LegacyStoreFixture.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;
using namespace legacy_fixture;

// Gives each test its own temporary home. The member is constructed before SetUp runs, so the
// cache folders are made inside it.
class FileRepresentation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser makes the cache folders.
    fs::create_directories(SVListCacheFolder("FileRep"));
    fs::create_directories(SVListCacheFolder("Preview"));
  }

  fs::path documents() { return CloudManager::sharedManager().documentsDirectoryURL().path(); }

  // A saved package in the documents directory with `pages` pages whose preview is grey `grey`.
  URL makePackage(const std::string& name, int pages, uint32_t grey = 90) {
    auto url = URL::fileURLWithPath((documents() / (name + ".skanvo")).string());
    auto package = std::make_shared<SVDocument>(url);
    // The package is first created on disk without pages; pages, tags and password are added
    // afterwards and written by the overwriting save below.
    EXPECT_TRUE(UIDocument_HXBase::saveForCreating(package).ok());
    fs::path preview = home.scratch() / (name + "-preview.jpg");
    writeFile(preview, jpegBytes(60, 80, grey));
    for (int i = 0; i < pages; ++i) {
      long index = package->addPage().value();
      // Each page gets the same preview file, so the grey value does not depend on which page an
      // entry picks.
      EXPECT_TRUE(package->setImageURLOfTypeForPage(URL::fileURLWithPath(preview.string()), kSVImageTypePreview, index).ok());
    }
    package->setTags({"b", "a"});
    package->setPassword("pw");
    EXPECT_TRUE(UIDocument_HXBase::save(package).ok());
    // Closed before the URL is handed out, so an entry opens the package afresh.
    EXPECT_TRUE(UIDocument_HXBase::close(package).ok());
    return url;
  }

  // One pixel is enough because the test images are plain grey. JPEG may shift the value a little,
  // so tests compare it with a threshold or with another decoded image.
  static uint32_t greyOf(const UIImagePtr& image) { return SKRed(image->CGImage()->pixel(5, 5)); }

  TempHome home;
};

TEST_F(FileRepresentation, DefaultsEqualityAndURLFromAnEarlierInstallation) {
  // The path belongs to a folder that is not this home's documents directory.
  auto entry = std::make_shared<SVFileRepresentation>("Doc", URL::fileURLWithPath("/var/mobile/old/Documents/Doc.skanvo"));
  EXPECT_EQ(entry->pageCnt(), 1);
  EXPECT_EQ(entry->tags(), "");
  EXPECT_FALSE(entry->passwordProtected() || entry->isShared() || entry->selected());
  // Only the file name of the old URL counts; the folder is the current documents directory.
  // Entries therefore still work after the app's container has moved.
  EXPECT_EQ(entry->url()->path(), (documents() / "Doc.skanvo").string());
  EXPECT_FALSE(entry->previewURL().has_value());

  SVFileRepresentation other("Doc", URL::fileURLWithPath("/elsewhere/Other.skanvo"));
  EXPECT_TRUE(*entry == other) << "equal by name alone";
  // The same URL under another name is a different entry.
  EXPECT_FALSE(*entry == SVFileRepresentation("Doc 2", entry->url()));

  SVDocument opened(URL::fileURLWithPath((documents() / "Report.skanvo").string()));
  // The name comes from the document's URL without the extension; no such package was saved here.
  EXPECT_EQ(SVFileRepresentation(opened).fileName(), "Report");

  // A previewName taken from a tampered archive never leaves the preview folder.
  entry->setPreviewName("../../Library/x");
  EXPECT_FALSE(entry->previewURL().has_value());
}

TEST_F(FileRepresentation, ArchiveRoundTripForgetsSelection) {
  auto entry = std::make_shared<SVFileRepresentation>("Doc", URL::fileURLWithPath("/old/place/Doc.skanvo"));
  // Set to true so that the false expected after reading back proves the selection was left out of
  // the archive.
  entry->setSelected(true);
  entry->setPageCnt(7);
  entry->setPasswordProtected(true);
  entry->setIsShared(true);
  // No tags at all, unlike the empty string a new entry starts with; the archive has to keep the
  // two apart.
  entry->setTags(std::nullopt);
  entry->setPreviewName("ABC.jpg");
  entry->setModificationDate(NSDate{1.7e9});
  ASSERT_TRUE(entry->archive().ok());

  // The archive lies in the cache folder under the document's file name, extension included.
  auto data = NSFileManager::contentsAtPath(SVListCacheFolder("FileRep") / "Doc.skanvo");
  ASSERT_TRUE(data.ok());
  auto object = NSKeyedUnarchiver::unarchiveObjectWithData(*data);
  ASSERT_TRUE(object.ok()) << object.error().message;
  // The cast also checks that the archive recorded the class.
  auto back = std::dynamic_pointer_cast<SVFileRepresentation>(*object);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->fileName(), "Doc");
  EXPECT_FALSE(back->selected());
  EXPECT_EQ(back->pageCnt(), 7);
  EXPECT_TRUE(back->passwordProtected());
  EXPECT_TRUE(back->isShared());
  EXPECT_FALSE(back->tags().has_value());
  EXPECT_EQ(back->previewName(), "ABC.jpg");
  EXPECT_EQ(back->modificationDate(), NSDate{1.7e9});
  // The URL is resolved again after unarchiving, so the old folder is gone here too.
  EXPECT_EQ(back->url()->path(), (documents() / "Doc.skanvo").string());

  // An entry without a URL cannot be archived and reports an error.
  EXPECT_FALSE(SVFileRepresentation("Loose", std::nullopt).archive().ok());
}

TEST_F(FileRepresentation, FirstFillReadsThePackageThenTheCacheServes) {
  URL url = makePackage("Scan", 3);
  auto entry = std::make_shared<SVFileRepresentation>("Scan", url);
  // Deliberately differs from the package, so that the check further down shows which of the two
  // wins.
  entry->setIsShared(true);
  entry->setModificationDate(NSDate{1.65e9});
  auto cell = std::make_shared<SVDocumentItemCell>(CGRectMake(0, 0, 150, 200));
  entry->configureCellShouldShowCloudIcon(cell, false);
  EXPECT_EQ(cell->preview(), nullptr) << "filled when the package has been read";
  // The read finishes through the main run loop, so the test has to run it; 20 seconds is only the
  // upper limit.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return cell->preview() != nullptr; }, 20));

  EXPECT_EQ(cell->numPages(), 3);
  EXPECT_TRUE(cell->passwordProtected());
  // The date comes from the entry, even though the package has just been read.
  EXPECT_EQ(cell->modified(), NSDate{1.65e9});
  EXPECT_FALSE(cell->isShared()) << "the package says it is not shared";
  // The order in which the package got its tags is kept, joined by a space; it is not sorted.
  EXPECT_EQ(entry->tags(), "b a");
  EXPECT_EQ(entry->pageCnt(), 3);
  ASSERT_TRUE(entry->previewURL().has_value());
  EXPECT_TRUE(fs::exists(entry->previewURL()->path()));
  EXPECT_TRUE(fs::exists(SVListCacheFolder("FileRep") / "Scan.skanvo"));

  // The next fill takes the cached preview at once, without the package.
  fs::remove_all(url.path());
  auto second = std::make_shared<SVDocumentItemCell>(CGRectMake(0, 0, 150, 200));
  // Reading the package had set this to false. Set again, it stays true below because a fill from
  // the cache does not consult the package.
  entry->setIsShared(true);
  entry->configureCellShouldShowCloudIcon(second, false);
  ASSERT_NE(second->preview(), nullptr);
  EXPECT_EQ(greyOf(second->preview()), greyOf(cell->preview()));
  EXPECT_TRUE(second->isShared());
  EXPECT_EQ(second->uploadStatus(), 0);
  EXPECT_FALSE(second->showCloudIcon());
}

TEST_F(FileRepresentation, AReusedCellKeepsItsNewEntry) {
  // The greys 30 and 220 lie far apart, so the threshold of 180 tells the two previews apart.
  makePackage("Slow", 2, 30);
  auto slow = std::make_shared<SVFileRepresentation>("Slow", URL::fileURLWithPath((documents() / "Slow.skanvo").string()));
  makePackage("Fast", 5, 220);
  auto fast = std::make_shared<SVFileRepresentation>("Fast", URL::fileURLWithPath((documents() / "Fast.skanvo").string()));
  // The fast entry's preview is cached already, so it fills a cell at once.
  auto warmUp = std::make_shared<SVDocumentItemCell>();
  fast->configureCellShouldShowCloudIcon(warmUp, false);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return warmUp->preview() != nullptr; }, 20));

  auto cell = std::make_shared<SVDocumentItemCell>(CGRectMake(0, 0, 150, 200));
  slow->configureCellShouldShowCloudIcon(cell, false);  // starts reading its package
  // The order matters: the slow read is already under way when the cell is cleared and given to
  // the fast entry.
  cell->prepareForReuse();
  fast->configureCellShouldShowCloudIcon(cell, true);  // the cell now shows another entry
  // Checked without running the loop, which shows that the cached preview arrived within the call.
  ASSERT_NE(cell->preview(), nullptr);
  // A new entry counts 1 page, so a count of 2 proves that the slow read has ended. Draining then
  // lets its remaining blocks run before the cell is checked.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return slow->pageCnt() == 2; }, 20));
  MainRunLoop::drainUntilIdle();
  EXPECT_GT(greyOf(cell->preview()), 180u) << "the slow entry's late read must not fill the reused cell";
  // Neither the slow entry's 2 pages nor the fast entry's 5 reach the cell: the fill from the
  // cache leaves the count at 0.
  EXPECT_EQ(cell->numPages(), 0);
  EXPECT_TRUE(cell->showCloudIcon());
}

TEST_F(FileRepresentation, PackagesWithoutPagesOrUnreadableLeaveTheCell) {
  // Can be opened but has no page to take a preview from; the "Missing" entry below has no package
  // on disk at all.
  makePackage("Empty", 0);
  auto empty = std::make_shared<SVFileRepresentation>("Empty", URL::fileURLWithPath((documents() / "Empty.skanvo").string()));
  auto missing = std::make_shared<SVFileRepresentation>("Missing", URL::fileURLWithPath((documents() / "Missing.skanvo").string()));
  for (const auto& entry : {empty, missing}) {
    auto cell = std::make_shared<SVDocumentItemCell>();
    entry->configureCellShouldShowCloudIcon(cell, false);
    // There is no event to wait for, since nothing should change, so the queue is run empty.
    MainRunLoop::drainUntilIdle();
    EXPECT_EQ(cell->preview(), nullptr) << entry->fileName();
    EXPECT_FALSE(entry->previewName().has_value()) << entry->fileName();
  }
}

// Adds a store of older documents to the temporary home.
class LegacyFileRepresentation : public FileRepresentation {
 protected:
  // Looks a document up by the key the builder returned; null when it is missing or of another
  // class.
  DocumentPtr document(long long pk) {
    auto object = stack.managedObjectContext()->existingObjectWithID({kStoreUUID, "Document", pk});
    return object.ok() ? std::dynamic_pointer_cast<Document>(*object) : nullptr;
  }
  // The order of the members counts: the base class's home exists first, the builder then prepares
  // the store at that path, and the stack declared after it reads it.
  LegacyStoreBuilder builder{SVLegacyStore::storePath()};
  SVLegacyStore stack;
};

TEST_F(LegacyFileRepresentation, EntryFromAnOlderDocument) {
  long long doc = builder.document("Old scan", "d", NSDate{1.4e9}, std::string("pw"));
  // No page is numbered 1: the preview comes from another page, its enhanced thumbnail first.
  builder.page(doc, 2, "p2", img("o", 10, 10, {}, {}, jpegBytes(30, 40, 40)), img("e", 10, 10, {}, {}, jpegBytes(30, 40, 210)));
  // This page has only a dark original, so a light preview can come only from the enhanced image
  // of page 2.
  builder.page(doc, 3, "p3", img("o", 10, 10, {}, {}, jpegBytes(30, 40, 40)), std::nullopt);
  // Added in reverse order, so that "alpha zeta" below proves the sorting.
  builder.tag(doc, "zeta");
  builder.tag(doc, "alpha");
  // Has no date, no pages and an empty password, which has to count as no password.
  long long bare = builder.document("Bare", "b", std::nullopt, std::string(""));

  auto entry = std::make_shared<SVLegacyFileRepresentation>(*document(doc));
  EXPECT_EQ(entry->fileName(), "Old scan");
  // An older document lives in the store and has no file of its own.
  EXPECT_FALSE(entry->url().has_value());
  EXPECT_EQ(entry->tags(), "alpha zeta");
  EXPECT_TRUE(entry->passwordProtected());
  // Counts the pages, not their numbers, which are 2 and 3.
  EXPECT_EQ(entry->pageCnt(), 2);
  EXPECT_EQ(entry->modificationDate(), NSDate{1.4e9});
  // The preview is named after the document's own identifier.
  EXPECT_EQ(entry->previewName(), entry->hexID());

  auto cell = std::make_shared<SVDocumentItemCell>();
  entry->configureCellShouldShowCloudIcon(cell, true);
  // No run loop is needed: the thumbnail comes from the store within the call.
  ASSERT_NE(cell->preview(), nullptr);
  // The enhanced thumbnail is grey 210 and the original 40, so a value above 180 can only be the
  // enhanced one.
  EXPECT_GT(greyOf(cell->preview()), 180u) << "the enhanced thumbnail";
  EXPECT_TRUE(cell->showCloudIcon());

  auto plain = std::make_shared<SVLegacyFileRepresentation>(*document(bare));
  EXPECT_FALSE(plain->tags().has_value()) << "no tags: nil, not the empty string";
  EXPECT_FALSE(plain->passwordProtected());
  EXPECT_EQ(plain->pageCnt(), 0);
  auto placeholderCell = std::make_shared<SVDocumentItemCell>();
  plain->configureCellShouldShowCloudIcon(placeholderCell, false);
  // A document without pages still fills its cell, unlike a package without pages, which leaves
  // the preview empty.
  ASSERT_NE(placeholderCell->preview(), nullptr);
  EXPECT_EQ(placeholderCell->preview(), SVLegacyFileRepresentation::legacyPlaceholder()) << "made once";
  EXPECT_EQ(placeholderCell->preview()->size().width, 300);
  EXPECT_EQ(placeholderCell->preview()->size().height, 300);

  // Archived in memory, because this entry has no URL.
  PlistData data = NSKeyedArchiver::archivedDataWithRootObject(*entry);
  auto back = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(*NSKeyedUnarchiver::unarchiveObjectWithData(data));
  // The cast to the derived class shows that the archive did not reduce the entry to its base
  // class.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->hexID(), entry->hexID());
  EXPECT_EQ(back->tags(), "alpha zeta");
}

}  // namespace
