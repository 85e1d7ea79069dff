// The photo picker base and the system image picker against a library folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dispatch/MainRunLoop.h"
#include "platform/imageio/ImageIO.h"
#include "platform/photosui/SKPhotoPickerViewController.h"
#include "platform/photosui/UIImagePickerController.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a library of three small PNG files in a temporary home, with photo access
// already requested and answered. The library is found through an environment variable, which is
// process-wide, as is the authorisation state, so TearDown puts both back for the tests that
// follow.
class PhotoLibraryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = home_.scratch() / "Pictures";
    fs::create_directories(library_);
    auto bm = *Bitmap::create(8, 8);
    auto png = *SKEncodePNG(*bm);
    for (const char* name : {"a.png", "b.png", "c.png"})
      ASSERT_TRUE(SKWriteFileAtomically((library_ / name).string(), png.data(), png.size()));
    ::setenv("SKANVO_PHOTOS_LIBRARY", library_.c_str(), 1);
    // Forgets an answer left by an earlier test, so the request below starts afresh.
    PHPhotoLibrary::resetAuthorizationForTesting();
    std::atomic<bool> answered{false};
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus) { answered = true; });
    // Runs the main loop until the answer arrives. The pickers are created after this, because
    // SKPhotoPickerViewController fills its grid once access is granted. The handler captures a
    // local by reference, so SetUp has to wait for it.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return answered.load(); }, 5));
  }
  void TearDown() override {
    ::unsetenv("SKANVO_PHOTOS_LIBRARY");
    PHPhotoLibrary::resetAuthorizationForTesting();
  }
  TempHome home_;
  fs::path library_;
};

// Records the final assets and counts refusals; the other callbacks keep their defaults, which
// allow each selection and let the picker close.
struct Picked : SKPhotoPickerDelegate {
  std::vector<PHAssetPtr> assets;
  int refusedOverLimit = 0;
  void photoPickerDidFinishPickingPHAssets(SKPhotoPickerViewController&, const std::vector<PHAssetPtr>& a) override {
    assets = a;
  }
  void photoPickerDidExceedMaximumNumberOfSelection(SKPhotoPickerViewController&) override { ++refusedOverLimit; }
};

TEST_F(PhotoLibraryFolder, SelectionTogglesKeepsOrderAndHonoursTheLimit) {
  auto picker = std::make_shared<SKPhotoPickerViewController>();
  auto delegate = std::make_shared<Picked>();
  picker->setDelegate(delegate);
  picker->mutableConfigure().maxSelectedAssets = 2;
  picker->loadViewIfNeeded();
  auto* cv = picker->collectionView();
  ASSERT_EQ(cv->numberOfItemsInSection(0), 3);
  // Items 0, 1 and 2 are a, b and c. The selection goes c, then c a; b is refused at the limit of
  // 2; tapping c again leaves a, and b now fits, giving a b.
  cv->simulateTapItemAtIndexPath({0, 2});
  cv->simulateTapItemAtIndexPath({0, 0});
  cv->simulateTapItemAtIndexPath({0, 1});  // over the limit
  EXPECT_EQ(delegate->refusedOverLimit, 1);
  cv->simulateTapItemAtIndexPath({0, 2});  // unpicks
  cv->simulateTapItemAtIndexPath({0, 1});
  picker->doneButtonTap();
  ASSERT_EQ(delegate->assets.size(), 2u);
  EXPECT_EQ(delegate->assets[0]->localIdentifier(), "a.png");
  EXPECT_EQ(delegate->assets[1]->localIdentifier(), "b.png");
}

struct SystemPicked : UIImagePickerControllerDelegate {
  // Empty until the delegate is called, which tells "not called" apart from "called with no URL".
  std::optional<PlistDictionary> info;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&, const PlistDictionary& i) override {
    info = i;
  }
};

TEST_F(PhotoLibraryFolder, SystemPickerHandsOverTheLibraryFileOrNoURLWhenItIsGone) {
  auto picker = std::make_shared<UIImagePickerController>();
  auto delegate = std::make_shared<SystemPicked>();
  picker->setImagePickerDelegate(delegate);
  EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
  // This call also fixes the picker's list at three photos, which the deletion below depends on.
  ASSERT_EQ(picker->assets().size(), 3u);
  ASSERT_TRUE(picker->simulatePickAssetAtIndex(1));
  ASSERT_TRUE(delegate->info && delegate->info->count(UIImagePickerControllerImageURL));
  EXPECT_EQ(delegate->info->at(UIImagePickerControllerImageURL).asURL()->path(), (library_ / "b.png").string());
  // The photo stays at index 2 in the list already read, so the pick succeeds but its info has no
  // URL. The new info replaces the first pick's whole dictionary, so no old URL can linger.
  fs::remove(library_ / "c.png");
  ASSERT_TRUE(picker->simulatePickAssetAtIndex(2));
  EXPECT_FALSE(delegate->info->count(UIImagePickerControllerImageURL));
  // Index 3 equals the list's size, the first value out of range.
  EXPECT_FALSE(picker->simulatePickAssetAtIndex(3));
}

}  // namespace
