// HXCommon/UIImageView+HXNetworking.h — loading an image view's picture from the network with a
// placeholder shown meanwhile.
#pragma once

#include <functional>

#include "platform/base/Error.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLRequest.h"
#include "platform/uikit/UIImageView.h"

namespace UIImageView_HXNetworking {

// Shows `placeholder` in `imageView` now and fetches `request` (replacing any earlier request of
// the view, whose answer is then dropped). When the image arrives and decodes, `success` runs
// with it on the main queue, or, without a success handler, the view shows it. A failed fetch
// or an undecodable answer leaves the placeholder and runs `failure` (if any) with the error. The
// view is held weakly: a view that is gone gets nothing.
void setImageWithURLRequestPlaceholderImageSuccessFailure(const std::shared_ptr<UIImageView>& imageView,
                                                          const NSURLRequest& request, UIImagePtr placeholder,
                                                          std::function<void(UIImagePtr image)> success,
                                                          std::function<void(const NSError& error)> failure);

// Stops the view's fetch, if one runs: neither handler is called for it and the view keeps what
// it shows. For a screen that goes away while its pictures are still on their way.
void cancelImageRequest(UIImageView& imageView);

}  // namespace UIImageView_HXNetworking
