// platform/uikit/UIBarButtonItem.h — an item of a navigation bar or toolbar: a title, an image,
// a system item or a custom view, with a target-action.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UITargetAction.h"
#include "platform/uikit/UIView.h"

// Describes one bar item as data: what it shows, how it is styled and what a tap runs. The factory
// functions hand out items by shared_ptr, and the class can produce further shared pointers to
// itself, so an item needs a shared owner before that is used. Title, image, system item and
// custom view are separate fields, and the plain setters for title, image and custom view do not
// clear one another.
class UIBarButtonItem;
using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

enum UIBarButtonItemStyle : int {
  UIBarButtonItemStylePlain = 0,
  UIBarButtonItemStyleBordered = 1,
  UIBarButtonItemStyleDone = 2,
};

// The values are written out because the sequence has a gap: 22 is followed by 24.
enum UIBarButtonSystemItem : int {
  UIBarButtonSystemItemDone = 0,
  UIBarButtonSystemItemCancel = 1,
  UIBarButtonSystemItemEdit = 2,
  UIBarButtonSystemItemSave = 3,
  UIBarButtonSystemItemAdd = 4,
  UIBarButtonSystemItemFlexibleSpace = 5,
  UIBarButtonSystemItemFixedSpace = 6,
  UIBarButtonSystemItemCompose = 7,
  UIBarButtonSystemItemReply = 8,
  UIBarButtonSystemItemAction = 9,
  UIBarButtonSystemItemOrganize = 10,
  UIBarButtonSystemItemBookmarks = 11,
  UIBarButtonSystemItemSearch = 12,
  UIBarButtonSystemItemRefresh = 13,
  UIBarButtonSystemItemStop = 14,
  UIBarButtonSystemItemCamera = 15,
  UIBarButtonSystemItemTrash = 16,
  UIBarButtonSystemItemPlay = 17,
  UIBarButtonSystemItemPause = 18,
  UIBarButtonSystemItemRewind = 19,
  UIBarButtonSystemItemFastForward = 20,
  UIBarButtonSystemItemUndo = 21,
  UIBarButtonSystemItemRedo = 22,
  UIBarButtonSystemItemClose = 24,
};

class UIBarButtonItem : public NSObject, public std::enable_shared_from_this<UIBarButtonItem> {
 public:
  using Action = UITargetAction<UIBarButtonItem>::Action;

  // A plain item; picks up the appearance's tint.
  UIBarButtonItem();

  // The target is held weakly, so the item does not keep it alive and an owner that is its own
  // target forms no cycle through it. The void type lets a shared_ptr to an object of any class be
  // passed.
  static UIBarButtonItemPtr initWithTitleStyleTargetAction(std::optional<std::string> title, UIBarButtonItemStyle style,
                                                          std::weak_ptr<const void> target, Action action);
  static UIBarButtonItemPtr initWithImageStyleTargetAction(UIImagePtr image, UIBarButtonItemStyle style,
                                                          std::weak_ptr<const void> target, Action action);
  static UIBarButtonItemPtr initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem item,
                                                                   std::weak_ptr<const void> target, Action action);
  static UIBarButtonItemPtr initWithCustomView(UIViewPtr view);
  // Forms without a target (the action always runs).
  static UIBarButtonItemPtr itemWithTitle(std::optional<std::string> title, UIBarButtonItemStyle style, Action action);
  static UIBarButtonItemPtr itemWithImage(UIImagePtr image, UIBarButtonItemStyle style, Action action);
  static UIBarButtonItemPtr itemWithSystemItem(UIBarButtonSystemItem item, Action action);

  // Returned by reference, so setters called on the result change the shared defaults themselves
  // and not a copy.
  static UIBarItemAppearance& appearance();

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
  UIImagePtr image() const { return image_; }
  void setImage(UIImagePtr i) { image_ = std::move(i); }
  UIBarButtonItemStyle style() const { return style_; }
  void setStyle(UIBarButtonItemStyle s) { style_ = s; }
  std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
  // An unset system item equals neither value, so titled, image and custom view items answer false
  // without a separate check.
  bool isSpace() const {
    return systemItem_ == UIBarButtonSystemItemFlexibleSpace || systemItem_ == UIBarButtonSystemItemFixedSpace;
  }
  // Ownership is shared: the item keeps its custom view alive until it is replaced or the item
  // goes away.
  UIViewPtr customView() const { return customView_; }
  void setCustomView(UIViewPtr v) { customView_ = std::move(v); }
  void setTargetAction(std::weak_ptr<const void> target, Action action);
  void setAction(Action action);
  // Tells only whether an action is stored. It can be true while a tap runs nothing, for example
  // when the item is disabled or the target is gone.
  bool hasAction() const { return bool(action_.action); }
  bool isEnabled() const { return enabled_; }
  // Also enables or disables a custom view that is a control.
  void setEnabled(bool e);
  // Unset means that the item has no tint of its own, which differs from holding a clear color.
  std::optional<UIColor> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<UIColor> c) { tintColor_ = c; }
  CGFloat width() const { return width_; }
  void setWidth(CGFloat w) { width_ = w; }
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  void setTitleTextAttributesForState(std::optional<NSTextAttributes> a, unsigned state);
  std::optional<NSTextAttributes> titleTextAttributesForState(unsigned state) const;

  // A user tap: nothing when disabled; a custom view that is a control is tapped
  // (UIControl::simulateTap); otherwise the action runs unless its target is gone. Returns
  // whether an action ran.
  bool simulateTap();

 private:
  std::optional<std::string> title_;
  UIImagePtr image_;
  UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
  // Optional because 0 already stands for Done, so no plain value could mean "not a system item".
  std::optional<UIBarButtonSystemItem> systemItem_;
  UIViewPtr customView_;
  // Keeps the action together with its weak target, so that both are replaced as a pair and the
  // target can be checked when a tap arrives.
  UITargetAction<UIBarButtonItem> action_;
  bool enabled_ = true;
  std::optional<UIColor> tintColor_;
  CGFloat width_ = 0;
  long tag_ = 0;
  std::string accessibilityIdentifier_;
  // Keyed by the control state's number, in the same form as the map in UIBarItemAppearance.
  std::map<unsigned, NSTextAttributes> titleTextAttributes_;
};
