// platform/uikit/UIAlertAction.h — one button of an alert or action sheet.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// Holds what one alert button shows and does. Title, style and handler are fixed at construction,
// and only the enabled flag changes later. The action does not run its handler itself: whoever
// handles the press calls it and passes the action in.
class UIAlertAction;
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

enum UIAlertActionStyle : int {
  UIAlertActionStyleDefault = 0,
  UIAlertActionStyleCancel = 1,
  UIAlertActionStyleDestructive = 2,
};

class UIAlertAction : public NSObject {
 public:
  using Handler = std::function<void(UIAlertAction& action)>;
  // The handler may be empty, so callers test it before calling.
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  static UIAlertActionPtr actionWithTitleStyleHandler(std::string title, UIAlertActionStyle style, Handler handler) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
  }

  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  const Handler& handler() const { return handler_; }

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
  // UIAlertController refuses to press an action while this is false.
  bool enabled_ = true;
};
