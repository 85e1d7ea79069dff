// HXCamera/ImageStackView.cpp — see ImageStackView.h.
#include "HXCamera/ImageStackView.h"

#include <algorithm>

#include "platform/uikit/CALayer.h"

namespace {
// Mirrors the tail of an image stack in a fixed set of image views. Each stack notification leads
// to a full render from the stack's current list, followed by a count report to the delegate; a
// push also starts a pop animation before that render. Thumbnails may arrive at once or later, so
// every render takes a new generation number and late results from older renders are dropped.
constexpr int kThumbnails = 4;
}

ImageStackView::ImageStackView(CGRect frame) : UIView(frame) {
  for (int i = 0; i < kThumbnails; ++i) {
    auto view = std::make_shared<UIImageView>();
    view->layer()->setCornerRadius(3);
    view->layer()->setBorderColor(UIColor::whiteColor());
    view->layer()->setBorderWidth(1);
    view->setContentMode(UIViewContentModeScaleAspectFill);
    view->setClipsToBounds(true);
    view->setAlpha(0);
    views_.push_back(view);
  }
  subscribe();
  for (const auto& view : views_) addSubview(view);
  views_[0]->setAlpha(1);
  setUserInteractionEnabled(true);
}

ImageStackView::~ImageStackView() {
  // Unregistering before the members go: no handler runs on a half-destroyed view.
  observations_.clear();
}

void ImageStackView::subscribe() {
  auto& center = NSNotificationCenter::defaultCenter();
  // The null object accepts posts from every stack. The handlers capture a bare `this`, which
  // holds only because the destructor drops the observations first.
  observations_.emplace_back(center, ImageStack::Notifications::imageDidPush, nullptr,
                             [this](const NSNotification& n) { imageDidPush(n); });
  observations_.emplace_back(center, ImageStack::Notifications::imageDidDrop, nullptr,
                             [this](const NSNotification& n) { imageStackDidChangeContent(n); });
  observations_.emplace_back(center, ImageStack::Notifications::stackDidReload, nullptr,
                             [this](const NSNotification& n) { imageStackDidChangeContent(n); });
}

void ImageStackView::layoutSubviews() {
  const CGRect f = frame();
  const int n = static_cast<int>(views_.size());
  for (int i = 0; i < n; ++i) {
    // In a 50 by 50 view the four offsets are 6, 4, 2 and 0 and each thumbnail is 40 by 40, so the
    // last one sits at the top left corner.
    CGFloat offset = 2.0 * (n - 1 - i);
    views_[i]->setFrame(CGRectMake(offset, offset, 0.8 * CGRectGetWidth(f), 0.8 * CGRectGetHeight(f)));
  }
}

void ImageStackView::renderViews(const std::vector<PhotoAssetPtr>& assets) {
  // Raised even for an empty list, so that a thumbnail still under way cannot reappear in a
  // cleared view.
  const uint64_t generation = ++*renderGeneration_;
  std::weak_ptr<uint64_t> current = renderGeneration_;
  if (assets.empty()) {
    for (const auto& view : views_) {
      view->setImage(nullptr);
      view->setAlpha(0);
    }
    views_[0]->setAlpha(1);
    return;
  }
  const size_t n = std::min<size_t>(views_.size(), assets.size());
  // With six assets n is 4 and `recent` holds indices 2 to 5, the newest in thumbnail 3. With two
  // assets thumbnails 0 and 1 are filled and the other two are hidden.
  std::vector<PhotoAssetPtr> recent(assets.end() - static_cast<std::ptrdiff_t>(n), assets.end());
  for (size_t i = 0; i < views_.size(); ++i) {
    const UIImageViewPtr& view = views_[i];
    if (i < n && recent[i]) {
      std::weak_ptr<UIImageView> weakView = view;
      // The completion captures no `this`: it reaches the thumbnail and the counter through weak
      // pointers, so a pending request keeps neither alive. A file image completes inside this
      // call, a library image later; until then the thumbnail keeps its former image.
      recent[i]->resolveAsset(view->frame().size, [weakView, current, generation](UIImagePtr image) {
        auto v = weakView.lock();
        auto latest = current.lock();
        // A library thumbnail may arrive after this view or this render is gone.
        if (!v || !latest || *latest != generation) return;
        v->setImage(image);
      });
      view->setAlpha(1);
    } else {
      view->setImage(nullptr);
      view->setAlpha(0);
    }
  }
}

void ImageStackView::report(const ImageStack& stack) {
  if (auto d = delegate_.lock()) d->imageStackCountChanged(static_cast<int>(stack.assets().size()));
}

void ImageStackView::imageDidPush(const NSNotification& notification) {
  // The search must precede the render, which may fill the empty thumbnail at once. With two
  // images showing, a third push animates thumbnail 2; when all four have an image, nothing pops
  // in.
  auto empty = std::find_if(views_.begin(), views_.end(), [](const UIImageViewPtr& v) { return !v->image(); });
  if (empty != views_.end()) animateImageView(*empty);
  ImageStackPtr stack = ImageStack::stackFromNotification(notification);
  if (!stack) return;
  renderViews(stack->assets());
  report(*stack);
}

void ImageStackView::imageStackDidChangeContent(const NSNotification& notification) {
  ImageStackPtr stack = ImageStack::stackFromNotification(notification);
  if (!stack) return;
  renderViews(stack->assets());
  report(*stack);
}

void ImageStackView::animateImageView(const UIImageViewPtr& view) {
  // Starts from nothing, overshoots to 1.05 in 0.3 seconds, then settles at normal size in another
  // 0.2.
  view->setTransform(CGAffineTransformMakeScale(0, 0));
  std::weak_ptr<UIImageView> weakView = view;
  UIView::animateWithDurationAnimationsCompletion(
      0.3, [view] { view->setTransform(CGAffineTransformMakeScale(1.05, 1.05)); },
      [weakView](bool) {
        // The second step is chained from the completion so that it starts after the first; it is
        // skipped if the thumbnail has gone by then.
        auto v = weakView.lock();
        if (!v) return;
        UIView::animateWithDurationAnimations(0.2, [v] { v->setTransform(CGAffineTransformIdentity); });
      });
}
