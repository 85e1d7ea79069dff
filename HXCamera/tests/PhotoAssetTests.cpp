// Tests of the hand-over: corner keys, order, failing library assets, and the temporary files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "HXCamera/PhotoAsset.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/testing/TempHome.h"

namespace {

// The two outlines differ in every corner, so a hand-over that swapped the two keys would be
// noticed. The top corners have the larger y because the origin is bottom left.
const Quadrilateral kChosen{{0.25, 0.75}, {0.8, 0.7}, {0.85, 0.2}, {0.2, 0.25}};
const Quadrilateral kOriginal{{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}};

// Runs the hand-over and waits for its answer on the main queue.
PlistArray handOver(const std::vector<PhotoAssetPtr>& assets) {
  // An optional keeps "no answer yet" apart from an answer that is an empty array, which is a
  // valid result.
  std::optional<PlistArray> result;
  bool onMain = false;
  PhotoAsset::serialize(assets, [&](PlistArray a) {
    onMain = DispatchQueue::isMainThread();
    result = std::move(a);
  });
  // The answer is delivered on the main queue, so this thread has to run the main loop while it
  // waits; simply blocking here would keep the answer from arriving.
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 10));
  EXPECT_TRUE(onMain);
  // After a timeout the callers get an empty array, so their size checks fail before they read an
  // element.
  return result.value_or(PlistArray{});
}

// Makes a folder the photo library for as long as the object lives. The environment variable
// belongs to the whole process, so the destructor removes it to keep later tests from seeing this
// folder. Build it before fetching library assets.
class PhotoLibraryFolder {
 public:
  explicit PhotoLibraryFolder(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    ::setenv("SKANVO_PHOTOS_LIBRARY", folder.c_str(), 1);
  }
  ~PhotoLibraryFolder() { ::unsetenv("SKANVO_PHOTOS_LIBRARY"); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Counts only the files whose names start with the hand-over's prefix, so other temporary files do
// not disturb the result.
size_t temporaryImageCount() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(AppHome::temporaryDirectory()))
    if (e.path().filename().string().rfind("skanvo_img_", 0) == 0) ++n;
  return n;
}

}  // namespace

TEST(PhotoAssetHandOver, CornerKeys) {
  TempHome home;
  std::string page = writePicture(home.scratch(), "page.jpg", true);
  std::string blank = writePicture(home.scratch(), "blank.jpg", false);
  // Each row gives a picture, the corners set beforehand and the keys expected in the result. The
  // page picture has an outline to detect and the blank one has none, which separates corners that
  // were set from corners that were found.
  struct Case {
    const char* name;
    std::string file;
    std::optional<Quadrilateral> corners, original;
    bool hasCorners, hasOriginal;
  } cases[] = {
      {"both set: kept as they are", page, kChosen, kOriginal, true, true},
      {"corners only, nothing detectable", blank, kChosen, std::nullopt, true, false},
      {"none, nothing detectable", blank, std::nullopt, std::nullopt, false, false},
      {"none, page detected", page, std::nullopt, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    auto asset = std::make_shared<PhotoAsset>(URL::fileURLWithPath(c.file));
    asset->setCorners(c.corners);
    asset->setOriginalCorners(c.original);
    PlistArray out = handOver({asset});
    ASSERT_EQ(out.size(), 1u) << c.name;
    const PlistDictionary& d = *out[0].asDictionary();
    // The url key is present in each case and each flag adds one, so the detected page gives 1 + 1
    // + 1 = 3 keys and the blank picture without corners gives 1.
    EXPECT_EQ(d.size(), 1u + c.hasCorners + c.hasOriginal) << c.name;
    ASSERT_TRUE(d.at("url").asURL()) << c.name;
    EXPECT_EQ(d.at("url").asURL()->path(), c.file) << c.name;
    EXPECT_EQ(d.count("corners"), c.hasCorners ? 1u : 0u) << c.name;
    EXPECT_EQ(d.count("originalCorners"), c.hasOriginal ? 1u : 0u) << c.name;
    // Corners set by the caller have to come back exactly, even where the page picture offers an
    // outline that could be detected instead.
    if (c.corners) {
      EXPECT_EQ(quadrilateralFromHandOverValue(d.at("corners")), c.corners) << c.name;
    }
    if (c.original) {
      EXPECT_EQ(quadrilateralFromHandOverValue(d.at("originalCorners")), c.original) << c.name;
    }
    // Only the detected page reaches this block. Detection fills both keys with the same outline,
    // as nobody has adjusted the corners yet.
    if (!c.corners && c.hasCorners) {
      auto detected = quadrilateralFromHandOverValue(d.at("corners"));
      ASSERT_TRUE(detected);
      EXPECT_EQ(detected, quadrilateralFromHandOverValue(d.at("originalCorners")));
      // The page's top edge lies 40 pixels below the top of a picture 240 high, so y is 1 - 0.167
      // = 0.833 when measured from the bottom.
      EXPECT_NEAR(detected->topLeft.y, 1 - 40.0 / 240, 0.01);  // unit, origin bottom left
    }
  }
}

TEST(PhotoAssetHandOver, PointsAreHandedOverUnchanged) {
  PlistValue v = handOverValue(kChosen);
  const PlistValue& first = (*v.asArray())[0];
  // 0.25 and 0.75 have exact binary forms, so comparing with plain equality is sound. The first
  // element is the top left corner.
  EXPECT_EQ(first["x"].asReal(), 0.25);
  EXPECT_EQ(first["y"].asReal(), 0.75);
}

TEST(PhotoAssetHandOver, EmptyInputGivesEmptyArrayOnMainQueue) {
  TempHome home;
  // An empty input must still produce an answer; handOver itself checks that it came and that it
  // came on the main queue.
  EXPECT_TRUE(handOver({}).empty());
}

TEST(PhotoAssetHandOver, FailingLibraryAssetIsLeftOutInOrder) {
  TempHome home;
  PhotoLibraryFolder library(home.scratch() / "Photos");
  std::string a = writePicture(home.scratch(), "a.jpg", false);
  std::string c = writePicture(home.scratch(), "c.jpg", false);
  // A library asset whose file has gone: no original, no image data.
  auto gone = std::make_shared<PHAsset>("gone.jpg", library.folder() / "gone.jpg", PHAssetMediaTypeImage);
  // Neither library file is ever written, and this asset is a video besides, so both have to drop
  // out of the result.
  auto video = std::make_shared<PHAsset>("clip.mov", library.folder() / "clip.mov", PHAssetMediaTypeVideo);
  std::vector<PhotoAssetPtr> assets{std::make_shared<PhotoAsset>(URL::fileURLWithPath(a)),
                                    std::make_shared<PhotoAsset>(gone), std::make_shared<PhotoAsset>(video),
                                    std::make_shared<PhotoAsset>(URL::fileURLWithPath(c))};
  PlistArray out = handOver(assets);
  // Two of four remain. The failing assets stand between the good ones, so a before c shows that
  // the gaps close without reordering.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ((*out[0].asDictionary()).at("url").asURL()->path(), a);
  EXPECT_EQ((*out[1].asDictionary()).at("url").asURL()->path(), c);
}

TEST(PhotoAssetHandOver, LibraryAssetKeepsItsResolvedFile) {
  TempHome home;
  PhotoLibraryFolder library(home.scratch() / "Photos");
  // The picture has to be in the folder before the fetch below, which is expected to find exactly
  // this one asset.
  writePicture(library.folder(), "IMG_0001.jpg", true);
  auto assets = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
  ASSERT_EQ(assets.size(), 1u);
  auto asset = std::make_shared<PhotoAsset>(assets[0]);
  PlistArray first = handOver({asset});
  ASSERT_EQ(first.size(), 1u);
  URL url = *(*first[0].asDictionary()).at("url").asURL();
  EXPECT_EQ(url.path(), (library.folder() / "IMG_0001.jpg").string());  // the library's own file
  // The first hand-over stores the resolved address in the asset, and the second one has to give
  // the same address again.
  EXPECT_EQ(asset->url(), url);
  EXPECT_EQ((*first[0].asDictionary()).count("corners"), 1u);
  PlistArray second = handOver({asset});
  EXPECT_EQ(*(*second[0].asDictionary()).at("url").asURL(), url);
  // The library's own file was handed over, so no temporary copy may have been written.
  EXPECT_EQ(temporaryImageCount(), 0u);
}

TEST(PhotoAsset, ThumbnailOfFileIsSynchronousAndOfNothingNeverCalled) {
  TempHome home;
  auto asset = std::make_shared<PhotoAsset>(URL::fileURLWithPath(writePicture(home.scratch(), "a.jpg", true)));
  UIImagePtr image;
  asset->resolveAsset(CGSizeMake(40, 40), [&](UIImagePtr i) { image = i; });
  // The image is checked straight after the call without running the main loop, so the callback
  // must have run inside resolveAsset.
  ASSERT_TRUE(image);
  // The file's image arrives at its full width of 320 although 40 × 40 was requested.
  EXPECT_EQ(image->size().width, 320);
  // This file does not exist. The callback is still expected before resolveAsset returns, with a
  // null image.
  auto broken = std::make_shared<PhotoAsset>(URL::fileURLWithPath((home.scratch() / "none.jpg").string()));
  bool called = false;
  broken->resolveAsset(CGSizeMake(40, 40), [&](UIImagePtr i) {
    called = true;
    EXPECT_FALSE(i);
  });
  EXPECT_TRUE(called);
}

TEST(PhotoAsset, LibraryThumbnailArrivesOnMainQueueAtScreenScale) {
  TempHome home;
  PhotoLibraryFolder library(home.scratch() / "Photos");
  writePicture(library.folder(), "IMG_0002.jpg", true);
  auto asset = std::make_shared<PhotoAsset>(PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage).at(0));
  UIImagePtr image;
  bool done = false;
  asset->resolveAsset(CGSizeMake(40, 40), [&](UIImagePtr i) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    image = i;
    done = true;
  });
  // Unlike the file case, a library thumbnail comes later on the main queue, so the loop has to
  // run before image can be checked.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 10));
  ASSERT_TRUE(image);
  // Aspect fill of 80 × 80 (40 points at the capped scale 2) for a 4:3 picture: 107 × 80.
  EXPECT_EQ(image->CGImage()->height(), 80);
}
