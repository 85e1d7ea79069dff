/*
 * Shows simple alerts above the current screen and looks up the framework's texts. Each alert
 * method builds its controller, adds the buttons with localized titles and hands it to
 * presentOnTop, which finds the front controller and presents on it. If there is none, the alert
 * is dropped with a log line and its handlers do not run, so callers cannot count on being called
 * back.
 */
#include "HXCommon/HXCommonHelper.h"

#include "platform/base/Log.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIApplication.h"

// The bundle is found anew on each call. A missing main bundle, path or folder ends in the key
// itself, so the user still sees the English text.
std::string HXCommonLocalizedString(const std::string& key) {
  std::shared_ptr<NSBundle> bundle;
  if (auto main = NSBundle::mainBundle()) {
    if (auto path = main->pathForResource("com.halvorix.HXCommon", "bundle")) bundle = NSBundle::bundleWithPath(*path);
  }
  if (!bundle) return key;
  return bundle->localizedStringForKey(key, "", "Localizable");
}

namespace {

void presentOnTop(const UIAlertControllerPtr& alert) {
  auto top = HXCommonHelper::topMostViewController();
  if (!top) {
    SK_LOG_WARN("no controller on screen to show the alert \"{}\"", alert->title().value_or(""));
    return;
  }
  top->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

}  // namespace

// Starts at the window's root and follows presentedViewController to the end. If the root presents
// A and A presents B, the result is B. Presenting on the root instead would fail in UIKit while it
// already presents something.
UIViewControllerPtr HXCommonHelper::topMostViewController() {
  auto window = UIApplication::sharedApplication()->keyWindow();
  if (!window) return nullptr;
  auto top = window->rootViewController();
  while (top) {
    auto presented = top->presentedViewController();
    // The second test ends the walk if a controller names itself as presented, which would
    // otherwise loop forever.
    if (!presented || presented == top) break;
    top = presented;
  }
  return top;
}

void HXCommonHelper::showTitleWithMessageAndHandler(const std::string& title, const std::string& message,
                                                    UIAlertAction::Handler handler) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message,
                                                                               UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCommonLocalizedString("OK"), UIAlertActionStyleDefault,
                                                              std::move(handler)));
  presentOnTop(alert);
}

void HXCommonHelper::showTitleWithMessage(const std::string& title, const std::string& message) {
  // A null handler leaves the OK button with nothing of its own to run.
  showTitleWithMessageAndHandler(title, message, nullptr);
}

void HXCommonHelper::showTitleWithMessageWithTextInputPlaceholderSuccessHandler(
    const std::string& title, const std::string& message, const std::string& placeholder,
    std::function<void(const std::string& text)> successHandler) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message,
                                                                               UIAlertControllerStyleAlert);
  // The placeholder is captured by reference, so this lambda may run only while the method is
  // still active. The field must also exist by the time textFields() is read below.
  alert->addTextFieldWithConfigurationHandler([&placeholder](UITextField& field) {
    field.setPlaceholder(placeholder);
    field.setKeyboardType(UIKeyboardTypeEmailAddress);
    field.setClearButtonMode(UITextFieldViewModeWhileEditing);
  });
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCommonLocalizedString("Cancel"),
                                                              UIAlertActionStyleCancel, nullptr));
  // The handler holds the field, not the alert: the alert owns its actions, and it may be gone
  // by the time the handler runs after the dismissal.
  UITextFieldPtr field = alert->textFields().empty() ? nullptr : alert->textFields().front();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
      HXCommonLocalizedString("OK"), UIAlertActionStyleDefault,
      [field, successHandler = std::move(successHandler)](UIAlertAction&) {
        // Both guards matter: the success handler may be empty, and without a field the caller
        // gets an empty string.
        if (successHandler) successHandler(field ? field->text() : std::string());
      }));
  presentOnTop(alert);
}
