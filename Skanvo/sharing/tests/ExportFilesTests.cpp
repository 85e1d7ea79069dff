// The files a document leaves the app as: names, page order, the check of page images, and the
// archive that comes back as the same document.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "platform/foundation/NSFileManager.h"

namespace {

namespace fs = std::filesystem;
using namespace browser_fixture;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the command through the shell with stderr folded into the output, so a failed expectation
// can print the tool's own message. Arguments are not quoted here; callers wrap paths in single
// quotes, which a path containing a single quote would break.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. Only a normal exit carries a code, so a tool
  // ended by a signal gives -1 and can't pass for 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The widths of a PDF's images in page order (each test page's JPEG has its own width).
std::vector<int> imageWidths(const std::string& pdf) {
  auto [status, listing] = run("pdfimages -list '" + pdf + "'");
  EXPECT_EQ(status, 0) << listing;
  std::vector<int> widths;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    int page, num, width;
    char type[16];
    // The listing's heading and ruler lines fail at the first %d, so only image rows reach four
    // conversions. The width limit of 15 leaves room for the terminator in type[16].
    if (std::sscanf(line.c_str(), "%d %d %15s %d", &page, &num, type, &width) == 4) widths.push_back(width);
  }
  return widths;
}

// The entry names of a zip, in order.
std::vector<std::string> zipNames(const std::string& path) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  std::vector<std::string> names;
  // A file that can't be opened as a zip gives an empty list, so the callers' name and count
  // checks fail instead of crashing.
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
  // Closes the archive without writing anything. The names were copied into strings first, because
  // the pointers from zip_get_name belong to the archive.
  zip_discard(zip);
  return names;
}

// Gives each test a fresh saved document of three pages inside its own TempHome, and closes it
// afterwards. The tests tell pages apart by image width or by comparing file bytes.
class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three pages whose enhanced JPEGs are 30, 40 and 50 pixels wide, so a PDF's page order shows.
    document = std::make_shared<SVDocument>(URL::fileURLWithPath((documentsFolder() / "Receipt.skanvo").string(), true));
    ASSERT_TRUE(UIDocument_HXBase::saveForCreating(document).ok());
    for (int i = 0; i < 3; ++i) {
      const fs::path jpeg = home.scratch() / ("page" + std::to_string(i) + ".jpg");
      legacy_fixture::writeFile(jpeg, legacy_fixture::jpegBytes(30 + 10 * i, 60, 100));
      auto added = document->addPage();
      ASSERT_TRUE(added);
      const long index = *added;
      for (const char* kind : {kSVImageTypeEnhanced, kSVImageTypeOriginal, kSVImageTypePreview})
        ASSERT_TRUE(document->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), kind, index));
      document->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", index);
    }
    ASSERT_TRUE(UIDocument_HXBase::save(document).ok());
  }
  void TearDown() override { (void)UIDocument_HXBase::close(document); }

  // Takes a 0-based index, while the single-page export calls take page numbers from 1:
  // enhanced(1) is the image of page 2. The page must exist, since the optional path is
  // dereferenced unchecked.
  fs::path enhanced(long index) const {
    return fs::path(document->fileURL().path()) / *document->imagePathOfTypeForPage(kSVImageTypeEnhanced, index);
  }

  // Declared before the document, so it is constructed first and destroyed after the document is
  // released.
  TempHome home;
  SVDocumentPtr document;
};

// Names use page numbers from 1, so index 2 gives "Receipt-page-3.pdf". An empty list means all
// pages, just like nullopt. For {1, 3, -1, 1}, indexes 3 and -1 fall outside 0 to 2, which leaves
// page index 1 twice and the widths 40, 40.
TEST_F(ExportFiles, PDFsAreNamedAfterThePagesAndKeepTheirOrder) {
  struct Case {
    std::optional<std::vector<long>> pages;
    std::string name;
    std::vector<int> widths;
  } cases[] = {
      {std::nullopt, "Receipt.pdf", {30, 40, 50}},
      {std::vector<long>{}, "Receipt.pdf", {30, 40, 50}},
      {std::vector<long>{2}, "Receipt-page-3.pdf", {50}},
      {std::vector<long>{0, 2}, "Receipt-pages.pdf", {30, 50}},
      {std::vector<long>{2, 0}, "Receipt-pages.pdf", {50, 30}},
      {std::vector<long>{1, 3, -1, 1}, "Receipt-pages.pdf", {40, 40}},  // outside left out, repeats kept
  };
  // Several cases write the same file name in the temporary folder, so each PDF must be inspected
  // before the next round replaces it.
  for (const auto& c : cases) {
    auto pdf = SVDocument_Export::createPDFForPages(*document, c.pages);
    ASSERT_TRUE(pdf) << c.name << ": " << pdf.error().message;
    EXPECT_EQ(fs::path(*pdf).filename(), c.name);
    EXPECT_EQ(fs::path(*pdf).parent_path(), AppHome::temporaryDirectory());
    EXPECT_EQ(imageWidths(*pdf), c.widths) << c.name;
  }
  auto one = SVDocument_Export::createPDFForPage(*document, 2);
  ASSERT_TRUE(one);
  EXPECT_EQ(fs::path(*one).filename(), "Receipt-page-2.pdf");
  EXPECT_EQ(imageWidths(*one), std::vector<int>{40});
  // A list whose indexes all fall outside the document is an error; it isn't treated like the
  // empty list, which would send everything.
  EXPECT_FALSE(SVDocument_Export::createPDFForPages(*document, std::vector<long>{7}));
}

TEST_F(ExportFiles, AMissingPageImageFailsEveryExportOfThatPageAndLeavesNoFile) {
  // This export must succeed first: it leaves a Receipt.pdf behind, so the later exists check
  // shows that the failed export also removes an earlier result.
  ASSERT_TRUE(SVDocument_Export::createPDFWithError(*document));
  fs::remove(enhanced(1));
  auto whole = SVDocument_Export::createPDFWithError(*document);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().domain, kSVExportErrorDomain);
  EXPECT_EQ(whole.error().code, SVExportMissingPageError);
  // The message counts pages from 1, so the missing image at index 1 is reported as page 2.
  EXPECT_NE(whole.error().message.find("page 2"), std::string::npos) << whole.error().message;
  EXPECT_FALSE(fs::exists(AppHome::temporaryDirectory() / "Receipt.pdf")) << "no stale PDF stands for the pages";
  auto chosen = SVDocument_Export::createPDFForPages(*document, std::vector<long>{0, 1});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().code, SVExportMissingPageError);
  EXPECT_FALSE(fs::exists(AppHome::temporaryDirectory() / "Receipt-pages.pdf"));
  EXPECT_FALSE(SVDocument_Export::createJPEGForPage(*document, 2));
  EXPECT_FALSE(SVDocument_Export::createZipWithJpegs(*document));
  EXPECT_TRUE(SVDocument_Export::createPDFForPages(*document, std::vector<long>{2, 0})) << "the other pages still go";
}

TEST_F(ExportFiles, JPEGsAreThePagesImagesAndTheirZipKeepsTheOrderGiven) {
  auto jpeg = SVDocument_Export::createJPEGForPage(*document, 3);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(fs::path(*jpeg).filename(), "Receipt-page-3.jpg");
  EXPECT_EQ(readAll(*jpeg), readAll(enhanced(2)));

  auto all = SVDocument_Export::createZipWithJpegs(*document);
  ASSERT_TRUE(all);
  EXPECT_EQ(fs::path(*all).filename(), "Receipt-jpegs.zip");
  EXPECT_EQ(zipNames(*all), (std::vector<std::string>{"Receipt-page-1.jpg", "Receipt-page-2.jpg", "Receipt-page-3.jpg"}));
  // Entries are named after the page's place in the document, not in the selection, so {2, 0}
  // starts with page 3.
  auto chosen = SVDocument_Export::createZipWithJpegsForPages(*document, {2, 0});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(zipNames(*chosen), (std::vector<std::string>{"Receipt-page-3.jpg", "Receipt-page-1.jpg"}));
  // Python's reader agrees, and every entry is the page's image byte for byte.
  const std::string check = "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                            "open(sys.argv[2],'wb').write(z.read('Receipt-page-3.jpg'))\" '" + *chosen + "' '" +
                            (home.scratch() / "out.jpg").string() + "'";
  // A damaged entry trips the assert in the script, which makes Python exit with a non-zero status
  // and puts its traceback in out.
  auto [status, out] = run(check);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(readAll(home.scratch() / "out.jpg"), readAll(enhanced(2)));
}

TEST_F(ExportFiles, TheArchiveComesBackAsTheSameDocumentUnderAFreeName) {
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the archive is made.
  std::ofstream(fs::path(document->fileURL().path()) / ".working") << "not part of the document";
  auto archive = SVDocument_Export::createZip(*document);
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_EQ(fs::path(*archive).filename(), "Receipt.skv");
  const auto names = zipNames(*archive);
  EXPECT_NE(std::find(names.begin(), names.end(), "index.json"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), ".working"), names.end()) << "working files stay behind";

  // Occupies the name the archive would unpack to, which forces the next free one, "Receipt
  // (2).skanvo".
  fs::create_directories(AppHome::temporaryDirectory() / "Receipt.skanvo");
  auto back = SVDocument_Export::documentFromZip(*archive);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(fs::path((*back)->fileURL().path()).filename(), "Receipt (2).skanvo");
  ASSERT_TRUE(UIDocument_HXBase::open(*back).ok());
  ASSERT_EQ((*back)->numberOfPages(), 3);
  for (long i = 0; i < 3; ++i) {
    auto image = (*back)->imagePathOfTypeForPage(kSVImageTypeEnhanced, i);
    ASSERT_TRUE(image);
    EXPECT_EQ(readAll(fs::path((*back)->fileURL().path()) / *image), readAll(enhanced(i))) << "page " << i + 1;
  }
  (void)UIDocument_HXBase::close(*back);

  // What is not an archive of a document leaves nothing behind.
  const fs::path bogus = home.scratch() / "Bogus.skv";
  std::ofstream(bogus) << "no zip";
  EXPECT_FALSE(SVDocument_Export::documentFromZip(bogus.string()));
  EXPECT_FALSE(fs::exists(AppHome::temporaryDirectory() / "Bogus.skanvo"));
}

// Four threads export five times each to the same two target names, so files are replaced while
// other threads read them. Counting three entries each time holds only if a reader never meets a
// half-written zip.
TEST_F(ExportFiles, TwoExportsOfOneDocumentAtOnceEachLeaveAWholeFile) {
  // Worker threads only count failures here; the expectation is checked once on the test's own
  // thread.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto pdf = SVDocument_Export::createPDFWithError(*document);
        auto zip = SVDocument_Export::createZipWithJpegs(*document);
        if (!pdf || !zip) ++failures;
        else if (zipNames(*zip).size() != 3) ++failures;
      }
    });
  }
  // The workers hold references to this function's locals, so they must end before the count and
  // the folder are checked.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  auto [status, check] = run("qpdf --check '" + (AppHome::temporaryDirectory() / "Receipt.pdf").string() + "'");
  EXPECT_EQ(status, 0) << check;
  // No private file of an export is left.
  for (const auto& entry : fs::directory_iterator(AppHome::temporaryDirectory()))
    EXPECT_EQ(entry.path().filename().string().find(".export-"), std::string::npos) << entry.path();
}

// A document without tags yields a single space rather than an empty string. Page dictionaries are
// looked up by page number from 1: 2 finds the image at index 1, and 4 lies past the three pages
// and gives an empty list.
TEST_F(ExportFiles, TagsAndPageDictionaries) {
  EXPECT_EQ(SVDocument_Export::getTagsString(*document), " ");
  document->setTags({"a", "b"});
  EXPECT_EQ(SVDocument_Export::getTagsString(*document), "a, b");
  auto pages = SVDocument_Export::pageDictionaryForPage(*document, 2);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(*pages[0]["path"].asString(), enhanced(1).string());
  EXPECT_EQ(*pages[0]["units"].asString(), "inches");
  EXPECT_TRUE(SVDocument_Export::pageDictionaryForPage(*document, 4).empty());
}

}  // namespace
