// platform/uikit/UIResponder.h — the root of the interface objects: shared ownership, a lifetime
// token that stands for the object in weak references (also during construction), and the
// first-responder protocol.
#pragma once

#include <memory>

#include "platform/foundation/NSObject.h"

class UIResponder;
using UIResponderPtr = std::shared_ptr<UIResponder>;

class UIResponder : public NSObject, public std::enable_shared_from_this<UIResponder> {
 public:
  UIResponder() : lifetime_(std::make_shared<char>(0)) {}
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;
  ~UIResponder() override = default;

  // The object as a shared pointer of type T (nullptr before the owning shared_ptr exists, i.e.
  // inside a constructor, or when it is not a T).
  template <class T>
  std::shared_ptr<T> sharedAs() {
    auto self = weak_from_this().lock();
    return std::dynamic_pointer_cast<T>(self);
  }
  template <class T>
  std::shared_ptr<const T> sharedAs() const {
    auto self = weak_from_this().lock();
    return std::dynamic_pointer_cast<const T>(self);
  }

  // A weak reference that expires when this object is destroyed; valid from the constructor on.
  // Use it as the target of target-action pairs set up inside a constructor.
  std::weak_ptr<const void> weakTarget() const { return lifetime_; }

  // The next object up the responder chain (superview, view controller, window, application),
  // nullptr at its end.
  virtual UIResponder* nextResponder() const { return nullptr; }
  // Whether the object may become first responder (false unless a subclass says otherwise).
  virtual bool canBecomeFirstResponder() const { return false; }
  // Makes the object first responder of its window; false when it cannot.
  virtual bool becomeFirstResponder() { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Gives up first-responder status; false when the object refuses.
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }

 private:
  std::shared_ptr<char> lifetime_;
};
