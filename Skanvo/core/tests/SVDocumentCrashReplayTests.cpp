// A power loss at every step of a document's save, replayed by the crash layer: the package
// opens afterwards with its old pages or its new ones, each page with its own images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "Skanvo/core/SVDocument.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/crash/SKCrashReplay.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLevels[] = {30, 130, 230};

// A uniformly grey JPEG, so that a page's images tell which save they come from.
fs::path writeGreyJPEG(const fs::path& path, uint32_t grey) {
  auto bitmap = Bitmap::create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) (*bitmap)->setPixel(x, y, SKComposeRGBA(grey, grey, grey, 255));
  auto jpeg = SKEncodeJPEG(**bitmap, 0.9);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  return path;
}

bool waitFor(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 20));
  return result.value_or(false);
}

// Gives page `page` all three images in grey `level` and records the level as its latitude.
void fillPage(SVDocument& doc, long page, const fs::path& fixtures, int level) {
  const URL image = URL::fileURLWithPath((fixtures / ("level" + std::to_string(level) + ".jpg")).string());
  for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
    EXPECT_TRUE(doc.setImageURLOfTypeForPage(image, type, page));
  doc.setLatitudeAndLongitudeForPage(level, 0, page);
}

// The pages' levels as the package at `package` opens now, or a message telling what is wrong
// with it (it does not open, a page lacks an image, an image is of another save than its page).
std::variant<std::vector<int>, std::string> pagesOf(const fs::path& package) {
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string()));
  if (!waitFor([&](auto c) { doc->openWithCompletionHandler(c); })) return std::string("it does not open");
  std::vector<int> levels;
  std::string problem;
  for (long i = 0; i < doc->numberOfPages() && problem.empty(); ++i) {
    const std::string* latitude = doc->pages()[static_cast<size_t>(i)]["latitude"].asString();
    if (!latitude) {
      problem = "page " + std::to_string(i) + " has no level";
      break;
    }
    const int level = std::stoi(*latitude);
    levels.push_back(level);
    for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview}) {
      auto image = doc->imageOfTypeForPage(type, i);
      const uint32_t grey = image ? SKRed(image->CGImage()->pixel(8, 8)) : 0;
      if (!image || grey + 12 < kLevels[level] || grey > kLevels[level] + 12)
        problem = "page " + std::to_string(i) + " lacks its " + type + " image of level " + *latitude;
    }
  }
  if (!waitFor([&](auto c) { doc->closeWithCompletionHandler(c); })) problem = "it does not close";
  if (!problem.empty()) return problem;
  return levels;
}

}  // namespace

// The save replaces the images of a page the saved index knows (staged, then renamed after the
// commit), writes a new page's images in place, and removes a deleted page's files.
TEST(SVDocumentCrashReplay, ASaveLeavesTheOldOrTheNewPagesAtEveryCut) {
  TempHome home;
  const fs::path fixtures = home.scratch() / "fixtures";
  fs::create_directories(fixtures);
  for (int level = 0; level < 3; ++level) writeGreyJPEG(fixtures / ("level" + std::to_string(level) + ".jpg"), kLevels[level]);
  const fs::path package = home.scratch() / "Crash.skanvo";
  {
    auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string()));
    ASSERT_TRUE(waitFor([&](auto c) {
      doc->saveToURLForSaveOperationCompletionHandler(doc->fileURL(), UIDocumentSaveOperation::ForCreating, c);
    }));
    fillPage(*doc, *doc->addPage(), fixtures, 0);
    fillPage(*doc, *doc->addPage(), fixtures, 0);
    ASSERT_TRUE(waitFor([&](auto c) { doc->closeWithCompletionHandler(c); }));
  }
  const std::vector<int> before{0, 0}, after{1, 2};

  SKCrashReplay replay({package});
  {
    auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string()));
    ASSERT_TRUE(waitFor([&](auto c) { doc->openWithCompletionHandler(c); }));
    fillPage(*doc, 0, fixtures, 1);
    ASSERT_TRUE(doc->deletePageAtIndex(1));
    fillPage(*doc, *doc->addPage(), fixtures, 2);
    ASSERT_TRUE(waitFor([&](auto c) { doc->closeWithCompletionHandler(c); }));
  }
  replay.stopRecording();
  ASSERT_THAT(replay.problems(), ::testing::IsEmpty());
  ASSERT_EQ(std::get<std::vector<int>>(pagesOf(package)), after);

  const std::size_t states = replay.replay([&](const SKCrashReplay::CrashState& crash) {
    auto found = pagesOf(package);
    if (auto* problem = std::get_if<std::string>(&found)) {
      ADD_FAILURE() << "the package is damaged: " << *problem << "\n" << crash.describe();
      return;
    }
    const auto& levels = std::get<std::vector<int>>(found);
    EXPECT_TRUE(levels == before || levels == after)
        << "pages of levels " << ::testing::PrintToString(levels) << "\n" << crash.describe();
    // Once the save reported success, no crash takes it back.
    if (crash.cut == replay.callCount()) {
      EXPECT_EQ(levels, after) << crash.describe();
    }
  });
  std::printf("[ replay   ] document save: %zu calls, %zu cut points, %zu crash states\n", replay.callCount(),
              replay.callCount() + 1, states);
}
