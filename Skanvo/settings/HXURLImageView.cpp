/*
 * Every outcome, from a full body to an address that cannot be parsed, ends in the same closure,
 * and the view and its delegate are touched only in the main-queue block it queues.
 */
#include "Skanvo/settings/HXURLImageView.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imageio/ImageIO.h"
#include "platform/net/NSURLSession.h"

void HXURLImageView::setImageURL(std::string url) {
  imageURL_ = std::move(url);
  const std::uint64_t load = ++load_;
  std::weak_ptr<HXURLImageView> weak = sharedAs<HXURLImageView>();
  auto show = [weak, load](PlistData bytes) {
    // The number is compared on the main queue, just before the view changes: after loads 1 and 2,
    // an answer to load 1 finds load_ at 2 and is dropped.
    DispatchQueue::main()->async([weak, load, bytes = std::move(bytes)] {
      auto self = weak.lock();
      if (!self || load != self->load_) return;
      auto image = bytes.empty() ? Result<UIImagePtr>(NSError()) : UIImageWithData(bytes);
      self->setImage(image ? *image : nullptr);
      if (auto d = self->delegate_.lock()) d->hxURLImageViewDidReceiveImage(*self);
    });
  };
  auto address = URL::URLWithString(imageURL_);
  // Goes through the closure too, so the old picture is cleared and the delegate told, but not
  // before this call has returned.
  if (!address) return show({});
  NSURLSessionConfiguration configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration.timeoutIntervalForRequest = kHXURLImageViewTimeoutSeconds;
  configuration.timeoutIntervalForResource = kHXURLImageViewTimeoutSeconds;
  auto session = NSURLSession::sessionWithConfiguration(configuration, DispatchQueue::makeSerial("Download Image"));
  session->dataTaskWithRequest(NSURLRequest(*address, kHXURLImageViewTimeoutSeconds),
                               [show](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                                      const std::optional<NSError>& error) {
                                 const bool read = !error && response && response->statusCode() >= 200 &&
                                                   response->statusCode() <= 299;
                                 show(read ? data : PlistData{});
                               })
      ->resume();
}
