// HXCommon/HXHTMLItemProvider.h — a share-sheet item source for app-link sharing: the HTML body:
// mail gets it (with the subject), every other service nothing.
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class HXHTMLItemProvider : public NSObject, public UIActivityItemSource {
 public:
  const std::string& subject() const { return subject_; }
  void setSubject(std::string s) { subject_ = std::move(s); }
  const std::string& htmlText() const { return htmlText_; }
  void setHtmlText(std::string t) { htmlText_ = std::move(t); }

  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;
  std::string activityViewControllerSubjectForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;

 private:
  std::string subject_;
  std::string htmlText_;
};
