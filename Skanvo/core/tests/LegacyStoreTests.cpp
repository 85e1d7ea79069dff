/*
 * Checks reading an old store and turning its documents into packages. Tests add rows through the
 * builder's own SQLite connection and, where needed, write image files in the matching folders;
 * they then fetch through an SVLegacyStore and convert, resolve paths or delete. Packages are
 * opened again from disk, and deletions are counted with plain SQL, so the results are checked
 * apart from the objects that made them. Rows and files are written separately, which lets a test
 * have a row whose file does not exist. Some tests also depend on who runs the main queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "HXCommon/NSFileManager+HXBase.h"
#include "Skanvo/core/Document.h"
#include "Skanvo/core/NSData+HXBase.h"
#include "Skanvo/core/NSManagedObject+HXBase.h"
#include "Skanvo/core/NSString+SVCoreDataAdditions.h"
#include "Skanvo/core/SVLegacyConversion.h"
#include "Skanvo/core/SVLegacyStore.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "Skanvo/core/tests/LegacyStoreFixture.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;
using namespace legacy_fixture;

// Originals and enhanced images of this app's bundle identifier both live under Library/Store.
fs::path storeFolder() { return AppHome::libraryDirectory() / "Store"; }

class LegacyStore : public ::testing::Test {
 protected:
  // The store file has to exist before the stack is first used, because the stack opens a store
  // but does not create one.
  void SetUp() override { builder = std::make_unique<LegacyStoreBuilder>(SVLegacyStore::storePath()); }

  // Writes the page's image files: original and/or enhanced full.jpg and display.jpg.
  void writeImages(const std::string& doc, const std::string& page, const std::optional<std::string>& original,
                   const std::optional<std::string>& enhanced, int w = 400, int h = 600) {
    for (const auto& dir : {original, enhanced}) {
      if (!dir) continue;
      // The folder names are compared by value, so the original and the enhanced folder need
      // different names. Equal names would mean the same path, and the second pass would overwrite
      // the first.
      writeFile(storeFolder() / doc / page / *dir / "full.jpg", jpegBytes(w, h, dir == original ? 60 : 200));
      // A quarter of the size each way: 400 × 600 gives 100 × 150.
      writeFile(storeFolder() / doc / page / *dir / "display.jpg", jpegBytes(w / 4, h / 4));
    }
  }

  // Looks the row up by the key the builder returned. The result is null, with a failed
  // expectation, when the lookup fails, and null as well when the object is not a Document.
  DocumentPtr fetchDocument(long long pk) {
    auto object = context()->existingObjectWithID({kStoreUUID, "Document", pk});
    EXPECT_TRUE(object.ok()) << (object.ok() ? "" : object.error().message);
    return object.ok() ? std::dynamic_pointer_cast<Document>(*object) : nullptr;
  }
  NSManagedObjectContextPtr context() { return stack.managedObjectContext(); }

  SVDocumentPtr openPackage(const SVDocumentPtr& converted) {
    // A new object on the same URL, so later checks see what was written to disk and not what the
    // converted document still holds in memory.
    auto package = std::make_shared<SVDocument>(converted->fileURL());
    EXPECT_TRUE(UIDocument_HXBase::open(package).ok());
    return package;
  }

  // Declared first, so it is set up before the builder and the stack and destroyed after both;
  // their paths lie in the app's home folder.
  TempHome home;
  std::unique_ptr<LegacyStoreBuilder> builder;
  SVLegacyStore stack;
};

TEST_F(LegacyStore, StackFetchesDocumentsNewestFirstAndIsRebuiltAfterRelease) {
  // The older document goes in first, so insertion order alone would give the wrong answer and the
  // descending sort has to do the work.
  builder->document("Old", "d1", NSDate{1.0e9});
  builder->document("New", "d2", NSDate{1.5e9});
  auto documents = context()->executeFetchRequest({"Document", {{"modified", false}}});
  ASSERT_TRUE(documents.ok()) << documents.error().message;
  ASSERT_EQ(documents->size(), 2u);
  EXPECT_EQ(*(*documents)[0]->valueForKey("name").asString(), "New");
  EXPECT_NE(std::dynamic_pointer_cast<Document>((*documents)[0]), nullptr) << "documents are of class Document";
  // The column holds 21692800, seconds since 2001; reading has to add the 978307200 seconds
  // between 1970 and 2001 again.
  EXPECT_EQ((*documents)[1]->valueForKey("modified").asDate()->timeIntervalSince1970, 1.0e9);

  // Keeps the old context alive. If it were freed, the new one could get the same address and the
  // comparison below would fail by chance.
  auto first = context();
  stack.setManagedObjectContext(nullptr);
  stack.setPersistentStoreCoordinator(nullptr);
  stack.setManagedObjectModel(nullptr);
  // Context, coordinator and model have all been dropped, so this call has to build a new stack on
  // the same file.
  EXPECT_NE(context(), first);
  EXPECT_EQ(context()->executeFetchRequest({"Document", {}})->size(), 2u);
}

// Uses no fixture, because the fixture's SetUp would create the store file.
TEST(LegacyStoreStack, WithoutAStoreFileThereAreNoDocuments) {
  TempHome home;
  SVLegacyStore stack;
  ASSERT_NE(stack.managedObjectContext(), nullptr);
  EXPECT_FALSE(stack.persistentStoreCoordinator()->hasStore());
  // Without a store the fetch is an error, not an empty list, so callers can tell the two apart.
  EXPECT_FALSE(stack.managedObjectContext()->executeFetchRequest({"Document", {}}).ok());
  // Checked last, after both building the stack and fetching had a chance to create the file.
  EXPECT_FALSE(fs::exists(SVLegacyStore::storePath())) << "no store is created";
}

TEST_F(LegacyStore, HexIDRoundTrips) {
  long long pk = builder->document("Doc", "d1");
  auto document = fetchDocument(pk);
  std::string hex = NSManagedObject_HXBase::hexID(*document);
  std::string uri = std::string("x-coredata://") + kStoreUUID + "/Document/p" + std::to_string(pk);
  // The ID is the object's URI with two hex digits for each byte.
  ASSERT_EQ(hex.size(), uri.size() * 2);
  EXPECT_EQ(hex.substr(0, 4), "782d") << "\"x-\" as lower-case hex";
  // The same context returns the very same object, so the pointers are equal.
  EXPECT_EQ(NSString_SVCoreDataAdditions::hexToObjectWithContext(hex, *context()), document);

  // A second stack on the same store (as a conversion makes) finds the same stored object.
  SVLegacyStore other;
  auto found = NSString_SVCoreDataAdditions::hexToObjectWithContext(hex, *other.managedObjectContext());
  ASSERT_NE(found, nullptr);
  // Another context has its own object for the row, so the IDs are compared here and not the
  // pointers.
  EXPECT_EQ(found->objectID(), document->objectID());

  // Encodes any text as proper hex, so a bad URI gets past the decoding and has to be refused for
  // its content.
  auto hexOf = [](const std::string& text) { return NSData_HXBase::hexString2(PlistData(text.begin(), text.end())); };
  // Besides input that is no hex ID at all, these are well-formed URIs with one wrong part each:
  // another store, a row that does not exist and an unknown entity.
  for (const std::string& bad : std::vector<std::string>{"zz", "", hexOf("x-coredata://OTHER/Document/p1"),
                                 hexOf(std::string("x-coredata://") + kStoreUUID + "/Document/p999"),
                                 hexOf(std::string("x-coredata://") + kStoreUUID + "/Secret/p1")})
    EXPECT_EQ(NSString_SVCoreDataAdditions::hexToObjectWithContext(bad, *context()), nullptr) << bad;
}

TEST_F(LegacyStore, PathsFollowTheBundleIdentifierAndRefuseBadFolderNames) {
  fs::path library = AppHome::libraryDirectory();
  // With this identifier the two kinds of image have separate folders, the enhanced ones under
  // Caches; with the other identifier both share Library/Store.
  EXPECT_EQ(Document::originalsBaseForBundleIdentifier("com.halvorix.SkanvoIPhone"), library / "Originals");
  EXPECT_EQ(Document::enhancedBaseForBundleIdentifier("com.halvorix.SkanvoIPhone"), AppHome::cachesDirectory() / "Store");
  EXPECT_EQ(Document::originalsBaseForBundleIdentifier("com.halvorix.Skanvo"), library / "Store");
  EXPECT_EQ(Document::enhancedBaseForBundleIdentifier("com.halvorix.Skanvo"), library / "Store");

  long long good = builder->document("Doc", "d1");
  builder->page(good, 1, "p1", img("o1"), img("e1"));
  auto document = fetchDocument(good);
  auto page = (*SVLegacyConversion::pagesForDocument(*document))[0];
  // The path is the base, then the folder of the document, the page and the image, then the file
  // name.
  EXPECT_EQ(*document->originalImagePathForPageOfType(*page, "full.jpg"), storeFolder() / "d1" / "p1" / "o1" / "full.jpg");
  EXPECT_EQ(*SVLegacyConversion::enhancedImagePathForPageOfType(*page, "display.jpg"),
            storeFolder() / "d1" / "p1" / "e1" / "display.jpg");

  // The bad names are tried at document, page and image level. An absolute name such as "/etc"
  // matters because joining it to a path replaces everything before it.
  struct Case { const char* doc; const char* page; const char* image; } cases[] = {
      {"..", "p", "i"}, {"d", "../..", "i"}, {"d", "p", "a/b"}, {"d", "p", ""}, {"/etc", "p", "i"}};
  for (const auto& c : cases) {
    // The row is stored and fetched without complaint; the name is refused only when a path is
    // built from it.
    long long pk = builder->document("Bad", c.doc);
    builder->page(pk, 1, c.page, img(c.image), std::nullopt);
    auto bad = fetchDocument(pk);
    auto path = bad->originalImagePathForPageOfType(*(*SVLegacyConversion::pagesForDocument(*bad))[0], "full.jpg");
    ASSERT_FALSE(path.ok()) << c.doc << " " << c.page << " " << c.image;
    EXPECT_EQ(path.error().code, SVLegacyInvalidFolderError);
  }
  long long noImage = builder->document("NoImage", "d9");
  builder->page(noImage, 1, "p", std::nullopt, std::nullopt);
  auto doc = fetchDocument(noImage);
  // A page without an image gets an error code of its own, different from the one for a bad folder
  // name.
  EXPECT_EQ(doc->enhancedImagePathForPageOfType(*(*SVLegacyConversion::pagesForDocument(*doc))[0], "full.jpg").error().code,
            SVLegacyMissingImageError);
}

TEST_F(LegacyStore, PaperSizeCodes) {
  // A page code from 1 to 5 wins over the document's. With 0, an unknown code such as 9 or no code
  // at all, the document's code is used, and an unknown one there, such as 7, gives 8.5 × 11. Code
  // 1 takes the stored size at 72 units to the inch, so 144 × 216 becomes 2 × 3 inches.
  struct Case { std::optional<long long> page, doc; double pw, ph, dw, dh; CGSize inches; } cases[] = {
      {0, 4, 0, 0, 0, 0, {8.3, 11.7}},
      {0, 2, 0, 0, 0, 0, {8.5, 11}},
      {std::nullopt, 3, 0, 0, 0, 0, {8.5, 14}},
      {9, 5, 0, 0, 0, 0, {3.5, 2}},
      {0, 1, 0, 0, 144, 216, {2, 3}},
      {1, 4, 72, 36, 0, 0, {1, 0.5}},
      {2, 4, 0, 0, 0, 0, {8.5, 11}},
      {3, 1, 0, 0, 0, 0, {8.5, 14}},
      {4, std::nullopt, 0, 0, 0, 0, {8.3, 11.7}},
      {5, 0, 0, 0, 0, 0, {3.5, 2}},
      {0, 7, 0, 0, 0, 0, {8.5, 11}},
  };
  for (const auto& c : cases) {
    long long doc = builder->document("Doc", "d", std::nullopt, std::nullopt, c.doc, c.dw, c.dh);
    builder->page(doc, 1, "p", std::nullopt, std::nullopt, std::nullopt, c.page, c.pw, c.ph);
    auto document = fetchDocument(doc);
    auto page = (*SVLegacyConversion::pagesForDocument(*document))[0];
    CGSize size = SVLegacyConversion::sizeForPageInDocument(*page, *document);
    // In the failure message, -1 stands for a code that is not set.
    EXPECT_DOUBLE_EQ(size.width, c.inches.width) << "page " << c.page.value_or(-1) << " doc " << c.doc.value_or(-1);
    EXPECT_DOUBLE_EQ(size.height, c.inches.height) << "page " << c.page.value_or(-1) << " doc " << c.doc.value_or(-1);
  }
}

TEST_F(LegacyStore, CornersAreRelativeToTheOriginalImage) {
  long long doc = builder->document("Doc", "d");
  // Each corner is divided by the image size: (200, 100) in 400 × 200 becomes (0.5, 0.5), and (40,
  // 200) becomes (0.1, 1).
  builder->page(doc, 1, "p", img("o", 400, 200), std::nullopt, std::vector<double>{0, 0, 400, 0, 200, 100, 40, 200});
  // This page has corners, but its image has a width of 0, which cannot be divided by.
  builder->page(doc, 2, "q", img("o", 0, 200), std::nullopt, std::vector<double>{1, 1, 2, 2, 3, 3, 4, 4});
  // This one has an image with a size but no corners row.
  builder->page(doc, 3, "r", img("o", 400, 200), std::nullopt);
  auto pages = *SVLegacyConversion::pagesForDocument(*fetchDocument(doc));
  auto corners = SVLegacyConversion::cornersForPage(*pages[0]);
  ASSERT_TRUE(corners.has_value());
  std::vector<CGPoint> expected = {{0, 0}, {1, 0}, {0.5, 0.5}, {0.1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ((*corners)[i].x, expected[i].x);
    EXPECT_DOUBLE_EQ((*corners)[i].y, expected[i].y);
  }
  EXPECT_FALSE(SVLegacyConversion::cornersForPage(*pages[1]).has_value()) << "no width: no corners, not infinite ones";
  EXPECT_FALSE(SVLegacyConversion::cornersForPage(*pages[2]).has_value());
}

TEST_F(LegacyStore, ConversionMakesAPackageFromEveryPage) {
  long long doc = builder->document("Tax: 2019/Q1", "docdir", NSDate{1.6e9}, std::string("s3cret"), 4);
  // Stored out of page order; page 2 has both images, page 1 only its original, page 3 nothing.
  builder->page(doc, 2, "pB", img("oB", 400, 600, 52.5, 13.4), img("eB"),
                std::vector<double>{40, 60, 360, 60, 360, 540, 40, 540}, 3);
  // The row names an enhanced folder, yet no file is written there below. That difference is what
  // the missing-enhanced flag reports.
  builder->page(doc, 1, "pA", img("oA", 400, 600), img("eA"));
  builder->page(doc, 3, "pC", img("oC", 400, 600), img("eC"));
  builder->tag(doc, "work");
  // A tag without a name has to be left out, so three tag rows give two tags in the package.
  builder->tag(doc, std::nullopt);
  builder->tag(doc, "tax");
  writeImages("docdir", "pB", "oB", "eB");
  writeImages("docdir", "pA", "oA", std::nullopt, 1200, 1600);

  bool missingEnhanced = false;
  auto converted = SVLegacyConversion::documentFromDocumentMissingEnhanced(*fetchDocument(doc), &missingEnhanced);
  ASSERT_TRUE(converted.ok()) << converted.error().message;
  EXPECT_TRUE(missingEnhanced);
  // The state is a set of flags, so only the closed bit is tested. The conversion hands the
  // package back closed, ready to be opened by someone else.
  EXPECT_EQ((*converted)->documentState() & UIDocumentStateClosed, UIDocumentStateClosed);
  fs::path packagePath = (*converted)->fileURL().path();
  // The colon and the slash in the title each become a hyphen; a slash would otherwise split the
  // name into folders.
  EXPECT_EQ(packagePath, SVLegacyConversion::documentCachePath() / "Tax- 2019-Q1.skanvo");

  auto package = openPackage(*converted);
  // Pages are in order of their number, not of insertion: number 1 was stored second and is index
  // 0 here.
  ASSERT_EQ(package->numberOfPages(), 3);
  // Page 1 (number 1): its original stands in as the enhanced image and is not stored twice.
  auto original = SKReadFile((storeFolder() / "docdir/pA/oA/full.jpg").string());
  // Equal bytes show that the file was copied as it is and not encoded again.
  EXPECT_EQ(*package->dataOfTypeForPage(kSVImageTypeEnhanced, 0), PlistData(original->begin(), original->end()));
  EXPECT_FALSE(package->originalsExistForPage(0));
  auto display = package->imageOfTypeForPage(kSVImageTypeDisplay, 0);
  ASSERT_NE(display, nullptr);
  // No display image was made for enhanced page 1, so one is scaled from the 1200 × 1600 original:
  // a factor of 0.64 gives 768 × 1024.
  EXPECT_EQ(display->size().width, 768);
  EXPECT_EQ(display->size().height, 1024);
  auto preview = package->imageOfTypeForPage(kSVImageTypePreview, 0);
  ASSERT_NE(preview, nullptr);
  EXPECT_LE(std::max(preview->size().width, preview->size().height), 512);
  EXPECT_FALSE(package->getCornersForPage(0).has_value());
  // The page has code 0, so the document's code 4 decides.
  EXPECT_EQ(package->getPaperSizeForPage(0).width, 8.3) << "the document's A4";

  // Page 2: enhanced image, its original kept, corners, Legal, its place.
  auto enhanced = SKReadFile((storeFolder() / "docdir/pB/eB/full.jpg").string());
  EXPECT_EQ(*package->dataOfTypeForPage(kSVImageTypeEnhanced, 1), PlistData(enhanced->begin(), enhanced->end()));
  EXPECT_TRUE(package->originalsExistForPage(1));
  EXPECT_EQ(package->orientationForTypeForPage(kSVImageTypeOriginal, 1), 0);
  auto corners = package->getCornersForPage(1);
  ASSERT_TRUE(corners.has_value());
  // 40 of 400 pixels is 0.1 and, below, 540 of 600 is 0.9. The tolerance allows for rounding on
  // the way through the package.
  EXPECT_NEAR((*corners)[0].x, 0.1, 1e-6);
  EXPECT_NEAR((*corners)[2].y, 0.9, 1e-6);
  // This page's own code 3 wins over the document's code 4.
  EXPECT_EQ(package->getPaperSizeForPage(1).height, 14);
  // Looks for the digits in the JSON text, so the exact form of the stored value does not matter.
  EXPECT_NE(package->pages()[1]["latitude"].toJSONString().find("52.5"), std::string::npos);

  // Page 3 has no files: an empty page that shows the placeholder.
  EXPECT_EQ(package->imageOfTypeForPage(kSVImageTypeEnhanced, 2), nullptr);
  EXPECT_NE(package->displayPageAtIndex(2), nullptr);

  EXPECT_EQ(package->tags(), (std::vector<std::string>{"work", "tax"}));
  EXPECT_EQ(package->password(), "s3cret");
  ASSERT_TRUE(package->modifiedDateAtImport().has_value());
  EXPECT_NEAR(package->modifiedDateAtImport()->timeIntervalSince1970, 1.6e9, 60);
  ASSERT_TRUE(UIDocument_HXBase::close(package).ok());

  // A second conversion of a document of the same name gets a name of its own.
  auto again = SVLegacyConversion::documentFromDocumentMissingEnhanced(*fetchDocument(doc), nullptr);
  ASSERT_TRUE(again.ok());
  // The first package is still in the cache folder, so the name is taken and a number is added
  // instead of overwriting it.
  EXPECT_EQ((*again)->fileURL().lastPathComponent(), "Tax- 2019-Q1 (2).skanvo");

  SVLegacyConversion::clearDocumentCache();
  EXPECT_FALSE(fs::exists(SVLegacyConversion::documentCachePath()));
}

// The older store's titles were never file names: one that would hide the document or have the
// next start sweep it away converts under the name a new scan gets.
TEST_F(LegacyStore, TitlesTheNamingRuleRefusesConvertUnderTheSettingsName) {
  // The last title ends in a lone E9 byte, which is not valid UTF-8.
  for (const std::string title : {"", ".hidden", "x.creating-0F0E0D0C-0000-4000-8000-000000000000", "Caf\xE9"}) {
    long long doc = builder->document(title, "dir", std::nullopt, std::nullopt);
    builder->page(doc, 1, "p", img("o", 400, 600), img("e"));
    writeImages("dir", "p", "o", "e");
    auto converted = SVLegacyConversion::documentFromDocumentMissingEnhanced(*fetchDocument(doc), nullptr);
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    const std::string name = (*converted)->fileURL().lastPathComponent();
    // A starts-with test: only the prefix is compared, whatever follows it.
    EXPECT_EQ(name.rfind(kDefaultFilenamePrefix, 0), 0u) << name;
    // Empties the folder so that each title starts without packages from the round before.
    SVLegacyConversion::clearDocumentCache();
  }
}

TEST_F(LegacyStore, ConversionWithoutPasswordOrDateOnABackgroundQueue) {
  long long doc = builder->document("Plain", "plain", std::nullopt, std::string(""));
  builder->page(doc, 1, "p", img("o", 400, 600), img("e"));
  writeImages("plain", "p", "o", "e");
  // Only this text crosses to the background queue; the object stays with its own context, and the
  // other stack looks the row up again.
  std::string hex = NSManagedObject_HXBase::hexID(*fetchDocument(doc));

  // As the browser does it: a stack of its own on a background queue, the main queue running.
  std::optional<Result<SVDocumentPtr>> result;
  // Starts as true, so the false expected below has to come from the conversion.
  bool missing = true;
  std::atomic<bool> done{false};
  // The block uses the test's locals by reference, so the test has to wait for it before they go
  // out of scope.
  DispatchQueue::global(DispatchQoS::Background)->async([&] {
    SVLegacyStore own;
    auto object = NSString_SVCoreDataAdditions::hexToObjectWithContext(hex, *own.managedObjectContext());
    auto document = std::dynamic_pointer_cast<Document>(object);
    if (document) result = SVLegacyConversion::documentFromDocumentMissingEnhanced(*document, &missing);
    // Set last: once the waiting thread sees it, the result and the flag have been written too.
    done = true;
  });
  // Keeps serving the main queue while it waits. Simply blocking this thread would leave work
  // posted to that queue undone.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done.load(); }, 60));
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->ok()) << result->error().message;
  EXPECT_FALSE(missing);
  auto package = openPackage(**result);
  EXPECT_EQ(*package->index()["togedyanzi"].asString(), "");
  EXPECT_FALSE(package->password().has_value());
  ASSERT_TRUE(package->modifiedDateAtImport().has_value()) << "now, when the document has no date";
  // A date taken during the conversion is a little older than the one taken here, hence the wide
  // tolerance.
  EXPECT_NEAR(package->modifiedDateAtImport()->timeIntervalSince1970, NSDate::now().timeIntervalSince1970, 120);
  EXPECT_TRUE(package->tags().empty());
  EXPECT_TRUE(UIDocument_HXBase::close(package).ok());
}

TEST_F(LegacyStore, SynchronousWrappersGiveUpInsteadOfHanging) {
  auto document = std::make_shared<SVDocument>(URL::fileURLWithPath((home.scratch() / "a.skanvo").string()));
  // Off the main thread with nobody running the main queue: a timeout, not a hang.
  std::optional<Result<void>> result;
  // The join blocks the main thread, so the main queue stands still and the 0.3 second limit has
  // to end the wait.
  std::thread([&] { result = UIDocument_HXBase::saveForCreating(document, 0.3); }).join();
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().code, UIDocumentHXBaseTimedOutError);
  // A timeout ends only the waiting, not the save, so the queued work is run here before the test
  // goes on.
  MainRunLoop::drainUntilIdle();  // the late save still completes safely

  // Inside a main-queue block the operation could never run.
  std::optional<Result<void>> nested;
  // The open would wait for work on the very queue this block occupies. That gets its own error
  // code, distinct from a timeout.
  DispatchQueue::main()->async([&] { nested = UIDocument_HXBase::open(document, 5); });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return nested.has_value(); }, 5));
  EXPECT_EQ(nested->error().code, UIDocumentHXBaseWouldDeadlockError);

  // A failing operation reports the document's error.
  auto missing = std::make_shared<SVDocument>(URL::fileURLWithPath((home.scratch() / "none.skanvo").string()));
  // Called from the main thread outside any queue block, so the operation does run and its own
  // error comes back.
  auto opened = UIDocument_HXBase::open(missing);
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().message.empty());
}

TEST_F(LegacyStore, DeleteDocumentRemovesRowsThenFiles) {
  long long doc = builder->document("Gone", "gone");
  builder->page(doc, 1, "p", img("o", 400, 600), img("e"), std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1});
  builder->tag(doc, "t");
  // A second document with the same page and image folder names shows that the deletion stays
  // within the first one.
  long long kept = builder->document("Kept", "kept");
  builder->page(kept, 1, "p", img("o", 400, 600), img("e"));
  writeImages("gone", "p", "o", "e");
  writeImages("kept", "p", "o", "e");

  ASSERT_TRUE(fetchDocument(doc)->deleteDocument().ok());
  EXPECT_EQ(builder->count("SELECT count(*) FROM ZDOCUMENT"), 1);
  EXPECT_EQ(builder->count("SELECT count(*) FROM ZPAGE"), 1);
  // Four image rows were written, two for each document; the two left belong to the kept page.
  EXPECT_EQ(builder->count("SELECT count(*) FROM ZIMAGE"), 2);
  EXPECT_EQ(builder->count("SELECT count(*) FROM ZCORNERS"), 0);
  EXPECT_EQ(builder->count("SELECT count(*) FROM Z_2TAGS"), 0);
  for (const char* file : {"o/full.jpg", "o/display.jpg", "e/full.jpg", "e/display.jpg"}) {
    EXPECT_FALSE(fs::exists(storeFolder() / "gone/p" / file)) << file;
    EXPECT_TRUE(fs::exists(storeFolder() / "kept/p" / file)) << file;
  }
  EXPECT_EQ(context()->executeFetchRequest({"Document", {}})->size(), 1u);

  // A store that refuses the delete keeps the document and every one of its files.
  builder->exec("CREATE TRIGGER keep BEFORE DELETE ON ZDOCUMENT BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  auto refused = fetchDocument(kept)->deleteDocument();
  ASSERT_FALSE(refused.ok());
  // The page row must still be there as well, so a refused delete may not leave the document
  // without its pages.
  EXPECT_EQ(builder->count("SELECT count(*) FROM ZPAGE"), 1);
  EXPECT_TRUE(fs::exists(storeFolder() / "kept/p/e/full.jpg"));
  // The failed deletion must not stay pending in the context, or a later save would try it again.
  EXPECT_FALSE(context()->hasChanges());
}

TEST(LegacySettings, SettingsFileLivesInPreferences) {
  TempHome home;
  // The expected path is built from the same home folder functions, so the test holds wherever
  // that folder is.
  EXPECT_EQ(SVLegacyConversion::getSettingsFilename(), AppHome::preferencesDirectory() / "Skanvo-Settings.plist");
}

}  // namespace
