// HXCommon/HXMailingListClient.h — the client of the mailing-list service the newsletter sign-up
// uses: one shared client with the API key, sending an API method with a parameter dictionary as
// a JSON POST and calling back with (response, response data, error).
//
// The service address is the configuration setting "mailingList.apiURL" (the method name and
// ".json" are appended to it); without it, the address is made from the data-centre code that
// ends the API key ("<key>-us4" → "https://us4.api.mailchimp.com/2.0/"). The key travels in the
// request body only and is never logged.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/net/NSHTTPURLResponse.h"
#include "platform/net/NSURLSession.h"

// Errors of the client itself (the service's refusals come back as answers, not as errors).
inline constexpr const char* HXMailingListErrorDomain = "com.halvorix.HXCommon.HXMailingList";
enum : long {
  // No API key, or no service address can be made from the configuration.
  HXMailingListErrorNotConfigured = 1,
};

class HXMailingListClient {
 public:
  using Completion = std::function<void(const std::optional<NSHTTPURLResponse>& response, const PlistData& data,
                                        const std::optional<NSError>& error)>;

  // The process's shared client.
  static HXMailingListClient& sharedKit();

  std::string apiKey() const;
  void setApiKey(std::string key);
  // True: completions run on a background serial queue; false (default): on the main queue.
  bool shouldUseBackgroundThread() const;
  void setShouldUseBackgroundThread(bool background);

  // POSTs `params` plus "apikey" as JSON to the service's `method` ("lists/subscribe") and calls
  // `completion` once with the answer (any HTTP status) or a transport error; a client that is
  // not configured answers HXMailingListErrorNotConfigured without sending anything.
  void callApiMethodWithParamsAndCompletionHandler(const std::string& method, const PlistDictionary& params,
                                                   Completion completion);

  // The address for `method` under the current configuration and key; the error when there is
  // none.
  Result<URL> URLForMethod(const std::string& method) const;

 private:
  HXMailingListClient() = default;

  mutable std::mutex mutex_;  // guards apiKey_ and background_
  std::string apiKey_;
  bool background_ = false;
};
