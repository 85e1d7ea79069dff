// HXCamera/ImageStack.cpp — see ImageStack.h.
#include "HXCamera/ImageStack.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/foundation/NSNotificationCenter.h"

namespace {
// Keeps an ordered list of images and tells observers about its changes. A mutator updates the
// list before it posts, so observers read the new contents. While a post is delivered, the stack
// itself holds the asset and userInfo carries its address as an integer. The static readers go the
// other way: they check the name and the registry of live stacks, then compare that address with
// the held asset.
constexpr const char* kImageKey = "image";

int64_t identity(const PhotoAsset* asset) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(asset)); }

// Live stacks, so that a notification's object can be recognised as a stack before it is used
// as one.
std::mutex gStacksMutex;  // guards gStacks
std::set<const void*> gStacks;
}  // namespace

ImageStack::ImageStack() {
  std::lock_guard lock(gStacksMutex);
  gStacks.insert(static_cast<const void*>(this));
}

ImageStack::~ImageStack() {
  // The address must leave the registry here, or a later object at the same address would pass for
  // a stack.
  std::lock_guard lock(gStacksMutex);
  gStacks.erase(static_cast<const void*>(this));
}

void ImageStack::post(const char* name, const PhotoAssetPtr& asset) {
  PlistDictionary userInfo;
  if (asset) userInfo[kImageKey] = PlistValue(identity(asset.get()));
  // The old value is saved and put back rather than cleared, so posts can nest: if an observer of
  // A's push pushes B, the remaining observers of A still find A afterwards.
  PhotoAssetPtr previous = std::exchange(notifiedAsset_, asset);
  // shared_from_this() needs a stack already owned by a shared_ptr; otherwise it throws
  // std::bad_weak_ptr.
  NSNotificationCenter::defaultCenter().postNotificationName(name, shared_from_this(), std::move(userInfo));
  notifiedAsset_ = std::move(previous);
}

void ImageStack::pushAsset(const PhotoAssetPtr& asset, bool shouldPostNotification) {
  assets_.push_back(asset);
  if (shouldPostNotification) post(Notifications::imageDidPush, asset);
}

void ImageStack::dropAsset(const PhotoAssetPtr& asset) {
  std::erase(assets_, asset);
  post(Notifications::imageDidDrop, asset);
}

void ImageStack::resetAssets(std::vector<PhotoAssetPtr> assets) {
  assets_ = std::move(assets);
  post(Notifications::stackDidReload, nullptr);
}

bool ImageStack::containsAsset(const PhotoAssetPtr& asset) const {
  return std::find(assets_.begin(), assets_.end(), asset) != assets_.end();
}

ImageStackPtr ImageStack::stackFromNotification(const NSNotification& notification) {
  const std::string& n = notification.name;
  if (n != Notifications::imageDidPush && n != Notifications::imageDidDrop && n != Notifications::stackDidReload)
    return nullptr;
  {
    std::lock_guard lock(gStacksMutex);
    // The static cast below checks nothing at run time, so this lookup has to come first.
    if (!notification.object || !gStacks.count(notification.object.get())) return nullptr;
  }
  return std::static_pointer_cast<ImageStack>(notification.object);
}

PhotoAssetPtr ImageStack::imageFromNotification(const NSNotification& notification) {
  ImageStackPtr stack = stackFromNotification(notification);
  // A reload holds no asset, and after the outermost delivery the field is null again, so a
  // notification read then gives nullptr.
  if (!stack || !stack->notifiedAsset_) return nullptr;
  auto it = notification.userInfo.find(kImageKey);
  if (it == notification.userInfo.end() || it->second.asInteger() != identity(stack->notifiedAsset_.get())) return nullptr;
  return stack->notifiedAsset_;
}
