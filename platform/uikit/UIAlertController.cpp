/*
 * Collects an alert's actions and text fields and plays the user's press on a button. A press by
 * title is turned into a press by index, which dismisses the alert first and runs the action's
 * handler afterwards.
 */
#include "platform/uikit/UIAlertController.h"

#include <algorithm>

#include "platform/base/Log.h"

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
  // Alerts are shown over their presenter, which stays on screen.
  setModalPresentationStyle(UIModalPresentationCustom);
}

void UIAlertController::addAction(const UIAlertActionPtr& action) {
  if (!action) return;
  // A second cancel action is logged and dropped, and the first stays; other styles may repeat.
  if (action->style() == UIAlertActionStyleCancel)
    for (auto& a : actions_)
      if (a->style() == UIAlertActionStyleCancel) {
        SK_LOG_ERROR("an alert can have only one cancel action");
        return;
      }
  actions_.push_back(action);
}

void UIAlertController::setPreferredAction(const UIAlertActionPtr& action) {
  // Actions are compared by pointer, so add the action before preferring it. Null clears the
  // preference.
  if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
    SK_LOG_WARN("the preferred action must be one of the alert's actions");
    return;
  }
  preferredAction_ = action;
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configuration) {
  if (style_ != UIAlertControllerStyleAlert) {
    SK_LOG_ERROR("text fields can only be added to an alert of the alert style");
    return;
  }
  auto field = std::make_shared<UITextField>();
  textFields_.push_back(field);
  // Checked first because asking UIKit for a view loads it.
  if (isViewLoaded()) view()->addSubview(field);
  if (configuration) configuration(*field);
}

bool UIAlertController::pressActionAtIndex(size_t index) {
  if (index >= actions_.size() || !actions_[index]->isEnabled()) return false;
  // A press counts only while the alert is fully presented, and pressed_ refuses a second one
  // during the dismissal.
  if (pressed_ || !presentingViewController() || isBeingPresented() || isBeingDismissed()) return false;
  pressed_ = true;
  auto action = actions_[index];
  // Keeps the alert alive until the handler has run, so the handler can still use its text fields.
  auto keep = sharedAs<UIAlertController>();
  dismissViewControllerAnimatedCompletion(true, [keep, action] {
    if (action->handler()) action->handler()(*action);
  });
  return true;
}

bool UIAlertController::pressActionWithTitle(const std::string& title) {
  // The first match decides: if it is disabled, the result is false even when a later action has
  // the same title.
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i]->title() == title) return pressActionAtIndex(i);
  return false;
}

std::vector<std::string> UIAlertController::actionTitles() const {
  std::vector<std::string> titles;
  for (auto& a : actions_) titles.push_back(a->title());
  return titles;
}

UIModalPresentationStyle UIAlertController::resolvedAlertPresentationStyle() const { return modalPresentationStyle(); }
