// HXCommon/HXCommonHelper.h — one way for every screen to show a simple alert on top of
// whatever is on screen, and the framework's own texts.
#pragma once

#include <functional>
#include <string>

#include "platform/uikit/UIAlertController.h"

// The framework's text for `key` (the English text): looked up in the table "Localizable" of
// the resource folder "com.halvorix.HXCommon.bundle" of the app's resources; the key itself
// where no translation exists.
std::string HXCommonLocalizedString(const std::string& key);

class HXCommonHelper {
 public:
  HXCommonHelper() = delete;

  // The controller at the top of the presentation chain of the key window: its root, then each
  // presented controller in turn (navigation and tab controllers are not entered). nullptr
  // when there is no key window or it has no root controller.
  static UIViewControllerPtr topMostViewController();

  // Shows an alert with `title`, `message` and one "OK" button that runs `handler` (may be
  // empty), presented animated on topMostViewController(). Nothing is shown (logged) when
  // there is no controller to present on.
  static void showTitleWithMessageAndHandler(const std::string& title, const std::string& message,
                                             UIAlertAction::Handler handler);
  // The same without a handler.
  static void showTitleWithMessage(const std::string& title, const std::string& message);

  // Shows an alert with one e-mail text field (placeholder `placeholder`, e-mail keyboard,
  // clear button while editing) and the buttons "Cancel" and "OK"; "OK" calls `successHandler`
  // with the field's text (empty field: empty string), "Cancel" calls nothing.
  static void showTitleWithMessageWithTextInputPlaceholderSuccessHandler(
      const std::string& title, const std::string& message, const std::string& placeholder,
      std::function<void(const std::string& text)> successHandler);
};
