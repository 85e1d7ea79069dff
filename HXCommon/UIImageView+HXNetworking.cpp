/*
 * Loads a picture for an image view over the network and keeps the running task on the view
 * itself, as an associated object under one key. A new request cancels the stored task, shows the
 * placeholder, then stores and starts its own task. An answer counts only while the stored task
 * still has its identifier, so cancelling, which empties the slot, also shuts out late answers.
 */
#include "HXCommon/UIImageView+HXNetworking.h"

#include <any>
#include <cstdint>

#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/ImageIO.h"
#include "platform/net/NSURLSession.h"

namespace UIImageView_HXNetworking {

namespace {
// The view's current request, so that an answer for an earlier one (a reused cell) is dropped.
constexpr const char* kTaskKey = "UIImageView+HXNetworking.task";
}  // namespace

void setImageWithURLRequestPlaceholderImageSuccessFailure(const std::shared_ptr<UIImageView>& imageView,
                                                          const NSURLRequest& request, UIImagePtr placeholder,
                                                          std::function<void(UIImagePtr image)> success,
                                                          std::function<void(const NSError& error)> failure) {
  if (!imageView) return;
  auto previous = imageView->associatedObject(kTaskKey);
  if (auto* task = std::any_cast<NSURLSessionDataTaskPtr>(&previous)) (*task)->cancel();
  imageView->setImage(std::move(placeholder));

  // One session, made on the first call, serves all views. Its callbacks arrive on the main queue,
  // so the handler may touch the view directly.
  static NSURLSessionPtr session = NSURLSession::sessionWithConfiguration(
      NSURLSessionConfiguration::defaultSessionConfiguration(), DispatchQueue::main());
  std::weak_ptr<UIImageView> weakView = imageView;
  // The handler is built before its task exists, so it gets a shared cell that is filled with the
  // task's identifier before resume.
  auto identifier = std::make_shared<std::uint64_t>(0);
  auto task = session->dataTaskWithRequest(
      request, [weakView, identifier, success, failure](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                                                         const std::optional<NSError>& error) {
        auto view = weakView.lock();
        if (!view) return;
        auto current = view->associatedObject(kTaskKey);
        auto* task = std::any_cast<NSURLSessionDataTaskPtr>(&current);
        if (!task || (*task)->taskIdentifier() != *identifier) return;
        // The slot is emptied before a handler runs. Emptied afterwards, it would wipe the task of
        // a new request started inside that handler.
        view->setAssociatedObject(kTaskKey, std::any());
        if (error) {
          if (error->code != NSURLErrorCancelled && failure) failure(*error);
          return;
        }
        // An HTTP error such as 404 arrives with no transport error, so the status is checked
        // here, before its body could be decoded as a picture.
        if (response && (response->statusCode() < 200 || response->statusCode() > 299)) {
          if (failure) failure(NSURLErrorWithCode(NSURLErrorBadServerResponse));
          return;
        }
        auto image = UIImageWithData(data);
        if (!image) {
          if (failure) failure(image.error());
          return;
        }
        if (success) success(image.value());
        else view->setImage(image.value());
      });
  *identifier = task->taskIdentifier();
  imageView->setAssociatedObject(kTaskKey, task);
  task->resume();
}

void cancelImageRequest(UIImageView& imageView) {
  auto current = imageView.associatedObject(kTaskKey);
  if (auto* task = std::any_cast<NSURLSessionDataTaskPtr>(&current)) (*task)->cancel();
  imageView.setAssociatedObject(kTaskKey, std::any());
}

}  // namespace UIImageView_HXNetworking
