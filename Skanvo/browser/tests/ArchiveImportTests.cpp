/*
 * Runs the browser's archive import on zip files written for the purpose, and checks both what an
 * accepted archive leaves in the documents folder and that a refused one leaves nothing. A test
 * lists an archive as pairs of name and bytes, zips it into the scratch folder and hands its URL
 * to a root document controller. Back comes either the imported URLs or an error, whose message is
 * matched in part. Limits are set through environment variables for the length of a scope. The
 * cases of one test share a temporary home, so an imported document has to be deleted before a
 * later case expects an empty folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "platform/foundation/AppHome.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive at `path` holding `entries` (name, bytes), deflated.
void writeArchive(const fs::path& path, const Entries& entries) {
  // An ASSERT in a void helper returns from this function alone, so the caller goes on to its
  // import with the test already marked as failed.
  int code = 0;
  // ZIP_TRUNCATE drops the contents of an archive already at this path, which lets the cases of a
  // loop reuse one file name.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The last argument, 0, leaves the bytes with the caller: libzip keeps a pointer to them and
    // does not free them. The source itself passes to the archive once zip_file_add succeeds, so
    // it is not freed here either.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);  // reads the buffers, so they must live until here
}

// Sets (or, with nullopt, clears) one configuration value through the environment.
class ScopedSetting {
 public:
  // Keeps the pointer to the name and not a copy, because the destructor needs it again, so the
  // name has to outlive the object.
  ScopedSetting(const char* variable, std::optional<std::string> value) : variable_(variable) {
    if (value) ::setenv(variable, value->c_str(), 1);
    else ::unsetenv(variable);
    // The reload follows the change to the environment, so that the configuration is read with the
    // new value in place.
    SKConfig::reload();
  }
  // Clears the variable whatever it held before, so two scopes for the same variable must not
  // nest: the end of the inner one would take the outer one's value away too.
  ~ScopedSetting() {
    ::unsetenv(variable_);
    SKConfig::reload();
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* variable_;
};

class ArchiveImport : public ::testing::Test {
 protected:
  // Leaves the archive behind as In.skv in the scratch folder, where the test of packages that
  // would not open picks it up for its backup. Each call makes a new controller, so a case does
  // not depend on one that an earlier case used.
  Result<std::vector<URL>> import(const Entries& entries) {
    fs::path archive = home.scratch() / "In.skv";
    writeArchive(archive, entries);
    auto controller = std::make_shared<SVRootDocumentController>();
    return browser_fixture::importAndWait(controller, {URL::fileURLWithPath(archive.string())});
  }
  static fs::path documents() { return CloudManager::sharedManager().documentsDirectoryURL().path(); }

  // Nothing of a refused archive may stay: no package, no staging folder.
  static void expectNothingLeft() {
    // A missing folder counts as empty. Without the two checks, is_empty and directory_iterator
    // would throw on a path that does not exist.
    if (fs::exists(documents())) {
      EXPECT_TRUE(fs::is_empty(documents()));
    }
    if (fs::exists(AppHome::temporaryDirectory())) {
      // rfind from position 0 can match at the start only: a name such as "import-x" gives 0 and
      // fails, while other temporary files give npos and are allowed.
      for (const auto& item : fs::directory_iterator(AppHome::temporaryDirectory()))
        EXPECT_NE(item.path().filename().string().rfind("import-", 0), 0u) << item.path();
    }
  }

  TempHome home;
};

const std::string kInfo = "{\"pages\":[]}";
const std::string kId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
const std::string kOtherId = "7A9619FF-8B86-4011-B42D-00C04FC964FF";

// A package of one page whose Enhanced image is a real picture.
Entries onePagePackage(const std::string& name) {
  // An image belongs to a page through its file name, the page's id plus ".jpg". Its bytes have to
  // decode as a picture, or the package is refused.
  return {{name + ".skanvo/index.json", "{\"pages\":[{\"id\":\"" + kId + "\"}]}"},
          {name + ".skanvo/Images/Enhanced/" + kId + ".jpg", packageJPEGBytes()}};
}

TEST_F(ArchiveImport, ArchivesPastTheEntryOrSizeLimitAreRefusedWhole) {
  ScopedSetting entries("SKANVO_IMPORT_MAXENTRIES", "3");
  ScopedSetting bytes("SKANVO_IMPORT_MAXUNPACKEDBYTES", "100000");
  const std::string jpeg = packageJPEGBytes();
  const std::string twoPages = "{\"pages\":[{\"id\":\"" + kId + "\"},{\"id\":\"" + kOtherId + "\"}]}";
  const std::string image = "A.skanvo/Images/Enhanced/" + kId + ".jpg";
  const std::string otherImage = "A.skanvo/Images/Enhanced/" + kOtherId + ".jpg";
  struct Case {
    const char* what;
    Entries entries;
    const char* message;  // part of the error; nullptr when the import succeeds
  };
  // The first case pads the index with trailing spaces, which JSON allows, so that three entries
  // make exactly 100000 bytes. That subtraction is unsigned, so the two images and the index text
  // must together stay below 100000. The last case has two entries of 60000 bytes, each within the
  // limit but 120000 together, which a check of single entries would let through.
  const std::vector<Case> cases = {
      {"at both limits", {{"A.skanvo/index.json", twoPages + std::string(100000 - 2 * jpeg.size() - twoPages.size(), ' ')},
                          {image, jpeg}, {otherImage, jpeg}}, nullptr},
      {"one entry too many", {{"A.skanvo/index.json", twoPages}, {image, jpeg}, {otherImage, jpeg},
                              {"A.skanvo/Images/Display/" + kId + ".jpg", jpeg}}, "holds 4 entries, more than the 3"},
      // Highly compressible: a small archive that unpacks past the limit.
      {"one large entry", {{"A.skanvo/index.json", indexOfPages(0, 150000)}}, "more than 100000 bytes"},
      {"entries adding up past the limit", {{"A.skanvo/index.json", indexOfPages(0, 60000)},
                                            {image, std::string(60000, 'b')}}, "more than 100000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = import(c.entries);
    if (!c.message) {
      ASSERT_TRUE(result) << result.error().message;
      ASSERT_EQ(result->size(), 1u);
      // The index on disk and the two images again add up to 100000, so nothing was cut off at the
      // limit.
      EXPECT_EQ(fs::file_size(documents() / "A.skanvo" / "index.json") + 2 * jpeg.size(), 100000u);
      // Left in place, this document would fail the check for an empty folder in the cases that
      // follow.
      fs::remove_all(documents() / "A.skanvo");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    expectNothingLeft();
  }
}

TEST_F(ArchiveImport, UnusableLimitSettingsFallBackToTheDefaults) {
  // The package has two entries and an index of 57 bytes, so a value taken at its word would show:
  // 0 admits nothing, and "12abc" read as 12 would refuse the index for its size.
  for (const char* value : {"0", "-5", "ten", "12abc", ""}) {
    ScopedSetting entries("SKANVO_IMPORT_MAXENTRIES", value);
    ScopedSetting bytes("SKANVO_IMPORT_MAXUNPACKEDBYTES", value);
    ScopedSetting pages("SKANVO_IMPORT_MAXPAGES", value);
    ScopedSetting indexBytes("SKANVO_IMPORT_MAXINDEXBYTES", value);
    auto result = import(onePagePackage("A"));
    ASSERT_TRUE(result) << value << ": " << result.error().message;
    fs::remove_all(documents() / "A.skanvo");
  }
}

// A backup's limits hold for everything it unpacks: its own entries and what each document in it
// holds, together, though no archive alone comes near them.
TEST_F(ArchiveImport, ABackupsLimitsCountWhatAllItsDocumentsUnpack) {
  struct Case {
    const char* what;
    const char* variable;
    const char* limit;
    int documents;        // each unpacking 2 entries and 30000 bytes of index, from a few hundred
    const char* message;  // nullptr when the backup imports
  };
  // Two documents unpack 60000 bytes of index and four unpack 120000, against 100000. In entries a
  // document costs three: its archive in the backup, then the index and the Images folder inside.
  // Three documents make exactly 9 and four make 12. Counting one level alone would give 4 or 8
  // for four documents and miss the limit.
  const std::vector<Case> cases = {
      {"bytes within the limit", "SKANVO_IMPORT_MAXUNPACKEDBYTES", "100000", 2, nullptr},
      {"bytes past the limit", "SKANVO_IMPORT_MAXUNPACKEDBYTES", "100000", 4,
       "The archive All.bskv unpacks to more than 100000 bytes"},
      {"entries within the limit", "SKANVO_IMPORT_MAXENTRIES", "9", 3, nullptr},
      {"entries past the limit", "SKANVO_IMPORT_MAXENTRIES", "9", 4,
       "The archive All.bskv unpacks to more than 9 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSetting limit(c.variable, c.limit);
    Entries documentArchives;
    for (int i = 0; i < c.documents; ++i) {
      const std::string name = "D" + std::to_string(i);
      const fs::path one = home.scratch() / (name + ".skv");
      // The name ending in "/" with no bytes stands for a folder, which adds to the entries
      // without adding to the bytes.
      writeArchive(one, {{name + ".skanvo/index.json", indexOfPages(1, 30000)}, {name + ".skanvo/Images/", ""}});
      documentArchives.push_back({name + ".skv", fileBytes(one)});
    }
    const fs::path backup = home.scratch() / "All.bskv";
    writeArchive(backup, documentArchives);
    auto result = browser_fixture::importAndWait(std::make_shared<SVRootDocumentController>(),
                                                 {URL::fileURLWithPath(backup.string())});
    if (!c.message) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->size(), static_cast<std::size_t>(c.documents));
      // Several documents came in, so the whole folder goes; expectNothingLeft accepts that it is
      // missing.
      fs::remove_all(documents());
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    expectNothingLeft();
  }
}

// A document's page count and index size have limits of their own: far above any real document
// by default, as the configuration sets them here.
TEST_F(ArchiveImport, PackagesPastThePageOrIndexLimitAreRefused) {
  struct Case {
    const char* what;
    const char* maxPages;  // nullptr: the default
    const char* maxIndexBytes;
    std::string index;
    const char* message;  // nullptr when the document imports
  };
  // A limit is the largest value still allowed: 3 pages and 4096 bytes import, 4 pages and 4097
  // bytes do not. These packages hold no images at all, so a page without an image file is no
  // reason for a refusal.
  const std::vector<Case> cases = {
      {"pages at the limit", "3", nullptr, indexOfPages(3), nullptr},
      {"a page too many", "3", nullptr, indexOfPages(4), "it has 4 pages, more than the 3 an import may take"},
      {"index at the limit", nullptr, "4096", indexOfPages(1, 4096), nullptr},
      {"index a byte too large", nullptr, "4096", indexOfPages(1, 4097),
       "\"index.json\" holds 4097 bytes, more than the 4096 an import may take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The null pointer has to become nullopt here, since building a std::string from nullptr is
    // undefined. nullopt then clears the variable.
    ScopedSetting pages("SKANVO_IMPORT_MAXPAGES", c.maxPages ? std::optional<std::string>(c.maxPages) : std::nullopt);
    ScopedSetting indexBytes("SKANVO_IMPORT_MAXINDEXBYTES",
                             c.maxIndexBytes ? std::optional<std::string>(c.maxIndexBytes) : std::nullopt);
    auto result = import({{"A.skanvo/index.json", c.index}});
    if (!c.message) {
      ASSERT_TRUE(result) << result.error().message;
      fs::remove_all(documents() / "A.skanvo");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    expectNothingLeft();
  }
}

// A write that fails part-way (here: the process's file-size limit, with SIGXFSZ ignored so the
// write reports EFBIG) must fail the import rather than keep a truncated file.
TEST_F(ArchiveImport, AFailedWriteFailsTheImportAndLeavesNothing) {
  // 70000 bytes are one full buffer of 65536 and 4464 more. Under the limit of 66000 the first
  // part fits and the second crosses it.
  const std::string index = indexOfPages(0, 70000);
  fs::path archive = home.scratch() / "In.skv";
  // Written before the limit is lowered, so that the import runs into it and not the making of the
  // archive.
  writeArchive(archive, {{"Small.skanvo/index.json", index}});
  auto controller = std::make_shared<SVRootDocumentController>();

  struct sigaction ignore {}, oldAction {};
  ignore.sa_handler = SIG_IGN;
  // This has to come before the limit is lowered: by default SIGXFSZ ends the process, and the
  // whole test run with it.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  struct rlimit oldLimit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  // The hard limit stays as it was, which lets the process raise the soft one again afterwards
  // without privileges.
  struct rlimit limit = oldLimit;
  limit.rlim_cur = 66000;  // past the 64 KiB unpack buffer, so the failing write is not the first
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is judged after limit and signal are restored. An ASSERT before that could return
  // early and leave the limit on for later tests in the process.
  auto result = browser_fixture::importAndWait(controller, {URL::fileURLWithPath(archive.string())});
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);

  ASSERT_FALSE(result) << "a truncated file was reported as imported";
  EXPECT_NE(result.error().message.find("index.json"), std::string::npos) << result.error().message;
  expectNothingLeft();

  // The same archive imports whole once the limit is gone.
  auto again = browser_fixture::importAndWait(controller, {URL::fileURLWithPath(archive.string())});
  // This went through the controller of the failed import, so a failure does not keep it from
  // importing again.
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(fs::file_size(documents() / "Small.skanvo" / "index.json"), index.size());
}

// Every package is checked the way opening it would be before anything is kept: a bad package
// refuses its document with a message naming the file and the reason, and a backup holding it
// beside a good document is refused whole.
TEST_F(ArchiveImport, PackagesThatWouldNotOpenAreRefusedWithTheirReason) {
  const std::string id = kId;
  const std::string other = kOtherId;
  const std::string jpeg = packageJPEGBytes();
  // `extra` is spliced in right after the id, so it is either empty or begins with a comma.
  auto page = [&](const std::string& extra) { return "{\"pages\":[{\"id\":\"" + id + "\"" + extra + "}]}"; };
  const std::string image = "Doc.skanvo/Images/Enhanced/" + id + ".jpg";
  struct Case {
    const char* what;
    Entries bad;         // the refused package, imported beside a good one
    std::string reason;  // part of the message
  };
  // The deep index has balanced brackets, so what is refused is its 100000 levels of nesting,
  // reported as invalid JSON. Messages count pages from 1, so the repeated id in the second
  // element is "page 2". The entries of 1 << 20 zero bytes are large only once unpacked.
  const std::vector<Case> cases = {
      {"no index", {{image, jpeg}}, "\"index.json\" is missing"},
      {"empty index", {{"Doc.skanvo/index.json", ""}}, "not valid JSON"},
      {"null index", {{"Doc.skanvo/index.json", "null"}}, "not an object"},
      {"array index", {{"Doc.skanvo/index.json", "[]"}}, "not an object"},
      {"deep index", {{"Doc.skanvo/index.json", std::string(100000, '[') + std::string(100000, ']')}}, "not valid JSON"},
      {"bad UTF-8", {{"Doc.skanvo/index.json", "{\"pages\":[],\"tags\":[\"\xff\xfe\"]}"}}, "not valid JSON"},
      {"pages not a list", {{"Doc.skanvo/index.json", "{\"pages\":{}}"}}, "\"pages\" is not a list"},
      {"tags of numbers", {{"Doc.skanvo/index.json", "{\"pages\":[],\"tags\":[1]}"}}, "\"tags\" has the wrong type"},
      {"password not text", {{"Doc.skanvo/index.json", "{\"pages\":[],\"togedyanzi\":5}"}}, "\"togedyanzi\""},
      {"id not a UUID", {{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"../x\"}]}"}}, "page 1 has no valid id"},
      {"duplicate ids", {{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"" + id + "\"},{\"id\":\"" + id + "\"}]}"}},
       "page 2 has the id of an earlier page"},
      {"corners of numbers", {{"Doc.skanvo/index.json", page(",\"corners\":[1,2,3,4,5,6,7,8]")}}, "\"corners\""},
      {"short paper size", {{"Doc.skanvo/index.json", page(",\"paperSize\":[\"8.5\"]")}}, "\"paperSize\""},
      {"page image not a picture", {{"Doc.skanvo/index.json", page("")}, {image, "not a picture"}}, "Enhanced image"},
      {"truncated page image", {{"Doc.skanvo/index.json", page("")}, {image, jpeg.substr(0, jpeg.size() / 2)}},
       "Enhanced image"},
      {"hidden name", {{"..skanvo/index.json", "{\"pages\":[]}"}}, "starts with a dot"},
      // Opening would read the staged file as the page's Original, and the first save keep it.
      {"an unfinished save", {{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"" + id + "\"}],\"pendingImages\":{"
                                                        "\"Images/Original/" + id + ".jpg\":\"." + id + ".jpg.staged-0a1b2c\"}}"},
                              {image, jpeg}},
       "its index records an unfinished save (\"pendingImages\")"},
      // Nothing but the package's own items: a foreign file would stay in the document for ever.
      {"a foreign file", {{"Doc.skanvo/index.json", page("")}, {"Doc.skanvo/notes.bin", std::string(1 << 20, '\0')}},
       "the entry \"Doc.skanvo/notes.bin\" is not part of a document"},
      {"a file beside the package", {{"Doc.skanvo/index.json", page("")}, {"notes.bin", "x"}},
       "the entry \"notes.bin\" is not part of a document"},
      {"a folder of its own", {{"Doc.skanvo/index.json", page("")}, {"Doc.skanvo/Extra/", ""}},
       "the entry \"Doc.skanvo/Extra/\" is not part of a document"},
      {"an image kind the format lacks", {{"Doc.skanvo/index.json", page("")}, {"Doc.skanvo/Images/Large/" + id + ".jpg", jpeg}},
       "\"Doc.skanvo/Images/Large/" + id + ".jpg\" is not part of a document"},
      {"a staged image", {{"Doc.skanvo/index.json", page("")}, {image, jpeg},
                          {"Doc.skanvo/Images/Original/." + id + ".jpg.staged-0a1b2c", "not a picture"}},
       "staged-0a1b2c\" is not part of a document"},
      {"an image of no page", {{"Doc.skanvo/index.json", page("")}, {image, jpeg},
                               {"Doc.skanvo/Images/Enhanced/" + other + ".jpg", std::string(1 << 20, '\0')}},
       "it holds \"Images/Enhanced/" + other + ".jpg\", which is not part of a document"},
  };
  // Complete in itself, so a backup that holds it can be refused only because of the archive
  // beside it.
  const fs::path good = home.scratch() / "Good.skv";
  writeArchive(good, {{"Good.skanvo/index.json", page("")}, {"Good.skanvo/Images/Enhanced/" + id + ".jpg", jpeg}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = import(c.bad);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find("In.skv"), std::string::npos) << result.error().message;
    expectNothingLeft();

    const fs::path backup = home.scratch() / "All.bskv";
    // Reads the In.skv that import(c.bad) has just written, so this has to follow that call within
    // the same case.
    writeArchive(backup, {{"Good.skv", fileBytes(good)}, {"In.skv", fileBytes(home.scratch() / "In.skv")}});
    auto whole = browser_fixture::importAndWait(std::make_shared<SVRootDocumentController>(),
                                                {URL::fileURLWithPath(backup.string())});
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().message.find("All.bskv"), std::string::npos) << whole.error().message;
    EXPECT_NE(whole.error().message.find(c.reason), std::string::npos) << whole.error().message;
    expectNothingLeft();
  }

  // The same package made sound imports, with its page and its image.
  auto sound = import({{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"" + id + "\",\"corners\":[\"0\",\"0\",\"1\","
                                                "\"0\",\"1\",\"1\",\"0\",\"1\"]},{\"id\":\"" + other +
                                                "\"}],\"tags\":[\"a\"],\"isShared\":false,\"version\":1}"},
                       {image, jpeg}});
  // The corners are eight strings here, where the refused case has eight numbers, and the second
  // page has no image.
  ASSERT_TRUE(sound) << sound.error().message;
  EXPECT_TRUE(fs::exists(documents() / "Doc.skanvo" / "Images" / "Enhanced" / (id + ".jpg")));
}

}  // namespace
