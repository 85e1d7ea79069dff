// `skanvo export` as a user runs it on a scanned document, each file read back by a real reader:
// qpdf and pdfinfo for the PDFs (with and without the password), Python's zipfile for the zip of
// JPEGs, and `skanvo import` for the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so callers first assert that the command which
// wrote it succeeded.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Error output is merged into `out`, so a failed tool's complaint appears in the test's message.
// The status stays -1 for a command that did not exit by itself, such as one ended by a signal.
ProgramRun shell(const std::string& line) {
  ProgramRun run{-1, {}};
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // The output is read to its end first: closing the pipe earlier could stop a command that is
  // still writing.
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The page count pdfinfo reads (with `options`, such as a password); -1 when it cannot read it.
int pdfPages(const fs::path& pdf, const std::string& options = "") {
  auto info = shell("pdfinfo " + options + " " + pdf.string());
  const size_t at = info.out.find("Pages:");
  if (info.status != 0 || at == std::string::npos) return -1;
  // Skips the six characters of "Pages:"; atoi then passes over the padding and stops at the
  // line's end, so "Pages:   2" gives 2.
  return std::atoi(info.out.c_str() + at + 6);
}

// The first word of `skanvo list`'s line for the newest document.
std::string onlyDocument() {
  // Cut at the first white space, because the test puts the name into its command lines without
  // quotes.
  auto listed = runSkanvo("list", false);
  return listed.out.substr(0, listed.out.find_first_of(" \t\n"));
}

// One document goes through every step, so the order matters: the password is set last, since the
// exports before it give none and a locked document would refuse them.
TEST(ExportCommand, EveryFormatOfAScannedDocumentReadsBackWithRealReaders) {
  TempHome home;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  // The same photo twice makes a document of two pages, the number that the page counts and ranges
  // below rely on.
  auto scanned = runSkanvo("scan " + sample.string() + " " + sample.string() + " --paper-size a4");
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  const std::string name = onlyDocument();
  ASSERT_FALSE(name.empty());
  const fs::path out = home.scratch() / "out";
  fs::create_directories(out);

  // The output is an existing folder here, so the file takes the document's name; further down the
  // output is the file's own path.
  auto pdf = runSkanvo("export " + name + " --format pdf --output " + out.string(), false);
  ASSERT_EQ(pdf.status, 0) << pdf.out;
  const fs::path whole = out / (name + ".pdf");
  EXPECT_EQ(pdf.out, whole.string() + "\n");
  EXPECT_EQ(shell("qpdf --check " + whole.string()).status, 0);
  EXPECT_EQ(pdfPages(whole), 2);
  // An existing file stays unless --force says otherwise.
  const std::string before = readAll(whole);
  EXPECT_EQ(runSkanvo("export " + name + " --format pdf --output " + whole.string()).status, SVExitUsage);
  EXPECT_EQ(readAll(whole), before);
  EXPECT_EQ(runSkanvo("export " + name + " --format pdf --output " + whole.string() + " --force").status, 0);

  auto chosen = runSkanvo("export " + name + " --format pdf --pages 2 --output " + (out / "second.pdf").string());
  ASSERT_EQ(chosen.status, 0) << chosen.out;
  EXPECT_EQ(pdfPages(out / "second.pdf"), 1);

  // A range may run backwards: 2-1 puts page 2 first in the zip, and each entry is named for its
  // page in the document, not its place in the zip.
  auto jpegs = runSkanvo("export " + name + " --format jpeg --pages 2-1 --output " + out.string(), false);
  ASSERT_EQ(jpegs.status, 0) << jpegs.out;
  const fs::path zip = out / (name + "-jpegs.zip");
  // testzip returns None when every entry's checksum holds; otherwise the assert makes Python exit
  // non-zero. namelist keeps the order of the archive.
  auto listing = shell("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                       "print(' '.join(z.namelist()))\" " + zip.string());
  ASSERT_EQ(listing.status, 0) << listing.out;
  EXPECT_EQ(listing.out, name + "-page-2.jpg " + name + "-page-1.jpg\n");

  auto archive = runSkanvo("export " + name + " --format skv --output " + out.string(), false);
  ASSERT_EQ(archive.status, 0) << archive.out;
  auto imported = runSkanvo("import " + (out / (name + ".skv")).string(), false);
  ASSERT_EQ(imported.status, 0) << imported.out;
  // Import prints the new package's path on its first line; the stem of that path is the name to
  // use for the copy.
  const std::string copy = fs::path(imported.out.substr(0, imported.out.find('\n'))).stem().string();
  for (int page : {1, 2}) {
    const fs::path a = out / ("a" + std::to_string(page) + ".jpg"), b = out / ("b" + std::to_string(page) + ".jpg");
    ASSERT_EQ(runSkanvo("export-page " + name + " " + std::to_string(page) + " " + a.string()).status, 0);
    ASSERT_EQ(runSkanvo("export-page '" + copy + "' " + std::to_string(page) + " " + b.string()).status, 0) << copy;
    // Equal bytes show that the archive carried the page's image through export and import
    // unchanged.
    EXPECT_EQ(readAll(a), readAll(b)) << "page " << page;
  }

  // Less obvious refusals: page 3 of a two-page document, --pages with two documents, and two
  // documents sent to "none", a folder that does not exist.
  struct Bad {
    std::string args;
  } bad[] = {{"export " + name + " --output " + out.string()},
             {"export " + name + " --format tiff --output " + out.string()},
             {"export " + name + " --format pdf"},
             {"export " + name + " --format pdf --pages 3 --output " + out.string()},
             {"export " + name + " " + name + " --format pdf --pages 1 --output " + out.string()},
             {"export Nothing --format pdf --output " + out.string()},
             {"export " + name + " " + name + " --format pdf --output " + (out / "none").string()}};
  for (const auto& b : bad) EXPECT_EQ(runSkanvo(b.args).status, SVExitUsage) << b.args;

  // A locked document: its PDF opens only with its password, protected with AES-256; its
  // archive carries a warning.
  const fs::path password = home.scratch() / "password";
  // The line break is not part of the password: the PDF opens below with the bare words.
  std::ofstream(password) << "open sesame\n";
  ASSERT_EQ(runSkanvo("password " + name + " set --password-file " + password.string()).status, 0);
  const fs::path locked = out / "locked.pdf";
  ASSERT_EQ(runSkanvo("export " + name + " --format pdf --output " + locked.string() + " --password-file " +
                      password.string()).status, 0);
  // Without the password pdfinfo fails, which pdfPages reports as -1.
  EXPECT_EQ(pdfPages(locked), -1);
  EXPECT_EQ(pdfPages(locked, "-upw 'open sesame'"), 2);
  auto encryption = shell("qpdf --show-encryption --password='open sesame' " + locked.string());
  // R is the revision of the PDF security handler; 6 is one that encrypts with AES-256.
  EXPECT_NE(encryption.out.find("R = 6"), std::string::npos) << encryption.out;
  // A new file name, so the refusal can only come from the missing password and not from a file
  // already there.
  EXPECT_EQ(runSkanvo("export " + name + " --format pdf --output " + (out / "x.pdf").string()).status, SVExitLocked);
  auto warned = runSkanvo("export " + name + " --format skv --output " + (out / "locked.skv").string() +
                          " --password-file " + password.string());
  // The warning does not make the export fail: the archive is still written and the status is 0.
  EXPECT_EQ(warned.status, 0) << warned.out;
  EXPECT_NE(warned.out.find("not protected by the document's password"), std::string::npos) << warned.out;

}

}  // namespace
