/*
 * Runs the scan command inside the test process and checks its return code, its two output
 * streams, the saved .skanvo document and the PDF. Each test sets up a TempHome first, writes
 * generated photos into its scratch folder and passes their paths to scan(). Tests of a successful
 * run's result then take the document's path from the first line of stdout, reopen it and compare
 * its pages with what was asked for. Opening and closing answer through callbacks, so the helpers
 * turn the main run loop until the answer arrives. PDFs are examined with the external tools qpdf
 * and pdfinfo, which must be on the PATH.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "HXScanner/PDFCreator.h"
#include "HXScanner/tests/ScanFixtures.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVScanCommand.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/LoadedLibraries.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

// The code is what SVRunScanCommand returned, not a process status. Log lines can share err with
// messages and progress, so tests search err instead of comparing it whole.
struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the command with the progress lines a terminal gets, or without them.
CommandRun scan(const std::vector<std::string>& args, bool showProgress = true) {
  sklog::configure();  // log lines on stderr, as in the program
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = SVRunScanCommand(args, showProgress);
  // Fetching a captured stream also ends its capture, so both must be fetched before the next
  // scan() can start capturing again.
  return {code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Returns only what the shell command writes to stdout, so callers add 2>&1 to see errors as well.
// The exit status is dropped, and a pipe that can't be opened gives an empty string, which then
// fails the caller's pattern.
std::string command(const std::string& cmd) {
  std::string out;
  if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::vector<fs::path> packages() {
  std::vector<fs::path> found;
  fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  // A folder that doesn't exist counts as holding no packages; directory_iterator would throw on
  // it.
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".skanvo") found.push_back(entry.path());
  }
  return found;
}

// A photo of a page; landscape pages lie sideways on the desk.
fs::path photo(const fs::path& folder, const std::string& name, long orientation, bool landscape = false) {
  // The corners go round the page in order and are slightly skewed. In landscape they are
  // (100,150), (900,120), (880,615) and (120,645) on a 1000 x 750 picture, so the page is clearly
  // wider than high.
  const int w = landscape ? 1000 : 750, h = landscape ? 750 : 1000;
  auto corners = landscape ? std::array<CGPoint, 4>{{{w * 0.1, h * 0.2}, {w * 0.9, h * 0.16},
                                                      {w * 0.88, h * 0.82}, {w * 0.12, h * 0.86}}}
                           : scanfixtures::standardCorners(w, h);
  fs::path path = folder / name;
  scanfixtures::writeJPEGWithOrientation(*scanfixtures::drawPageOnDesk(w, h, corners), orientation, path);
  return path;
}

// Waits for the open to finish and returns null if it fails or gives no answer before the run
// loop's limit. The optional keeps "no answer yet" apart from "answered false", so a failed open
// ends the wait at once.
SVDocumentPtr openDocument(const fs::path& path) {
  auto document = std::make_shared<SVDocument>(URL::fileURLWithPath(path.string(), true));
  std::optional<bool> opened;
  document->openWithCompletionHandler([&](bool ok) { opened = ok; });
  MainRunLoop::runUntil([&] { return opened.has_value(); }, 30);
  return opened.value_or(false) ? document : nullptr;
}

// Waits until the helper has answered; whether the close succeeded is not checked.
void closeDocument(const SVDocumentPtr& document) {
  std::optional<bool> closed;
  SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, [&](bool) { closed = true; });
  MainRunLoop::runUntil([&] { return closed.has_value(); }, 30);
}

}  // namespace

TEST(ScanCommand, ThreePhotosBecomeADocumentAndAPDF) {
  TempHome home;
  const fs::path in = home.scratch();
  const fs::path pdf = in / "out" / "scan.pdf";
  fs::create_directory(in / "out");
  // The three photos carry different orientation values, yet the size checks below expect the same
  // upright page from each.
  CommandRun run = scan({"--paper-size", "letter", "--enhancement", "photo", "--pdf", pdf.string(), photo(in, "a.jpg", 0).string(),
                  photo(in, "b.jpg", 3).string(), photo(in, "c.jpg", 6).string()});
  ASSERT_EQ(run.code, 0) << run.err;
  auto out = lines(run.out);
  // Stdout holds exactly two lines, the document's path and then the PDF's, so a script can read
  // them by position.
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(fs::path(out[0]).extension(), ".skanvo");
  EXPECT_EQ(out[1], pdf.string());
  // One progress line per saved page, counting up.
  std::vector<std::string> progress;
  // The pattern must match a whole line, which filters out log lines that share stderr.
  for (const auto& line : lines(run.err)) {
    if (std::regex_match(line, std::regex(R"(skanvo scan: \d of 3)"))) progress.push_back(line);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"skanvo scan: 1 of 3", "skanvo scan: 2 of 3", "skanvo scan: 3 of 3"}))
      << run.err;
  // The scan's own copies of the pages are gone once the document holds them (the run's own
  // folder there may stay, empty, until the next start).
  const fs::path scannerFolder = home.home() / "Library" / "ScannerResults";
  std::vector<std::string> left;
  if (fs::exists(scannerFolder)) {
    for (const auto& entry : fs::recursive_directory_iterator(scannerFolder)) {
      if (!entry.is_directory()) left.push_back(entry.path().string());
    }
  }
  EXPECT_TRUE(left.empty()) << (left.empty() ? "" : left.front());

  auto document = openDocument(out[0]);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->numberOfPages(), 3);
  for (long i = 0; i < 3; ++i) {
    EXPECT_EQ(document->getPaperSizeForPage(i), CGSizeMake(8.5, 11));
    auto image = document->imageOfTypeForPage(kSVImageTypeEnhanced, i);
    ASSERT_TRUE(image);
    // Letter at the default preset's 180 pixels per inch, upright.
    EXPECT_NEAR(image->size().width, 8.5 * 180, 3);
    // That is 1530 x 1980 pixels; a page left on its side would miss each by 450, far beyond the
    // tolerance of 3.
    EXPECT_NEAR(image->size().height, 11 * 180, 3);
    EXPECT_TRUE(document->imageOfTypeForPage(kSVImageTypePreview, i));
    EXPECT_TRUE(document->imageOfTypeForPage(kSVImageTypeDisplay, i));
  }
  closeDocument(document);

  EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()), 0);
  const std::string info = command("pdfinfo -f 1 -l 3 '" + pdf.string() + "' 2>&1");
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
  // Given a page range, pdfinfo prints one numbered size line per page. Sizes are in points, 72 to
  // the inch: 8.5 x 72 = 612 and 11 x 72 = 792.
  std::regex size(R"(Page +\d size: +([\d.]+) x ([\d.]+) pts)");
  int pages = 0;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it, ++pages) {
    EXPECT_NEAR(std::stod((*it)[1]), 612, 1);
    EXPECT_NEAR(std::stod((*it)[2]), 792, 1);
  }
  // Without this count, a pattern that matched nothing would skip the loop and pass.
  EXPECT_EQ(pages, 3) << info;
}

// Only the camera reads video, only uploads reach the network, only text recognition reads
// text and only a sign-in listens on the loopback: OpenCV's video input (some 150 libraries),
// libcurl and Tesseract (some 30 between them) and cpp-httplib (which sets OpenSSL up as it is
// loaded) are loaded by those alone, not by every start of a scan.
TEST(ScanCommand, AScanLoadsNoVideoInputNetworkOrTextRecognition) {
  TempHome home;
  CommandRun run = scan({photo(home.scratch(), "a.jpg", 0).string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> loaded = loadedLibraries();
  // Names are matched as parts of the library's name, so a prefix or version around them doesn't
  // matter, but case does.
  for (const char* unwanted : {"videoio", "videoinput", "libcurl", "libtesseract", "httplib", "loopbackserver"}) {
    for (const std::string& name : loaded) EXPECT_EQ(name.find(unwanted), std::string::npos) << name;
  }
}

TEST(ScanCommand, APageLyingSidewaysComesOutInLandscape) {
  TempHome home;
  const fs::path in = home.scratch();
  const fs::path pdf = in / "wide.pdf";
  CommandRun run = scan({"--pdf", pdf.string(), photo(in, "wide.jpg", 0, true).string()});
  ASSERT_EQ(run.code, 0) << run.err;
  // The return code is asserted before this because a refused run prints nothing, and [0] would
  // then read past the end.
  auto document = openDocument(lines(run.out)[0]);
  ASSERT_TRUE(document);
  auto image = document->imageOfTypeForPage(kSVImageTypeEnhanced, 0);
  ASSERT_TRUE(image);
  // Only the direction is compared, so the test doesn't depend on the default paper size.
  EXPECT_GT(image->size().width, image->size().height);
  closeDocument(document);
  const std::string info = command("pdfinfo '" + pdf.string() + "' 2>&1");
  std::smatch m;
  // Without a page range pdfinfo prints "Page size:" with no number, unlike the lines matched for
  // the three-page PDF. The matches point into info, which must therefore outlive m.
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page size: +([\d.]+) x ([\d.]+) pts)"))) << info;
  EXPECT_GT(std::stod(m[1]), std::stod(m[2]));
}

TEST(ScanCommand, CornersFromTheCommandLineAreKept) {
  TempHome home;
  const fs::path in = home.scratch();
  // Without a terminal to show them to, two pages print no progress.
  CommandRun run = scan({"--corners", "0.1,0.1,0.9,0.1,0.9,0.9,0.1,0.9", photo(in, "p.jpg", 0).string(),
                         photo(in, "q.jpg", 0).string()},
                        false);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find(" of 2"), std::string::npos) << run.err;
  auto document = openDocument(lines(run.out)[0]);
  ASSERT_TRUE(document);
  auto corners = document->getCornersForPage(0);
  ASSERT_TRUE(corners);
  // The option lists x,y pairs as fractions of the picture: index 0 is the first pair (0.1,0.1)
  // and index 2 the third (0.9,0.9).
  EXPECT_NEAR((*corners)[0].x, 0.1, 1e-4);
  EXPECT_NEAR((*corners)[2].y, 0.9, 1e-4);
  closeDocument(document);
}

TEST(ScanCommand, BadInputIsRefusedAndLeavesNoDocument) {
  TempHome home;
  const fs::path in = home.scratch();
  const fs::path good = photo(in, "good.jpg", 0);
  std::string bytes;
  {
    std::ifstream f(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  // The first third still begins like a JPEG but its data breaks off. The temporary stream is
  // closed at the end of the statement, so the file is complete on disk before the command reads
  // it.
  std::ofstream(in / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  // Each message is a part of the expected stderr text. The first case puts a readable photo
  // before the broken one, so a refusal must leave nothing behind even when some input was good.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{good.string(), (in / "cut.jpg").string()}, "cannot read image"},
      {{(in / "missing.jpg").string()}, "cannot read image"},
      {{}, "no image files given"},
      {{"--paper-size", "9", good.string()}, "--paper-size"},
      {{"--enhancement", "sepia", good.string()}, "unknown enhancement 'sepia'; use one of: document, photo"},
      {{good.string(), "--enhancement"}, "--enhancement needs one of: document, photo, bw"},
      {{"--corners", "0,0,1,0", good.string()}, "--corners"},
      {{"--frobnicate", good.string()}, "unknown option"},
  };
  for (const auto& c : cases) {
    CommandRun run = scan(c.args);
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // All cases share one home, so a package left by any of them fails this single check.
  EXPECT_TRUE(packages().empty());
}

// The PDF is written while the document is saved, from the scan's own copies of the pages: it
// must be, byte for byte, the PDF the saved document's pages make.
TEST(ScanCommand, ThePDFIsTheOneTheSavedDocumentsPagesMake) {
  TempHome home;
  const fs::path in = home.scratch();
  const fs::path pdf = in / "scan.pdf";
  // The pages mix two orientation values without corners, a sideways page and one with corners
  // given by hand, so the comparison covers each of these paths.
  CommandRun run = scan({"--pdf", pdf.string(), photo(in, "a.jpg", 0).string(), photo(in, "b.jpg", 6).string(),
                         photo(in, "wide.jpg", 0, true).string(), "--corners", "0.1,0.1,0.9,0.12,0.88,0.9,0.12,0.85",
                         photo(in, "c.jpg", 3).string()});
  ASSERT_EQ(run.code, 0) << run.err;
  auto document = openDocument(lines(run.out)[0]);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->numberOfPages(), 4);
  std::vector<HXPDFPageDictionary> pages;
  for (long i = 0; i < document->numberOfPages(); ++i) {
    auto image = document->imageURLOfTypeForPage(kSVImageTypeEnhanced, i);
    ASSERT_TRUE(image);
    const CGSize paper = document->getPaperSizeForPage(i);
    HXPDFPageDictionary page;
    page["path"] = image->path();
    // The shorter side is passed as the width whichever way the page lies: paper of 11 x 8.5 gives
    // width 8.5 and height 11.
    page["width"] = std::min(paper.width, paper.height);
    page["height"] = std::max(paper.width, paper.height);
    page["orientation"] = static_cast<long>(document->orientationForTypeForPage(kSVImageTypeEnhanced, i));
    page["units"] = document->paperSizeUnitsForPage(i);
    pages.push_back(std::move(page));
  }
  const fs::path fromDocument = in / "from-document.pdf";
  // This reads the page images at the paths the open document gave, so it comes before the close.
  ASSERT_TRUE(PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
      fromDocument.string(), pages, std::nullopt, std::nullopt));
  closeDocument(document);
  const std::string written = scanfixtures::fileBytes(pdf);
  // Two empty results would compare equal below, so the size is checked first.
  EXPECT_GT(written.size(), 1000u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files.
  EXPECT_TRUE(written == scanfixtures::fileBytes(fromDocument)) << "the scan's PDF differs from its document's";
}

// A save that fails leaves a PDF already under the name as it was, and nothing beside it.
TEST(ScanCommand, AFailedSaveLeavesAnExistingPDFAsItWas) {
  TempHome home;
  const fs::path in = home.scratch();
  const fs::path out = in / "out";
  fs::create_directory(out);
  const fs::path pdf = out / "scan.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 the user's earlier file";
  const fs::path a = photo(in, "a.jpg", 0), b = photo(in, "b.jpg", 0);
  // The documents folder is a file: no package can be made there.
  const fs::path documents = home.home() / "Library" / "Documents";
  // The parent must exist for the file to be created, and a folder already at that path must go
  // first, since a directory can't be opened for writing.
  fs::create_directories(documents.parent_path());
  fs::remove_all(documents);
  std::ofstream(documents) << "in the way";
  CommandRun run = scan({"--pdf", pdf.string(), a.string(), b.string()});
  // A save that fails returns 1, while refused input returns 2.
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("could not be saved"), std::string::npos) << run.err;
  EXPECT_EQ(scanfixtures::fileBytes(pdf), "%PDF-1.4 the user's earlier file");
  // The whole folder listing is compared, so a partly written file under another name would show
  // up here.
  EXPECT_EQ(scanfixtures::namesIn(out), std::vector<std::string>{"scan.pdf"});
}
