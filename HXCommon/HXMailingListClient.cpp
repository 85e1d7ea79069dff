/*
 * Turns a method name and parameters into one JSON POST and reports the outcome through a
 * completion handler. Each call first picks the queue for its answer, then derives the address
 * from configuration and key, and only then builds and starts the request. A failure before
 * sending takes the same asynchronous way back as a real answer. Key and queue choice are shared
 * by all callers and read as copies under a lock.
 */
#include "HXCommon/HXMailingListClient.h"

#include <cctype>

#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/security/SKConfig.h"

namespace {

NSError notConfigured(const std::string& why) {
  return NSError(HXMailingListErrorDomain, HXMailingListErrorNotConfigured, why);
}

DispatchQueuePtr backgroundQueue() {
  static DispatchQueuePtr queue = DispatchQueue::makeSerial("com.halvorix.HXCommon.mailing-list");
  return queue;
}

}  // namespace

// Allocated once and never freed, so it stays valid during static destruction at exit.
HXMailingListClient& HXMailingListClient::sharedKit() {
  static HXMailingListClient* client = new HXMailingListClient;
  return *client;
}

std::string HXMailingListClient::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}

void HXMailingListClient::setApiKey(std::string key) {
  std::lock_guard lock(mutex_);
  apiKey_ = std::move(key);
}

bool HXMailingListClient::shouldUseBackgroundThread() const {
  std::lock_guard lock(mutex_);
  return background_;
}

void HXMailingListClient::setShouldUseBackgroundThread(bool background) {
  std::lock_guard lock(mutex_);
  background_ = background;
}

Result<URL> HXMailingListClient::URLForMethod(const std::string& method) const {
  std::string key = apiKey();
  if (key.empty()) return notConfigured("The mailing-list service has no API key.");
  std::string base = SKConfig::stringForKey("mailingList.apiURL", "");
  if (base.empty()) {
    // The last dash counts: "a-b-us4" gives "us4", while "abc" and "abc-" give nothing and are
    // refused below.
    auto dash = key.rfind('-');
    std::string center = dash == std::string::npos ? "" : key.substr(dash + 1);
    bool valid = !center.empty();
    // The code becomes part of the host name, so a '.' or '/' in it would change the host. The
    // cast keeps isalnum defined for negative char values.
    for (char c : center) valid = valid && std::isalnum(static_cast<unsigned char>(c));
    if (!valid) return notConfigured("The mailing-list API key names no data centre.");
    base = "https://" + center + ".api.mailchimp.com/2.0/";
  }
  if (base.back() != '/') base += '/';
  auto url = URL::URLWithString(base + method + ".json");
  if (!url) return notConfigured("The mailing-list service address is not a URL.");
  return *url;
}

void HXMailingListClient::callApiMethodWithParamsAndCompletionHandler(const std::string& method,
                                                                      const PlistDictionary& params,
                                                                      Completion completion) {
  // Read once per call, so a later change of the setting does not affect an answer still on its
  // way.
  DispatchQueuePtr queue = shouldUseBackgroundThread() ? backgroundQueue() : DispatchQueue::main();
  auto url = URLForMethod(method);
  if (!url) {
    SK_LOG_WARN("Mailing-list call {} not sent: {}", method, url.error().message);
    queue->async([completion, error = url.error()] {
      if (completion) completion(std::nullopt, {}, error);
    });
    return;
  }
  PlistDictionary body = params;
  // Replaces an "apikey" entry the caller may have put into `params`.
  body["apikey"] = apiKey();
  NSURLRequest request(*url, 30);
  request.setHTTPMethod("POST");
  if (auto set = request.setJSONBody(body); !set) {
    queue->async([completion, error = set.error()] {
      if (completion) completion(std::nullopt, {}, error);
    });
    return;
  }
  auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(), queue);
  auto task = session->dataTaskWithRequest(
      request, [completion](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                            const std::optional<NSError>& error) {
        // The session passes data before response; the completion takes them the other way round.
        if (completion) completion(response, data, error);
      });
  task->resume();
}
