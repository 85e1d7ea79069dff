// platform/avfoundation/AVObservation.h — key-value observation of one property: a value whose
// changes are reported to registered handlers on the thread that changed it, and the token that
// ends one registration.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// Ends its registration when invalidated or destroyed. Once invalidate() has returned the
// handler is not called again (a call already running on another thread may still finish).
class AVObservation {
 public:
  AVObservation() = default;
  explicit AVObservation(std::function<void()> remove) : remove_(std::move(remove)) {}
  AVObservation(AVObservation&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
  AVObservation& operator=(AVObservation&& other) noexcept {
    if (this != &other) {
      invalidate();
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  AVObservation(const AVObservation&) = delete;
  AVObservation& operator=(const AVObservation&) = delete;
  ~AVObservation() { invalidate(); }

  // Ends the registration (nothing when already ended).
  void invalidate() {
    if (auto remove = std::exchange(remove_, nullptr)) remove();
  }
  bool isValid() const { return remove_ != nullptr; }

 private:
  std::function<void()> remove_;
};

// A property value with observers. Thread-safe; handlers run outside the lock, on the setter's
// thread, each time the value is set (also to an equal value, as the platform reports every set).
template <typename T>
class AVObservable {
 public:
  explicit AVObservable(T initial = T()) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard lock(state_->mutex);
    return value_;
  }

  void set(T value) {
    std::vector<std::shared_ptr<Entry>> entries;
    {
      std::lock_guard lock(state_->mutex);
      value_ = value;
      for (auto& [id, entry] : state_->entries) entries.push_back(entry);
    }
    for (auto& entry : entries)
      if (entry->alive.load()) entry->handler(value);
  }

  // Registers `handler` for new values; the token ends the registration.
  AVObservation observe(std::function<void(const T&)> handler) {
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    std::uint64_t id;
    {
      std::lock_guard lock(state_->mutex);
      id = state_->nextId++;
      state_->entries[id] = entry;
    }
    std::weak_ptr<State> weakState = state_;
    return AVObservation([weakState, id, entry] {
      entry->alive.store(false);
      if (auto state = weakState.lock()) {
        std::lock_guard lock(state->mutex);
        state->entries.erase(id);
      }
    });
  }

  // Number of live registrations.
  size_t observerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
  }

 private:
  struct Entry {
    std::function<void(const T&)> handler;
    std::atomic<bool> alive{true};
  };
  struct State {
    mutable std::mutex mutex;  // guards entries, nextId and the owner's value_
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    std::uint64_t nextId = 1;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  T value_;  // guarded by state_->mutex
};
