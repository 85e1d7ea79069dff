// platform/analytics/ADClient.h — search-ads attribution. The local client does not offer
// attribution details (there is no ad network here); tests install a scripted client.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// Error codes of the attribution answer.
enum : long {
  ADClientErrorUnknown = 0,
  ADClientErrorLimitAdTracking = 1,
};

class ADClient {
 public:
  using Completion = std::function<void(const std::optional<PlistDictionary>& details, const std::optional<NSError>& error)>;
  virtual ~ADClient() = default;

  // The client in use (the local one unless replaced).
  static std::shared_ptr<ADClient> sharedClient();
  // Replaces the client in use; null restores the local one.
  static void setSharedClient(std::shared_ptr<ADClient> client);

  // Whether attribution details can be asked for at all. The local client: false.
  virtual bool offersAttributionDetails() const;
  // Asks for the attribution details; `completion` runs once, on the main queue. The local
  // client answers with an ADClientErrorUnknown error saying attribution is not offered.
  virtual void requestAttributionDetailsWithBlock(Completion completion);
};
