// HXCommon/HXMessageItemProvider.h — a share-sheet item source for app-link sharing: the message
// and its hashtags: mail gets nothing, Twitter the message, a space and the hashtags, any other
// service the message and a line break; the subject for every service.
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class HXMessageItemProvider : public NSObject, public UIActivityItemSource {
 public:
  const std::string& subject() const { return subject_; }
  void setSubject(std::string s) { subject_ = std::move(s); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  const std::string& hashtags() const { return hashtags_; }
  void setHashtags(std::string h) { hashtags_ = std::move(h); }

  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;
  std::string activityViewControllerSubjectForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;

 private:
  std::string subject_;
  std::string message_;
  std::string hashtags_;
};
