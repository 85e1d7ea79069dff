// A power loss at every step of importing a document archive, replayed by the crash layer: the
// documents folder holds afterwards no new document or the whole imported one, never a package
// that does not open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "platform/foundation/AppHome.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/crash/SKCrashReplay.h"

namespace fs = std::filesystem;

namespace {

// Encodes a plain grey 16 × 16 bitmap in memory. The archive's page needs a real JPEG, because
// documentsState asks the opened document for the page's image and not just for its file.
std::string greyJPEG() {
  auto bitmap = *Bitmap::create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bitmap->setPixel(x, y, SKComposeRGBA(100, 100, 100, 255));
  auto bytes = *SKEncodeJPEG(*bitmap, 0.8);
  return std::string(bytes.begin(), bytes.end());
}

// Makes a completion-handler call blocking: the main run loop turns until the handler has stored
// its answer or the limit of 20 is reached. No answer in time fails the test here and also returns
// false, so the caller treats it like a reported failure.
bool waitFor(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 20));
  return result.value_or(false);
}

// What the documents folder holds: "" for no document, "imported" for the whole imported
// document, else what is wrong.
std::string documentsState(const fs::path& documents) {
  // Names that begin with a dot are passed over, so a hidden entry in the folder counts neither as
  // a document nor as a second one.
  std::vector<fs::path> packages;
  for (const auto& item : fs::directory_iterator(documents))
    if (item.path().filename().string()[0] != '.') packages.push_back(item.path());
  if (packages.empty()) return "";
  if (packages.size() > 1) return "more than one document";
  const fs::path& package = packages.front();
  if (package.filename() != "Doc.skanvo") return "a document named " + package.filename().string();
  // Validation comes before opening, so a damaged package is reported with the validator's own
  // message. "it does not open" is left for a package that looks valid and still fails.
  if (auto valid = SVDocument::validatePackageAtPath(package); !valid) return valid.error().message;
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string()));
  if (!waitFor([&](auto c) { doc->openWithCompletionHandler(c); })) return "it does not open";
  std::string state = "imported";
  // A wrong page count or a missing image is noted and not returned at once, so that the document
  // is closed in every case before the next crash state is examined. A failed close replaces the
  // earlier finding.
  if (doc->numberOfPages() != 1) state = std::to_string(doc->numberOfPages()) + " pages";
  else if (!doc->imageOfTypeForPage(kSVImageTypeEnhanced, 0)) state = "its page has no image";
  if (!waitFor([&](auto c) { doc->closeWithCompletionHandler(c); })) state = "it does not close";
  return state;
}

}  // namespace

TEST(ImportCrashReplay, AnImportLeavesNoDocumentOrTheWholeDocumentAtEveryCut) {
  TempHome home;
  const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  const fs::path archive = home.scratch() / "In.skv";
  writeZip(archive, {{"Doc.skanvo/index.json", "{\"pages\":[{\"id\":\"" + id + "\"}],\"version\":1}"},
                     {"Doc.skanvo/Images/Enhanced/" + id + ".jpg", greyJPEG()}});
  const fs::path documents = browser_fixture::documentsFolder();
  const fs::path temporary = AppHome::temporaryDirectory();
  auto browser = std::make_shared<SVRootDocumentController>();

  // The archive and the controller exist before the recorder does, so the cuts fall within the
  // import.
  SKCrashReplay replay({documents, temporary});
  auto imported = browser_fixture::importAndWait(browser, {URL::fileURLWithPath(archive.string())});
  ASSERT_TRUE(imported) << imported.error().message;
  // Recording has to end before documentsState runs, since that opens and closes the document and
  // its file calls would otherwise become cut points too.
  replay.stopRecording();
  ASSERT_THAT(replay.problems(), ::testing::IsEmpty());
  // The uninterrupted import must give the whole document first; only then does "imported" mean
  // the goal in the replay below.
  ASSERT_EQ(documentsState(documents), "imported");

  // The cuts run from 0, before the first call, to callCount(), after the last: 3 calls have 4
  // cuts. The number of states is returned separately because it need not equal the number of
  // cuts.
  const std::size_t states = replay.replay([&](const SKCrashReplay::CrashState& crash) {
    const std::string state = documentsState(documents);
    EXPECT_TRUE(state.empty() || state == "imported") << state << "\n" << crash.describe();
    // Once the import reported the document, no crash takes it away.
    if (crash.cut == replay.callCount()) {
      EXPECT_EQ(state, "imported") << crash.describe();
    }
  });
  std::printf("[ replay   ] import: %zu calls, %zu cut points, %zu crash states\n", replay.callCount(),
              replay.callCount() + 1, states);
}
