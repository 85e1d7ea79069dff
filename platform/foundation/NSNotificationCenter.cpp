#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>
#include <condition_variable>

struct NSNotificationCenter::Observer {
  std::uint64_t id = 0;
  std::string name;
  const void* object = nullptr;
  Block block;

  std::mutex mutex;  // guards active and inFlight; block is cleared under it once no call runs
  std::condition_variable idle;
  bool active = true;
  int inFlight = 0;
};

namespace {
// The observers whose blocks run on this thread, innermost last: removeObserver does not wait for
// these calls, which could only finish after it returns.
thread_local std::vector<const void*> runningOnThisThread;
}  // namespace

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  // Never destroyed, so that a post during program exit still finds a live centre.
  static auto* center = new NSNotificationCenter();
  return *center;
}

ObserverToken NSNotificationCenter::addObserverForName(const std::string& name, const void* object, Block block) {
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->object = object;
  observer->block = std::move(block);
  std::lock_guard guard(mutex_);
  observer->id = nextId_++;
  observers_.push_back(observer);
  return ObserverToken{observer->id};
}

void NSNotificationCenter::removeObserver(ObserverToken token) {
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard guard(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [&](const std::shared_ptr<Observer>& o) { return o->id == token.id; });
    if (it == observers_.end()) return;
    observer = *it;
    observers_.erase(it);
  }
  long own = std::count(runningOnThisThread.begin(), runningOnThisThread.end(), observer.get());
  std::unique_lock lock(observer->mutex);
  observer->active = false;
  observer->idle.wait(lock, [&] { return observer->inFlight <= own; });
  // Let go of what the block captured now, unless it is running further up this very stack.
  if (own == 0) observer->block = nullptr;
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  std::vector<std::shared_ptr<Observer>> snapshot;
  {
    std::lock_guard guard(mutex_);
    snapshot = observers_;
  }
  for (const auto& observer : snapshot) {
    if (!observer->name.empty() && observer->name != notification.name) continue;
    if (observer->object && observer->object != notification.object.get()) continue;
    {
      std::lock_guard lock(observer->mutex);
      if (!observer->active) continue;
      ++observer->inFlight;
    }
    struct Finish {
      Observer& observer;
      ~Finish() {
        runningOnThisThread.pop_back();
        std::lock_guard lock(observer.mutex);
        --observer.inFlight;
        observer.idle.notify_all();
      }
    };
    runningOnThisThread.push_back(observer.get());
    Finish finish{*observer};
    observer->block(notification);
  }
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<void> object,
                                                PlistDictionary userInfo) {
  postNotification(NSNotification{name, std::move(object), std::move(userInfo)});
}
