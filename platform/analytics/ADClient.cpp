/*
 * Holds one process-wide attribution client that can be swapped at run time, with a fallback that
 * answers each request with an error.
 */
#include "platform/analytics/ADClient.h"

#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace {
std::mutex clientMutex;  // guards installedClient
std::shared_ptr<ADClient> installedClient;
}  // namespace

std::shared_ptr<ADClient> ADClient::sharedClient() {
  // Built once and kept apart from installedClient, so installing null brings back this same
  // object.
  static const auto local = std::make_shared<ADClient>();
  std::lock_guard lock(clientMutex);
  return installedClient ? installedClient : local;
}

void ADClient::setSharedClient(std::shared_ptr<ADClient> client) {
  std::lock_guard lock(clientMutex);
  installedClient = std::move(client);
}

bool ADClient::offersAttributionDetails() const { return false; }

void ADClient::requestAttributionDetailsWithBlock(Completion completion) {
  // Posted, not called directly, so the answer arrives only once the main queue is served.
  DispatchQueue::main()->async([completion = std::move(completion)] {
    if (completion) {
      completion(std::nullopt, NSError("ADClientErrorDomain", ADClientErrorUnknown,
                                       "Search ads attribution is not offered on this system."));
    }
  });
}
