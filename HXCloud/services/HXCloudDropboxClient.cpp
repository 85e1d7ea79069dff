/*
 * Sends calls to the Dropbox API and turns each outcome into a result or a sorted failure. All
 * three kinds of call build an authorised POST for a route under one of two base addresses and
 * hand it to one shared URL session, whose completions run on a serial queue. A completion first
 * checks for transport errors and the 2xx range, then either decodes the answer or has the failure
 * sorted by status. The completions hold the caller's answer function but not the client.
 */
#include "HXCloud/services/HXCloudDropboxClient.h"

#include "HXCloud/core/HXCloudAuthManager.h"
#include "platform/base/Log.h"
#include "platform/security/SKConfig.h"

namespace {

constexpr const char* kContentURLDefault = "https://content.dropboxapi.com/2";
// Seconds a request may go without a byte sent or received before it fails.
constexpr double kIdleSeconds = 60;

using Kind = HXDropboxCallError::Kind;
using Failure = HXCloudDropboxClient::Failure;

// Drops closing slashes from the base so that exactly one separates it from the route: ".../2/"
// and "files/upload" give ".../2/files/upload". If the joined text is not a valid URL, the base
// itself is returned.
URL routeURL(const URL& base, const std::string& route) {
  std::string text = base.absoluteString();
  while (!text.empty() && text.back() == '/') text.pop_back();
  auto url = URL::URLWithString(text + "/" + route);
  return url ? *url : base;
}

// Parses without exceptions. Text that is not JSON, an empty body included, gives nullopt, while
// the JSON text "null" gives a value that is null.
std::optional<nlohmann::json> parsed(const PlistData& data) {
  auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// Sorts an answer that is not a success, as the service documents its statuses: 400 bad input
// (a plain-text body), 401 authentication, 403 access, 409 the route's own error, 429 rate
// limiting, 5xx the service's trouble; no answer at all is the client's side.
Failure failureOf(const std::optional<NSHTTPURLResponse>& response, const PlistData& data,
                  const std::optional<NSError>& error) {
  Failure failure;
  // A transport error counts even when a response came with it. The status then stays 0.
  if (error || !response) {
    failure.kind = Kind::clientError;
    failure.summary = error ? error->message : "no answer";
    return failure;
  }
  failure.status = response->statusCode();
  auto body = parsed(data);
  // A plain-text body does not parse, so the summary stays empty and the kind rests on the status
  // alone.
  if (body && body->is_object()) {
    if (auto summary = body->find("error_summary"); summary != body->end() && summary->is_string())
      failure.summary = summary->get<std::string>();
  }
  switch (failure.status) {
    case 400: failure.kind = Kind::badInput; break;
    case 401: failure.kind = Kind::authError; break;
    case 403: failure.kind = Kind::accessError; break;
    // Without an "error" member the kind is still routeError and the error object stays null, so
    // its reader must allow for that.
    case 409:
      failure.kind = Kind::routeError;
      if (body && body->is_object() && body->contains("error")) failure.routeError = (*body)["error"];
      break;
    case 429: failure.kind = Kind::rateLimit; break;
    // For example, 503 becomes internalServerError, while 404 or an unfollowed redirect becomes
    // httpError.
    default: failure.kind = failure.status >= 500 ? Kind::internalServerError : Kind::httpError; break;
  }
  return failure;
}

bool succeeded(const std::optional<NSHTTPURLResponse>& response, const std::optional<NSError>& error) {
  return !error && response && response->statusCode() >= 200 && response->statusCode() < 300;
}

}  // namespace

std::string HXDropboxHeaderArgument(const nlohmann::json& arguments) {
  // ensure_ascii escapes every non-ASCII character as \uXXXX; DEL is escaped by hand.
  std::string text = arguments.dump(-1, ' ', true);
  std::string out;
  for (char c : text) {
    // DEL is itself ASCII, so the JSON writer lets it through. It can only stand inside a string
    // there, where the escape means the same character.
    if (c == 0x7F) out += "\\u007f";
    else out += c;
  }
  return out;
}

URL HXCloudDropboxClient::configuredAPIURL() {
  return HXCloudServiceEndpoints::forService(HXCloudService::dropbox).apiURL;
}

URL HXCloudDropboxClient::configuredContentURL() {
  // A configured address counts only if it parses and its scheme is http or https; otherwise the
  // default is used. The warning names the key and not the value.
  std::string text = SKConfig::stringForKey(kHXDropboxContentURLKey, kContentURLDefault);
  if (auto url = URL::URLWithString(text); url && (url->scheme() == "https" || url->scheme() == "http")) return *url;
  SK_LOG_WARN("configuration value {} is not an http(s) address; using the service's own", kHXDropboxContentURLKey);
  return *URL::URLWithString(kContentURLDefault);
}

HXCloudDropboxClient::HXCloudDropboxClient(std::string accessToken)
    : HXCloudDropboxClient(std::move(accessToken), configuredAPIURL(), configuredContentURL()) {}

HXCloudDropboxClient::HXCloudDropboxClient(std::string accessToken, URL apiURL, URL contentURL, Limits limits)
    : token_(std::move(accessToken)), apiURL_(std::move(apiURL)), contentURL_(std::move(contentURL)), limits_(limits) {
  // The queue must exist before the session, which is given it for its completions. Being serial,
  // it runs one answer at a time, so an answer that blocks holds up those behind it.
  queue_ = DispatchQueue::makeSerial("com.HXCloud.DropboxAnswers");
  NSURLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = kIdleSeconds;
  session_ = NSURLSession::sessionWithConfiguration(configuration, queue_);
}

HXCloudDropboxClient::~HXCloudDropboxClient() = default;

// Returns once the request is started; the answer comes later on the answer queue. Strings in the
// arguments must be valid UTF-8, because dump throws on others and nothing is sent.
void HXCloudDropboxClient::rpc(const std::string& route, const nlohmann::json& arguments, Answer answer) {
  NSURLRequest request(routeURL(apiURL_, route), kIdleSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("Bearer " + token_, "Authorization");
  request.setValueForHTTPHeaderField("application/json", "Content-Type");
  std::string body = arguments.dump();
  request.setHTTPBody(PlistData(body.begin(), body.end()));
  session_
      ->dataTaskWithRequest(request,
                            [answer = std::move(answer)](const PlistData& data,
                                                         const std::optional<NSHTTPURLResponse>& response,
                                                         const std::optional<NSError>& error) {
                              if (!succeeded(response, error)) return answer(std::nullopt, failureOf(response, data, error));
                              // A 2xx body that is not JSON arrives as two empty optionals, so
                              // callers cannot take the lack of a failure as proof of a result.
                              answer(parsed(data), std::nullopt);
                            })
      ->resume();
}

// The content takes up the request body, so the arguments travel in a header and have to be plain
// ASCII. The reply is read like that of an RPC call.
void HXCloudDropboxClient::upload(const std::string& route, const nlohmann::json& arguments, NSURLSessionUploadBody body,
                                  NSURLSessionUploadProgress progress, Answer answer) {
  NSURLRequest request(routeURL(contentURL_, route), kIdleSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("Bearer " + token_, "Authorization");
  request.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
  request.setValueForHTTPHeaderField(HXDropboxHeaderArgument(arguments), "Dropbox-API-Arg");
  session_
      ->uploadTaskWithRequest(request, std::move(body),
                              [answer = std::move(answer)](const PlistData& data,
                                                           const std::optional<NSHTTPURLResponse>& response,
                                                           const std::optional<NSError>& error) {
                                if (!succeeded(response, error)) return answer(std::nullopt, failureOf(response, data, error));
                                answer(parsed(data), std::nullopt);
                              },
                              std::move(progress))
      ->resume();
}

// The request has no body: the arguments are in the header, and the reply's body is the file
// itself, passed on undecoded.
void HXCloudDropboxClient::download(const std::string& route, const nlohmann::json& arguments, DownloadAnswer answer) {
  NSURLRequest request(routeURL(contentURL_, route), kIdleSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("Bearer " + token_, "Authorization");
  request.setValueForHTTPHeaderField(HXDropboxHeaderArgument(arguments), "Dropbox-API-Arg");
  session_
      ->dataTaskWithRequest(request,
                            [answer = std::move(answer)](const PlistData& data,
                                                         const std::optional<NSHTTPURLResponse>& response,
                                                         const std::optional<NSError>& error) {
                              if (!succeeded(response, error))
                                return answer(std::nullopt, std::nullopt, failureOf(response, data, error));
                              // A missing or unreadable result header leaves the metadata empty
                              // but does not make the download fail; the content is still
                              // delivered.
                              std::optional<nlohmann::json> metadata;
                              if (auto result = response->valueForHTTPHeaderField("Dropbox-API-Result")) {
                                auto json = nlohmann::json::parse(*result, nullptr, false);
                                if (!json.is_discarded()) metadata = std::move(json);
                              }
                              answer(metadata, data, std::nullopt);
                            })
      ->resume();
}
