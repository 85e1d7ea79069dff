// Skanvo/settings/HXURLImageView.h — an image view that loads its picture from an address. Part
// of the more-apps design; no screen creates one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"

// The longest one picture's read may take, connection included (seconds).
inline constexpr double kHXURLImageViewTimeoutSeconds = 20;

class HXURLImageView;
using HXURLImageViewPtr = std::shared_ptr<HXURLImageView>;

class HXURLImageViewDelegate {
 public:
  virtual ~HXURLImageViewDelegate() = default;
  virtual void hxURLImageViewDidReceiveImage(HXURLImageView& view) { (void)view; }
};

// An image view that loads its picture from an address: each setImageURL reads the whole body
// (within kHXURLImageViewTimeoutSeconds) on a serial queue of its own, then on the main queue shows
// the image made from it (none when nothing was read or it is no picture) and tells the
// delegate. An answer for an address replaced meanwhile is dropped; a view gone gets nothing.
class HXURLImageView : public UIImageView {
 public:
  explicit HXURLImageView(CGRect frame = CGRectZero) : UIImageView(frame) {}

  const std::string& imageURL() const { return imageURL_; }
  void setImageURL(std::string url);
  std::weak_ptr<HXURLImageViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXURLImageViewDelegate> d) { delegate_ = std::move(d); }

 private:
  std::string imageURL_;
  std::uint64_t load_ = 0;
  std::weak_ptr<HXURLImageViewDelegate> delegate_;
};
