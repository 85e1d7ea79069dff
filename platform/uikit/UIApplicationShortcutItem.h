// platform/uikit/UIApplicationShortcutItem.h — a home-screen quick action.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/PlistValue.h"

// Holds the description of one quick action, fixed at construction: there are no setters, and the
// accessors return references that are valid only as long as the item lives.
class UIApplicationShortcutItem {
 public:
  UIApplicationShortcutItem(std::string type, std::string localizedTitle,
                            std::optional<std::string> localizedSubtitle = std::nullopt,
                            PlistDictionary userInfo = {})
      : type_(std::move(type)),
        title_(std::move(localizedTitle)),
        subtitle_(std::move(localizedSubtitle)),
        userInfo_(std::move(userInfo)) {}
  const std::string& type() const { return type_; }
  const std::string& localizedTitle() const { return title_; }
  // Unset means that no subtitle was given, which callers can tell apart from an empty one.
  const std::optional<std::string>& localizedSubtitle() const { return subtitle_; }
  const PlistDictionary& userInfo() const { return userInfo_; }

 private:
  std::string type_;
  std::string title_;
  std::optional<std::string> subtitle_;
  PlistDictionary userInfo_;
};
using UIApplicationShortcutItemPtr = std::shared_ptr<UIApplicationShortcutItem>;
