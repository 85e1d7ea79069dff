// platform/foundation/NSNotificationCenter.h — named notifications delivered synchronously to
// observers on the posting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/PlistValue.h"

struct NSNotification {
  std::string name;
  std::shared_ptr<void> object;
  PlistDictionary userInfo;
};

// Identifies one registration with a centre; 0 is never issued.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

// Delivery guarantees:
// - post delivers to the observers registered when the post starts, in registration order, on
//   the posting thread; the centre's lock is not held while observer blocks run, so a block may
//   post, add or remove observers.
// - An observer added during a post is not called by that post.
// - When removeObserver returns, the observer's block is not running on any other thread and will
//   not be called again. (A block that removes itself, or an observer running further up the
//   same thread's stack, returns at once; that running call finishes normally.) Hence a block
//   must not wait for another thread that is inside removeObserver for this block's own token.
class NSNotificationCenter {
 public:
  using Block = std::function<void(const NSNotification&)>;

  NSNotificationCenter() = default;
  NSNotificationCenter(const NSNotificationCenter&) = delete;
  NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

  // The process-wide centre.
  static NSNotificationCenter& defaultCenter();

  // Registers `block` for notifications named `name` (empty: every name) whose object is `object`
  // (nullptr: any object). Returns the token that removes it.
  ObserverToken addObserverForName(const std::string& name, const void* object, Block block);
  // Unregisters the observer; unknown or already removed tokens are ignored. See the guarantees.
  void removeObserver(ObserverToken token);

  // Delivers `notification` to every matching observer before returning.
  void postNotification(const NSNotification& notification);
  void postNotificationName(const std::string& name, std::shared_ptr<void> object = nullptr,
                            PlistDictionary userInfo = {});

 private:
  struct Observer;
  std::mutex mutex_;  // guards observers_ and nextId_
  std::vector<std::shared_ptr<Observer>> observers_;
  std::uint64_t nextId_ = 1;
};

// Owns one registration and removes it when destroyed (or reset). Movable, not copyable.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(NSNotificationCenter& center, ObserverToken token) : center_(&center), token_(token) {}
  // Registers with `center` as addObserverForName does and owns the registration.
  NotificationObservation(NSNotificationCenter& center, const std::string& name, const void* object,
                          NSNotificationCenter::Block block)
      : center_(&center), token_(center.addObserverForName(name, object, std::move(block))) {}
  NotificationObservation(NotificationObservation&& other) noexcept { *this = std::move(other); }
  NotificationObservation& operator=(NotificationObservation&& other) noexcept {
    if (this != &other) {
      reset();
      center_ = other.center_;
      token_ = other.token_;
      other.center_ = nullptr;
      other.token_ = {};
    }
    return *this;
  }
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;
  ~NotificationObservation() { reset(); }

  // Removes the registration now (nothing when empty).
  void reset() {
    if (center_ && token_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = {};
  }
  ObserverToken token() const { return token_; }

 private:
  NSNotificationCenter* center_ = nullptr;
  ObserverToken token_;
};
