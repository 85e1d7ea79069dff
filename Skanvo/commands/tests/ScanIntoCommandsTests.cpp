// `scan --into` and `rescan`, run as the program on a document made by `skanvo scan`: the real
// scanner straightens the photos and the package takes the pages where the user said.
#include <gtest/gtest.h>

#include <fstream>

#include "HXScanner/tests/ScanFixtures.h"
#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/CmykJpeg.h"

using namespace docview_test;

namespace {

// Draws with the same size and corners on each call, so a.jpg and b.jpg show the same page. The
// tests therefore tell added pages apart by their paper size, not by their picture.
fs::path photo(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  scanfixtures::writeJPEGWithOrientation(
      *scanfixtures::drawPageOnDesk(600, 800, scanfixtures::standardCorners(600, 800)), 0, path);
  return path;
}

// The pages' paper heights in tenths of an inch, as saved: letter 110, A4 117, legal 140.
std::vector<int> heights(const URL& url) {
  auto doc = std::make_shared<SVDocument>(url);
  // Opening finishes through a completion handler, which `wait` supplies as `c`. EXPECT is used
  // because a gtest ASSERT can't stand in a function that returns a value.
  EXPECT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  std::vector<int> out;
  // Rounding matters here: A4 is about 11.69 inches high, so 116.9 becomes 117, where a plain cast
  // would give 116.
  for (long i = 0; i < doc->numberOfPages(); ++i)
    out.push_back(static_cast<int>(std::lround(doc->getPaperSizeForPage(i).height * 10)));
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  return out;
}

// Without a newline `find` gives npos and the whole text comes back. The tests use it to take the
// new document's path from what `scan` prints.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// One document goes through all the steps, so their order counts: two letter pages, then a legal
// page after page 1, then an A4 page at the end. The later page numbers and the count of 4 rest on
// that.
TEST_F(DocumentViewTest, ScanIntoADocumentAndMakeItsPagesAgain) {
  const fs::path a = photo(home_.scratch(), "a.jpg"), b = photo(home_.scratch(), "b.jpg");
  auto made = runSkanvo("scan --paper-size letter " + a.string() + " " + a.string(), false);
  ASSERT_EQ(made.status, 0) << made.out;
  const URL url = URL::fileURLWithPath(firstLine(made.out), true);
  // Commands take a document either by this bare name or by its full path; the insertion below
  // uses the name and the append uses the path.
  const std::string name = url.URLByDeletingPathExtension().lastPathComponent();

  auto into = runSkanvo("scan --into " + name + " --after 1 --paper-size legal " + b.string());
  ASSERT_EQ(into.status, 0) << into.out;
  EXPECT_NE(into.out.find(url.path()), std::string::npos) << into.out;
  EXPECT_EQ(heights(url), (std::vector<int>{110, 140, 110}));
  // With no `--after` the page goes to the end, so 117 comes last and the three earlier heights
  // keep their places.
  auto appended = runSkanvo("scan --into " + url.path() + " --paper-size a4 " + b.string());
  ASSERT_EQ(appended.status, 0) << appended.out;
  EXPECT_EQ(heights(url), (std::vector<int>{110, 140, 110, 117}));

  // Page 1 cropped again from its original photo with the corners the user drags.
  auto recrop = runSkanvo("rescan " + name + " 1 --corners 0.2,0.2,0.8,0.2,0.8,0.8,0.2,0.8");
  ASSERT_EQ(recrop.status, 0) << recrop.out;
  // A new SVDocument is opened so that the corners are read from what the program saved. The
  // command counts pages from 1 and the document from 0, so page 1 is index 0 here.
  auto doc = std::make_shared<SVDocument>(url);
  ASSERT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  auto corners = doc->getCornersForPage(0);
  ASSERT_TRUE(corners);
  // The eight numbers are four x,y pairs in the order given: entry 0 is 0.2,0.2 and entry 2 is
  // 0.8,0.8.
  EXPECT_NEAR((*corners)[0].x, 0.2, 1e-3);
  EXPECT_NEAR((*corners)[2].y, 0.8, 1e-3);
  EXPECT_EQ(doc->numberOfPages(), 4);
  // Kept from before the next rescan, to show afterwards that the original really was replaced.
  const auto page3Original = doc->dataOfTypeForPage(kSVImageTypeOriginal, 2);
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });

  // Page 3 made from another photo, which becomes its original.
  const fs::path c = home_.scratch() / "c.jpg";
  // A different size from a.jpg, which page 3 was scanned from, so that the two originals can't be
  // equal by chance.
  scanfixtures::writeJPEGWithOrientation(
      *scanfixtures::drawPageOnDesk(500, 700, scanfixtures::standardCorners(500, 700)), 0, c);
  auto fromPhoto = runSkanvo("rescan " + name + " 3 " + c.string());
  ASSERT_EQ(fromPhoto.status, 0) << fromPhoto.out;
  doc = std::make_shared<SVDocument>(url);
  ASSERT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  EXPECT_NE(doc->dataOfTypeForPage(kSVImageTypeOriginal, 2), page3Original);
  // The stored original equals the photo file byte for byte, so it was taken over without being
  // encoded again.
  EXPECT_EQ(doc->dataOfTypeForPage(kSVImageTypeOriginal, 2), NSFileManager::contentsAtPath(c).value());
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });

  // Taken after the last change that succeeds, so any later difference in the index comes from a
  // command that should have been refused.
  const auto index = NSFileManager::contentsAtPath(fs::path(url.path()) / kSVDocumentIndexFileName).value();
  // The document has four pages, so `--after 9` and page 5 lie past its end. The refused corners
  // start at the right and run to the left, the reverse of the order accepted above.
  struct Bad {
    std::string args;
    int status;
  } bad[] = {
      {"scan --into Nothing " + b.string(), SVExitUsage},
      {"scan --into " + name + " --after 9 " + b.string(), SVExitUsage},
      {"scan --into " + name + " /no/such.jpg", SVExitUsage},
      {"scan --into " + name + " --pdf out.pdf " + b.string(), SVExitUsage},
      {"scan --after 1 " + b.string(), SVExitUsage},
      {"rescan " + name + " 5", SVExitUsage},
      {"rescan " + name + " 1 --corners 0.9,0.1,0.1,0.1,0.1,0.9,0.9,0.9", SVExitUsage},
      {"rescan " + name + " 1 /no/such.jpg", SVExitUsage},
  };
  for (const auto& x : bad) EXPECT_EQ(runSkanvo(x.args).status, x.status) << x.args;
  EXPECT_EQ(NSFileManager::contentsAtPath(fs::path(url.path()) / kSVDocumentIndexFileName).value(), index)
      << "refused commands change nothing";
}

TEST_F(DocumentViewTest, ALockedDocumentTakesNewPagesOnlyWithItsPassword) {
  const URL url = makeDocument("Locked", 1, "open sesame");
  const fs::path right = home_.scratch() / "right", wrong = home_.scratch() / "wrong";
  // The file ends in a newline that the password itself lacks, so the last scan succeeds only if
  // the line end is left out of the password.
  std::ofstream(right) << "open sesame\n";
  std::ofstream(wrong) << "no\n";
  const fs::path b = photo(home_.scratch(), "b.jpg");
  EXPECT_EQ(runSkanvo("scan --into Locked " + b.string()).status, SVExitLocked);
  EXPECT_EQ(runSkanvo("scan --into Locked --password-file " + wrong.string() + " " + b.string()).status, SVExitLocked);
  // Checked after both refusals, without a password and with a wrong one: the document still has
  // just the page it was made with.
  EXPECT_EQ(savedMarks(url).size(), 1u);
  auto added = runSkanvo("scan --into Locked --password-file " + right.string() + " " + b.string());
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(savedMarks(url).size(), 2u);
}

// A photo from a print workflow (Adobe CMYK or YCCK) is scanned like any other: as a new
// document and as pages added to one.
TEST_F(DocumentViewTest, FourInkPhotosScanAsNewDocumentsAndNewPages) {
  const BitmapPtr desk = scanfixtures::drawPageOnDesk(600, 800, scanfixtures::standardCorners(600, 800));
  // Drops the low eight bits of the stored pixel and passes on the rest as the colour. The lambda
  // refers to `desk`, which must live as long as it is used.
  auto rgb = [&](int x, int y) { return desk->pixel(x, y) >> 8; };
  const fs::path cmyk = home_.scratch() / "cmyk.jpg", ycck = home_.scratch() / "ycck.jpg";
  for (const auto& [path, isYcck] : {std::pair{cmyk, false}, std::pair{ycck, true}}) {
    const auto bytes = SKTestCmykJpeg(600, 800, rgb, isYcck);
    // The temporary stream closes at the end of this statement, so the photo is complete on disk
    // before the program reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  auto made = runSkanvo("scan " + cmyk.string(), false);
  ASSERT_EQ(made.status, 0) << made.out;
  const URL url = URL::fileURLWithPath(firstLine(made.out), true);
  auto added = runSkanvo("scan --into " + url.path() + " " + ycck.string());
  ASSERT_EQ(added.status, 0) << added.out;
  auto doc = std::make_shared<SVDocument>(url);
  ASSERT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  // Fatal on failure, since the loop below reads pages 0 and 1: the CMYK photo made the first and
  // the YCCK photo the second.
  ASSERT_EQ(doc->numberOfPages(), 2);
  // The page was found on the desk: the enhanced page is the paper, light, not the dark desk.
  for (long page = 0; page < 2; ++page) {
    auto enhanced = doc->imageURLOfTypeForPage(kSVImageTypeEnhanced, page);
    ASSERT_TRUE(enhanced);
    const auto bytes = NSFileManager::contentsAtPath(enhanced->path()).value();
    auto image = SKDecodeImage(bytes.data(), bytes.size());
    ASSERT_TRUE(image.ok()) << image.error().message;
    const uint32_t middle = (*image)->pixel((*image)->width() / 2, (*image)->height() / 2);
    // The three channels must add up to more than 450, an average above 150 of 255. White paper
    // gives 765, while a dark grey of 60 in each channel gives only 180.
    EXPECT_GT(int(SKRed(middle)) + int(SKGreen(middle)) + int(SKBlue(middle)), 3 * 150) << "page " << page + 1;
  }
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
}
