/*
 * Keeps one table of session makers by service and makes a new session by looking up the account's
 * service there. Both register methods end in the fallible one, and initCloudSession is
 * makeCloudSession with errors turned into null. Only WebDAV works without registration: it falls
 * back to the framework's own session.
 */
#include "HXCloud/core/HXCloudSessionFactory.h"

#include <map>

#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "HXCloud/core/HXCloudWebDAVSession.h"
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;  // guards makers
  std::map<HXCloudService, HXCloudSessionFactory::FallibleMaker> makers;
};

Registry& registry() {
  // Never destroyed: sessions are made on workers that may outlive the exit handlers.
  static Registry* shared = new Registry;
  return *shared;
}

}  // namespace

void HXCloudSessionFactory::registerSessionMaker(HXCloudService service, Maker maker) {
  FallibleMaker fallible;
  // An empty maker must stay empty here: wrapped in a lambda it would look like a real one, and
  // the call would register it instead of unregistering the service.
  if (maker) fallible = [maker = std::move(maker)](const HXCloudAccountPtr& account) -> Result<HXCloudSessionPtr> {
    return maker(account);
  };
  registerFallibleSessionMaker(service, std::move(fallible));
}

void HXCloudSessionFactory::registerFallibleSessionMaker(HXCloudService service, FallibleMaker maker) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (maker) r.makers[service] = std::move(maker);
  else r.makers.erase(service);
}

HXCloudSessionPtr HXCloudSessionFactory::initCloudSession(const HXCloudAccountPtr& account) {
  auto session = makeCloudSession(account);
  return session ? *session : nullptr;
}

Result<HXCloudSessionPtr> HXCloudSessionFactory::makeCloudSession(const HXCloudAccountPtr& account) {
  if (!account) return HXCloudSessionPtr();
  // A WebDAV session needs the server details only a WebDAV account carries.
  if (account->cloudService() == HXCloudService::webDAV && !std::dynamic_pointer_cast<HXCloudWebDAVAccount>(account))
    return HXCloudSessionPtr();
  // The maker is copied under the lock and run after its release, so a slow maker does not block
  // other threads and a maker may itself use the factory without deadlock.
  FallibleMaker maker;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.makers.find(account->cloudService());
    if (found != r.makers.end()) maker = found->second;
  }
  if (maker) return maker(account);
  // The framework's own service: it needs no registration.
  if (account->cloudService() == HXCloudService::webDAV) {
    auto session = HXCloudWebDAVSession::makeWithCloudAccount(account);
    if (!session) return session.error();
    return HXCloudSessionPtr(*session);
  }
  return HXCloudSessionPtr();
}

bool HXCloudSessionFactory::hasSessionMaker(HXCloudService service) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return service == HXCloudService::webDAV || r.makers.count(service) > 0;
}
