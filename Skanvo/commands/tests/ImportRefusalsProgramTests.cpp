// `skanvo import` run as a user would, on archives that carry more than a document: each is refused
// with its reason and a non-zero exit, and nothing of it stays in the app home.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

const std::string kId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Nothing of a refused import in the app home: no document, no unpacking folder.
void expectNothingKept(const TempHome& home) {
  const fs::path documents = home.home() / "Library" / "Documents";
  if (fs::exists(documents)) {
    EXPECT_TRUE(fs::is_empty(documents));
  }
  if (fs::exists(home.home() / "tmp")) {
    for (const auto& item : fs::directory_iterator(home.home() / "tmp"))
      EXPECT_NE(item.path().filename().string().rfind("import-", 0), 0u) << item.path();
  }
}

// Rewrites every size header of the zip at `file` to claim `size` unpacked bytes per entry; the
// data stays as it is.
void declareUnpackedSize(const fs::path& file, std::uint32_t size) {
  std::string bytes = fileBytes(file);
  auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xff);
  };
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  std::size_t central = u32(end + 16);
  for (unsigned i = 0, n = u16(end + 10); i < n; ++i) {
    ASSERT_EQ(bytes.compare(central, 4, std::string("PK\x01\x02", 4)), 0);
    put32(central + 24, size);
    put32(u32(central + 42) + 22, size);
    central += 46 + u16(central + 28) + u16(central + 30) + u16(central + 32);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// The archives: a staged picture that is not one, a foreign file far larger than its
// archive, a document of 200,000 empty pages, and a backup holding one such document beside a
// good one.
TEST(ImportRefusalsProgram, ArchivesCarryingMoreThanADocumentAreRefused) {
  TempHome home;
  const std::string jpeg = packageJPEGBytes();
  const std::string onePage = "{\"pages\":[{\"id\":\"" + kId + "\"}]}";
  const std::string image = "Doc.skanvo/Images/Enhanced/" + kId + ".jpg";
  const fs::path good = home.scratch() / "Good.skv";
  writeZip(good, {{"Good.skanvo/index.json", onePage}, {"Good.skanvo/Images/Enhanced/" + kId + ".jpg", jpeg}});
  const fs::path pending = home.scratch() / "Pending.skv";
  writeZip(pending, {{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"" + kId + "\"}],\"pendingImages\":{\"Images/"
                                               "Original/" + kId + ".jpg\":\"." + kId + ".jpg.staged-0a1b2c\"}}"},
                     {image, jpeg}, {"Doc.skanvo/Images/Original/." + kId + ".jpg.staged-0a1b2c", "#!/bin/sh\n"}});
  const fs::path stray = home.scratch() / "Stray.skv";
  writeZip(stray, {{"Doc.skanvo/index.json", onePage}, {image, jpeg}, {"Doc.skanvo/film.bin", std::string(8 << 20, '\0')}});
  const fs::path pages = home.scratch() / "Pages.skv";
  writeZip(pages, {{"Doc.skanvo/index.json", indexOfPages(200000)}});
  const fs::path backup = home.scratch() / "Mixed.bskv";
  writeZip(backup, {{"Good.skv", fileBytes(good)}, {"Stray.skv", fileBytes(stray)}});

  auto run = runSkanvo("import " + quoted(pending) + " " + quoted(stray) + " " + quoted(pages) + " " + quoted(backup));
  EXPECT_EQ(run.status, 1) << run.out;
  for (const char* reason :
       {"Pending.skv was refused: the entry \"Doc.skanvo/Images/Original/." /* the staged file */,
        "Stray.skv was refused: the entry \"Doc.skanvo/film.bin\" is not part of a document",
        "Pages.skv was not imported: The document \"Doc.skanvo\" cannot be used: it has 200000 pages, more than the "
        "10000 an import may take (import.maxPages)",
        "The backup Mixed.bskv was not imported: The archive Stray.skv was refused"}) {
    EXPECT_NE(run.out.find(reason), std::string::npos) << reason << "\n" << run.out;
  }
  expectNothingKept(home);

  // The good document on its own comes in.
  auto alone = runSkanvo("import " + quoted(good));
  EXPECT_EQ(alone.status, 0) << alone.out;
  EXPECT_TRUE(fs::exists(home.home() / "Library" / "Documents" / "Good.skanvo" / "Images" / "Enhanced" / (kId + ".jpg")));
}

// A size header that claims a few bytes for 32 MiB gets no further than an honest one: the bytes
// are counted as they are unpacked, against the free space of an 8 MiB disk (a tmpfs in a mount
// namespace of the run's own).
TEST(ImportRefusalsProgram, ALyingSizeHeaderMeetsTheFreeSpaceCheck) {
  if (std::system("unshare --mount --map-root-user true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "this machine gives no mount namespace to an unprivileged run";
  }
  TempHome home;
  fs::create_directories(home.home());
  const fs::path archive = home.scratch() / "Lie.skv";
  const std::string index = "{\"pages\":[]}";
  writeZip(archive, {{"Doc.skanvo/index.json", index + std::string(32 << 20, ' ')}});
  declareUnpackedSize(archive, static_cast<std::uint32_t>(index.size()));

  // The disk lives as long as the namespace: what the import left is listed before both go.
  const std::string line = "unshare --mount --map-root-user sh -c 'mount -t tmpfs -o size=8m tmpfs \"$SKANVO_HOME\" && " +
                           skanvoProgramPath() + " import " + archive.string() +
                           "; echo \"exit $?\"; find \"$SKANVO_HOME\" -name \"*.skanvo\" -o -name \"import-*\"' 2>&1 </dev/null";
  std::string out;
  FILE* pipe = popen(line.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << out;

  EXPECT_NE(out.find("There is not enough free space to import Lie.skv (it unpacks to more than the"), std::string::npos)
      << out;
  EXPECT_NE(out.find("exit 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(".skanvo"), std::string::npos) << out;
  EXPECT_EQ(out.find("import-"), std::string::npos) << out;
}
