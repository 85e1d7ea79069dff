/*
 * Puts a time limit around another cloud session and makes sure each operation reports once. Each
 * operation creates a Call, which start() gives an inner session, registers in calls_, arms with a
 * timer and then begins. The inner session's answer and the timer compete for the Call's
 * HXCloudOnce; the winner reports in the name of the outer session and removes the Call through
 * finished(). The first operation uses the session passed to wrap(), and later ones get a new one
 * from the maker. Running out of time does not cancel the inner session; its late answer is
 * dropped.
 */
#include "HXCloud/services/HXCloudTimedSession.h"

#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/services/HXCloudSessionCommon.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"

using Code = HXCloudError::ErrorCode;

// One operation: the inner session's delegate for it, and whoever reports first.
struct HXCloudTimedSession::Call : HXCloudSessionDelegate,
                                   HXCloudProgressDelegate,
                                   std::enable_shared_from_this<HXCloudTimedSession::Call> {
  std::shared_ptr<HXCloudTimedSession> outer;  // kept until the report; the report clears the list
  HXCloudSessionPtr inner;
  HXCloudOnce once;
  // Both functions receive the Call as a parameter instead of capturing it. A captured shared_ptr
  // to the Call that stores them would form a cycle and the Call would never be freed.
  std::function<void(const std::shared_ptr<Call>&)> begin;     // starts the operation on `inner`
  std::function<void(const std::shared_ptr<Call>&)> failure;   // the report when time runs out

  // Hands one answer on, once: `say` gets the delegate of the outer session.
  template <typename Say>
  void answer(Say say) {
    // Keeps the Call alive to the end of this method, since finished() drops the reference held in
    // calls_.
    auto self = shared_from_this();
    if (!once.claim()) return;
    // The delegate is looked up at the moment of the answer and is given the outer session, so
    // callers never see the inner one. Without a delegate the answer is lost, but the Call is
    // still finished.
    if (auto delegate = outer->cloudSessionDelegate()) say(*delegate, outer);
    outer->finished(self);
  }
  // Runs a completion's report once.
  bool claim() { return once.claim(); }

  void cloudSessionDidLoadFolders(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& folders,
                                  const HXCloudFilePtr& parent) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionDidLoadFolders(s, folders, parent); });
  }
  void cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr&, const HXCloudErrorPtr& error) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionLoadFoldersFailedWithError(s, error); });
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionDidUploadFile(s, file); });
  }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file, const HXCloudErrorPtr& error) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionUploadFailedForFile(s, file, error); });
  }
  void cloudSessionDidRenameFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionDidRenameFile(s, file); });
  }
  void cloudSessionRenameFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file, const HXCloudErrorPtr& error) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionRenameFailedForFile(s, file, error); });
  }
  void cloudSessionDidMoveFiles(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& moved,
                                const std::vector<HXCloudFilePtr>& notMoved) override {
    answer([&](HXCloudSessionDelegate& d, const HXCloudSessionPtr& s) { d.cloudSessionDidMoveFiles(s, moved, notMoved); });
  }
  // Progress does not claim the Call, because it may come many times and does not end the
  // operation. It does not extend the time limit either.
  void cloudSessionCurrentUploadedBytes(const HXCloudSessionPtr&, std::int64_t sent, std::int64_t total) override {
    if (auto progress = outer->cloudSessionProgressDelegate()) progress->cloudSessionCurrentUploadedBytes(outer, sent, total);
  }
};

// A null session is returned unwrapped, so callers can still test the result for null.
HXCloudSessionPtr HXCloudTimedSession::wrap(HXCloudSessionPtr first, const HXCloudAccountPtr& account, Maker maker) {
  if (!first) return first;
  return std::make_shared<HXCloudTimedSession>(Private{}, std::move(first), account, std::move(maker));
}

// root_ copies the pointer that first_ then takes over, so root_ has to be declared before first_
// in the class: members are initialized in declaration order. root_ keeps rootFolder() working
// after first_ has been given to an operation.
HXCloudTimedSession::HXCloudTimedSession(Private, HXCloudSessionPtr first, HXCloudAccountPtr account, Maker maker)
    : HXCloudSession(std::move(account)), maker_(std::move(maker)), root_(first), first_(std::move(first)) {}

HXCloudFilePtr HXCloudTimedSession::rootFolder() const { return root_->rootFolder(); }

HXCloudSessionPtr HXCloudTimedSession::nextInner() {
  {
    std::lock_guard lock(mutex_);
    // Moving out of first_ leaves it null, so exactly one operation gets the first session even
    // when several start at once.
    if (first_) return std::move(first_);
  }
  // The maker runs after the lock is released, so a slow one does not hold up other operations.
  // Without a maker, or when it gives an error or no session, the operation gets null and start()
  // reports it as failed.
  auto made = maker_ ? maker_(cloudAccount()) : Result<HXCloudSessionPtr>(HXCloudSessionPtr());
  if (!made) {
    SK_LOG_WARN("no session could be made for an operation: {}", made.error().message);
    return nullptr;
  }
  return *made;
}

// The order matters, because the inner session may answer while begin is still running: by then
// the Call must be in calls_ and set as the delegate. The session itself must be owned by a
// shared_ptr, as shared_from_this() requires.
void HXCloudTimedSession::start(const std::shared_ptr<Call>& call, double seconds) {
  call->outer = std::static_pointer_cast<HXCloudTimedSession>(shared_from_this());
  call->inner = nextInner();
  {
    std::lock_guard lock(mutex_);
    // calls_ holds the Call while the operation runs. The timer and the completion callbacks have
    // only weak references, so without this entry they could find it gone and nothing would be
    // reported.
    calls_.insert(call);
  }
  auto expire = [call] {
    if (!call->claim()) return;
    call->failure(call);
    call->outer->finished(call);
  };
  if (!call->inner) {
    // The failure is reported from a background queue, not inside the caller's own call. It goes
    // through the same claim and finished() steps as a timeout.
    DispatchQueue::global(DispatchQoS::Background)->async(expire);
    return;
  }
  // A weak reference lets an answered Call, its inner session and the outer session be freed at
  // once instead of staying until the time limit has passed.
  std::weak_ptr<Call> weak = call;
  DispatchQueue::global(DispatchQoS::Background)->asyncAfter(seconds, [weak] {
    auto c = weak.lock();
    if (!c || !c->claim()) return;
    SK_LOG_WARN("a cloud service gave no answer in time; the operation counts as failed");
    c->failure(c);
    c->outer->finished(c);
  });
  call->inner->setCloudSessionDelegate(call);
  call->inner->setCloudSessionProgressDelegate(call);
  call->begin(call);
}

// The callers hold their own reference to the Call, so erasing it here does not destroy it while
// mutex_ is locked. That matters because the Call may hold the last reference to this session, and
// so to the mutex.
void HXCloudTimedSession::finished(const std::shared_ptr<Call>& call) {
  std::lock_guard lock(mutex_);
  calls_.erase(call);
}

namespace {
// Stands for both running out of time and having no inner session, so a delegate cannot tell these
// two apart by the error.
HXCloudErrorPtr connection() { return HXCloudError::make(Code::connection); }
}  // namespace

void HXCloudTimedSession::isAuthorized(AuthorizedCompletion completion) {
  auto call = std::make_shared<Call>();
  // The completion is shared by begin and failure, as either may be the one to call it; the claim
  // decides which. An empty completion is allowed and is simply not called.
  auto shared = std::make_shared<AuthorizedCompletion>(std::move(completion));
  call->begin = [shared](const std::shared_ptr<Call>& c) {
    // A strong reference would close a cycle if the inner session kept the completion, since the
    // Call owns that session.
    std::weak_ptr<Call> weak = c;
    c->inner->isAuthorized([weak, shared](bool authorized) {
      auto me = weak.lock();
      if (!me || !me->claim()) return;
      if (*shared) (*shared)(authorized);
      me->outer->finished(me);
    });
  };
  call->failure = [shared](const std::shared_ptr<Call>&) {
    if (*shared) (*shared)(false);
  };
  start(call, HXCloudTimeLimits::operationSeconds());
}

void HXCloudTimedSession::removeAuthorization(RemoveAuthorizationCompletion completion) {
  auto call = std::make_shared<Call>();
  auto shared = std::make_shared<RemoveAuthorizationCompletion>(std::move(completion));
  call->begin = [shared](const std::shared_ptr<Call>& c) {
    std::weak_ptr<Call> weak = c;
    c->inner->removeAuthorization([weak, shared](const HXCloudAccountPtr&, const std::optional<NSError>& error) {
      auto me = weak.lock();
      if (!me || !me->claim()) return;
      // Passes the outer session's account and ignores the one the inner session hands back.
      if (*shared) (*shared)(me->outer->cloudAccount(), error);
      me->outer->finished(me);
    });
  };
  call->failure = [shared](const std::shared_ptr<Call>& c) {
    // Without an answer in time the removal is reported as failed with code 3. The token may still
    // be removed afterwards, as the inner session goes on working.
    if (*shared) (*shared)(c->outer->cloudAccount(), NSError("com.halvorix.HXCloud", 3, ""));
  };
  start(call, HXCloudTimeLimits::operationSeconds());
}

void HXCloudTimedSession::loadFolders(const HXCloudFilePtr& folder) {
  auto call = std::make_shared<Call>();
  call->begin = [folder](const std::shared_ptr<Call>& c) { c->inner->loadFolders(folder); };
  call->failure = [](const std::shared_ptr<Call>& c) {
    if (auto d = c->outer->cloudSessionDelegate()) d->cloudSessionLoadFoldersFailedWithError(c->outer, connection());
  };
  start(call, HXCloudTimeLimits::operationSeconds());
}

void HXCloudTimedSession::upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) {
  auto call = std::make_shared<Call>();
  call->begin = [file, parent, overwriteExistingFile](const std::shared_ptr<Call>& c) {
    c->inner->upload(file, parent, overwriteExistingFile);
  };
  call->failure = [file](const std::shared_ptr<Call>& c) {
    if (auto d = c->outer->cloudSessionDelegate()) d->cloudSessionUploadFailedForFile(c->outer, file, connection());
  };
  // The limit covers the whole upload, not the pause between two progress reports, so a transfer
  // that is still advancing also fails when the time is up.
  start(call, HXCloudTimeLimits::uploadSeconds());
}

void HXCloudTimedSession::rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
                                 bool overwriteExistingFile, CreatePDFBlock createPDFBlock) {
  auto call = std::make_shared<Call>();
  call->begin = [file, newFileName, parent, overwriteExistingFile, createPDFBlock](const std::shared_ptr<Call>& c) {
    c->inner->rename(file, newFileName, parent, overwriteExistingFile, createPDFBlock);
  };
  // A rename reported as failed here may still take effect at the service later, because nothing
  // stops the inner session.
  call->failure = [file](const std::shared_ptr<Call>& c) {
    if (auto d = c->outer->cloudSessionDelegate()) d->cloudSessionRenameFailedForFile(c->outer, file, connection());
  };
  // A rename may send the document again: it gets an upload's time.
  start(call, HXCloudTimeLimits::uploadSeconds());
}

void HXCloudTimedSession::move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) {
  auto call = std::make_shared<Call>();
  call->begin = [files, from, to](const std::shared_ptr<Call>& c) { c->inner->move(files, from, to); };
  // The delegate method for a finished move also carries the failure: nothing is listed as moved
  // and every passed file as not moved. With three files it gets an empty list and all three, even
  // if the service has moved some of them.
  call->failure = [files](const std::shared_ptr<Call>& c) {
    if (auto d = c->outer->cloudSessionDelegate()) d->cloudSessionDidMoveFiles(c->outer, {}, files);
  };
  start(call, HXCloudTimeLimits::operationSeconds());
}

void HXCloudTimedSession::downloadSettingsFile(SettingsFileCompletion completion) {
  auto call = std::make_shared<Call>();
  auto shared = std::make_shared<SettingsFileCompletion>(std::move(completion));
  call->begin = [shared](const std::shared_ptr<Call>& c) {
    std::weak_ptr<Call> weak = c;
    c->inner->downloadSettingsFile([weak, shared](const HXCloudFilePtr& file, const HXCloudErrorPtr& error) {
      auto me = weak.lock();
      if (!me || !me->claim()) return;
      if (*shared) (*shared)(file, error);
      me->outer->finished(me);
    });
  };
  // The completion receives either the inner session's file and error or, on failure, a null file
  // with a connection error, so it must be ready for a null file.
  call->failure = [shared](const std::shared_ptr<Call>&) {
    if (*shared) (*shared)(nullptr, connection());
  };
  start(call, HXCloudTimeLimits::operationSeconds());
}
