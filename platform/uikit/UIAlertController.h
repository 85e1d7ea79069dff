// platform/uikit/UIAlertController.h — an alert or action sheet. Tests and the command line
// press its buttons with pressActionAtIndex / pressActionWithTitle: like a tap, this dismisses
// the alert and runs the action's handler once the dismissal is done (on the main queue).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class UIAlertController;
using UIAlertControllerPtr = std::shared_ptr<UIAlertController>;

enum UIAlertControllerStyle : int { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };

class UIAlertController : public UIViewController {
 public:
  UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                    UIAlertControllerStyle style);
  static UIAlertControllerPtr alertControllerWithTitleMessagePreferredStyle(std::optional<std::string> title,
                                                                            std::optional<std::string> message,
                                                                            UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
  }

  UIAlertControllerStyle preferredStyle() const { return style_; }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m) { message_ = std::move(m); }

  // Adds a button. A second cancel-style action is a programming error (refused with an error
  // log; the platform raises).
  void addAction(const UIAlertActionPtr& action);
  const std::vector<UIAlertActionPtr>& actions() const { return actions_; }
  UIAlertActionPtr preferredAction() const { return preferredAction_; }
  // Must be one of the actions (others are ignored with a warning).
  void setPreferredAction(const UIAlertActionPtr& action);
  // Adds a text field (alerts only; refused with an error log on action sheets) and runs
  // `configuration` on it.
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configuration);
  const std::vector<UITextFieldPtr>& textFields() const { return textFields_; }

  // Presses the button at `index` (in the order added). Nothing (false) when the alert is not
  // presented, the index is out of range or the action is disabled.
  bool pressActionAtIndex(size_t index);
  // Presses the first button titled `title`; false as above or when there is none.
  bool pressActionWithTitle(const std::string& title);
  // The titles of the buttons, in order.
  std::vector<std::string> actionTitles() const;

  UIModalPresentationStyle resolvedAlertPresentationStyle() const;

 private:
  std::optional<std::string> message_;
  UIAlertControllerStyle style_;
  std::vector<UIAlertActionPtr> actions_;
  UIAlertActionPtr preferredAction_;
  std::vector<UITextFieldPtr> textFields_;
  bool pressed_ = false;
};
