/*
 * Publishes one service through the Avahi client library, whose functions are looked up at run
 * time. advertise() fills a State, starts its loop on a serial queue and blocks until that loop
 * reports a first answer through answer(). The loop creates the client; Avahi's callbacks then add
 * the service, rename it on a collision and report success or failure. Ending the loop is what
 * withdraws the service, so the failure path of advertise() and the destructor both set the stop
 * flag and wait for the loop.
 */
#include "platform/net/SKBonjourService.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/base/SKRuntimeLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchBlockingScope.h"

namespace {

// Function pointers typed from the library's own headers, so a changed signature shows up when
// this is compiled. They are usable only while `failure` is empty, which advertise() checks before
// it starts a loop.
struct Avahi {
  decltype(&::avahi_simple_poll_new) pollNew = nullptr;
  decltype(&::avahi_simple_poll_get) pollGet = nullptr;
  decltype(&::avahi_simple_poll_iterate) pollIterate = nullptr;
  decltype(&::avahi_simple_poll_free) pollFree = nullptr;
  decltype(&::avahi_strerror) strerror = nullptr;
  decltype(&::avahi_alternative_service_name) alternativeName = nullptr;
  decltype(&::avahi_free) free = nullptr;
  decltype(&::avahi_client_new) clientNew = nullptr;
  decltype(&::avahi_client_free) clientFree = nullptr;
  decltype(&::avahi_entry_group_new) groupNew = nullptr;
  decltype(&::avahi_entry_group_add_service) addService = nullptr;
  decltype(&::avahi_entry_group_commit) commit = nullptr;
  decltype(&::avahi_entry_group_reset) reset = nullptr;
  decltype(&::avahi_client_errno) clientErrno = nullptr;
  std::string failure;
};

// The static is initialised on the first call, once even if several threads arrive together, and
// the result, a failure included, is kept for the life of the process.
const Avahi& avahi() {
  static const Avahi loaded = [] {
    Avahi a;
    SKRuntimeLibrary common("libavahi-common.so.3", "The Avahi library");
    common.find(a.pollNew, "avahi_simple_poll_new");
    common.find(a.pollGet, "avahi_simple_poll_get");
    common.find(a.pollIterate, "avahi_simple_poll_iterate");
    common.find(a.pollFree, "avahi_simple_poll_free");
    common.find(a.strerror, "avahi_strerror");
    common.find(a.alternativeName, "avahi_alternative_service_name");
    common.find(a.free, "avahi_free");
    SKRuntimeLibrary client("libavahi-client.so.3", "The Avahi client library");
    client.find(a.clientNew, "avahi_client_new");
    client.find(a.clientFree, "avahi_client_free");
    client.find(a.groupNew, "avahi_entry_group_new");
    client.find(a.addService, "avahi_entry_group_add_service");
    client.find(a.commit, "avahi_entry_group_commit");
    client.find(a.reset, "avahi_entry_group_reset");
    client.find(a.clientErrno, "avahi_client_errno");
    // A failure of the common library takes precedence; the client library's is reported only when
    // the common one loaded fully.
    a.failure = !common.failure().empty() ? common.failure() : client.failure();
    return a;
  }();
  return loaded;
}

}  // namespace

// Everything Avahi is touched on the loop's thread only (the simple poll is not thread-safe);
// the mutex guards what the other threads read.
struct SKBonjourService::State {
  std::string type;
  int port = 0;
  // Set by other threads and read by the loop between two turns; atomic, so it needs no mutex.
  std::atomic<bool> stop{false};
  DispatchGroup loop;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<NSError> failure;  // the first answer: set with an error, or `established`
  bool established = false;
  // Starts as the requested name and changes on the loop's thread when a collision forces another
  // one; name() reads it from other threads, hence the mutex.
  std::string name;

  AvahiSimplePoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;

  // Records only the first outcome and wakes advertise(). A later event, such as the daemon going
  // away after the service was established, changes nothing here.
  void answer(std::optional<NSError> error) {
    std::lock_guard lock(mutex);
    if (established || failure) return;
    if (error) failure = std::move(error);
    else established = true;
    answered.notify_all();
  }

  void addService() {
    const Avahi& a = avahi();
    // After a collision the group exists already and has been reset, so it is filled again rather
    // than created anew.
    if (!group) group = a.groupNew(client, &State::groupChanged, this);
    if (!group) return answer(NSError(kSKPosixErrorDomain, EIO, "The Avahi daemon refused the service."));
    std::string current;
    {
      // The name is copied so that the mutex is not held during the library calls or the answer()
      // below, which locks the same non-recursive mutex.
      std::lock_guard lock(mutex);
      current = name;
    }
    // The unspecified interface and protocol mean all of them; the null domain and host leave the
    // daemon's defaults in place. Nothing is announced until the commit, and success is reported
    // later, through groupChanged().
    if (a.addService(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), current.c_str(), type.c_str(),
                     nullptr, nullptr, static_cast<uint16_t>(port), nullptr) < 0 ||
        a.commit(group) < 0)
      answer(NSError(kSKPosixErrorDomain, EIO,
                     std::string("The Avahi daemon refused the service: ") + a.strerror(a.clientErrno(client))));
  }

  static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    auto* s = static_cast<State*>(self);
    // Avahi may call back before avahi_entry_group_new has returned, so the group is taken from
    // the argument rather than from the pending assignment in addService().
    s->group = group;
    const Avahi& a = avahi();
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
      s->answer(std::nullopt);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      // The name is read without the mutex because only this thread changes it once the loop runs.
      // The returned string belongs to the library's allocator and goes back through its own free
      // function.
      char* other = a.alternativeName(s->name.c_str());
      {
        std::lock_guard lock(s->mutex);
        s->name = other;
      }
      a.free(other);
      // The reset drops the entries carrying the refused name, so that the group can take the
      // service under the new one. Another collision comes back here and picks the next name.
      a.reset(group);
      s->addService();
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      s->answer(NSError(kSKPosixErrorDomain, EIO, "The Avahi daemon could not advertise the service."));
    }
  }

  static void clientChanged(AvahiClient* client, AvahiClientState state, void* self) {
    auto* s = static_cast<State*>(self);
    // The first call can come from inside avahi_client_new, before run() has its return value, and
    // addService() already needs the client.
    s->client = client;
    if (state == AVAHI_CLIENT_S_RUNNING) s->addService();
    else if (state == AVAHI_CLIENT_FAILURE)
      s->answer(NSError(kSKPosixErrorDomain, ENOENT, "The Avahi daemon went away; the server is not advertised."));
  }

  void run() {
    const Avahi& a = avahi();
    poll = a.pollNew();
    int error = 0;
    // With no flags set, creating the client fails at once when no daemon runs instead of waiting
    // for one to appear.
    if (poll) client = a.clientNew(a.pollGet(poll), AvahiClientFlags(0), &State::clientChanged, this, &error);
    if (!client) {
      answer(NSError(kSKPosixErrorDomain, ENOENT,
                     error == AVAHI_ERR_NO_DAEMON
                         ? std::string("No Avahi daemon runs, so the server is not advertised over Bonjour.")
                         : std::string("Avahi could not be reached: ") + a.strerror(error)));
    } else {
      DispatchBlockingScope blocking;
      // Each turn waits at most 100 ms, so a stop request is noticed within about that time even
      // when nothing happens on the network. A negative result ends the loop as well.
      while (!stop.load() && a.pollIterate(poll, 100) >= 0) {
      }
      a.clientFree(client);  // frees the entry group too, withdrawing the service
    }
    // Freed after the client, which uses this poll until it is gone.
    if (poll) a.pollFree(poll);
  }
};

Result<std::unique_ptr<SKBonjourService>> SKBonjourService::advertise(const std::string& name, const std::string& type,
                                                                      int port) {
  const Avahi& a = avahi();
  if (!a.failure.empty())
    return NSError(kSKPosixErrorDomain, ENOENT, a.failure + "; the server is not advertised over Bonjour.");
  auto state = std::make_shared<State>();
  state->name = name;
  // One trailing dot is removed: "_http._tcp." becomes "_http._tcp". The emptiness test comes
  // first because back() is undefined on an empty string.
  state->type = !type.empty() && type.back() == '.' ? type.substr(0, type.size() - 1) : type;
  state->port = port;
  auto kept = state;
  // The block holds its own reference, so the State outlives run() whatever happens to the
  // caller's pointer.
  state->loop.async(DispatchQueue::makeSerial("com.skanvo.net.bonjour"), [kept] { kept->run(); });
  std::optional<NSError> failure;
  {
    std::unique_lock lock(state->mutex);
    // The predicate also covers an answer that arrived before the wait began, whose notification
    // would otherwise be missed. If neither field is set after five seconds, the error is
    // ETIMEDOUT.
    state->answered.wait_for(lock, std::chrono::seconds(5), [&] { return state->established || state->failure; });
    if (!state->established)
      failure = state->failure ? *state->failure
                               : NSError(kSKPosixErrorDomain, ETIMEDOUT, "The Avahi daemon did not answer in time.");
  }
  if (failure) {
    // No object is returned on failure, so nobody else would end the loop; waiting for it here
    // also means that a late answer cannot leave the service advertised.
    state->stop = true;
    state->loop.wait(-1);
    return *failure;
  }
  // The constructor is private, so std::make_unique cannot be used.
  return std::unique_ptr<SKBonjourService>(new SKBonjourService(std::move(state)));
}

SKBonjourService::~SKBonjourService() {
  // The client is freed on the loop's thread, not here; once the wait returns, the service has
  // been withdrawn.
  state_->stop = true;
  state_->loop.wait(-1);
}

std::string SKBonjourService::name() const {
  std::lock_guard lock(state_->mutex);
  return state_->name;
}
