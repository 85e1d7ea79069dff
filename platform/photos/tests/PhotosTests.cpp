// Tests of the folder-backed photo library: authorisation, assets, files, data and thumbnails.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "platform/imageio/ImageIO.h"
#include "platform/photos/Photos.h"
#include "platform/testing/TempHome.h"

namespace {

// Exercises the photo library against real files in a temporary folder, which this fixture
// announces through the environment variable that the library reads on each call. Tests add small
// JPEGs, make requests and check what the handlers receive. Asynchronous answers are polled for
// with a time limit, while synchronous ones are checked straight after the call. The variable and
// the authorization answer are shared by the whole process, so the fixture clears both when it
// goes away. The folder itself appears only when a test creates it or adds a picture.
class Library {
 public:
  Library() : folder_(home_.scratch() / "Photos") { ::setenv("SKANVO_PHOTOS_LIBRARY", folder_.c_str(), 1); }
  ~Library() {
    ::unsetenv("SKANVO_PHOTOS_LIBRARY");
    PHPhotoLibrary::resetAuthorizationForTesting();
  }
  // Writes a real JPEG, since the requests under test decode it. The orientation code is stored in
  // the file and the pixels keep the given width and height.
  std::filesystem::path add(const std::string& name, int w = 64, int h = 48, int orientation = 0) {
    std::filesystem::create_directories(folder_);
    auto bm = *Bitmap::create(w, h);
    auto bytes = *SKEncodeJPEG(*bm, 0.8, orientation);
    auto path = folder_ / name;
    EXPECT_TRUE(SKWriteFileAtomically(path.string(), bytes.data(), bytes.size()));
    return path;
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  // Must be declared before folder_, whose initializer uses it.
  TempHome home_;
  std::filesystem::path folder_;
};

// Waits (briefly) for an answer delivered on another thread.
template <typename F>
bool eventually(F done) {
  // At most 500 waits of 10 ms, so about five seconds before giving up. The condition is tested
  // once more at the end to give the result.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace

// The case without a folder comes first, because the folder made for the second case stays in
// place.
TEST(PHPhotoLibrary, AuthorisationIsAnsweredAsynchronouslyFromTheFolder) {
  Library library;
  struct Case {
    bool folderExists;
    PHAuthorizationStatus expected;
  } cases[] = {{false, PHAuthorizationStatusDenied}, {true, PHAuthorizationStatusAuthorized}};
  for (const Case& c : cases) {
    if (c.folderExists) std::filesystem::create_directories(library.folder());
    PHPhotoLibrary::resetAuthorizationForTesting();
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusNotDetermined);
    // -1 is no status value, so anything from 0 up means that the handler has run.
    std::atomic<int> answer{-1};
    std::thread::id caller = std::this_thread::get_id(), answeredOn;
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus s) {
      // Written before the atomic store, so the test thread can read it once it has seen the
      // answer.
      answeredOn = std::this_thread::get_id();
      answer = s;
    });
    ASSERT_TRUE(eventually([&] { return answer.load() >= 0; }));
    EXPECT_EQ(answer.load(), c.expected);
    EXPECT_NE(answeredOn, caller);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), c.expected);
  }
}

// The older file has the later name, so sorting by name alone would fail. The text file checks
// that other types are left out.
TEST(PHAsset, FetchListsImagesOldestFirst) {
  Library library;
  auto older = library.add("b.jpg");
  auto newer = library.add("a.jpg");
  // Sets the times a full hour apart, as two files written in quick succession could share a
  // timestamp.
  std::filesystem::last_write_time(older, std::filesystem::last_write_time(newer) - std::chrono::hours(1));
  std::ofstream(library.folder() / "notes.txt") << "not a picture";
  auto assets = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0]->localIdentifier(), "b.jpg");
  EXPECT_EQ(assets[1]->localIdentifier(), "a.jpg");
  EXPECT_EQ(PHAsset::assetWithLocalIdentifier("../a.jpg"), nullptr);
  EXPECT_NE(PHAsset::assetWithLocalIdentifier("a.jpg"), nullptr);
}

TEST(PHAsset, ContentEditingInputGivesTheOriginalFileOrNothing) {
  Library library;
  auto path = library.add("IMG_1.jpg");
  auto asset = PHAsset::assetWithLocalIdentifier("IMG_1.jpg");
  std::atomic<bool> done{false};
  PHContentEditingInputPtr input;
  PHAssetRequestContentEditingInput(asset, {}, [&](PHContentEditingInputPtr i, const PlistDictionary&) {
    input = i;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  ASSERT_TRUE(input && input->fullSizeImageURL);
  EXPECT_EQ(input->fullSizeImageURL->path(), path.string());

  // The same asset object is used again after its file is deleted, which shows that the file is
  // looked for at request time.
  std::filesystem::remove(path);
  // Must be cleared before the second request, or the wait would end at once on the first answer.
  done = false;
  PlistDictionary info;
  PHAssetRequestContentEditingInput(asset, {}, [&](PHContentEditingInputPtr i, const PlistDictionary& inf) {
    input = i;
    info = inf;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_FALSE(input);
  EXPECT_TRUE(info.count(PHImageErrorKey));
}

TEST(PHImageManager, ImageDataIsTheFileUnchanged) {
  Library library;
  // A nonzero orientation shows that the code is reported while the bytes stay as they are on
  // disk.
  auto path = library.add("IMG_2.jpg", 32, 16, 3);
  auto asset = PHAsset::assetWithLocalIdentifier("IMG_2.jpg");
  PHImageRequestOptions sync;
  sync.synchronous = true;
  bool called = false;
  PHImageManager::defaultManager().requestImageDataForAsset(
      asset, sync, [&](std::optional<std::vector<uint8_t>> data, const std::string& uti, int orientation, const PlistDictionary& info) {
        called = true;
        // A failure here leaves only the lambda, so `called` is set before it.
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, *SKReadFile(path.string()));
        EXPECT_EQ(uti, "public.jpeg");
        EXPECT_EQ(orientation, 3);
        EXPECT_TRUE(info.count(PHImageFileUTIKey));
      });
  EXPECT_TRUE(called);  // synchronous: answered before returning
}

TEST(PHImageManager, ThumbnailFitsOrFillsTheTargetUpright) {
  Library library;
  library.add("wide.jpg", 400, 200);
  library.add("turned.jpg", 400, 200, 3);  // upright: 200 × 400
  PHImageRequestOptions sync;
  sync.synchronous = true;
  struct Case {
    const char* name;
    PHImageContentMode mode;
    int width, height;
  } cases[] = {{"wide.jpg", PHImageContentModeAspectFit, 100, 50},
               {"wide.jpg", PHImageContentModeAspectFill, 200, 100},
               {"turned.jpg", PHImageContentModeAspectFit, 50, 100}};
  for (const Case& c : cases) {
    UIImagePtr image;
    PHImageManager::defaultManager().requestImageForAsset(PHAsset::assetWithLocalIdentifier(c.name), CGSizeMake(100, 100), c.mode,
                                                          sync, [&](UIImagePtr i, const PlistDictionary&) { image = i; });
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->CGImage()->width(), c.width) << c.name << " " << c.mode;
    EXPECT_EQ(image->CGImage()->height(), c.height) << c.name << " " << c.mode;
  }
}

TEST(PHImageManager, EveryRequestAnswersForAMissingFile) {
  Library library;
  // Built directly because assetWithLocalIdentifier gives nullptr for a missing file, which would
  // test the missing-asset answer instead.
  auto gone = std::make_shared<PHAsset>("gone.jpg", library.folder() / "gone.jpg", PHAssetMediaTypeImage);
  // Both requests use default options and answer on a global queue, possibly at the same time, so
  // the counter is atomic.
  std::atomic<int> answers{0};
  PHImageManager::defaultManager().requestImageForAsset(gone, CGSizeMake(10, 10), PHImageContentModeAspectFill, {},
                                                        [&](UIImagePtr i, const PlistDictionary& info) {
                                                          EXPECT_FALSE(i);
                                                          EXPECT_TRUE(info.count(PHImageErrorKey));
                                                          ++answers;
                                                        });
  PHImageManager::defaultManager().requestImageDataForAsset(
      gone, {}, [&](std::optional<std::vector<uint8_t>> d, const std::string&, int, const PlistDictionary&) {
        EXPECT_FALSE(d);
        ++answers;
      });
  EXPECT_TRUE(eventually([&] { return answers.load() == 2; }));
}
