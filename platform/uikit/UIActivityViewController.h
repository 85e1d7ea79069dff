// platform/uikit/UIActivityViewController.h — the share sheet: the items to share (plain values or
// item sources that answer per sharing service), excluded services and a completion. Headless, it
// is a recorder: a test or the command line picks a service with performActivity, which gathers
// what that service would receive, records it, dismisses the sheet and calls the completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIViewController.h"

// A sharing service's identifier.
using UIActivityType = std::string;
inline const UIActivityType UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline const UIActivityType UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline const UIActivityType UIActivityTypePostToWeibo = "com.apple.UIKit.activity.PostToWeibo";
inline const UIActivityType UIActivityTypePostToTencentWeibo = "com.apple.UIKit.activity.TencentWeibo";
inline const UIActivityType UIActivityTypeMessage = "com.apple.UIKit.activity.Message";
inline const UIActivityType UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline const UIActivityType UIActivityTypePrint = "com.apple.UIKit.activity.Print";
inline const UIActivityType UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline const UIActivityType UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
inline const UIActivityType UIActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
inline const UIActivityType UIActivityTypeAddToReadingList = "com.apple.UIKit.activity.AddToReadingList";
inline const UIActivityType UIActivityTypePostToFlickr = "com.apple.UIKit.activity.PostToFlickr";
inline const UIActivityType UIActivityTypePostToVimeo = "com.apple.UIKit.activity.PostToVimeo";
inline const UIActivityType UIActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";

// One shared value: a text, a URL or an image; monostate is "nothing for this service".
using UIActivityItem = std::variant<std::monostate, std::string, URL, UIImagePtr>;

class UIActivityViewController;

// An object that answers per service what it shares. The placeholder and the item are required;
// the subject and the thumbnail are optional (nothing by default).
class UIActivityItemSource {
 public:
  virtual ~UIActivityItemSource() = default;
  virtual UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) = 0;
  virtual UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                                   const UIActivityType& activityType) = 0;
  virtual std::string activityViewControllerSubjectForActivityType(UIActivityViewController& controller,
                                                                   const UIActivityType& activityType) {
    (void)controller, (void)activityType;
    return {};
  }
  virtual UIImagePtr activityViewControllerThumbnailImageForActivityTypeSuggestedSize(
      UIActivityViewController& controller, const UIActivityType& activityType, CGSize size) {
    (void)controller, (void)activityType, (void)size;
    return nullptr;
  }
};
using UIActivityItemSourcePtr = std::shared_ptr<UIActivityItemSource>;

// An entry of the sheet's items: a plain value or a source.
using UIActivityItemEntry = std::variant<std::string, URL, UIImagePtr, UIActivityItemSourcePtr>;

class UIActivityViewController;
using UIActivityViewControllerPtr = std::shared_ptr<UIActivityViewController>;

class UIActivityViewController : public UIViewController {
 public:
  // (service or nullopt when cancelled, completed, returned items, error)
  using CompletionWithItemsHandler =
      std::function<void(const std::optional<UIActivityType>& activityType, bool completed,
                         const std::vector<UIActivityItem>& returnedItems, const std::optional<NSError>& error)>;

  // What one performed activity received.
  struct Performed {
    UIActivityType activityType;
    std::vector<UIActivityItem> items;
    std::string subject;
  };

  // `applicationActivities` of the sheet's own are not modelled; pass none.
  explicit UIActivityViewController(std::vector<UIActivityItemEntry> activityItems);

  const std::vector<UIActivityItemEntry>& activityItems() const { return items_; }
  const std::vector<UIActivityType>& excludedActivityTypes() const { return excluded_; }
  void setExcludedActivityTypes(std::vector<UIActivityType> types) { excluded_ = std::move(types); }
  const CompletionWithItemsHandler& completionWithItemsHandler() const { return completion_; }
  void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { completion_ = std::move(handler); }

  // What `activityType` would receive, in item order: plain values as they are, each source's
  // item for the service (sources answering nothing are skipped).
  std::vector<UIActivityItem> itemsForActivityType(const UIActivityType& activityType);
  // The first non-empty subject a source gives for the service; empty when none does.
  std::string subjectForActivityType(const UIActivityType& activityType);
  // The first thumbnail a source gives for the service at `size`; nullptr when none does.
  UIImagePtr thumbnailForActivityType(const UIActivityType& activityType, CGSize size);

  // The user picks `activityType`: refused (false) when it is excluded. Otherwise records what
  // it received, dismisses the sheet and calls the completion (type, true, no items, no error).
  bool performActivity(const UIActivityType& activityType);
  // The user closes the sheet: dismisses it and calls the completion (nullopt, false, …).
  void cancel();
  // Every activity performed through this sheet, oldest first.
  const std::vector<Performed>& performedActivities() const { return performed_; }

 private:
  void finish(const std::optional<UIActivityType>& activityType, bool completed);

  std::vector<UIActivityItemEntry> items_;
  std::vector<UIActivityType> excluded_;
  CompletionWithItemsHandler completion_;
  std::vector<Performed> performed_;
};
