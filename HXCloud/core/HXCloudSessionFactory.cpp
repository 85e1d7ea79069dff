#include "HXCloud/core/HXCloudSessionFactory.h"

#include <map>

#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "HXCloud/core/HXCloudWebDAVSession.h"
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;  // guards makers
  std::map<HXCloudService, HXCloudSessionFactory::Maker> makers;
};

Registry& registry() {
  static Registry shared;
  return shared;
}

}  // namespace

void HXCloudSessionFactory::registerSessionMaker(HXCloudService service, Maker maker) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (maker) r.makers[service] = std::move(maker);
  else r.makers.erase(service);
}

HXCloudSessionPtr HXCloudSessionFactory::initCloudSession(const HXCloudAccountPtr& account) {
  if (!account) return nullptr;
  // A WebDAV session needs the server details only a WebDAV account carries.
  if (account->cloudService() == HXCloudService::webDAV && !std::dynamic_pointer_cast<HXCloudWebDAVAccount>(account))
    return nullptr;
  Maker maker;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.makers.find(account->cloudService());
    if (found != r.makers.end()) maker = found->second;
  }
  if (maker) return maker(account);
  // The framework's own service: it needs no registration.
  if (account->cloudService() == HXCloudService::webDAV) return HXCloudWebDAVSession::initWithCloudAccount(account);
  return nullptr;
}

bool HXCloudSessionFactory::hasSessionMaker(HXCloudService service) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return service == HXCloudService::webDAV || r.makers.count(service) > 0;
}
