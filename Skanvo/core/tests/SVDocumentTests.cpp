/*
 * Creates, edits, saves and reopens document packages in a temporary folder and compares the open
 * document with what is on disk. Small helpers turn the callback-style open, save and close into
 * blocking calls by spinning the main run loop. A page is an entry in index.json whose id also
 * names its files under Images, and edits reach the disk with a save or a close, so many checks go
 * through a second, freshly opened document. Later tests use hand-made packages, failing saves and
 * a child process killed while it writes, to check that stored pages survive.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "Skanvo/core/SVDocument.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUUID.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TestChild.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A JPEG of w × h whose left half is `left` grey and right half `right` grey, so turns show.
fs::path writeJPEG(const fs::path& path, int w, int h, uint32_t left = 40, uint32_t right = 220) {
  // Pixels are set one by one with equal red, green and blue, which is why greyAt can read the red
  // channel alone.
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer division puts the middle column of an odd width on the right. A width of 40 gives
      // columns 0 to 19 the left grey and 20 to 39 the right one.
      uint32_t g = x < w / 2 ? left : right;
      (*bitmap)->setPixel(x, y, SKComposeRGBA(g, g, g, 255));
    }
  // JPEG is lossy even at 0.95, so the tests compare greys against limits or a tolerance and not
  // for equality.
  auto jpeg = SKEncodeJPEG(**bitmap, 0.95);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller uses the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  return path;
}

uint32_t greyAt(const UIImage& image, int x, int y) { return SKRed(image.CGImage()->pixel(x, y)); }

// Runs an asynchronous operation and spins the main run loop until its completion has delivered a
// result, for at most 20 seconds. A timeout fails the test and returns false, the same value as an
// operation that reported failure.
bool waitFor(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 20));
  return result.value_or(false);
}

// The document returned is still open after its first save, so a test can go on editing it.
SVDocumentPtr createDocument(const fs::path& path) {
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(path.string()));
  EXPECT_TRUE(waitFor([&](auto c) {
    doc->saveToURLForSaveOperationCompletionHandler(doc->fileURL(), UIDocumentSaveOperation::ForCreating, c);
  }));
  return doc;
}

// Returns the document even when opening failed, so that a test can look at its state and last
// error.
SVDocumentPtr openDocument(const fs::path& path, bool expectOK = true) {
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(path.string()));
  EXPECT_EQ(waitFor([&](auto c) { doc->openWithCompletionHandler(c); }), expectOK) << path;
  return doc;
}

bool save(const SVDocumentPtr& doc) { return waitFor([&](auto c) { doc->saveWithCompletionHandler(c); }); }
// Closing writes unsaved changes too. Several tests rely on this and close straight after editing,
// without a save of their own.
bool closeDoc(const SVDocumentPtr& doc) { return waitFor([&](auto c) { doc->closeWithCompletionHandler(c); }); }

// Adds a page with all three finished images from `jpeg`.
long addFinishedPage(SVDocument& doc, const fs::path& jpeg) {
  long page = doc.addPage().value();
  // The original image is not among these, so a page made here has three files in the package. The
  // file counts of 3, 6 and 12 in later tests follow from that.
  for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
    EXPECT_TRUE(doc.setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), type, page).ok());
  return page;
}

// Gives paths relative to the package, sorted because directory iteration has no fixed order, so
// two listings can be compared directly. A package without an Images folder gives an empty list.
std::vector<std::string> imageFiles(const fs::path& package) {
  std::vector<std::string> files;
  if (!fs::exists(package / "Images")) return files;
  for (auto& e : fs::recursive_directory_iterator(package / "Images"))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), package).string());
  std::sort(files.begin(), files.end());
  return files;
}

class SVDocumentTest : public ::testing::Test {
 protected:
  // Must stay above dir, whose initialiser calls into it; members are built in the order they are
  // declared.
  TempHome home;
  fs::path dir = home.scratch();
};

}  // namespace

TEST_F(SVDocumentTest, NewDocumentHasTheFiveCreationKeysAndNoImages) {
  auto doc = createDocument(dir / "New.skanvo");
  ASSERT_TRUE(closeDoc(doc));
  auto index = PlistValue::fromJSONString(readText(dir / "New.skanvo/index.json"));
  ASSERT_TRUE(index);
  std::set<std::string> keys;
  for (auto& [k, v] : *index->asDictionary()) keys.insert(k);
  // Comparing whole sets makes an unexpected extra key fail as well as a missing one.
  EXPECT_EQ(keys, (std::set<std::string>{"pages", "version", "paperSize", "tags", "togedyanzi"}));
  EXPECT_TRUE((*index)["pages"].asArray()->empty());
  EXPECT_EQ(*(*index)["togedyanzi"].asString(), "");
  EXPECT_TRUE(imageFiles(dir / "New.skanvo").empty());

  auto reopened = openDocument(dir / "New.skanvo");
  EXPECT_EQ(reopened->numberOfPages(), 0);
  EXPECT_FALSE(reopened->password());
}

TEST_F(SVDocumentTest, SettingsRoundTrip) {
  auto doc = createDocument(dir / "S.skanvo");
  doc->setPassword("s3cret");
  doc->setTags({"tax", "2024"});
  doc->setIsShared(true);
  doc->setModifiedDateAtImport(NSDate{1700000000});
  ASSERT_TRUE(closeDoc(doc));
  auto back = openDocument(dir / "S.skanvo");
  EXPECT_EQ(back->password(), "s3cret");
  EXPECT_EQ(back->tags(), (std::vector<std::string>{"tax", "2024"}));
  EXPECT_TRUE(back->isShared());
  // Minutes are kept, seconds are not.
  ASSERT_TRUE(back->modifiedDateAtImport());
  // 1700000000 lies 20 seconds past a full minute, so 1699999980 is expected back.
  EXPECT_NEAR(back->modifiedDateAtImport()->timeIntervalSince1970, 1700000000 - 1700000000 % 60, 0.5);
  back->setPassword("");
  // An empty password reads back as no password, not as an empty string.
  EXPECT_FALSE(back->password());
  back->deleteModifiedDateAtImport();
  EXPECT_FALSE(back->modifiedDateAtImport());
  // Deleting the date must take its key out of the index, not leave an empty value behind.
  EXPECT_FALSE(back->index().asDictionary()->count("modifiedDateAtImport"));
}

TEST_F(SVDocumentTest, PageEntriesReadWithTheirDefaults) {
  auto doc = createDocument(dir / "P.skanvo");
  long page = doc->addPage().value();
  // Nothing has been set on the page yet, so these are fallbacks: inches, no corners, a zero size
  // and orientation 0.
  EXPECT_EQ(doc->paperSizeUnitsForPage(page), "inches");
  EXPECT_FALSE(doc->getCornersForPage(page));
  EXPECT_EQ(doc->getPaperSizeForPage(page), CGSizeZero);
  EXPECT_EQ(doc->orientationForTypeForPage(kSVImageTypeEnhanced, page), 0);

  doc->setPaperSizeOfUnitsForPage({8.5, 11}, "inches", page);
  // The first corner lies outside the unit square on both axes. Each coordinate is limited to 0 to
  // 1 by itself, so (1.2, -0.1) reads back as (1, 0), while (0.9, 0.9) is unchanged.
  doc->setCornersForPage({{1.2, -0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, page);
  doc->setOrientationForTypeForPage(3, kSVImageTypeEnhanced, page);
  const PlistValue& entry = doc->pages()[0];
  // Numbers are stored as text, sizes with six decimals, so code that reads an entry has to parse
  // strings. The orientation's key is the image type followed by "Orientation".
  EXPECT_EQ(*entry["paperSize"].asArray(), (PlistArray{"8.500000", "11.000000"}));
  EXPECT_EQ(*entry["EnhancedOrientation"].asString(), "3");
  EXPECT_EQ(doc->getPaperSizeForPage(page), (CGSize{8.5, 11}));
  auto corners = doc->getCornersForPage(page);
  ASSERT_TRUE(corners);
  EXPECT_EQ((*corners)[0], (CGPoint{1, 0}));
  EXPECT_EQ((*corners)[2], (CGPoint{0.9, 0.9}));
  EXPECT_EQ(doc->orientationForTypeForPage(kSVImageTypeEnhanced, page), 3);
}

// Page indexes count from 0, and a bad one must give an error or null while the pages keep their
// order.
TEST_F(SVDocumentTest, PageIndexErrorsAndMoves) {
  auto doc = createDocument(dir / "M.skanvo");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->addPage().ok());
  auto path = doc->imagePathOfTypeForPage(kSVImageTypeEnhanced, 5);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().domain, "com.halvorix.Skanvo.SVDocument");
  EXPECT_EQ(path.error().code, 0);
  // The message counts from 1 for the reader: index 5 becomes page 6, and three pages become 1 to
  // 3.
  EXPECT_EQ(path.error().message, "Tried to access page 6, but the document has pages between 1 and 3.");
  EXPECT_FALSE(doc->imageURLOfTypeForPage(kSVImageTypeEnhanced, -1));
  // Index 3 equals the page count and is the first one past the end. A wrapper lookup answers with
  // null, as it has no error to return.
  EXPECT_EQ(doc->pageWrapperOfTypeForPage(kSVImageTypeEnhanced, 3), nullptr);
  // The type becomes a folder name in the path, so one that contains path steps is refused.
  EXPECT_FALSE(doc->imagePathOfTypeForPage("../x", 0));
  EXPECT_EQ(*doc->imagePathOfTypeForPage(kSVImageTypePreview, 0), "Images/Preview/" + *doc->nameForPageAtIndex(0) + ".jpg");

  // Lists the page ids in their current order. Ids stay with their pages, so comparing two lists
  // shows what moved.
  auto ids = [&] {
    std::vector<std::string> v;
    for (long i = 0; i < doc->numberOfPages(); ++i) v.push_back(*doc->nameForPageAtIndex(i));
    return v;
  };
  auto before = ids();
  // A move cannot append: with three pages the highest target is 2.
  EXPECT_FALSE(doc->movePageAtIndexToNewIndex(0, 3).ok());
  EXPECT_FALSE(doc->movePageAtIndexToNewIndex(-1, 0).ok());
  EXPECT_EQ(doc->deletePageAtIndex(3).error().code, SVDocumentPageOutOfRangeError);
  EXPECT_EQ(ids(), before);
  // The target is the position after the page has been taken out, so moving 0 to 2 puts the first
  // page last.
  EXPECT_TRUE(doc->movePageAtIndexToNewIndex(0, 2).ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{before[1], before[2], before[0]}));
  // Three pages exist, so the new one belongs at index 3, the end.
  EXPECT_EQ(doc->addPageAtIndex(3).value(), 3);  // already the last: nothing moves
  EXPECT_EQ(doc->addPageAtIndex(0).value(), 0);
  EXPECT_EQ(doc->numberOfPages(), 5);
  // Inserting at 0 shifted the others up by one, so the page that was first after the move is now
  // at index 1.
  EXPECT_EQ(*doc->nameForPageAtIndex(1), before[1]);
}

TEST_F(SVDocumentTest, ScannerResultFillsAPageAndDeletingRemovesItsFiles) {
  // The four images differ in size, so a size read back later tells which image was stored under
  // which type.
  fs::path enhanced = writeJPEG(dir / "e.jpg", 40, 60), display = writeJPEG(dir / "d.jpg", 20, 30),
           preview = writeJPEG(dir / "p.jpg", 10, 15), original = writeJPEG(dir / "o.jpg", 80, 60);
  HXScannerPageResult result{
      {HXDocumentScannerControllerEnhancedImage, URL::fileURLWithPath(enhanced.string())},
      {HXDocumentScannerControllerEnhancedOrientation, 0},
      {HXDocumentScannerControllerEnhancedDimensions, HXPageResultValueWithSize({8.27, 11.69})},
      {HXDocumentScannerControllerEnhancedUnits, "inches"},
      {HXDocumentScannerControllerOriginalImage, URL::fileURLWithPath(original.string())},
      {HXDocumentScannerControllerCorners,
       PlistArray{HXPageResultValueWithPoint({0.1, 0.1}), HXPageResultValueWithPoint({0.9, 0.1}),
                  HXPageResultValueWithPoint({0.9, 0.9}), HXPageResultValueWithPoint({0.1, 0.9})}},
      {HXDocumentScannerControllerDisplayImage, URL::fileURLWithPath(display.string())},
      {HXDocumentScannerControllerPreviewImage, URL::fileURLWithPath(preview.string())},
  };
  auto doc = createDocument(dir / "R.skanvo");
  // The flag decides whether the original is kept: the first page gets three files and the second
  // gets four.
  ASSERT_TRUE(doc->addDataToPageSaveOriginal(result, doc->addPage().value(), false).ok());
  ASSERT_TRUE(doc->addDataToPageSaveOriginal(result, doc->addPage().value(), true).ok());
  ASSERT_TRUE(closeDoc(doc));
  for (auto f : {enhanced, display, preview, original}) fs::remove(f);  // the package has its own copies

  auto back = openDocument(dir / "R.skanvo");
  ASSERT_EQ(back->numberOfPages(), 2);
  EXPECT_FALSE(back->originalsExistForPage(0));
  EXPECT_TRUE(back->originalsExistForPage(1));
  // The scanner result has no orientation for the original, so the default of 0 is read.
  EXPECT_EQ(back->orientationForTypeForPage(kSVImageTypeOriginal, 1), 0);
  EXPECT_EQ(back->imageOfTypeForPage(kSVImageTypeEnhanced, 0)->size(), (CGSize{40, 60}));
  EXPECT_EQ(back->previewPageAtIndex(0)->size(), (CGSize{10, 15}));
  EXPECT_EQ(back->displayPageAtIndex(1)->size(), (CGSize{20, 30}));
  EXPECT_NEAR(back->getPaperSizeForPage(0).width, 8.27, 1e-6);
  EXPECT_EQ(back->getCornersForPage(1)->at(1), (CGPoint{0.9, 0.1}));
  // Three files of the first page and four of the second.
  EXPECT_EQ(imageFiles(dir / "R.skanvo").size(), 7u);

  // The id has to be taken before the deletion, because the index no longer names the page
  // afterwards.
  std::string deletedId = *back->nameForPageAtIndex(1);
  EXPECT_TRUE(back->deletePageAtIndex(1).ok());
  // The deleted page's files leave the disk with this save. Searching the remaining paths for its
  // id covers all image types at once.
  ASSERT_TRUE(save(back));
  for (const auto& f : imageFiles(dir / "R.skanvo")) EXPECT_EQ(f.find(deletedId), std::string::npos) << f;
  EXPECT_EQ(imageFiles(dir / "R.skanvo").size(), 3u);
}

TEST_F(SVDocumentTest, PreviewFallsBackToEnhancedThenThePlaceholder) {
  auto doc = createDocument(dir / "F.skanvo");
  long page = doc->addPage().value();
  // Just the enhanced image is set, so a preview of 30 × 20 can come from nowhere else.
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(writeJPEG(dir / "e.jpg", 30, 20).string()), kSVImageTypeEnhanced, page).ok());
  EXPECT_EQ(doc->previewPageAtIndex(page)->size(), (CGSize{30, 20}));
  long empty = doc->addPage().value();
  // With no preview and no enhanced image the caller still gets an image, so it need not handle
  // null for an empty page.
  UIImagePtr placeholder = doc->previewPageAtIndex(empty);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->size(), (CGSize{300, 300}));
  // A pixel near the corner lies clear of the text and shows the yellow background.
  uint32_t corner = placeholder->CGImage()->pixel(2, 2);
  EXPECT_EQ(SKRed(corner), 255u);
  EXPECT_EQ(SKGreen(corner), 255u);
  EXPECT_EQ(SKBlue(corner), 0u);
  // The text is drawn in black somewhere in the middle band.
  bool dark = false;
  // Scans the middle row of the 300 rows for one dark pixel. The limit of 80 leaves room for soft
  // letter edges and does not depend on the exact glyphs.
  for (int x = 0; x < 300 && !dark; ++x) dark = SKRed(placeholder->CGImage()->pixel(x, 150)) < 80;
  EXPECT_TRUE(dark);
}

// Sizes and greys together show the direction of each turn. After the first turn the page is 20 ×
// 40; fitting that into 768 × 1024 allows a factor of 38.4 by width and 25.6 by height, and the
// smaller one gives a preview of 512 × 1024.
TEST_F(SVDocumentTest, TwoRotationsEachTurnAQuarterAndClearShared) {
  auto doc = createDocument(dir / "T.skanvo");
  // Left half dark, right half light: after a clockwise quarter the top is dark, the bottom light.
  long page = addFinishedPage(*doc, writeJPEG(dir / "e.jpg", 40, 20));
  doc->setIsShared(true);
  // Saves first, so that the shared flag is stored as true and no earlier change is pending when
  // the turn begins.
  ASSERT_TRUE(save(doc));
  bool done = false;
  doc->rotatePageAtIndexCompletion(page, [&](Result<void> turned) {
    EXPECT_TRUE(turned.ok());
    done = true;
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 20));
  auto once = doc->imageOfTypeForPage(kSVImageTypeEnhanced, page);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->size(), (CGSize{20, 40}));
  // Row 5 lies in the upper half and row 35 in the lower half of the 40 rows. The limits 100 and
  // 160 stay well away from the source greys 40 and 220.
  EXPECT_LT(greyAt(*once, 10, 5), 100u);
  EXPECT_GT(greyAt(*once, 10, 35), 160u);
  EXPECT_FALSE(doc->isShared());
  // The rotation saves its own result before it completes, so nothing is left for the caller to
  // save.
  EXPECT_FALSE(doc->hasUnsavedChanges());
  // The preview is fitted into 768 × 1024 keeping the aspect ratio.
  EXPECT_EQ(doc->imageOfTypeForPage(kSVImageTypePreview, page)->size(), (CGSize{512, 1024}));

  done = false;
  doc->rotatePageAtIndexCompletion(page, [&](Result<void> turned) {
    EXPECT_TRUE(turned.ok());
    done = true;
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 20));
  // Read through a new document, so the second turn must have reached the disk. Two quarter turns
  // make a half turn: the size is 40 × 20 again and the sides are swapped.
  auto twice = openDocument(dir / "T.skanvo")->imageOfTypeForPage(kSVImageTypeEnhanced, page);
  EXPECT_EQ(twice->size(), (CGSize{40, 20}));
  EXPECT_GT(greyAt(*twice, 5, 10), 160u);  // left is light now
  EXPECT_LT(greyAt(*twice, 35, 10), 100u);
  // The turned files were temporary; none is left behind.
  EXPECT_TRUE(fs::is_empty(AppHome::temporaryDirectory()));

  // A page without an enhanced image still completes, unchanged.
  long blank = doc->addPage().value();
  done = false;
  doc->rotatePageAtIndexCompletion(blank, [&](Result<void> turned) {
    // The failure arrives through the completion, so a caller waiting for it is not left hanging.
    EXPECT_EQ(turned.error().code, SVDocumentMissingImageError);
    done = true;
  });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return done; }, 20));
  done = false;
  // An index out of range is reported the same way, with its own error code, and not by a silent
  // return.
  doc->rotatePageAtIndexCompletion(99, [&](Result<void> turned) {
    EXPECT_EQ(turned.error().code, SVDocumentPageOutOfRangeError);
    done = true;
  });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return done; }, 20));
}

// A document whose saves fail as on a full disk.
class FullDiskDocument : public SVDocument {
 public:
  using SVDocument::SVDocument;
  // Starts as false so that creating the package and the first save go through; the test then
  // switches it on for the rotation's save.
  bool full = false;
  // Stands in for the step that writes the package. Returning the error before the base class is
  // called leaves the disk untouched.
  Result<void> writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                  UIDocumentSaveOperation operation) override {
    if (full) return NSError(kSKPosixErrorDomain, ENOSPC, "No space left on device");
    return SVDocument::writeContentsToURLForSaveOperation(contents, url, operation);
  }
};

TEST_F(SVDocumentTest, ARotationThatCannotBeSavedCompletesWithTheSavesError) {
  auto doc = std::make_shared<FullDiskDocument>(URL::fileURLWithPath((dir / "Full.skanvo").string()));
  ASSERT_TRUE(waitFor([&](auto c) {
    doc->saveToURLForSaveOperationCompletionHandler(doc->fileURL(), UIDocumentSaveOperation::ForCreating, c);
  }));
  long page = addFinishedPage(*doc, writeJPEG(dir / "e.jpg", 40, 20));
  ASSERT_TRUE(save(doc));
  doc->full = true;
  std::optional<Result<void>> turned;
  // Counts the calls, because a completion that ran once for the turn and again for the failed
  // save would otherwise go unnoticed.
  int calls = 0;
  doc->rotatePageAtIndexCompletion(page, [&](Result<void> r) {
    ++calls;
    turned = std::move(r);
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return turned.has_value(); }, 20));
  // Keeps the main run loop going a little after the first call, so that a late second one would
  // still be counted.
  MainRunLoop::drainUntilIdle(0.2);
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(turned->ok());
  // The save's own error must come through unchanged, not wrapped in or replaced by a rotation
  // error.
  EXPECT_EQ(turned->error(), NSError(kSKPosixErrorDomain, ENOSPC, "No space left on device"));
  // Nothing turned reached the package.
  EXPECT_EQ(openDocument(dir / "Full.skanvo")->imageOfTypeForPage(kSVImageTypeEnhanced, page)->size(), (CGSize{40, 20}));
}

TEST_F(SVDocumentTest, CopyPageTakesImagesAndSizeNotCorners) {
  auto source = createDocument(dir / "Src.skanvo");
  long page = addFinishedPage(*source, writeJPEG(dir / "e.jpg", 30, 20));
  source->setPaperSizeOfUnitsForPage({5, 7}, "inches", page);
  source->setCornersForPage({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, page);
  source->setOrientationForTypeForPage(2, kSVImageTypeEnhanced, page);
  ASSERT_TRUE(save(source));
  auto target = createDocument(dir / "Dst.skanvo");
  // The index returned is that of the new page in the target. A failed copy becomes -1 and is
  // caught by the next assertion.
  long copied = target->copyPageFromDocument(page, *source).value_or(-1);
  ASSERT_EQ(copied, 0);
  // The source has one page, so index 4 is invalid there. The code differs from the out-of-range
  // error used for a document's own pages.
  EXPECT_EQ(target->copyPageFromDocument(4, *source).error().code, SVDocumentInvalidPageError);
  ASSERT_TRUE(closeDoc(target));
  auto back = openDocument(dir / "Dst.skanvo");
  EXPECT_EQ(back->getPaperSizeForPage(0), (CGSize{5, 7}));
  EXPECT_EQ(back->orientationForTypeForPage(kSVImageTypeEnhanced, 0), 2);
  // Corners were set on the source page, so their absence shows that they were left out of the
  // copy.
  EXPECT_FALSE(back->getCornersForPage(0));
  EXPECT_FALSE(back->originalsExistForPage(0));
  EXPECT_EQ(back->imageOfTypeForPage(kSVImageTypePreview, 0)->size(), (CGSize{30, 20}));
  // The copy gets an id of its own, and so file names of its own.
  EXPECT_NE(*back->nameForPageAtIndex(0), *source->nameForPageAtIndex(page));
}

// Compares inode numbers before and after a save. A file replaced by a newly written one gets
// another inode, which a check of its contents would not show when the bytes are equal.
TEST_F(SVDocumentTest, SavingTouchesOnlyWhatChanged) {
  auto doc = createDocument(dir / "I.skanvo");
  fs::path jpeg = writeJPEG(dir / "e.jpg", 16, 16);
  for (int i = 0; i < 3; ++i) addFinishedPage(*doc, jpeg);
  ASSERT_TRUE(save(doc));
  std::map<std::string, ino_t> inodes;
  for (const auto& f : imageFiles(dir / "I.skanvo")) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "I.skanvo" / f).c_str(), &st), 0);
    inodes[f] = st.st_ino;
  }
  // Adds a page so that the second save has both an index and new images to write; the nine older
  // files must stay as they are.
  addFinishedPage(*doc, jpeg);
  ASSERT_TRUE(save(doc));
  for (const auto& [f, ino] : inodes) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "I.skanvo" / f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_ino, ino) << f << " was rewritten";
  }
  // Four pages with three images each.
  EXPECT_EQ(imageFiles(dir / "I.skanvo").size(), 12u);
}

// ---- packages from outside ----

TEST_F(SVDocumentTest, CraftedPackageStaysInsideItself) {
  fs::path pkg = dir / "Crafted.skanvo";
  fs::create_directories(pkg / "Images/Enhanced");
  fs::create_directories(dir / "victim");
  std::ofstream(dir / "victim/x.jpg") << "precious";
  std::ofstream(dir / "outside.jpg") << "secret";
  // The second page gets a well-formed id, so its image path is accepted, and what is tested there
  // is the link standing at that path.
  std::string good = NSUUID::UUIDString();
  fs::create_symlink(dir / "outside.jpg", pkg / "Images/Enhanced" / (good + ".jpg"));
  // The first page combines an id containing path steps with lists that are too short; the second
  // has a good id but seven corner numbers and three size numbers. The index itself is
  // well-formed, so the package must open.
  std::ofstream(pkg / "index.json") << R"({"pages": [
      {"id": "../../victim/x", "EnhancedOrientation": "9", "corners": ["0.1", "0.2"], "paperSize": ["8.5"]},
      {"id": ")" << good << R"(", "EnhancedOrientation": "-1", "OriginalOrientation": "7",
       "corners": ["0.1","0.1","0.9","0.1","0.9","0.9","0.1"], "paperSize": ["1","2","3"]}
    ], "version": 1, "paperSize": 1, "tags": [], "togedyanzi": ""})";
  auto doc = openDocument(pkg);
  ASSERT_EQ(doc->numberOfPages(), 2);
  // No path is built from the bad id, whatever the image type, yet the page still counts as one of
  // the two.
  EXPECT_FALSE(doc->imagePathOfTypeForPage(kSVImageTypeEnhanced, 0));
  EXPECT_FALSE(doc->imageURLOfTypeForPage(kSVImageTypeOriginal, 0));
  // Orientations outside the accepted range read as 0: here 9 and -1 do, while 7 is accepted.
  EXPECT_EQ(doc->orientationForTypeForPage(kSVImageTypeEnhanced, 0), 0);
  EXPECT_EQ(doc->orientationForTypeForPage(kSVImageTypeEnhanced, 1), 0);
  EXPECT_EQ(doc->orientationForTypeForPage(kSVImageTypeOriginal, 1), 7);
  // Four corners need eight numbers, so lists of two and of seven are both refused as a whole and
  // not filled up.
  EXPECT_FALSE(doc->getCornersForPage(0));
  EXPECT_FALSE(doc->getCornersForPage(1));
  // A size needs exactly two numbers; one or three give the zero size.
  EXPECT_EQ(doc->getPaperSizeForPage(0), CGSizeZero);
  EXPECT_EQ(doc->getPaperSizeForPage(1), CGSizeZero);
  // The linked image is never read, and no page of the bad id gets files.
  EXPECT_FALSE(doc->dataOfTypeForPage(kSVImageTypeEnhanced, 1));
  // Taken or refused, these images may only ever land inside the package (checked below).
  (void)doc->setImageURLOfTypeForPage(URL::fileURLWithPath(writeJPEG(dir / "e.jpg", 8, 8).string()), kSVImageTypeEnhanced, 0);
  // With the bad page gone, the good one moves to index 0, so the next image is meant for the very
  // path where the link stands.
  EXPECT_TRUE(doc->deletePageAtIndex(0).ok());
  (void)doc->setImageURLOfTypeForPage(URL::fileURLWithPath((dir / "e.jpg").string()), kSVImageTypeEnhanced, 0);
  ASSERT_TRUE(closeDoc(doc));
  // Writing through the bad id or through the link would have changed one of these two files.
  EXPECT_EQ(readText(dir / "victim/x.jpg"), "precious");
  EXPECT_EQ(readText(dir / "outside.jpg"), "secret");
  // The link was replaced by the page's own file inside the package.
  EXPECT_FALSE(fs::is_symlink(pkg / "Images/Enhanced" / (good + ".jpg")));
  EXPECT_EQ(openDocument(pkg)->imageOfTypeForPage(kSVImageTypeEnhanced, 0)->size(), (CGSize{8, 8}));
}

TEST_F(SVDocumentTest, UnreadableIndexFailsTheOpenAndIsNeverSavedOver) {
  // Well-formed but nested 20000 arrays deep, so it must be refused for its depth and not for its
  // syntax.
  const std::string deepIndex = "{\"pages\":[],\"tags\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  struct Case {
    const char* name;
    const char* index;  // nullptr: no index file at all
  } cases[] = {
      {"broken", "{\"pages\": [ {\"id\": "},
      {"notobject", "[1, 2]"},
      {"nopages", "{\"version\": 1}"},
      {"badpage", "{\"pages\": [\"x\"]}"},
      {"missing", nullptr},
      {"deep", deepIndex.c_str()},  // 40 KB of brackets must not take the stack down
  };
  for (const auto& c : cases) {
    fs::path pkg = dir / (std::string(c.name) + ".skanvo");
    fs::create_directories(pkg / "Images/Enhanced");
    // No index names this image. It would be lost if a save took the package for an empty document
    // and cleared out unused files.
    std::ofstream(pkg / "Images/Enhanced/keep.jpg") << "data";
    if (c.index) std::ofstream(pkg / "index.json") << c.index;
    // The open is expected to fail; the object is kept to check its state, its error and what it
    // refuses to do.
    auto doc = openDocument(pkg, false);
    EXPECT_EQ(doc->documentState(), UIDocumentStateClosed) << c.name;
    ASSERT_TRUE(doc->lastError()) << c.name;
    EXPECT_EQ(doc->lastError()->domain, kSVDocumentErrorDomain) << c.name;
    EXPECT_EQ(doc->lastError()->code, SVDocumentCorruptIndexError) << c.name;
    // Nothing may write over it, not even an explicit save.
    EXPECT_EQ(doc->addPage().error().code, SVDocumentNotLoadedError) << c.name;
    // Saving fails because nothing was loaded: writing the object's contents would replace a
    // damaged index with an empty one.
    EXPECT_FALSE(save(doc)) << c.name;
    // Closing still succeeds, since a document that did not open has nothing to write.
    EXPECT_TRUE(closeDoc(doc)) << c.name;
    if (c.index) EXPECT_EQ(readText(pkg / "index.json"), c.index) << c.name;
    else EXPECT_FALSE(fs::exists(pkg / "index.json"));
    EXPECT_EQ(readText(pkg / "Images/Enhanced/keep.jpg"), "data") << c.name;
  }
}

// ---- a saving process killed at random points ----

namespace {
// Neighbouring greys are 50 apart, so the tolerance of 12 used below cannot take one level for
// another.
constexpr uint32_t kLevels[] = {20, 70, 120, 170, 220};
// Wraps the counter onto the five fixture files, so a v of 7 names level2.jpg, whose grey is 120.
std::string levelFile(const fs::path& dir, int v) { return (dir / ("level" + std::to_string(v % 5) + ".jpg")).string(); }
}  // namespace

// Run only as the child of the test below: changes the package and saves, over and over. Each
// page's "latitude" names the grey level that all its images must have.
TEST(SVDocumentCrashChild, WritesUntilKilled) {
  const char* package = ::getenv("SV_CRASH_PACKAGE");
  const char* fixtures = ::getenv("SV_CRASH_FIXTURES");
  // In an ordinary run of the tests the variables are unset and this endless writer is skipped.
  if (!package || !fixtures) GTEST_SKIP() << "runs as the child of SVDocumentCrash";
  // Seeding with the process id gives the children different sequences of changes.
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  if (const char* ready = ::getenv("SV_CRASH_READY_FD")) {
    char byte = 1;
    // Tells the parent that start-up is over, so its random delay before the kill falls into the
    // loop below. The exit codes name the step that failed: 4 for this byte, 5 for an edit and 3
    // for a close.
    if (::write(std::atoi(ready), &byte, 1) != 1) ::_exit(4);
  }
  for (int v = 1;; ++v) {
    // Opens the package anew in each round, so every change builds on what the previous close
    // stored.
    auto doc = openDocument(package);
    long count = doc->numberOfPages();
    int op = static_cast<int>(random() % 3);
    // Also adds when fewer than two pages are left, so there is always a page to replace or delete
    // in the other branches.
    if (op == 0 || count < 2) {
      long page = addFinishedPage(*doc, levelFile(fixtures, v));
      doc->setLatitudeAndLongitudeForPage(v % 5, 0, page);
    } else if (op == 1) {
      long page = static_cast<long>(random() % count);
      // Replaces all three images and the latitude within one save. A package with a mix of old
      // and new would show a grey that does not match its latitude.
      for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
        if (!doc->setImageURLOfTypeForPage(URL::fileURLWithPath(levelFile(fixtures, v)), type, page)) ::_exit(5);
      doc->setLatitudeAndLongitudeForPage(v % 5, 0, page);
    } else {
      if (!doc->deletePageAtIndex(static_cast<long>(random() % count))) ::_exit(5);
    }
    if (!closeDoc(doc)) ::_exit(3);
  }
}

// Kills a writing child 40 times at random moments and opens the package after each kill. A page
// may be old or new, but its three images must match the level named in the same index entry.
TEST_F(SVDocumentTest, KilledSaveLeavesOldOrNewPages) {
  fs::path fixtures = dir / "fixtures";
  fs::create_directories(fixtures);
  // Both halves get the same grey, so a single pixel identifies the level.
  for (int v = 0; v < 5; ++v) writeJPEG(levelFile(fixtures, v), 24, 24, kLevels[v], kLevels[v]);
  fs::path pkg = dir / "Crash.skanvo";
  {
    auto doc = createDocument(pkg);
    for (int i = 0; i < 3; ++i) {
      long page = addFinishedPage(*doc, levelFile(fixtures, 0));
      doc->setLatitudeAndLongitudeForPage(0, 0, page);
    }
    ASSERT_TRUE(closeDoc(doc));
  }
  // The fixed seed repeats the delays from run to run, though not the exact point the child has
  // reached when it is killed.
  std::mt19937 random(12345);
  int pendingSeen = 0;
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = startTestChild("SVDocumentCrashChild.WritesUntilKilled", {{"SV_CRASH_READY_FD", std::to_string(ready[1])},
                                                                            {"SV_CRASH_PACKAGE", pkg.string()},
                                                                            {"SV_CRASH_FIXTURES", fixtures.string()}});
    ASSERT_GE(child, 0);
    ::close(ready[1]);
    // Waits up to 30 seconds for the child's ready byte before the random delay starts.
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 30000), 1) << "child did not start";
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(random() % 80000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited by itself had one of its own steps fail, which must not pass for a
    // successful kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;

    // Looks at the index before the package is opened, while it is still as the kill left it.
    if (readText(pkg / "index.json").find("pendingImages") != std::string::npos) ++pendingSeen;
    auto doc = openDocument(pkg);
    ASSERT_EQ(doc->documentState(), UIDocumentStateNormal) << "round " << round;
    for (long i = 0; i < doc->numberOfPages(); ++i) {
      const std::string* lat = doc->pages()[static_cast<size_t>(i)]["latitude"].asString();
      ASSERT_TRUE(lat) << "round " << round << " page " << i;
      // stoi reads the leading whole number of the stored text, so a latitude of 2 selects the
      // grey 120.
      uint32_t level = kLevels[std::stoi(*lat)];
      for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview}) {
        auto image = doc->imageOfTypeForPage(type, i);
        ASSERT_TRUE(image) << "round " << round << " page " << i << " " << type;
        // Samples the centre of the 24 × 24 image; the tolerance allows for JPEG loss.
        EXPECT_NEAR(static_cast<double>(greyAt(*image, 12, 12)), level, 12) << "round " << round << " page " << i << " " << type;
      }
    }
    ASSERT_TRUE(closeDoc(doc));
  }
  // The count is recorded but not asserted, because timing decides how many kills land while
  // images are still pending.
  RecordProperty("pendingSeen", pendingSeen);
}


// ---- saves that must not lose what is on disk ----

namespace {
// Finds replacement files that a save wrote beside the real ones and did not rename or remove,
// anywhere in the package.
std::vector<std::string> stagedLeftovers(const fs::path& package) {
  std::vector<std::string> found;
  for (auto& e : fs::recursive_directory_iterator(package))
    if (e.path().filename().string().find(".staged-") != std::string::npos) found.push_back(e.path().string());
  return found;
}
}  // namespace

// A document object that was never opened knows nothing of the package at its URL: it neither
// adds pages nor saves over it. A new document at a free URL is made as before.
TEST_F(SVDocumentTest, NeverOpenedDocumentDoesNotReplaceAnExistingPackage) {
  fs::path pkg = dir / "E.skanvo";
  fs::path jpeg = writeJPEG(dir / "e.jpg", 8, 8);
  {
    auto doc = createDocument(pkg);
    addFinishedPage(*doc, jpeg);
    addFinishedPage(*doc, jpeg);
    ASSERT_TRUE(closeDoc(doc));
  }
  // The index text and the file list are taken before the attempts, so even a rewrite that keeps
  // the page count shows up.
  const std::string index = readText(pkg / "index.json");
  const auto images = imageFiles(pkg);
  ASSERT_EQ(images.size(), 6u);

  auto stray = std::make_shared<SVDocument>(URL::fileURLWithPath(pkg.string()));
  EXPECT_EQ(stray->addPage().error().code, SVDocumentNotLoadedError);
  EXPECT_FALSE(save(stray));
  ASSERT_TRUE(stray->lastError());
  EXPECT_EQ(stray->lastError()->code, SVDocumentNotLoadedError);
  auto emptied = std::make_shared<SVDocument>(URL::fileURLWithPath(pkg.string()));
  // Gives the object valid empty contents, so the refusals below cannot come from having nothing
  // to write. They come from the package that already stands at the URL.
  emptied->setupEmptyDocument();
  EXPECT_FALSE(save(emptied));
  // Asking explicitly for a creation does not get past that check either.
  EXPECT_FALSE(waitFor([&](auto c) {
    emptied->saveToURLForSaveOperationCompletionHandler(emptied->fileURL(), UIDocumentSaveOperation::ForCreating, c);
  }));
  EXPECT_EQ(readText(pkg / "index.json"), index);
  EXPECT_EQ(imageFiles(pkg), images);
  EXPECT_EQ(openDocument(pkg)->numberOfPages(), 2);

  // At a free URL, pages may come before the first save, which makes the package.
  fs::path fresh = dir / "F.skanvo";
  auto made = std::make_shared<SVDocument>(URL::fileURLWithPath(fresh.string()));
  // No package exists at this URL, so there is nothing to load first and the page is accepted
  // right away as index 0.
  EXPECT_EQ(addFinishedPage(*made, jpeg), 0);
  ASSERT_TRUE(save(made));
  // After the first save the same object counts as loaded and goes on taking pages without being
  // reopened.
  EXPECT_EQ(addFinishedPage(*made, jpeg), 1);
  ASSERT_TRUE(save(made));
  EXPECT_EQ(openDocument(fresh)->numberOfPages(), 2);
}

// Saving to another folder writes there only: the page deleted before that save keeps its files
// in the package the document was read from.
TEST_F(SVDocumentTest, SaveToAnotherFolderLeavesTheOriginalPackageAlone) {
  fs::path a = dir / "A.skanvo", b = dir / "B.skanvo";
  auto doc = createDocument(a);
  addFinishedPage(*doc, writeJPEG(dir / "e.jpg", 8, 8));
  ASSERT_TRUE(save(doc));
  const std::string indexBefore = readText(a / "index.json");
  const auto imagesBefore = imageFiles(a);
  ASSERT_EQ(imagesBefore.size(), 3u);
  // The deletion is pending in memory, and its file removals must be applied to the package being
  // saved to, not to the one that was read.
  ASSERT_TRUE(doc->deletePageAtIndex(0).ok());
  fs::create_directories(b);
  EXPECT_TRUE(waitFor([&](auto c) {
    doc->saveToURLForSaveOperationCompletionHandler(URL::fileURLWithPath(b.string()), UIDocumentSaveOperation::ForOverwriting, c);
  }));
  EXPECT_EQ(readText(a / "index.json"), indexBefore);
  EXPECT_EQ(imageFiles(a), imagesBefore);
  // The copy reflects the deletion, while the three image files checked above are still in the
  // source package.
  EXPECT_EQ(openDocument(b)->numberOfPages(), 0);
  EXPECT_TRUE(imageFiles(b).empty());
}

// A file standing where an image folder belongs is replaced by the folder: the scanned images
// are saved, never dropped behind a successful save.
TEST_F(SVDocumentTest, FileWhereAnImageFolderBelongsIsReplaced) {
  for (const char* blocker : {"Images", "Images/Enhanced", "Images/Original"}) {
    fs::path pkg = dir / (std::string("K") + std::to_string(std::strlen(blocker)) + ".skanvo");
    // Creates just the folders above the blocker, so that a plain file can take the blocker's own
    // name.
    fs::create_directories((pkg / blocker).parent_path());
    std::ofstream(pkg / blocker) << "x";
    std::ofstream(pkg / "index.json") << R"({"pages": [], "version": 1, "paperSize": 1, "tags": [], "togedyanzi": ""})";
    auto doc = openDocument(pkg);
    fs::path jpeg = writeJPEG(dir / "e.jpg", 8, 6);
    long page = doc->addPage().value();
    ASSERT_EQ(page, 0) << blocker;
    for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
      EXPECT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), type, page).ok()) << blocker;
    EXPECT_TRUE(doc->addOriginalWrapperAtPage(page).ok()) << blocker;
    EXPECT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), kSVImageTypeOriginal, page).ok());
    ASSERT_TRUE(closeDoc(doc)) << blocker;
    auto back = openDocument(pkg);
    ASSERT_EQ(back->numberOfPages(), 1) << blocker;
    for (const char* type : {kSVImageTypeOriginal, kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview}) {
      // Read through the reopened document, so an image held in memory cannot hide one that was
      // not written.
      auto image = back->imageOfTypeForPage(type, 0);
      ASSERT_TRUE(image) << blocker << " " << type;
      EXPECT_EQ(image->size(), (CGSize{8, 6})) << blocker << " " << type;
    }
  }
}

// A scan file that is gone by the time of the save costs that one image, not every later save:
// the page keeps its previous image and later changes are saved.
TEST_F(SVDocumentTest, VanishedImageFileIsLeftOutAndLaterChangesAreSaved) {
  fs::path pkg = dir / "V.skanvo";
  auto doc = createDocument(pkg);
  addFinishedPage(*doc, writeJPEG(dir / "e.jpg", 8, 8));
  ASSERT_TRUE(save(doc));
  // The sizes tell the images apart afterwards: 8 is the stored one, 12 the new one that survives
  // and 16 the one that disappears.
  fs::path fresh = writeJPEG(dir / "fresh.jpg", 12, 12);
  fs::path gone = writeJPEG(dir / "gone.jpg", 16, 16);
  long added = doc->addPage().value();
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(fresh.string()), kSVImageTypeEnhanced, 0).ok());
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(gone.string()), kSVImageTypePreview, 0).ok());
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(gone.string()), kSVImageTypeEnhanced, added).ok());
  // Removed after the document has accepted its URL, so the loss comes to light in the save, when
  // the file is needed.
  fs::remove(gone);
  // The save still succeeds, and it stores the 12 × 12 image set in the same round.
  EXPECT_TRUE(save(doc));
  doc->setTags({"kept"});
  ASSERT_TRUE(closeDoc(doc));

  auto back = openDocument(pkg);
  EXPECT_EQ(back->tags(), std::vector<std::string>{"kept"});
  ASSERT_EQ(back->numberOfPages(), 2);
  EXPECT_EQ(back->imageOfTypeForPage(kSVImageTypeEnhanced, 0)->size(), (CGSize{12, 12}));
  EXPECT_EQ(back->imageOfTypeForPage(kSVImageTypePreview, 0)->size(), (CGSize{8, 8}));  // the old one
  // The added page had no earlier image to keep, so it stays in the document without one.
  EXPECT_FALSE(back->imageOfTypeForPage(kSVImageTypeEnhanced, 1));
  EXPECT_TRUE(stagedLeftovers(pkg).empty());
}

// A save that fails part way takes back the replacements it had already staged.
TEST_F(SVDocumentTest, FailedSaveLeavesNoStagedFiles) {
  fs::path pkg = dir / "S.skanvo";
  auto doc = createDocument(pkg);
  addFinishedPage(*doc, writeJPEG(dir / "e.jpg", 8, 8));
  ASSERT_TRUE(save(doc));
  const auto images = imageFiles(pkg);
  // Enhanced is staged before Preview; the Preview "file" opens but cannot be read.
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(writeJPEG(dir / "f.jpg", 12, 12).string()), kSVImageTypeEnhanced, 0).ok());
  // Unlike a missing file, which is left out, a file that opens and then fails to read makes the
  // whole save fail. Setting it as the Preview puts that failure after the Enhanced replacement
  // has been staged.
  ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath("/proc/self/mem"), kSVImageTypePreview, 0).ok());
  EXPECT_FALSE(save(doc));
  EXPECT_TRUE(stagedLeftovers(pkg).empty());
  EXPECT_EQ(imageFiles(pkg), images);
  // The stored image is still 8 × 8, so the staged 12 × 12 replacement was not moved into place
  // before the failure.
  EXPECT_EQ(openDocument(pkg)->imageOfTypeForPage(kSVImageTypeEnhanced, 0)->size(), (CGSize{8, 8}));
}
