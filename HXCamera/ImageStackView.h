// HXCamera/ImageStackView.h — the small square in the camera screen that shows the newest images
// of the batch as up to four thumbnails on a diagonal. It follows the image stack through its
// notifications (from any stack), pops in a newly pushed image, and tells its delegate the
// stack's size after every render. Main queue only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "HXCamera/ImageStack.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"

class ImageStackViewDelegate {
 public:
  virtual ~ImageStackViewDelegate() = default;
  // The number of images now in the stack.
  virtual void imageStackCountChanged(int count) = 0;
};

class ImageStackView : public UIView {
 public:
  struct Dimensions {
    // Side of the square the camera view gives the stack view.
    static constexpr CGFloat imageSize = 50;
  };

  // Four framed, clipped, aspect-filling thumbnails, all transparent but the first (an empty
  // frame shows before the first image); registers for the stack's notifications.
  explicit ImageStackView(CGRect frame);
  ~ImageStackView() override;

  std::weak_ptr<ImageStackViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<ImageStackViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The thumbnails, index 0 first (index 3 is frontmost).
  const std::vector<UIImageViewPtr>& views() const { return views_; }

  // Thumbnail i at (2·(3−i), 2·(3−i)), 0.8 of the view's width and height.
  void layoutSubviews() override;

  // Shows the last (up to) four of `assets`, oldest of them in thumbnail 0.
  void renderViews(const std::vector<PhotoAssetPtr>& assets);
  // "imageDidPush": pops in the first empty thumbnail, renders, reports the count.
  void imageDidPush(const NSNotification& notification);
  // "imageDidDrop" and "stackDidReload": renders and reports the count.
  void imageStackDidChangeContent(const NSNotification& notification);

 private:
  void subscribe();
  void animateImageView(const UIImageViewPtr& view);
  void report(const ImageStack& stack);

  std::weak_ptr<ImageStackViewDelegate> delegate_;
  std::vector<UIImageViewPtr> views_;
  std::vector<NotificationObservation> observations_;
  // Thumbnails that arrive later (library assets) are shown only while this view lives and no
  // newer render came since; the late completion holds this counter weakly.
  std::shared_ptr<uint64_t> renderGeneration_ = std::make_shared<uint64_t>(0);
};
