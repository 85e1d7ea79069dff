// `skanvo share` as a user runs it on a scanned document, each target's result read back by a
// real reader: Python's e-mail parser for the outbox message, qpdf for the PDFs, byte compares
// for the photo library and the shared folder, the recording print spool for the print job.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

ProgramRun shell(const std::string& line) {
  ProgramRun run{-1, {}};
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// An environment variable of this test, put back after.
struct ScopedEnv {
  std::string name;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) { ::setenv(name.c_str(), value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

class ShareCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
    // A second page that tells apart from the first: the same desk, mirrored.
    const fs::path mirrored = home.scratch() / "mirrored.jpg";
    ASSERT_EQ(shell("jpegtran -flip horizontal -outfile " + mirrored.string() + " " + sample.string()).status, 0);
    auto scanned = runSkanvo("scan " + sample.string() + " " + mirrored.string() + " --paper-size a4");
    ASSERT_EQ(scanned.status, 0) << scanned.out;
    auto listed = runSkanvo("list", false);
    name = listed.out.substr(0, listed.out.find_first_of(" \t\n"));
    ASSERT_FALSE(name.empty());
    for (int page : {1, 2}) {
      const fs::path out = home.scratch() / ("page" + std::to_string(page) + ".jpg");
      ASSERT_EQ(runSkanvo("export-page " + name + " " + std::to_string(page) + " " + out.string()).status, 0);
      pages.push_back(readAll(out));
    }
    ASSERT_TRUE(pages[0] != pages[1]) << "the two pages must tell apart";
  }

  TempHome home;
  std::string name;
  std::vector<std::string> pages;  // the enhanced JPEG of each page
};

TEST_F(ShareCommand, MailGoesToTheOutboxWithThePDFAttached) {
  auto sent = runSkanvo("share " + name + " --to mail --format pdf --recipient ann@example.org", false);
  ASSERT_EQ(sent.status, 0) << sent.out;
  const fs::path message = firstLine(sent.out);
  ASSERT_EQ(message.parent_path(), home.home() / "Library" / "Outbox");
  const fs::path attachment = home.scratch() / "attachment.pdf";
  auto parsed = shell("python3 -c '\n"
                      "import email, sys\n"
                      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
                      "print(m[\"To\"])\n"
                      "for p in m.walk():\n"
                      "    if p.get_filename():\n"
                      "        print(p.get_content_type(), p.get_filename())\n"
                      "        open(sys.argv[2], \"wb\").write(p.get_payload(decode=True))\n"
                      "' " + message.string() + " " + attachment.string());
  ASSERT_EQ(parsed.status, 0) << parsed.out;
  EXPECT_EQ(parsed.out, "ann@example.org\napplication/pdf " + name + ".pdf\n");
  EXPECT_EQ(shell("qpdf --check " + attachment.string()).status, 0);
  EXPECT_EQ(shell("qpdf --show-npages " + attachment.string()).out, "2\n");

  // To myself: asked once, then kept.
  EXPECT_EQ(runSkanvo("share " + name + " --to mail-self").status, SVExitUsage) << "no own address yet";
  auto self = runSkanvo("share " + name + " --to mail-self --my-address me@example.org", false);
  ASSERT_EQ(self.status, 0) << self.out;
  auto to = shell("python3 -c 'import email,sys; print(email.message_from_binary_file(open(sys.argv[1],\"rb\"))[\"To\"])' " +
                  firstLine(self.out));
  EXPECT_EQ(to.out, "me@example.org\n");
  EXPECT_EQ(runSkanvo("share " + name + " --to mail-self").status, 0) << "the address is kept";
}

TEST_F(ShareCommand, PrintPhotosSharedFolderFaxAndSaveGetTheirFiles) {
  const fs::path spool = home.scratch() / "spool";
  const fs::path library = home.scratch() / "Pictures";
  fs::create_directories(library);
  ScopedEnv printer("SKANVO_PRINT_SPOOL", spool.string());
  ScopedEnv photos("SKANVO_PHOTOS_LIBRARY", library.string());

  // Print: one PDF job of the whole document, named after its file, both sides.
  auto printed = runSkanvo("share " + name + " --to print", false);
  ASSERT_EQ(printed.status, 0) << printed.out;
  EXPECT_EQ(printed.out, "recording-1\n");
  EXPECT_EQ(shell("qpdf --check " + (spool / "job-1.pdf").string()).status, 0);
  EXPECT_EQ(shell("qpdf --show-npages " + (spool / "job-1.pdf").string()).out, "2\n");
  const std::string job = readAll(spool / "job-1.json");
  EXPECT_NE(job.find("\"title\":\"" + name + ".pdf\""), std::string::npos) << job;
  EXPECT_NE(job.find("\"sides\":\"two-sided-long-edge\""), std::string::npos) << job;

  // Photos: every page's enhanced image, byte for byte.
  auto saved = runSkanvo("share " + name + " --to photos", false);
  ASSERT_EQ(saved.status, 0) << saved.out;
  EXPECT_EQ(saved.out, "Successfully Saved 2 Images\n");
  std::multiset<std::string> inLibrary, expected(pages.begin(), pages.end());
  for (const auto& entry : fs::directory_iterator(library)) inLibrary.insert(readAll(entry.path()));
  EXPECT_TRUE(inLibrary == expected) << inLibrary.size() << " pictures, not the pages' images";

  // The shared Documents folder: page 2 alone in the zip of JPEGs, byte for byte; again under a
  // free name.
  auto shared = runSkanvo("share " + name + " --to shared-folder --format jpeg --pages 2", false);
  ASSERT_EQ(shared.status, 0) << shared.out;
  const fs::path zip = home.home() / "Documents" / (name + "-jpegs.zip");
  EXPECT_EQ(firstLine(shared.out), zip.string());
  const fs::path unpacked = home.scratch() / "unpacked.jpg";
  auto entries = shell("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.namelist());"
                       " open(sys.argv[2],\"wb\").write(z.read(z.namelist()[0]))' " + zip.string() + " " + unpacked.string());
  EXPECT_EQ(entries.out, "['" + name + "-page-2.jpg']\n");
  EXPECT_TRUE(readAll(unpacked) == pages[1]) << "the shared page is not page 2's image";
  auto again = runSkanvo("share " + name + " --to shared-folder --format jpeg --pages 2", false);
  EXPECT_EQ(firstLine(again.out), (home.home() / "Documents" / (name + "-jpegs (2).zip")).string());

  // The fax app's folder: the PDF; the app is not installed, which the user is told.
  auto faxed = runSkanvo("share " + name + " --to fax");
  ASSERT_EQ(faxed.status, 0) << faxed.out;
  const fs::path faxFile = home.home() / "AppGroups" / "group.com.halvorix.SkanvoFax" / "addfaxfile" / (name + ".pdf");
  EXPECT_NE(faxed.out.find(faxFile.string()), std::string::npos) << faxed.out;
  EXPECT_NE(faxed.out.find("Skanvo Fax is not installed"), std::string::npos) << faxed.out;
  EXPECT_EQ(shell("qpdf --check " + faxFile.string()).status, 0);

  // Open in: the desktop's opener gets the file (here a script that keeps a copy of it).
  const fs::path opener = home.scratch() / "opener.sh", opened = home.scratch() / "opened.pdf";
  std::ofstream(opener) << "#!/bin/sh\ncp \"$(echo \"$1\" | sed 's|^file://||')\" " << opened.string() << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  {
    ScopedEnv desktop("SKANVO_URL_OPENER", opener.string());
    auto open = runSkanvo("share " + name + " --to open --format pdf", false);
    ASSERT_EQ(open.status, 0) << open.out;
    EXPECT_EQ(fs::path(firstLine(open.out)).filename(), name + ".pdf");
  }
  EXPECT_EQ(shell("qpdf --check " + opened.string()).status, 0) << "the opener got the PDF";

  // Save: the archive stored in the chosen folder, which `skanvo import` takes back.
  const fs::path out = home.scratch() / "out";
  fs::create_directories(out);
  auto stored = runSkanvo("share " + name + " --to save --format skv --output " + out.string(), false);
  ASSERT_EQ(stored.status, 0) << stored.out;
  EXPECT_EQ(firstLine(stored.out), (out / (name + ".skv")).string());
  EXPECT_EQ(runSkanvo("import " + (out / (name + ".skv")).string()).status, 0);
  EXPECT_EQ(runSkanvo("share " + name + " --to save --output " + out.string()).status, SVExitFailed)
      << "an existing file is not replaced";

  // A backup of every document into the shared folder.
  auto backup = runSkanvo("share --backup --to shared-folder", false);
  ASSERT_EQ(backup.status, 0) << backup.out;
  EXPECT_EQ(fs::path(firstLine(backup.out)).extension(), ".bskv");
}

TEST_F(ShareCommand, BadRequestsAreRefusedClearly) {
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"share " + name, SVExitUsage},
      {"share " + name + " --to carrier-pigeon", SVExitUsage},
      {"share " + name + " --to save", SVExitUsage},
      {"share " + name + " --to mail", SVExitUsage},
      {"share " + name + " --to photos --pages 3", SVExitUsage},
      {"share NoSuchDocument --to shared-folder", SVExitUsage},
      {"share --backup --to mail", SVExitUsage},
      {"fax extra", SVExitUsage},
  };
  for (const auto& c : cases) EXPECT_EQ(runSkanvo(c.arguments).status, c.status) << c.arguments;
  auto fax = runSkanvo("fax", false);
  EXPECT_EQ(fax.status, 0);
  EXPECT_NE(fax.out.find("separate app called Skanvo Fax"), std::string::npos) << fax.out;
}

}  // namespace
