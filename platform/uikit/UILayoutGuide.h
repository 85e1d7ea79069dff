// platform/uikit/UILayoutGuide.h — a rectangle of a view that constraints can refer to (the
// safe area, the margins, or a guide of the screen's own).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/NSLayoutAnchor.h"

class UIView;
class UILayoutGuide;
using UILayoutGuidePtr = std::shared_ptr<UILayoutGuide>;

class UILayoutGuide : public NSObject, public std::enable_shared_from_this<UILayoutGuide> {
 public:
  enum class Kind { Plain, SafeArea, Margins };
  UILayoutGuide() : lifetime_(std::make_shared<char>(0)) {}
  explicit UILayoutGuide(Kind kind) : lifetime_(std::make_shared<char>(0)), kind_(kind) {}

  // The view that holds the guide (nullptr until added with UIView::addLayoutGuide).
  UIView* owningView() const { return owningView_; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  // The guide's rectangle in the owning view's coordinates: the safe area or the margins of
  // that view; a plain guide reports CGRectZero (there is no solver to place it).
  CGRect layoutFrame() const;

  NSLayoutAnchor leadingAnchor() const { return {this, NSLayoutAttributeLeading}; }
  NSLayoutAnchor trailingAnchor() const { return {this, NSLayoutAttributeTrailing}; }
  NSLayoutAnchor leftAnchor() const { return {this, NSLayoutAttributeLeft}; }
  NSLayoutAnchor rightAnchor() const { return {this, NSLayoutAttributeRight}; }
  NSLayoutAnchor topAnchor() const { return {this, NSLayoutAttributeTop}; }
  NSLayoutAnchor bottomAnchor() const { return {this, NSLayoutAttributeBottom}; }
  NSLayoutAnchor widthAnchor() const { return {this, NSLayoutAttributeWidth}; }
  NSLayoutAnchor heightAnchor() const { return {this, NSLayoutAttributeHeight}; }
  NSLayoutAnchor centerXAnchor() const { return {this, NSLayoutAttributeCenterX}; }
  NSLayoutAnchor centerYAnchor() const { return {this, NSLayoutAttributeCenterY}; }

  std::weak_ptr<const void> lifetime() const { return lifetime_; }

 private:
  friend class UIView;
  std::shared_ptr<char> lifetime_;
  Kind kind_ = Kind::Plain;
  UIView* owningView_ = nullptr;  // cleared by the owning view when it drops the guide
  std::string identifier_;
};
