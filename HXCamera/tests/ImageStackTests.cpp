// Tests of the image stack's operations and their notifications.
#include <gtest/gtest.h>

#include "HXCamera/ImageStack.h"

namespace {

// Keeps the name and image of each push, drop and reload notification in the order posted,
// whichever stack sent it, since the observers are registered with a null sender. The callbacks
// capture this, so a Heard must stay where it was built while they are registered.
struct Heard {
  std::vector<std::string> names;
  std::vector<PhotoAssetPtr> images;
  std::vector<NotificationObservation> observations;
  Heard() {
    for (const char* n : {ImageStack::Notifications::imageDidPush, ImageStack::Notifications::imageDidDrop,
                          ImageStack::Notifications::stackDidReload})
      observations.emplace_back(NSNotificationCenter::defaultCenter(), n, nullptr, [this](const NSNotification& note) {
        names.push_back(note.name);
        images.push_back(ImageStack::imageFromNotification(note));
        EXPECT_TRUE(ImageStack::stackFromNotification(note));
      });
  }
};

PhotoAssetPtr asset(const char* path) { return std::make_shared<PhotoAsset>(URL::fileURLWithPath(path)); }

}  // namespace

TEST(ImageStack, PushPostsOnlyWhenAsked) {
  auto stack = std::make_shared<ImageStack>();
  Heard heard;
  auto a = asset("/a.jpeg"), b = asset("/b.jpeg");
  stack->pushAsset(a, false);
  stack->pushAsset(b, true);
  EXPECT_EQ(stack->assets(), (std::vector<PhotoAssetPtr>{a, b}));
  // The recorder was listening during both pushes, so a single name shows that the push with false
  // stayed silent.
  ASSERT_EQ(heard.names, std::vector<std::string>{"imageDidPush"});
  EXPECT_EQ(heard.images[0], b);
}

TEST(ImageStack, DropRemovesEveryEntryOfTheAssetAndAlwaysPosts) {
  auto stack = std::make_shared<ImageStack>();
  auto a = asset("/a.jpeg"), b = asset("/b.jpeg"), outsider = asset("/a.jpeg");
  stack->pushAsset(a, false);
  stack->pushAsset(b, false);
  stack->pushAsset(a, false);
  Heard heard;
  stack->dropAsset(outsider);  // equal path, other object: not in the stack
  EXPECT_EQ(stack->assets().size(), 3u);
  // The stack holds a, b, a at this point, so one call has to take out two entries and still post
  // just once.
  stack->dropAsset(a);
  EXPECT_EQ(stack->assets(), std::vector<PhotoAssetPtr>{b});
  EXPECT_FALSE(stack->containsAsset(a));
  EXPECT_TRUE(stack->containsAsset(b));
  EXPECT_EQ(heard.names, (std::vector<std::string>{"imageDidDrop", "imageDidDrop"}));
  // Shared pointers compare by address, which is what tells outsider from a although their paths
  // are equal.
  EXPECT_EQ(heard.images, (std::vector<PhotoAssetPtr>{outsider, a}));
}

TEST(ImageStack, ResetReplacesAndPostsReload) {
  auto stack = std::make_shared<ImageStack>();
  stack->pushAsset(asset("/a.jpeg"), false);
  Heard heard;
  stack->resetAssets({});
  EXPECT_TRUE(stack->assets().empty());
  EXPECT_EQ(heard.names, std::vector<std::string>{"stackDidReload"});
  // A reload concerns no single image, so the recorder stored a null pointer for it.
  EXPECT_FALSE(heard.images[0]);
}

TEST(ImageStack, NotificationFromAnotherObjectIsNoStack) {
  // The sender is a shared int, so both accessors have to answer with null instead of treating it
  // as a stack.
  NSNotification note{ImageStack::Notifications::imageDidPush, std::make_shared<int>(3), {}};
  EXPECT_FALSE(ImageStack::stackFromNotification(note));
  EXPECT_FALSE(ImageStack::imageFromNotification(note));
}
