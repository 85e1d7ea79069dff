// HXCloud/services/HXCloudDropboxClient.h — the Dropbox HTTP API v2 as the Dropbox session uses
// it: RPC calls on the API host (JSON in, JSON out), uploads and downloads on the content host
// (arguments in the "Dropbox-API-Arg" header, the result of a download in "Dropbox-API-Result").
//
// Hosts are configuration values with the public ones as defaults: "dropbox.apiURL"
// (https://api.dropboxapi.com/2, as the sign-in reads it) and "dropbox.contentURL"
// (https://content.dropboxapi.com/2). Every request carries "Authorization: Bearer <token>"; the
// token is never logged.
//
// Answers: every call answers exactly once, on the client's own serial queue (its "default answer
// queue"), with the decoded result or a failure sorted into the eight kinds the session maps
// (HXDropboxCallError::Kind). A 2xx answer whose body is not JSON answers neither.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "HXCloud/core/HXCloudServiceErrors.h"
#include "platform/base/URL.h"
#include "platform/net/NSURLSession.h"

inline constexpr const char* kHXDropboxAPIURLKey = "dropbox.apiURL";
inline constexpr const char* kHXDropboxContentURLKey = "dropbox.contentURL";

// The largest body Dropbox takes in one request (files/upload, each upload-session call).
inline constexpr std::uint64_t kHXDropboxSingleRequestLimit = 150ull * 1024 * 1024;

// How content is cut up: a body up to `singleRequest` bytes goes in one request, a larger one in
// an upload session of `piece`-byte requests.
struct HXDropboxTransferLimits {
  std::uint64_t singleRequest = kHXDropboxSingleRequestLimit;
  std::uint64_t piece = 64ull * 1024 * 1024;  // a multiple of 4 MiB, under the limit
};

class HXCloudDropboxClient {
 public:
  // A failed call: its kind, the route's own error object for a route error (the "error" member
  // of a 409 answer), the HTTP status (0 when none came) and the service's error summary.
  struct Failure {
    HXDropboxCallError::Kind kind = HXDropboxCallError::Kind::clientError;
    nlohmann::json routeError;
    long status = 0;
    std::string summary;
  };
  // The decoded result (nullopt together with no failure: an answer that could not be read).
  using Answer = std::function<void(const std::optional<nlohmann::json>& result, const std::optional<Failure>& failure)>;
  using DownloadAnswer = std::function<void(const std::optional<nlohmann::json>& metadata,
                                            const std::optional<PlistData>& content,
                                            const std::optional<Failure>& failure)>;

  using Limits = HXDropboxTransferLimits;

  // A client speaking with `accessToken` to the configured hosts.
  explicit HXCloudDropboxClient(std::string accessToken);
  HXCloudDropboxClient(std::string accessToken, URL apiURL, URL contentURL, Limits limits = Limits());
  ~HXCloudDropboxClient();
  HXCloudDropboxClient(const HXCloudDropboxClient&) = delete;
  HXCloudDropboxClient& operator=(const HXCloudDropboxClient&) = delete;

  static URL configuredAPIURL();
  static URL configuredContentURL();

  // POST <api>/<route> with `arguments` as the JSON body ("null" for a route without arguments).
  void rpc(const std::string& route, const nlohmann::json& arguments, Answer answer);
  // POST <content>/<route>, `arguments` in "Dropbox-API-Arg", `body` streamed as
  // application/octet-stream; `progress` hears the cumulative bytes sent of this request.
  void upload(const std::string& route, const nlohmann::json& arguments, NSURLSessionUploadBody body,
              NSURLSessionUploadProgress progress, Answer answer);
  // POST <content>/<route> with `arguments` in "Dropbox-API-Arg"; the content and the metadata of
  // "Dropbox-API-Result".
  void download(const std::string& route, const nlohmann::json& arguments, DownloadAnswer answer);

  const Limits& limits() const { return limits_; }
  // The queue the answers come on.
  const DispatchQueuePtr& answerQueue() const { return queue_; }

 private:
  std::string token_;
  URL apiURL_;
  URL contentURL_;
  Limits limits_;
  DispatchQueuePtr queue_;
  NSURLSessionPtr session_;
};

// The "Dropbox-API-Arg" text of `arguments`: JSON with every character outside printable ASCII
// escaped, as a header value must be.
std::string HXDropboxHeaderArgument(const nlohmann::json& arguments);
