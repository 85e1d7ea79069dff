// Bar button items, navigation items, navigation bars and toolbars.
#include <algorithm>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIToolbar.h"

UIBarButtonItem::UIBarButtonItem() {
  // The shared proxy is read once, here, so changing it later leaves existing items as they are;
  // set it before making the items it should style.
  auto& a = appearance();
  tintColor_ = a.tintColor();
  titleTextAttributes_ = a.allTitleTextAttributes();
}

UIBarItemAppearance& UIBarButtonItem::appearance() {
  // A function-local static is built on first call, so the proxy exists however early an item is
  // constructed.
  static UIBarItemAppearance proxy;
  return proxy;
}

UIBarButtonItemPtr UIBarButtonItem::initWithTitleStyleTargetAction(std::optional<std::string> title,
                                                                  UIBarButtonItemStyle style,
                                                                  std::weak_ptr<const void> target, Action action) {
  // The item must be owned by a shared_ptr because simulateTap() calls shared_from_this(), which
  // throws on an object that has no shared owner.
  auto item = std::make_shared<UIBarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->setTargetAction(std::move(target), std::move(action));
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::initWithImageStyleTargetAction(UIImagePtr image, UIBarButtonItemStyle style,
                                                                  std::weak_ptr<const void> target, Action action) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->setTargetAction(std::move(target), std::move(action));
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem,
                                                                           std::weak_ptr<const void> target,
                                                                           Action action) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->systemItem_ = systemItem;
  // Done is the one system item that changes the style; the others keep the default style_.
  if (systemItem == UIBarButtonSystemItemDone) item->style_ = UIBarButtonItemStyleDone;
  item->setTargetAction(std::move(target), std::move(action));
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::initWithCustomView(UIViewPtr view) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::itemWithTitle(std::optional<std::string> title, UIBarButtonItemStyle style,
                                                  Action action) {
  // The item starts with a null action, which setTargetAction() stores as an empty UITargetAction.
  // setAction() then installs the real one through withoutTarget, so no empty weak pointer is
  // passed off as a target.
  auto item = initWithTitleStyleTargetAction(std::move(title), style, {}, nullptr);
  item->setAction(std::move(action));
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::itemWithImage(UIImagePtr image, UIBarButtonItemStyle style, Action action) {
  auto item = initWithImageStyleTargetAction(std::move(image), style, {}, nullptr);
  item->setAction(std::move(action));
  return item;
}

UIBarButtonItemPtr UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItem systemItem, Action action) {
  auto item = initWithBarButtonSystemItemTargetAction(systemItem, {}, nullptr);
  item->setAction(std::move(action));
  return item;
}

void UIBarButtonItem::setTargetAction(std::weak_ptr<const void> target, Action action) {
  // A null action clears the stored one even when a target is given.
  action_ = action ? UITargetAction<UIBarButtonItem>::withTarget(std::move(target), std::move(action))
                   : UITargetAction<UIBarButtonItem>{};
}

void UIBarButtonItem::setAction(Action action) {
  // This replaces the whole target and action pair, so a target set earlier is dropped.
  action_ = UITargetAction<UIBarButtonItem>::withoutTarget(std::move(action));
}

void UIBarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  // The cast gives null for a missing view or a view that is not a control; then only the item's
  // own flag changes.
  if (auto control = std::dynamic_pointer_cast<UIControl>(customView_)) control->setEnabled(e);
}

void UIBarButtonItem::setTitleTextAttributesForState(std::optional<NSTextAttributes> a, unsigned state) {
  // No value removes the entry for exactly this state; the entries of other states stay.
  if (a) titleTextAttributes_[state] = *a;
  else titleTextAttributes_.erase(state);
}

std::optional<NSTextAttributes> UIBarButtonItem::titleTextAttributesForState(unsigned state) const {
  // The lookup is exact: a state without an entry gives nullopt and does not fall back on the
  // normal state.
  auto it = titleTextAttributes_.find(state);
  if (it == titleTextAttributes_.end()) return std::nullopt;
  return it->second;
}

bool UIBarButtonItem::simulateTap() {
  if (!enabled_) return false;
  // The action may release the last outside reference to this item, so a local owner keeps it
  // alive until invoke() returns.
  auto keep = shared_from_this();
  if (auto control = std::dynamic_pointer_cast<UIControl>(customView_)) return control->simulateTap();
  if (customView_) return false;  // a plain custom view has no action of the item
  return action_.invoke(*this);
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item) {
  // The single-item setter replaces the whole list, and null leaves it empty. As the parameter is
  // held by value, passing the item already in the list survives the clear.
  left_.clear();
  if (item) left_.push_back(std::move(item));
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item) {
  right_.clear();
  if (item) right_.push_back(std::move(item));
}

namespace {
// Values the proxy does not set are skipped, so the bar keeps its own defaults for them.
template <class Bar>
void applyBarAppearance(Bar& bar, const UIBarAppearance& a) {
  if (a.barStyle()) bar.setBarStyle(*a.barStyle());
  if (a.barTintColor()) bar.setBarTintColor(a.barTintColor());
  if (a.tintColor()) bar.setTintColor(a.tintColor());
  if (a.backgroundColor()) bar.setBackgroundColor(a.backgroundColor());
  // The test asks whether a value is present, not whether it is true, so an explicit false still
  // reaches the bar.
  if (a.translucent()) bar.setTranslucent(*a.translucent());
}
}  // namespace

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {
  auto& a = appearance();
  applyBarAppearance(*this, a);
  titleTextAttributes_ = a.titleTextAttributes();
  backgroundImage_ = a.backgroundImage();
}

UIBarAppearance& UINavigationBar::appearance() {
  static UIBarAppearance proxy;
  return proxy;
}

void UINavigationBar::pushNavigationItemAnimated(UINavigationItemPtr item, bool) {
  // Null items are dropped, which lets isBackButtonVisible() dereference the top item unchecked.
  // The animation flag is ignored and the stack changes at once.
  if (item) items_.push_back(std::move(item));
}

UINavigationItemPtr UINavigationBar::popNavigationItemAnimated(bool) {
  if (items_.empty()) return nullptr;
  // The pointer is copied before pop_back() so the caller still owns the item. The last remaining
  // item can be popped too.
  auto top = items_.back();
  items_.pop_back();
  return top;
}

bool UINavigationBar::isBackButtonVisible() const {
  // The size test comes first because back() needs a non-empty list. With two items the top one's
  // flag decides; with one there is nothing to go back to.
  return items_.size() >= 2 && !items_.back()->hidesBackButton();
}

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) { applyBarAppearance(*this, appearance()); }

UIBarAppearance& UIToolbar::appearance() {
  // Toolbars have a proxy separate from the navigation bars', so styling one kind leaves the other
  // alone.
  static UIBarAppearance proxy;
  return proxy;
}
