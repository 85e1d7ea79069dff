#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "HXScanner/PDFCreator.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command, returning its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, out};
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  int status = pclose(pipe);
  return {WEXITSTATUS(status), out};
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "Page N size: W x H" and "Page N rot: R" of pdfinfo's output, as numbers.
struct PageInfo {
  double width = 0, height = 0;
  int rotation = -1;
};
PageInfo pageInfo(const std::string& info, int n) {
  PageInfo p;
  std::smatch m;
  const std::string page = "Page +" + std::to_string(n);
  if (std::regex_search(info, m, std::regex(page + " size: +([0-9.]+) x ([0-9.]+) pts"))) {
    p.width = std::stod(m[1]), p.height = std::stod(m[2]);
  }
  if (std::regex_search(info, m, std::regex(page + " rot: +([0-9]+)"))) p.rotation = std::stoi(m[1]);
  return p;
}

// The /O entry of the encryption dictionary: it depends on the owner and user passwords only.
std::string ownerEntry(const std::string& pdf) {
  std::smatch m;
  if (std::regex_search(pdf, m, std::regex(R"(/O\s*(<[0-9A-Fa-f]+>))"))) return m[1];
  return "";
}

class PDFCreatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("pdf creator '" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    jpeg_ = writeJPEG("page.jpg", 1700, 2200);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string writeJPEG(const std::string& name, int w, int h) {
    auto b = Bitmap::create(w, h);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; ++x) (*b)->setPixel(x, y, SKComposeRGBA(x & 255, y & 255, 90, 255));
    auto jpeg = SKEncodeJPEG(**b, 0.8);
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(SKWriteFileAtomically(path, jpeg->data(), jpeg->size()));
    return path;
  }

  HXPDFPageDictionary page(const std::string& path, double width, long orientation) {
    return {{"path", path}, {"width", width}, {"height", 11.0}, {"orientation", orientation}, {"units", "inches"}};
  }

  std::string pdfinfo(const std::string& file, const std::string& extra = "") {
    return run("pdfinfo -f 1 -l 10 " + extra + " " + quoted(file)).second;
  }

  fs::path dir_;
  std::string jpeg_;
};

}  // namespace

TEST_F(PDFCreatorTest, PagesAreSizedRotatedAndCarryTheJPEGUnchanged) {
  PDFCreator& creator = PDFCreator::sharedPDFCreator();
  EXPECT_EQ(creator.dpi(), 72);
  const std::string file = (dir_ / "out" / "doc.pdf").string();  // the folder is made
  std::vector<HXPDFPageDictionary> pages = {
      page(jpeg_, 8.5, 0),
      {{"width", 8.5}},  // no path: no page
      page(jpeg_, 8.3, 3),
      page((dir_ / "missing.jpg").string(), 8.5, 0),  // unreadable: left out, the rest goes on
      page(jpeg_, 8.5, 5),
      page(jpeg_, 0, 0),  // no size: left out
  };
  ASSERT_TRUE(creator.createHaruPDFDocumentWithFilenameAndPagesPasswordTags(file, pages, std::nullopt, "receipts, 2024"));

  auto [checkStatus, check] = run("qpdf --check " + quoted(file));
  EXPECT_EQ(checkStatus, 0) << check;

  const std::string info = pdfinfo(file);
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  struct Expected {
    int page;
    double width, height;
    int rotation;
  } expected[] = {{1, 612, 792, 0}, {2, 597.6, 773.365, 90}, {3, 612, 792, 0}};
  for (const Expected& e : expected) {
    PageInfo p = pageInfo(info, e.page);
    EXPECT_NEAR(p.width, e.width, 0.01) << e.page;
    EXPECT_NEAR(p.height, e.height, 0.01) << e.page;
    EXPECT_EQ(p.rotation, e.rotation) << e.page;
  }
  EXPECT_NE(info.find("Producer:        Skanvo-"), std::string::npos) << info;
  EXPECT_NE(info.find("Keywords:        receipts, 2024"), std::string::npos) << info;
  EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;

  // Every page's image is the JPEG as it was given, byte for byte.
  const fs::path images = dir_ / "img";
  auto [status, listing] = run("pdfimages -j " + quoted(file) + " " + quoted(images.string()));
  ASSERT_EQ(status, 0) << listing;
  const std::string original = readFile(jpeg_);
  for (const char* name : {"img-000.jpg", "img-001.jpg", "img-002.jpg"}) {
    EXPECT_EQ(readFile(dir_ / name), original) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "img-003.jpg"));
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(PDFCreatorTest, PasswordProtectsWithAStrongRandomOwnerPassword) {
  const std::string a = (dir_ / "a.pdf").string(), b = (dir_ / "b.pdf").string();
  PDFCreator& creator = PDFCreator::sharedPDFCreator();
  ASSERT_TRUE(creator.createHaruPDFDocumentWithFilenameAndPagesPasswordTags(a, {page(jpeg_, 8.5, 0)}, "s3cret", ""));
  ASSERT_TRUE(creator.createHaruPDFDocumentWithFilenameAndPagesPasswordTags(b, {page(jpeg_, 8.5, 0)}, "s3cret", std::nullopt));

  EXPECT_NE(run("pdfinfo " + quoted(a)).first, 0);  // cannot be opened without the password
  auto [status, check] = run("qpdf --check --password=s3cret " + quoted(a));
  EXPECT_EQ(status, 0) << check;
  auto [encStatus, encryption] = run("qpdf --show-encryption --password=s3cret " + quoted(a));
  // AES-256, the PDF 2.0 security handler: not RC4, whose MD5-based key makes guessing fast.
  EXPECT_NE(encryption.find("R = 6"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("AESv3"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("P = "), std::string::npos) << encryption;
  const std::string info = pdfinfo(a, "-upw s3cret");
  EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
  EXPECT_EQ(info.find("Keywords:"), std::string::npos) << info;

  // The owner password is neither the user password nor shared between files.
  EXPECT_NE(encryption.find("Supplied password is user password"), std::string::npos) << encryption;
  const std::string ownerA = ownerEntry(readFile(a)), ownerB = ownerEntry(readFile(b));
  EXPECT_FALSE(ownerA.empty());
  EXPECT_NE(ownerA, ownerB);
}

// Revision 6 hashes the UTF-8 bytes of the typed password, so any letter opens the file.
TEST_F(PDFCreatorTest, NonASCIIPasswordOpensWithItsUTF8Text) {
  for (const std::string password : {"p\u00e4ssw\u00f6rd", "\u20ac5 \u2022 \u00ff", "\u0436\u0443\u043a", "key\U0001F511"}) {
    const std::string file = (dir_ / "locked.pdf").string();
    ASSERT_TRUE(PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
        file, {page(jpeg_, 8.5, 0)}, password, std::nullopt));
    auto [status, info] = run("pdfinfo -upw " + quoted(password) + " " + quoted(file));
    EXPECT_EQ(status, 0) << password << ": " << info;
    EXPECT_NE(run("pdfinfo -upw wrong " + quoted(file)).first, 0) << password;
  }
}

// A password nobody could type back: no file rather than a locked one.
TEST_F(PDFCreatorTest, PasswordThatCannotBeTypedIsRefused) {
  for (const std::string& password : std::vector<std::string>{"nul\x01", "bad\xff\xfe", "line\nend"}) {
    const fs::path file = dir_ / "refused.pdf";
    auto written = PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
        file.string(), {page(jpeg_, 8.5, 0)}, password, std::nullopt);
    ASSERT_FALSE(written) << password;
    EXPECT_EQ(written.error().domain, kHXHaruErrorDomain);
    EXPECT_NE(written.error().message.find("password"), std::string::npos) << written.error().message;
    EXPECT_FALSE(fs::exists(file)) << password;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the page JPEG";
  }
}

TEST_F(PDFCreatorTest, EmptyPasswordWritesAnOpenFileAndBadFoldersFail) {
  const std::string file = (dir_ / "open.pdf").string();
  ASSERT_TRUE(PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
      file, {page(jpeg_, 8.5, 2)}, "", std::nullopt));
  const std::string info = pdfinfo(file);
  EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;
  EXPECT_EQ(pageInfo(info, 1).rotation, 270) << info;

  // A file where the folder should be.
  std::ofstream(dir_ / "blocker") << "x";
  auto failed = PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
      (dir_ / "blocker" / "x.pdf").string(), {page(jpeg_, 8.5, 0)}, std::nullopt, std::nullopt);
  EXPECT_FALSE(failed);
}

TEST(PDFCreatorPages, FromScannerResults) {
  HXScannerPageResult result = {
      {HXDocumentScannerControllerEnhancedImage, URL::fileURLWithPath("/tmp/x y/full.jpg")},
      {HXDocumentScannerControllerEnhancedOrientation, 0},
      {HXDocumentScannerControllerEnhancedDimensions, HXPageResultValueWithSize(CGSizeMake(8.5, 11))},
      {HXDocumentScannerControllerEnhancedUnits, "inches"},
  };
  auto pages = PDFCreator::sharedPDFCreator().pageDictionariesFromScannerArray({result, {}});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(*pages[0]["path"].asString(), "/tmp/x y/full.jpg");
  EXPECT_EQ(pages[0]["orientation"].asInteger(), 0);
  EXPECT_EQ(pages[0]["width"].asReal(), 8.5);
  EXPECT_EQ(pages[0]["height"].asReal(), 11.0);
  EXPECT_EQ(*pages[0]["units"].asString(), "inches");
  EXPECT_TRUE(pages[1].empty());
}
